// The "Tracking" menu of the main window: which tracker the tracking commands use (remembered
// between runs), tracking every layer or the layers chosen in the layers panel together,
// stopping a run, and stepping through the frames the tracker was unsure of. It only asks the
// labeling controller; the window adds it to its menu bar and tells it where the chosen layers
// come from (setChosenLayers).
#pragma once

#include <QList>
#include <QMenu>

#include <functional>

class QAction;
class VideoLabeling;

class TrackingMenu : public QMenu
{
    Q_OBJECT
public:
    // Reads the remembered mode (robust unless classic was chosen) into `labeling`.
    TrackingMenu(VideoLabeling *labeling, QWidget *parent);

    QAction *robustAction() const { return robustAct; }
    QAction *classicAction() const { return classicAct; }
    QAction *trackAllLayersAction() const { return trackAllAct; }
    QAction *trackChosenLayersAction() const { return trackChosenAct; }
    // Checked: the robust tracker marks the frames it is unsure of and goes on.
    QAction *markUnsureAction() const { return markUnsureAct; }
    QAction *stopAction() const { return stopAct; }
    QAction *nextUnsureAction() const { return nextUnsureAct; }
    QAction *previousUnsureAction() const { return previousUnsureAct; }

    // The QSettings key of the mode, with the value "robust", "robust-mark" or "classic".
    static QString modeKey();
    // Where "Track selected layers" finds its layers (indices into the controller's layers).
    void setChosenLayers(std::function<QList<int>()> source) { chosenLayers = std::move(source); }

signals:
    // A short note for the status bar.
    void message(const QString &text);

private:
    void chooseMode(bool robust);
    void setRunning(bool running);
    void gotoUnsure(bool forward);
    void trackLayers(bool chosenOnly);

    VideoLabeling *labeling;
    QAction *robustAct = nullptr;
    QAction *classicAct = nullptr;
    QAction *trackAllAct = nullptr;
    QAction *trackChosenAct = nullptr;
    QAction *markUnsureAct = nullptr;
    QAction *stopAct = nullptr;
    QAction *nextUnsureAct = nullptr;
    QAction *previousUnsureAct = nullptr;
    std::function<QList<int>()> chosenLayers;
};
