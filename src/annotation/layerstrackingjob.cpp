/*
 * Tracks several layers on a worker thread and replays what happens there as signals on the thread
 * that owns the job. The tracking side shares just the event queue, under queueMutex, and the
 * atomic stop flag; the rest of the state belongs to the owner's thread. post() schedules
 * handOver(), which takes the waiting events in order, updates the frame to show once per batch
 * and, after AllEnded, calls end().
 */
#include "layerstrackingjob.h"

#include <QMetaObject>

LayersTrackingJob::LayersTrackingJob(QObject *parent)
    : QObject(parent)
{}

LayersTrackingJob::~LayersTrackingJob()
{
    // The flag goes up before the join, so the wait is not for the whole video. The join must come
    // before the members go, since the worker's callbacks use them.
    stopRequested = true;
    if (worker.joinable())
        worker.join();
}

bool LayersTrackingJob::start(const QList<LayerObject> &layers, const QList<int> &layerIndices,
                              bool runForward, TrackingMode mode, const QStringList &framePaths,
                              int threads)
{
    // Cleared in end(), so a new run is refused until the last one's AllEnded event has been
    // handled, not just posted.
    if (running)
        return false;
    // Only the layers with a frame left in this direction run.
    QList<int> runs;
    for (const int i : layerIndices)
        if (i >= 0 && i < layers.size() && !runs.contains(i)
            && spanToVideoEnd(layers.at(i), runForward).count > 0)
            runs.append(i);
    if (runs.isEmpty())
        return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    if (worker.joinable())
        worker.join(); // the last run's thread has posted its end already
    running = true;
    // Reset before the thread exists; a stop left over from the last run would otherwise end this
    // one after its first stored frame.
    stopRequested = false;
    forward = runForward;
    names.clear();
    for (const LayerObject &layer : layers)
        names.append(layer.name);
    latest.clear();
    furthest = TrackedFrame();
    shown = TrackedFrame();
    done = total = 0;
    reasons.clear();
    outcome = LayerTrackingResult();
    worker = std::thread([this, copy = layers, runs, runForward, mode, framePaths, threads] {
        work(copy, runs, runForward, mode, framePaths, threads);
    });
    return true;
}

// The worker: the runs, each of their starts, frames and ends posted to the job's thread.
void LayersTrackingJob::work(QList<LayerObject> layers, const QList<int> &runs, bool runForward,
                             TrackingMode mode, const QStringList &framePaths, int threads)
{
    LayersRunListener listener;
    listener.started = [this](int layer, int frame) {
        Event e;
        e.kind = Event::Started;
        e.layer = layer;
        e.frame = frame;
        post(std::move(e));
    };
    listener.stored = [this](int layer, const TrackedFrame &tracked, int d, int t) {
        // The kind stays at its default, Stored.
        Event e;
        e.layer = layer;
        e.tracked = tracked;
        e.done = d;
        e.total = t;
        post(std::move(e));
        // The stop flag is read here, after the frame was posted, so that frame still reaches the
        // owner.
        return !stopRequested;
    };
    listener.ended = [this](int layer, const LayerTrackingResult &result) {
        Event e;
        e.kind = Event::Ended;
        e.layer = layer;
        e.result = result;
        post(std::move(e));
    };
    trackLayersTogether(layers, runs, int(framePaths.size()), frameFileReader(framePaths),
                        runForward, 0, mode, threads, listener);
    // Posted after trackLayersTogether() has returned, so it is the last event of the run.
    Event e;
    e.kind = Event::AllEnded;
    post(std::move(e));
}

// From the runs' threads: the job's thread is asked to take the queue when it was empty.
void LayersTrackingJob::post(Event event)
{
    // One call serves a whole batch: of three events posted before handOver() runs, the first
    // finds the queue empty and schedules it, the other two are just appended.
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        wasEmpty = queue.isEmpty();
        queue.append(std::move(event));
    }
    if (wasEmpty)
        QMetaObject::invokeMethod(this, &LayersTrackingJob::handOver, Qt::QueuedConnection);
}

void LayersTrackingJob::handOver()
{
    // Swapped out so that the signals are emitted without the lock; an event posted meanwhile
    // finds an empty queue and schedules another call.
    QList<Event> events;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        events.swap(queue);
    }
    bool allEnded = false;
    for (const Event &e : std::as_const(events)) {
        take(e);
        allEnded = allEnded || e.kind == Event::AllEnded;
    }
    showTrailingFrame();
    if (allEnded)
        end();
}

void LayersTrackingJob::take(const Event &e)
{
    switch (e.kind) {
    case Event::Started: {
        // Has no picture, so while this layer is the one furthest behind, showTrailingFrame() has
        // no new frame to show.
        TrackedFrame start;
        start.frame = e.frame;
        latest.insert(e.layer, start);
        emit layerStarted(e.layer, e.frame);
        break;
    }
    case Event::Stored:
        latest.insert(e.layer, e.tracked);
        if (furthest.frame < 0 || isBeyond(e.tracked.frame, furthest.frame))
            furthest = e.tracked;
        done = e.done;
        total = e.total;
        emit frameTracked(e.layer, e.tracked);
        break;
    case Event::Ended:
        // An ended layer must no longer hold back the frame shown.
        latest.remove(e.layer);
        outcome.ok = outcome.ok && e.result.ok;
        outcome.stopped = outcome.stopped || e.result.stopped;
        if (!e.result.stopped && !e.result.stopReason.isEmpty())
            reasons.append(QStringLiteral("%1: %2").arg(names.value(e.layer), e.result.stopReason));
        break;
    case Event::AllEnded:
        break;
    }
}

// The furthest frame every running layer has stored, once it is beyond the one shown; the
// furthest frame of all once every run has ended.
void LayersTrackingJob::showTrailingFrame()
{
    // Running forward with layers at 12, 9 and 15, the loop settles on 9; backward it would be 15.
    const TrackedFrame *trailing = latest.isEmpty() ? &furthest : nullptr;
    for (const TrackedFrame &frame : std::as_const(latest))
        if (!trailing || isBeyond(trailing->frame, frame.frame))
            trailing = &frame;
    if (trailing && !trailing->picture.isNull()
        && (shown.frame < 0 || isBeyond(trailing->frame, shown.frame)))
        shown = *trailing;
    // Emitted even when the frame shown is unchanged, since the count may have grown.
    if (shown.frame >= 0 && done > 0)
        emit progressed(shown, done, total);
}

void LayersTrackingJob::end()
{
    // Cleared before finished() is emitted, so that a slot may start the next run. The outcome
    // takes shown.frame before it is reset below.
    running = false;
    outcome.framesTracked = done;
    outcome.lastFrame = shown.frame;
    if (outcome.stopped)
        outcome.stopReason = QStringLiteral("Stopped.");
    else
        outcome.stopReason = reasons.join(QLatin1Char(' '));
    latest.clear();
    furthest = TrackedFrame();
    shown = TrackedFrame();
    emit finished(outcome);
}
