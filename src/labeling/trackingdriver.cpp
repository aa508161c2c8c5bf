// VideoLabeling's tracking driver: carries the active layer's contour through
// consecutive frames with the tracking run of src/tracking, stores the result
// in the layer frame by frame and shows every frame as it is reached. Also the
// choice of the layers in front of the tracked one, which hide its points.
#include "videolabeling.h"

#include "image.h"
#include "interactionstate.h"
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
    QList<int> result;
    if (!hasActiveLayer())
        return result;
    const double trackedDepth = layers.at(activeLayerIndex).depth.value(frame);
    for (int i = 0; i < layers.size(); ++i) {
        if (i == activeLayerIndex)
            continue;
        const LayerObject &layer = layers.at(i);
        if (layer.startFrame <= frame && frame <= layer.endFrame
            && occludesByDepth(layer.depth.value(frame), trackedDepth))
            result.append(i);
    }
    return result;
}

// The outline with which a layer hides others: a polygon's vertices, or a box
// contour's four corners (its stored points are only the two clicks that
// made it, which enclose nothing).
static QList<QPointF> occluderOutline(const ContourLabel &contour)
{
    if (contour.isPolygon)
        return contour.points;
    const QRectF &box = contour.boundingBox;
    return {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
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
    if (layers.at(activeLayerIndex).endFrame < numFrames - 1)
        trackToVideoEnd(true);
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

// The steps of one run; every return ends the run, and trackFrames restores
// the controller afterwards.
void VideoLabeling::runTracking(bool forward, int count)
{
    const int layerIndex = activeLayerIndex;
    Image<unsigned char> frame;
    frame.fromQImage(image);
    ContourTrackingRun run;
    if (!run.start(frame, layers.at(layerIndex).contourAt(currentFrame).points))
        return;
    updateVisibility(run.visibility(), run.predicted());

    for (int i = 1; i <= count; ++i) {
        if (!canTrackFurther(currentFrame, numFrames, forward))
            return;
        // The frame and picture shown, restored when the next frame yields
        // nothing to store, so that the frame index, the frame controls and
        // the picture keep agreeing.
        const int shownFrame = currentFrame;
        const QImage shownImage = image;
        currentFrame += forward ? 1 : -1;

        // QImage::load() clears its target on failure; load into a temporary.
        QImage loaded;
        if (!loaded.load(folder + fileList.at(currentFrame))) {
            currentFrame = shownFrame;
            return;
        }
        image = std::move(loaded);
        frame.fromQImage(image);
        updateVisibility(run.visibility(), run.predicted());

        const ContourTrackingRun::Step outcome = run.step(frame);
        if (outcome == ContourTrackingRun::Step::Failed) {
            currentFrame = shownFrame;
            image = shownImage;
            return;
        }

        layers[layerIndex].setTrackedContour(currentFrame, run.contour());
        emit layersChanged();
        currentImageWidth = image.width();
        currentImageHeight = image.height();
        emit ImageChanged(image);
        updateFrameControl();
        emit Update();
        QCoreApplication::processEvents();

        if (outcome != ContourTrackingRun::Step::Accepted || layerIndex >= layers.size())
            return;
        // A frame that passed the motion check becomes a key frame.
        layers[layerIndex].globalLabel[currentFrame] = true;
    }
}
