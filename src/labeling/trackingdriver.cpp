// VideoLabeling's tracking driver: starts the tracking job (trackingjob.h) on the active layer,
// stores and shows every frame the job hands back as it comes, and ends the run (and the
// command that started it) when the job has finished. Also the choice of the layers in front
// of the tracked one, which hide its points.
#include "videolabeling.h"

#include "layertracking.h"
#include "overlaycache.h"
#include "trackingrun.h"
#include "visibility.h"

#include <QCursor>
#include <QGuiApplication>

#include <thread>

bool VideoLabeling::isTracking() const
{
    return annotation.isTracking();
}

QList<int> VideoLabeling::occludingLayers(int frame) const
{
    if (!hasActiveLayer())
        return {};
    return occludingLayerIndices(layerList(), activeIndex, frame);
}

void VideoLabeling::updateVisibility(QList<bool> &flags, const QList<QPointF> &points)
{
    QVector<QList<QPointF>> occluders;
    for (int i : occludingLayers(currentFrame()))
        occluders.append(occluderOutline(layerList().at(i).contourAt(currentFrame())));
    computeVisibility(flags, points, occluders, video.image.width(), video.image.height(),
                      TrackingSettings::visibilityRadius);
}

// "All frames": from the layer's last (first) frame to the video's end (start).
void VideoLabeling::trackToVideoEnd(bool forward)
{
    if (!hasActiveLayer() || isTracking())
        return;
    const RunSpan span = spanToVideoEnd(layerList().at(activeIndex), forward);
    video.currentFrame = span.start;
    gotoFrame(span.start + 1);
    trackFrames(forward, span.count);
}

void VideoLabeling::trackAllFrames()
{
    if (!hasActiveLayer() || isTracking())
        return;
    lastTracking = LayerTrackingResult();
    if (layerList().at(activeIndex).endFrame < numFrames() - 1) {
        trackToVideoEnd(true);
        // The backward half follows when the forward run has ended.
        backwardRunPending = isTracking();
        if (backwardRunPending)
            return;
    }
    trackBackwardAfterForward();
}

void VideoLabeling::trackBackwardAfterForward()
{
    // A stopped forward run stops the whole command.
    if (lastTracking.stopped)
        return;
    // The forward run may have moved the range; read it again.
    if (hasActiveLayer() && layerList().at(activeIndex).startFrame > 0)
        trackToVideoEnd(false);
}

QStringList VideoLabeling::framePaths() const
{
    QStringList paths;
    paths.reserve(video.fileList.size());
    for (const QString &name : std::as_const(video.fileList))
        paths.append(video.folder + name);
    return paths;
}

// A run has started on the worker.
void VideoLabeling::trackingStarted()
{
    // Mouse input is dropped and the controller refuses anything that would
    // change the frames or the layers while the run shows its frames.
    // The run changes the frames ahead; nothing is drawn ahead meanwhile.
    paintCache().cancelPrefetch();
    interactionEnabled = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    emit trackingStateChanged(true);
}

// A frame shown blank has no picture to track from; the window is told why.
bool VideoLabeling::refuseMissingFrame()
{
    if (!video.isFrameMissing())
        return false;
    lastTracking = LayerTrackingResult();
    lastTracking.ok = false;
    lastTracking.stopReason = QStringLiteral("Frame %1 is missing, nothing is tracked from it. %2")
                                  .arg(currentFrame() + 1)
                                  .arg(video.missingFrameReason());
    emit trackingStateChanged(false);
    return true;
}

void VideoLabeling::trackFrames(bool forward, int count)
{
    if (isTracking() || !hasActiveLayer() || refuseMissingFrame())
        return;
    // Refused runs change and show nothing.
    if (!annotation.startTracking(activeIndex, currentFrame(), video.image, forward, count,
                                  trackingMode, framePaths())) {
        lastTracking = annotation.trackingResult();
        return;
    }
    trackingStarted();
}

bool VideoLabeling::trackOnFromHere()
{
    if (isTracking() || !hasActiveLayer() || refuseMissingFrame())
        return false;
    const LayerObject &layer = layerList().at(activeIndex);
    const int count = trackOnFrames(layer, currentFrame());
    if (count < 1
        || !annotation.startTrackingOn(activeIndex, currentFrame(), video.image, count,
                                       trackingMode, framePaths())) {
        lastTracking = annotation.trackingResult();
        return false;
    }
    trackingStarted();
    return true;
}

