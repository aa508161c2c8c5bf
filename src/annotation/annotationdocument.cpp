/*
 * Applies tracked frames to the list of layers and turns the events of three kinds of run into the
 * document's own signals. Single-layer and multi-layer runs go through job objects whose signals
 * the constructor connects; the run between two key frames has its own thread, and its outcome is
 * stored in one go once that thread has finished. The start methods refuse while isTracking()
 * holds, which lets the runs share one last result and, for the two single-layer kinds, one
 * tracked layer index. Edits and undo steps are handed to the history, which puts layers back
 * through restoreLayers.
 */
#include "annotationdocument.h"

#include "layerstrackingjob.h"
#include "trackingjob.h"

AnnotationDocument::AnnotationDocument(const int &activeLayer, int undoLimit)
    : edits(*this, layerList, activeLayer, undoLimit)
    , trackingJob(std::make_unique<TrackingJob>())
    , layersJob(std::make_unique<LayersTrackingJob>())
{
    // The layer index is read when a frame arrives, not when the connection is made, so
    // trackedLayer must stay unchanged for the whole run.
    connect(trackingJob.get(), &TrackingJob::frameTracked, this, [this](const TrackedFrame &frame) {
        storeTrackedFrame(layerList[trackedLayer], frame);
        emit frameTracked(frame);
    });
    // The result is stored before the signal goes out, so a slot that calls trackingResult()
    // already gets the run that has just ended.
    const auto finished = [this](const LayerTrackingResult &result) {
        lastResult = result;
        emit trackingFinished(result);
    };
    connect(trackingJob.get(), &TrackingJob::finished, this, finished);
    // The layers' runs: the same changes as the runs make to their copy.
    connect(layersJob.get(), &LayersTrackingJob::layerStarted, this,
            [this](int layer, int f) { markRunStart(layerList[layer], f, layersMode); });
    connect(layersJob.get(), &LayersTrackingJob::frameTracked, this,
            [this](int layer, const TrackedFrame &frame) {
                storeTrackedFrame(layerList[layer], frame);
            });
    connect(layersJob.get(), &LayersTrackingJob::progressed, this,
            [this](const TrackedFrame &shown, int done, int total) {
                TrackedFrame overall = shown;
                overall.done = done;
                overall.total = total;
                emit frameTracked(overall);
            });
    connect(layersJob.get(), &LayersTrackingJob::finished, this, finished);
}

AnnotationDocument::~AnnotationDocument()
{
    // The worker's progress callback uses this document, and a QThread must not be destroyed while
    // it runs, so the flag is set first and the wait follows.
    if (betweenWorker) {
        *betweenStop = true;
        betweenWorker->wait();
    }
}

void AnnotationDocument::beginEdit(const QString &name, const QList<int> &touched)
{
    if (edits.begin(name, touched))
        emit editOpenChanged(true);
}

void AnnotationDocument::endEdit()
{
    if (edits.end())
        emit editOpenChanged(false);
}

void AnnotationDocument::clearHistory()
{
    if (edits.clear())
        emit editOpenChanged(false);
}

void AnnotationDocument::restoreLayers(const LayerSnapshot &s)
{
    // Resizing comes first so that each index of the snapshot exists. Layers the snapshot doesn't
    // list keep their present state: with layerCount 3 and indices {0, 2}, layer 1 is left alone.
    layerList.resize(s.layerCount);
    for (qsizetype i = 0; i < s.indices.size(); ++i)
        layerList[s.indices.at(i)] = s.layers.at(i);
    emit layersRestored(s);
}

bool AnnotationDocument::startTracking(int layerIndex, int startFrame, const QImage &startImage,
                                       bool forward, int count, TrackingMode mode,
                                       const QStringList &framePaths)
{
    if (isTracking()
        || !trackingJob->start(layerList, layerIndex, startFrame, startImage, forward, count, mode,
                               framePaths)) {
        lastResult = trackingJob->result();
        return false;
    }
    trackedLayer = layerIndex;
    markRunStart(layerList[layerIndex], startFrame, mode);
    return true;
}

