#include "trackingjob.h"

#include <QMetaObject>

TrackingJob::TrackingJob(QObject *parent)
    : QObject(parent)
    , stepper(new QObject)
{
    worker.setObjectName(QStringLiteral("Tracking"));
    stepper->moveToThread(&worker);
    worker.start();
}

TrackingJob::~TrackingJob()
{
    // The step under way finishes; what it posts back dies with this object.
    worker.quit();
    worker.wait();
    delete stepper;
}

bool TrackingJob::start(const QList<LayerObject> &layers, int layerIndex, int startFrame,
                        const QImage &startImage, bool forward, int count, TrackingMode mode,
                        const QStringList &framePaths)
{
    if (running)
        return false;
    readFailure.clear();
    if (!run.start(layers, layerIndex, startFrame, startImage, forward, count, mode,
                   frameFileReader(framePaths, &readFailure)))
        return false;
    running = true;
    stopRequested = false;
    // Set and put back while the worker waits between steps.
    openCvThreads.emplace(openCvThreadsForOneLayer);
    advance();
    return true;
}

// Asks the worker for the next frame. Handing the run over through the two event queues
// orders the worker's use of it between the GUI thread's.
void TrackingJob::advance()
{
    QMetaObject::invokeMethod(stepper, [this] {
        std::optional<TrackedFrame> frame = run.next();
        QMetaObject::invokeMethod(
            this, [this, frame = std::move(frame)]() mutable { take(std::move(frame)); },
            Qt::QueuedConnection);
    });
}

void TrackingJob::take(std::optional<TrackedFrame> frame)
{
    if (frame) {
        emit frameTracked(*frame);
        if (stopRequested)
            run.stop();
        if (!run.isFinished()) {
            advance();
            return;
        }
    }
    running = false;
    openCvThreads.reset();
    // The worker's last step came before this, through the event queues.
    LayerTrackingResult result = run.result();
    if (!result.ok && !readFailure.isEmpty())
        result.stopReason += QLatin1Char(' ') + readFailure;
    emit finished(result);
}
