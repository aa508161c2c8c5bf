/*
 * Carries a layer's polygon into neighbouring frames, forward or backward, one frame at a time.
 * trackLayer supplies pictures from file paths and hands over to trackLayerFrames, which checks
 * the request, starts a tracker on the starting contour and steps it. Before each step the tracker
 * is given the outlines of the layers that occlude this one in the new frame. Each contour is
 * written to the layer as soon as its step succeeds, so a run that stops early keeps the frames
 * done so far.
 */
#include "layertracking.h"

#include "image.h"
#include "trackingrun.h"
#include "visibility.h"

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

QVector<QList<QPointF>> occludersIn(const QList<LayerObject> &layers, int layerIndex, int frame)
{
    QVector<QList<QPointF>> outlines;
    for (int i : occludingLayerIndices(layers, layerIndex, frame))
        outlines.append(occluderOutline(layers.at(i).contourAt(frame)));
    return outlines;
}

LayerTrackingResult refused(const QString &reason)
{
    LayerTrackingResult result;
    result.ok = false;
    result.stopReason = reason;
    return result;
}

} // namespace

QList<int> occludingLayerIndices(const QList<LayerObject> &layers, int layerIndex, int frame)
{
    QList<int> result;
    if (layerIndex < 0 || layerIndex >= layers.size())
        return result;
    // value() gives 0 for a frame outside the depth list instead of failing.
    const double trackedDepth = layers.at(layerIndex).depth.value(frame);
    for (int i = 0; i < layers.size(); ++i) {
        if (i == layerIndex)
            continue;
        const LayerObject &layer = layers.at(i);
        // Both ends of the range count, so a layer still occludes in its last frame.
        if (layer.startFrame <= frame && frame <= layer.endFrame
            && occludesByDepth(layer.depth.value(frame), trackedDepth))
            result.append(i);
    }
    return result;
}

