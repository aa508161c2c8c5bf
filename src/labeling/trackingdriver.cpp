// VideoLabeling's tracking driver: carries the active layer's contour through
// consecutive frames with the tracking run of src/tracking, stores the result
// in the layer frame by frame and shows every frame as it is reached. Also the
// choice of the layers in front of the tracked one, which hide its points.
#include "videolabeling.h"

#include "layertracking.h"
#include "overlaycache.h"
#include "trackingrun.h"
#include "visibility.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>

#include <cmath>

namespace {

bool allFinite(const QList<QPointF> &points)
{
    for (const QPointF &p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

} // namespace

QList<int> VideoLabeling::occludingLayers(int frame) const
{
    if (!hasActiveLayer())
        return {};
    return occludingLayerIndices(layers, activeLayerIndex, frame);
}

void VideoLabeling::updateVisibility(QList<bool> &flags, const QList<QPointF> &points)
{
    QVector<QList<QPointF>> occluders;
    for (int i : occludingLayers(currentFrame))
        occluders.append(occluderOutline(layers.at(i).contourAt(currentFrame)));
    computeVisibility(flags, points, occluders, image.width(), image.height(),
                      TrackingSettings::visibilityRadius);
}

// "All frames": from the layer's last (first) frame to the video's end (start).
void VideoLabeling::trackToVideoEnd(bool forward)
{
    if (!hasActiveLayer() || trackingInProgress)
        return;
    const LayerObject &layer = layers.at(activeLayerIndex);
    currentFrame = forward ? layer.endFrame : layer.startFrame;
    gotoFrame(currentFrame + 1);
    QCoreApplication::processEvents();
    trackFrames(forward, forward ? numFrames - currentFrame - 1 : currentFrame);
}

void VideoLabeling::trackAllFrames()
{
    if (!hasActiveLayer() || trackingInProgress)
        return;
    lastTracking = LayerTrackingResult();
    if (layers.at(activeLayerIndex).endFrame < numFrames - 1)
        trackToVideoEnd(true);
    // A stopped forward run stops the whole command.
    if (lastTracking.stopped)
        return;
    // The forward run may have moved the range; read it again.
    if (hasActiveLayer() && layers.at(activeLayerIndex).startFrame > 0)
        trackToVideoEnd(false);
}

void VideoLabeling::trackFrames(bool forward, int count)
{
    // Without a picture of the starting frame there is nothing to build the
    // templates from.
    if (trackingInProgress || !hasActiveLayer() || count < 1 || numFrames < 1 || image.isNull())
        return;
    if (!canTrackFurther(currentFrame, numFrames, forward))
        return;
    const LayerObject &layer = layers.at(activeLayerIndex);
    if (!canStartTracking(currentFrame, layer.startFrame, layer.endFrame))
        return;
    // Nothing to follow: no vertex (templates need one), a vertex off the
    // number line, or a box, whose two clicks are not an outline.
    const ContourLabel &contour = layer.contourAt(currentFrame);
    if (contour.points.isEmpty() || !contour.isPolygon || !allFinite(contour.points))
        return;

    // Mouse input is dropped and the controller refuses anything that would
    // change the frames or the layer while the run shows its frames.
    trackingInProgress = true;
    // The run changes the frames ahead; nothing is drawn ahead meanwhile.
    paintCache().cancelPrefetch();
    stopRequested = false;
    interactionEnabled = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit trackingStateChanged(true);

    runTracking(forward, count);
    emit layersChanged();

    trackingInProgress = false;
    interactionEnabled = true;
    QApplication::restoreOverrideCursor();
    emit trackingStateChanged(false);
}

// The steps of one run (layertracking.cpp); every frame stored is shown at
// once, and the event loop runs between frames so the window can repaint,
// show the progress and ask to stop.
void VideoLabeling::runTracking(bool forward, int count)
{
    const FrameReader read = [this](int frame, QImage &picture) {
        return frame >= 0 && frame < fileList.size() && picture.load(folder + fileList.at(frame));
    };
    const TrackedFrameCallback show = [this](int frame, const QImage &picture, int done,
                                             int total) {
        currentFrame = frame;
        image = picture;
        emit ImageChanged(image);
        updateFrameControl();
        emit layersChanged();
        emit Update();
        emit trackingProgress(done, total);
        QCoreApplication::processEvents();
        return !stopRequested;
    };
    lastTracking = trackLayerFrames(layers, activeLayerIndex, currentFrame, image, forward, count,
                                    trackingMode, read, show);
}

bool VideoLabeling::gotoUnsureFrame(bool forward)
{
    if (!hasActiveLayer() || trackingInProgress)
        return false;
    const LayerObject &layer = layers.at(activeLayerIndex);
    for (int f = currentFrame + (forward ? 1 : -1); f >= 0 && f < numFrames;
         f += forward ? 1 : -1) {
        if (layer.isLowConfidence(f)) {
            gotoFrame(f + 1);
            return currentFrame == f;
        }
    }
    return false;
}

void VideoLabeling::stopTracking()
{
    if (trackingInProgress)
        stopRequested = true;
}
