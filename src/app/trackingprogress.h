// The status bar's tracking progress: while a tracking run shows its frames,
// the frames done of those asked for, the frames per second and a Stop button;
// Escape (stopAction) stops as well. Stopping asks the controller, which ends
// the run after the frame in progress and keeps every frame tracked so far.
// Created by the main window; shown only during a run.
#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class VideoLabeling;

class TrackingProgress : public QWidget
{
    Q_OBJECT
public:
    explicit TrackingProgress(VideoLabeling *labeling, QWidget *parent = nullptr);

    // Escape while a run shows its frames; add it to the window.
    QAction *stopAction() const { return stopAct; }
    QLabel *label = nullptr;
    QProgressBar *bar = nullptr;
    QPushButton *stopButton = nullptr;

private:
    void runStateChanged(bool running);
    void showProgress(int done, int total);

    VideoLabeling *controller;
    QAction *stopAct = nullptr;
    QElapsedTimer clock;
};