bool AnnotationDocument::startTrackingOn(int layerIndex, int startFrame, const QImage &startImage,
                                         int count, TrackingMode mode,
                                         const QStringList &framePaths)
{
    if (isTracking() || layerIndex < 0 || layerIndex >= layerList.size())
        return false;
    // The run reads a copy in which the layer ends at `startFrame`, so that it may start there;
    // the frames it hands back replace the ones after it in the layer itself.
    QList<LayerObject> scratch = layerList;
    LayerObject &layer = scratch[layerIndex];
    if (!layer.isInRange(startFrame))
        return false;
    // Only the copy is shortened. For a layer ending at frame 80 and a start at 40, the job sees
    // an end of 40 while layerList keeps frames 41 to 80 until tracked ones replace them.
    layer.endFrame = startFrame;
    if (!trackingJob->start(scratch, layerIndex, startFrame, startImage, true, count, mode,
                            framePaths)) {
        lastResult = trackingJob->result();
        return false;
    }
    trackedLayer = layerIndex;
    markRunStart(layerList[layerIndex], startFrame, mode);
    return true;
}

bool AnnotationDocument::startTrackingLayers(const QList<int> &layerIndices, bool forward,
                                             TrackingMode mode, const QStringList &framePaths,
                                             int threads)
{
    if (isTracking())
        return false;
    layersMode = mode;
    if (layersJob->start(layerList, layerIndices, forward, mode, framePaths, threads))
        return true;
    lastResult = LayerTrackingResult();
    lastResult.stopReason = QStringLiteral("No layer has a frame to track in this direction.");
    return false;
}

bool AnnotationDocument::startTrackingBetween(int layerIndex, int first, int last,
                                              TrackingMode mode, const QStringList &framePaths)
{
    if (isTracking() || layerIndex < 0 || layerIndex >= layerList.size())
        return false;
    trackedLayer = layerIndex;
    betweenResult = std::make_shared<BetweenKeyFrames>();
    betweenStop = std::make_shared<std::atomic<bool>>(false);
    // The worker reads its own copies; the layers may be repainted meanwhile
    // but are not changed (the owner refuses edits while tracking). The
    // document outlives the worker (it waits for it), so it may be told.
    const BetweenProgress progress = [this, stop = betweenStop](int done, int total) {
        // Queued, so the signal is emitted in the document's thread and not in the worker that
        // reports the progress.
        QMetaObject::invokeMethod(
            this, [this, done, total] { emit betweenProgress(done, total); }, Qt::QueuedConnection);
        return !*stop;
    };
    // Everything is captured by value, and the shared pointer keeps the result alive for as long
    // as the thread's function needs it.
    betweenWorker.reset(QThread::create([result = betweenResult, layers = layerList, layerIndex,
                                         first, last, mode, reader = frameFileReader(framePaths),
                                         progress] {
        *result = trackBetweenKeyFrames(layers, layerIndex, first, last, mode, reader, progress);
    }));
    connect(betweenWorker.get(), &QThread::finished, this, &AnnotationDocument::storeBetween);
    betweenWorker->start();
    return true;
}

void AnnotationDocument::storeBetween()
{
    // The finished signal is emitted just before the thread really ends, so this wait must come
    // before the reset that deletes it. It also makes the result complete before it is read below.
    betweenWorker->wait();
    betweenWorker.reset();
    const BetweenKeyFrames result = *betweenResult;
    betweenResult.reset();
    betweenStop.reset();
    LayerTrackingResult betweenOutcome;
    betweenOutcome.ok = result.ok;
    betweenOutcome.stopped = result.stopped;
    betweenOutcome.stopReason = result.stopped ? QStringLiteral("Stopped.") : result.reason;
    if (result.ok && trackedLayer < layerList.size()) {
        LayerObject &layer = layerList[trackedLayer];
        // The key frames themselves are not touched. With first 10 and last 14, frames 11, 12 and
        // 13 take contours 0, 1 and 2; a frame with an empty outline keeps what it had and isn't
        // counted.
        for (int i = result.first + 1; i < result.last; ++i) {
            const QList<QPointF> &outline = result.contours.at(i - result.first - 1);
            if (outline.isEmpty())
                continue;
            layer.setTrackedContour(i, outline);
            ++betweenOutcome.framesTracked;
            betweenOutcome.lastFrame = i;
        }
    }
    // Slots of this signal still get the previous run from trackingResult(); the new outcome is in
    // place only for trackingFinished. isTracking() no longer counts this worker at either point.
    emit betweenStored();
    lastResult = betweenOutcome;
    emit trackingFinished(betweenOutcome);
}

bool AnnotationDocument::isTracking() const
{
    // The worker pointer stays set until storeBetween resets it, so a run whose thread has ended
    // but whose frames aren't stored yet still counts as running.
    return trackingJob->isRunning() || layersJob->isRunning() || betweenWorker != nullptr;
}

void AnnotationDocument::stopTracking()
{
    trackingJob->stop();
    layersJob->stop();
    if (betweenStop)
        *betweenStop = true;
}

const LayerTrackingResult &AnnotationDocument::trackingResult() const
{
    return lastResult;
}
