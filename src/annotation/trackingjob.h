// A layer tracking run (layertracking.h) stepped on a worker thread, so that the window keeps
// repainting and answering its menus while it tracks. Each frame is tracked on the worker and
// handed to the thread that owns the job, which stores and shows it (frameTracked) before the
// next frame is asked for; stop() therefore ends the run after the frame being tracked, with the
// layers exactly as a run that ended there. Used by the labeling controller; one run at a time.
#pragma once

#include "layertracking.h"
#include "opencvthreads.h"

#include <QObject>
#include <QThread>

#include <optional>

class TrackingJob : public QObject
{
    Q_OBJECT
public:
    explicit TrackingJob(QObject *parent = nullptr);
    // Waits for the frame being tracked, if any; nothing is emitted after.
    ~TrackingJob() override;

    // Starts the run as LayerTrackingRun::start does, reading the frames from `framePaths` (one
    // per video frame) on the worker. A refused run (false) emits nothing; result() says why.
    bool start(const QList<LayerObject> &layers, int layerIndex, int startFrame,
               const QImage &startImage, bool forward, int count, TrackingMode mode,
               const QStringList &framePaths);
    bool isRunning() const { return running; }
    // Ends the run once the frame being tracked has arrived.
    void stop() { stopRequested = true; }
    // How the last run ended (or why it was refused).
    const LayerTrackingResult &result() const { return run.result(); }

signals:
    // A frame of the run, in the job's thread: store it (storeTrackedFrame) and show it.
    void frameTracked(const TrackedFrame &frame);
    // The run has ended; `result` as result().
    void finished(const LayerTrackingResult &result);

private:
    void advance();
    void take(std::optional<TrackedFrame> frame);

    QThread worker;
    // Lives in `worker`: the context in which each step runs.
    QObject *stepper = nullptr;
    // Touched by the worker only between advance() and the take() that follows it.
    LayerTrackingRun run;
    QString readFailure; // why the run's reader could not read a frame; worker thread
    bool running = false;
    bool stopRequested = false;
    // OpenCV's threads for the run (opencvthreads.h), set while it runs.
    std::optional<ScopedOpenCvThreads> openCvThreads;
};
