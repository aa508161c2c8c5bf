// Plays the clip frame by frame for reviewing a run: the "Play" action (P)
// toggles it, the "Playback rate" menu chooses the frames per second. Playing
// steps the controller to its next frame on a timer and stops at the last
// frame, when the frames change, or when a tracking run starts. Owned by the
// main window, which puts the action and menu in its View menu.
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
    // Frames per second when none is chosen (a frame folder has no rate).
    static constexpr int defaultRate = 25;

    Playback(VideoLabeling *controller, QSettings *settings, QWidget *window);

    QAction *playAction() const { return playAct; }
    QMenu *rateMenu() const { return menu; }
    bool isPlaying() const { return timer.isActive(); }
    int rate() const { return framesPerSecond; }
    void setRate(int fps);

public slots:
    void play();
    void stop();

private:
    void step();

    VideoLabeling *controller;
    QSettings *settings;
    QAction *playAct = nullptr;
    QMenu *menu = nullptr;
    QActionGroup *rates = nullptr;
    QTimer timer;
    int framesPerSecond = defaultRate;
};