bool VideoLabeling::trackLayers(const QList<int> &layerIndices)
{
    if (isTracking() || isEditOpen() || mode() == Creating)
        return false;
    QList<int> chosen;
    for (int i = 0; i < layerList().size(); ++i)
        if (layerIndices.isEmpty() || layerIndices.contains(i))
            chosen.append(i);
    if (chosen.isEmpty())
        return false;
    lastTracking = LayerTrackingResult();
    beginEdit(layerIndices.isEmpty() ? tr("Track all layers") : tr("Track layers"), chosen);
    layersRun = chosen;
    // To the video's end, then (a second run) to its start.
    layersBackwardPending = startLayersRun(true);
    if (!layersBackwardPending && !startLayersRun(false)) {
        lastTracking = annotation.trackingResult();
        endEdit();
        return false;
    }
    commandAwaitsRun = true;
    return true;
}

bool VideoLabeling::startLayersRun(bool forward)
{
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    if (!annotation.startTrackingLayers(layersRun, forward, trackingMode, framePaths(), threads))
        return false;
    trackingStarted();
    return true;
}

bool VideoLabeling::trackBetweenKeyFrames()
{
    if (isTracking() || !hasActiveLayer())
        return false;
    const LayerObject &layer = layerList().at(activeIndex);
    bool previousFound = false;
    bool nextFound = false;
    const int first = layer.previousKeyFrame(currentFrame(), previousFound);
    const int last = layer.nextKeyFrame(currentFrame(), nextFound);
    if (!previousFound || !nextFound || first >= currentFrame() || last <= currentFrame())
        return false;
    if (!annotation.startTrackingBetween(activeIndex, first, last, trackingMode, framePaths()))
        return false;
    trackingStarted();
    return true;
}

// A frame of the run: stored at once and shown.
void VideoLabeling::showTrackedFrame(const TrackedFrame &tracked)
{
    video.showDecodedFrame(tracked.frame, tracked.picture);
    annotation.announceChange();
    emit Update();
    emit trackingProgress(tracked.done, tracked.total);
}

void VideoLabeling::trackingFinished(const LayerTrackingResult &result)
{
    // A command of two halves (forward, then backward) reports both together.
    lastTracking = result;
    lastTracking.framesTracked += earlierHalf.framesTracked;
    lastTracking.unsureFrames += earlierHalf.unsureFrames;
    earlierHalf = LayerTrackingResult();
    annotation.announceChange();
    interactionEnabled = true;
    QGuiApplication::restoreOverrideCursor();
    emit trackingStateChanged(false);

    if (backwardRunPending) {
        backwardRunPending = false;
        earlierHalf = lastTracking;
        trackBackwardAfterForward();
        if (isTracking())
            return;
        earlierHalf = LayerTrackingResult();
    }
    if (layersBackwardPending) {
        // A stopped forward run stops the whole command.
        layersBackwardPending = false;
        const LayerTrackingResult forwardHalf = lastTracking;
        earlierHalf = forwardHalf;
        if (!result.stopped && startLayersRun(false))
            return;
        earlierHalf = LayerTrackingResult();
        lastTracking = forwardHalf;
    }
    if (commandAwaitsRun) {
        // The command that started the run (runCommand) ends with it.
        commandAwaitsRun = false;
        endEdit();
        annotation.announceChange();
        announceSelection();
    }
}

bool VideoLabeling::gotoUnsureFrame(bool forward)
{
    if (!hasActiveLayer() || isTracking())
        return false;
    const LayerObject &layer = layerList().at(activeIndex);
    for (int f = currentFrame() + (forward ? 1 : -1); f >= 0 && f < numFrames();
         f += forward ? 1 : -1) {
        if (layer.isLowConfidence(f)) {
            gotoFrame(f + 1);
            return currentFrame() == f;
        }
    }
    return false;
}

void VideoLabeling::stopTracking()
{
    if (isTracking())
        annotation.stopTracking();
}