QList<QPointF> occluderOutline(const ContourLabel &contour)
{
    // A box keeps only the two clicks that made it, which enclose nothing.
    if (contour.isPolygon)
        return contour.points;
    const QRectF &box = contour.boundingBox;
    // The corners go round the box in order, so the outline does not cross itself.
    return {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
}

LayerTrackingResult trackLayerFrames(QList<LayerObject> &layers, int layerIndex, int startFrame,
                                     const QImage &startImage, bool forward, int count,
                                     TrackingMode mode, const FrameReader &readFrame,
                                     const TrackedFrameCallback &onFrame)
{
    // The index is checked first because the checks after it read the layer. All refusals come
    // before the layer is changed.
    if (layerIndex < 0 || layerIndex >= layers.size())
        return refused(QStringLiteral("There is no such layer."));
    if (startImage.isNull())
        return refused(QStringLiteral("The starting frame has no picture."));
    const int numFrames = layers.at(layerIndex).numFrames;
    if (count < 1 || startFrame < 0 || startFrame >= numFrames
        || !canTrackFurther(startFrame, numFrames, forward))
        return refused(QStringLiteral("There is no frame to track into."));
    {
        // These references end with the block: writing to layers further down may detach the list
        // and leave them pointing at old data.
        const LayerObject &layer = layers.at(layerIndex);
        if (!canStartTracking(startFrame, layer.startFrame, layer.endFrame))
            return refused(QStringLiteral("A run starts at the layer's first or last frame, or "
                                          "outside its range."));
        const ContourLabel &contour = layer.contourAt(startFrame);
        if (contour.points.isEmpty() || !contour.isPolygon || !allFinite(contour.points))
            return refused(QStringLiteral("Only a polygon with vertices can be tracked."));
    }

    Image<unsigned char> frame;
    frame.fromQImage(startImage);
    const std::unique_ptr<TrackerRun> run = makeTrackerRun(mode);
    LayerTrackingResult result;
    if (!run->start(frame, layers.at(layerIndex).contourAt(startFrame).points))
        return refused(QStringLiteral("The contour cannot be tracked."));
    run->updateVisibility(occludersIn(layers, layerIndex, startFrame), startImage.width(),
                          startImage.height());

    // The last frame with a usable contour; it moves on only after a successful step. Starting at
    // 10 with count 3 going forward, the run fills 11, 12 and 13.
    int current = startFrame;
    QImage picture;
    for (int i = 1; i <= count; ++i) {
        if (!canTrackFurther(current, numFrames, forward)) {
            result.stopReason = QStringLiteral("The video ends here.");
            return result;
        }
        const int next = current + (forward ? 1 : -1);
        // Read into a fresh picture: a failed read must not clear the one shown.
        QImage loaded;
        // A reader that reports success but leaves a null picture is treated as a failed read.
        // Messages count frames from 1, hence next + 1.
        if (!readFrame(next, loaded) || loaded.isNull()) {
            result.ok = false;
            result.stopReason = QStringLiteral("Frame %1 cannot be read.").arg(next + 1);
            return result;
        }
        picture = std::move(loaded);
        frame.fromQImage(picture);
        // The occluders are those of the frame being entered, and have to be set before the step
        // that looks at it.
        run->updateVisibility(occludersIn(layers, layerIndex, next), picture.width(),
                              picture.height());

        const TrackerRun::Step outcome = run->step(frame);
        // Nothing is stored for this frame, so the layer keeps its earlier contour there and
        // lastFrame stays at the previous one.
        if (outcome == TrackerRun::Step::Failed) {
            result.stopReason = QStringLiteral("The tracker failed at frame %1.").arg(next + 1);
            return result;
        }
        current = next;
        // Looked up anew in each round, since the callback at the end of the previous round may
        // have changed the list.
        LayerObject &layer = layers[layerIndex];
        layer.setTrackedContour(current, run->contour());
        // A negative confidence is not recorded; the contour is stored all the same.
        if (run->confidence() >= 0)
            layer.setConfidence(current, run->confidence());
        // A frame that passed the tracker's checks becomes a key frame.
        if (outcome == TrackerRun::Step::Accepted)
            layer.globalLabel[current] = true;
        ++result.framesTracked;
        result.lastFrame = current;

        // Called after the contour is stored and before the outcome is judged, so the frame on
        // which the tracker stops is shown too. Without a callback the run goes on.
        const bool goOn = !onFrame || onFrame(current, picture, i, count);
        // For the doubtful outcomes the contour stays in the layer and counts as tracked, but is
        // not marked as a key frame. Their reason takes precedence over a stop asked for by the
        // callback.
        switch (outcome) {
        case TrackerRun::Step::Accepted:
            break;
        case TrackerRun::Step::MotionJump:
            result.stopReason = QStringLiteral("The motion jumped at frame %1.").arg(current + 1);
            return result;
        case TrackerRun::Step::NoVisiblePoint:
            result.stopReason =
                QStringLiteral("No point of the contour is visible at frame %1.").arg(current + 1);
            return result;
        case TrackerRun::Step::LowConfidence:
            result.stopReason =
                QStringLiteral("The tracking is unsure at frame %1; check it.").arg(current + 1);
            return result;
        // Handled before the contour was stored; the case keeps the switch complete.
        case TrackerRun::Step::Failed:
            break;
        }
        if (!goOn) {
            result.stopped = true;
            result.stopReason = QStringLiteral("Stopped at frame %1.").arg(current + 1);
            return result;
        }
        // The callback may have shortened the list; without this check the next round would index
        // past its end.
        if (layerIndex >= layers.size())
            return result;
    }
    return result;
}

LayerTrackingResult trackLayer(QList<LayerObject> &layers, int layerIndex,
                               const QStringList &framePaths, int startFrame, bool forward,
                               int count, TrackingMode mode,
                               const std::function<bool(int frame, int done, int total)> &progress)
{
    if (startFrame < 0 || startFrame >= framePaths.size())
        return refused(QStringLiteral("There is no frame %1.").arg(startFrame + 1));
    QImage start;
    if (!start.load(framePaths.at(startFrame)))
        return refused(QStringLiteral("Frame %1 cannot be read.").arg(startFrame + 1));
    // Capturing by reference is enough because the reader is used only while trackLayerFrames
    // runs. The range check matters when the layer counts more frames than there are paths: the
    // run then ends with an unreadable frame.
    const FrameReader read = [&framePaths](int f, QImage &image) {
        return f >= 0 && f < framePaths.size() && image.load(framePaths.at(f));
    };
    // Drops the picture, which progress does not take, and treats an empty progress function as a
    // wish to go on.
    const TrackedFrameCallback shown = [&progress](int f, const QImage &, int done, int total) {
        return !progress || progress(f, done, total);
    };
    return trackLayerFrames(layers, layerIndex, startFrame, start, forward, count, mode, read,
                            shown);
}
