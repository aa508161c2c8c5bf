// Plays the clip frame by frame for reviewing a run: the "Play" action (P)
// toggles it, the "Playback rate" menu chooses the frames per second: the
// clip's own rate (the default; the rate the video import recorded beside
// the frames, clipinfo.h, or defaultRate when the clip has none) or a fixed
// one. Playing steps the controller to its next frame on a timer and stops at
// the last frame, when the frames change, or when a tracking run starts.
// Owned by the main window, which puts the action and menu in its View menu.
#pragma once

#include <QObject>
#include <QTimer>

class QAction;
class QActionGroup;
class QMenu;
class QSettings;
class QWidget;
class VideoLabeling;

class Playback : public QObject
{
    Q_OBJECT
public:
    // Frames per second for a clip whose rate is not known.
    static constexpr double defaultRate = 25;

    Playback(VideoLabeling *controller, QSettings *settings, QWidget *window);

    QAction *playAction() const { return playAct; }
    QMenu *rateMenu() const { return menu; }
    bool isPlaying() const { return timer.isActive(); }
    // The frames per second playing uses now.
    double rate() const;
    // The open clip's own rate; 0 when it has none.
    double clipRate() const { return clipFramesPerSecond; }
    // Whether the clip's own rate is chosen (else a fixed one).
    bool followsClip() const { return chosenRate == 0; }
    // A fixed rate, kept in the settings for later sessions.
    void setRate(int fps);
    // The clip's own rate again.
    void useClipRate();

public slots:
    void play();
    void stop();

private:
    void choose(int fps); // 0: the clip's own; kept in the settings
    void applyRate();
    void clipChanged();
    void step();

    VideoLabeling *controller;
    QSettings *settings;
    QAction *playAct = nullptr;
    QMenu *menu = nullptr;
    QActionGroup *rates = nullptr;
    QAction *clipRateAct = nullptr;
    QTimer timer;
    int chosenRate = 0; // fixed frames per second, 0 for the clip's own
    double clipFramesPerSecond = 0;
};
