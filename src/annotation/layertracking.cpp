/*
 * Carries one layer's contour from frame to frame with an outline tracker or, for a box layer,
 * with box tracking. LayerTrackingRun checks the request in start(), sets up its tracker in the
 * first next() and yields one TrackedFrame per step until its outcome says why it ended. It works
 * on its own copy of the layers, so the caller must put each frame into the real ones with
 * storeTrackedFrame(). trackLayerFrames() is that loop, and trackLayer() feeds it from frame
 * files.
 */
#include "layertracking.h"

#include "boxtracking.h"
#include "finitepoints.h"
#include "framefolder.h"
#include "image.h"
#include "opencvthreads.h"
#include "robusttracker.h"
#include "trackerrun.h"
#include "trackingrun.h"
#include "visibility.h"

#include <algorithm>

namespace {

bool isTrackableBox(const QRectF &box)
{
    // A box may have been drawn from any corner: one from (10, 10) to (4, 6) has negative sides
    // until normalized, then measures 6 by 4. Checking both corners also catches an infinite or
    // NaN size.
    const QRectF r = box.normalized();
    return allFinite({r.topLeft(), r.bottomRight()}) && r.width() > 0 && r.height() > 0;
}

LayerTrackingResult refused(const QString &reason)
{
    LayerTrackingResult result;
    result.ok = false;
    result.stopReason = reason;
    return result;
}

// Why a run cannot start as asked; empty when it can.
QString refusal(const QList<LayerObject> &layers, int layerIndex, int startFrame,
                const QImage &startImage, bool forward, int count)
{
    // The order matters: the index is checked before the layer is fetched, and the frame before
    // contourAt() is asked for it.
    if (layerIndex < 0 || layerIndex >= layers.size())
        return QStringLiteral("There is no such layer.");
    if (startImage.isNull())
        return QStringLiteral("The starting frame has no picture.");
    const LayerObject &layer = layers.at(layerIndex);
    if (count < 1 || startFrame < 0 || startFrame >= layer.numFrames
        || !canTrackFurther(startFrame, layer.numFrames, forward))
        return QStringLiteral("There is no frame to track into.");
    if (!canStartTracking(startFrame, layer.startFrame, layer.endFrame))
        return QStringLiteral("A run starts at the layer's first or last frame, or "
                              "outside its range.");
    // Nothing to follow: no vertex (templates need one), a vertex off the number line, or a
    // box without an area.
    const ContourLabel &contour = layer.contourAt(startFrame);
    // A box is judged by its rectangle alone; its points are not looked at.
    if (!contour.isPolygon) {
        if (!isTrackableBox(contour.boundingBox))
            return QStringLiteral("Only a box with an area can be tracked.");
        return {};
    }
    if (contour.points.isEmpty() || !allFinite(contour.points))
        return QStringLiteral("Only a polygon with vertices can be tracked.");
    return {};
}

} // namespace

void markRunStart(LayerObject &layer, int startFrame, TrackingMode mode)
{
    // A start frame outside the flags is ignored without an error.
    if (!isRobust(mode) || startFrame < 0 || startFrame >= layer.globalLabel.size())
        return;
    layer.globalLabel[startFrame] = true;
    layer.labelAllPoints(startFrame);
}

void storeTrackedFrame(LayerObject &layer, const TrackedFrame &tracked)
{
    // For a box, the contour holds just two opposite corners, so the shape, rectangle and centre
    // are filled in afterwards.
    layer.setTrackedContour(tracked.frame, tracked.contour);
    if (tracked.isBox && tracked.frame >= 0 && tracked.frame < layer.contours.size()) {
        ContourLabel &contour = layer.contours[tracked.frame];
        contour.isPolygon = false;
        contour.boundingBox = tracked.box;
        contour.center = tracked.box.center();
    }
    // -1 means that the tracker computed none, and then nothing is written; 0 is a real confidence
    // and is stored.
    if (tracked.confidence >= 0)
        layer.setConfidence(tracked.frame, tracked.confidence);
    // A frame that passed the classic tracker's checks becomes a key frame.
    if (tracked.keyFrame && tracked.frame >= 0 && tracked.frame < layer.globalLabel.size())
        layer.globalLabel[tracked.frame] = true;
}

QList<int> occludingLayerIndices(const QList<LayerObject> &layers, int layerIndex, int frame)
{
    QList<int> result;
    if (layerIndex < 0 || layerIndex >= layers.size())
        return result;
    const double trackedDepth = layers.at(layerIndex).depth.value(frame);
    for (int i = 0; i < layers.size(); ++i) {
        if (i == layerIndex)
            continue;
        const LayerObject &layer = layers.at(i);
        // Both ends of the range count. Depths compare as whole numbers: 1.9 hides 2.1 (1 < 2),
        // but 2.1 does not hide 2.9 (2 and 2).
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
    // The corners go round the box in order; taken crosswise they would make an outline that
    // intersects itself.
    const QRectF &box = contour.boundingBox;
    return {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
}

RunSpan spanToVideoEnd(const LayerObject &layer, bool forward)
{
    // With 100 frames and a layer on 20 to 59, a forward run starts at 59 with 100 - 1 - 59 = 40
    // frames left (60 to 99), a backward one at 20 with 20 left (0 to 19). A layer that already
    // reaches the video's end gets 0.
    const int start = forward ? layer.endFrame : layer.startFrame;
    return {start, forward ? layer.numFrames - 1 - start : start};
}

struct LayerTrackingRun::Tracker
{
    Image<unsigned char> frame;
    std::unique_ptr<TrackerRun> run; // none for a box
    // A box layer's run: the previous frame and the box in it.
    Image<unsigned char> previous;
    QRectF box;
};

// Defaulted here and not in the header because the unique_ptr can destroy a Tracker only where
// that type is complete.
LayerTrackingRun::LayerTrackingRun() = default;
LayerTrackingRun::~LayerTrackingRun() = default;

bool LayerTrackingRun::start(const QList<LayerObject> &allLayers, int index, int startFrame,
                             const QImage &startImage, bool runForward, int frames,
                             TrackingMode trackingMode, FrameReader readFrame)
{
    // Clears what an earlier run left, so the object can be started again; a null tracker makes
    // next() set up a new one. An occluder source set before stays in force.
    tracker.reset();
    outcome = LayerTrackingResult();
    endedByTracker = false;
    const QString reason = refusal(allLayers, index, startFrame, startImage, runForward, frames);
    if (!reason.isEmpty()) {
        outcome = refused(reason);
        // Makes next() return nothing at once, so a caller that ignores the refusal does no
        // tracking.
        finished = true;
        return false;
    }
    layers = allLayers;
    layerIndex = index;
    current = startFrame;
    forward = runForward;
    count = frames;
    mode = trackingMode;
    read = std::move(readFrame);
    startPicture = startImage;
    finished = false;
    return true;
}

QVector<QList<QPointF>> LayerTrackingRun::occludersIn(int f) const
{
    if (occluderSource)
        return occluderSource(f);
    QVector<QList<QPointF>> outlines;
    // These outlines come from the copy made in start(), so they show the other layers as they
    // were before the run.
    for (int i : occludingLayerIndices(layers, layerIndex, f))
        outlines.append(occluderOutline(layers.at(i).contourAt(f)));
    return outlines;
}

// The tracker's templates from the start picture; the first step does this, so that a worker
// thread does it too.
bool LayerTrackingRun::beginTracking()
{
    tracker = std::make_unique<Tracker>();
    tracker->frame.fromQImage(startPicture);
    const ContourLabel &contour = layers.at(layerIndex).contourAt(current);
    // A box needs no TrackerRun; the null run is what sends next() to nextBox().
    if (!contour.isPolygon) {
        tracker->box = contour.boundingBox.normalized();
        startPicture = QImage();
        return true;
    }
    tracker->run = makeTrackerRun(mode);
    if (!tracker->run->start(tracker->frame, layers.at(layerIndex).contourAt(current).points)) {
        tracker.reset();
        outcome = refused(QStringLiteral("The contour cannot be tracked."));
        finished = true;
        return false;
    }
    // Points already hidden in the start frame are marked before the first step is taken.
    tracker->run->updateVisibility(occludersIn(current), startPicture.width(),
                                   startPicture.height());
    // The tracker has its own converted frame by now, so the picture need not be held for the rest
    // of the run.
    startPicture = QImage();
    return true;
}

void LayerTrackingRun::end(const QString &reason, bool ok)
{
    outcome.stopReason = reason;
    // ok can only go from true to false here; the frames counted so far are kept.
    outcome.ok = outcome.ok && ok;
    finished = true;
}

std::optional<TrackedFrame> LayerTrackingRun::next()
{
    // The finished test comes first, so a refused run never sets up a tracker.
    if (finished || (!tracker && !beginTracking()))
        return std::nullopt;
    const int numFrames = layers.at(layerIndex).numFrames;
    // Reaching the video's end is not a failure: ok stays true, though a reason is given.
    if (!canTrackFurther(current, numFrames, forward)) {
        end(QStringLiteral("The video ends here."));
        return std::nullopt;
    }
    const int nextFrame = current + (forward ? 1 : -1);
    // Read into a fresh picture: a failed read must not clear the one shown.
    QImage picture;
    if (!read(nextFrame, picture) || picture.isNull()) {
        end(QStringLiteral("Frame %1 cannot be read.").arg(nextFrame + 1), false);
        return std::nullopt;
    }
    // Branches before the conversion below, because nextBox() must first save the old frame as the
    // previous one.
    if (!tracker->run)
        return nextBox(nextFrame, std::move(picture));
    tracker->frame.fromQImage(picture);
    // The layers in front may have moved, so visibility is worked out for the new frame before the
    // step into it.
    tracker->run->updateVisibility(occludersIn(nextFrame), picture.width(), picture.height());

    const TrackingStep step = tracker->run->step(tracker->frame);
    // A failed step yields no frame: current and framesTracked stay at the last good one.
    if (step == TrackingStep::Failed) {
        end(QStringLiteral("The tracker failed at frame %1.").arg(nextFrame + 1));
        return std::nullopt;
    }
    current = nextFrame;
    TrackedFrame tracked;
    tracked.frame = current;
    tracked.picture = std::move(picture);
    tracked.contour = tracker->run->contour();
    tracked.confidence = tracker->run->confidence();
    // Only the robust tracker has a confidence per vertex; for others the list stays empty.
    if (const auto *robust = dynamic_cast<const RobustTrackerRun *>(tracker->run.get()))
        tracked.vertexConfidence = robust->vertexConfidence();
    outcome.unsureFrames += tracker->run->unsure() ? 1 : 0;
    // The robust tracker's frames stay tracked frames: key frames are the ones the user set.
    tracked.keyFrame = step == TrackingStep::Accepted && mode == TrackingMode::Classic;
    tracked.done = ++outcome.framesTracked;
    tracked.total = count;
    outcome.lastFrame = current;

    const int shown = current + 1;
    // A step that is neither accepted nor failed ends the run, yet its frame is still returned and
    // stored; the following next() returns nothing.
    switch (step) {
    case TrackingStep::Accepted:
    case TrackingStep::Failed:
        break;
    case TrackingStep::MotionJump:
        end(QStringLiteral("The motion jumped at frame %1.").arg(shown));
        break;
    case TrackingStep::NoVisiblePoint:
        end(QStringLiteral("No point of the contour is visible at frame %1.").arg(shown));
        break;
    case TrackingStep::LowConfidence:
        end(QStringLiteral("The tracking is unsure at frame %1; check it.").arg(shown));
        break;
    }
    // Taken before the count is checked. A run that has merely reached its count is not ended by
    // the tracker, so stop() can still mark it as stopped.
    endedByTracker = finished;
    if (tracked.done >= count)
        finished = true;
    return tracked;
}

// One step of a box layer's run: the box follows the motion of the corners inside it.
std::optional<TrackedFrame> LayerTrackingRun::nextBox(int nextFrame, QImage picture)
{
    // On the first step the frame buffer holds the start picture from beginTracking(). The swap
    // makes it the previous frame, and the older buffer is overwritten.
    std::swap(tracker->previous, tracker->frame);
    tracker->frame.fromQImage(picture);
    const BoxTrackResult step = trackBox(tracker->previous, tracker->frame, tracker->box);
    // A box that has lost its area or is no longer finite counts as a failure too, since the next
    // step could not start from it.
    if (!step.tracked || !isTrackableBox(step.box)) {
        end(QStringLiteral("The tracker failed at frame %1.").arg(nextFrame + 1));
        endedByTracker = true;
        return std::nullopt;
    }
    current = nextFrame;
    // Each step starts from the box the last one found.
    tracker->box = step.box;
    TrackedFrame tracked;
    tracked.frame = current;
    tracked.picture = std::move(picture);
    tracked.isBox = true;
    tracked.box = step.box;
    tracked.contour = {step.box.topLeft(), step.box.bottomRight()};
    tracked.confidence = step.confidence;
    // As for an outline: the classic mode's accepted frames are key frames.
    tracked.keyFrame = mode == TrackingMode::Classic;
    tracked.done = ++outcome.framesTracked;
    tracked.total = count;
    outcome.lastFrame = current;
    if (tracked.done >= count)
        finished = true;
    return tracked;
}

void LayerTrackingRun::stop()
{
    // A run the tracker or a missing frame ended keeps that reason.
    if (endedByTracker || !outcome.stopReason.isEmpty() || !outcome.ok)
        return;
    // Reached while the run is still going or after it has reached its count. ok stays true, and
    // the reason names the last yielded frame counted from 1, so index 41 reads as 42.
    finished = true;
    outcome.stopped = true;
    outcome.stopReason = QStringLiteral("Stopped at frame %1.").arg(current + 1);
}

LayerTrackingResult trackLayerFrames(QList<LayerObject> &layers, int layerIndex, int startFrame,
                                     const QImage &startImage, bool forward, int count,
                                     TrackingMode mode, const FrameReader &readFrame,
                                     const TrackedFrameCallback &onFrame)
{
    LayerTrackingRun run;
    // A refused run returns before anything in the caller's layers is touched. Past this point
    // layerIndex is known to be valid.
    if (!run.start(layers, layerIndex, startFrame, startImage, forward, count, mode, readFrame))
        return run.result();
    const ScopedOpenCvThreads threads(openCvThreadsForOneLayer);
    markRunStart(layers[layerIndex], startFrame, mode);
    while (const std::optional<TrackedFrame> tracked = run.next()) {
        // Stored before the callback, so a caller that stops at this frame still keeps it.
        storeTrackedFrame(layers[layerIndex], *tracked);
        if (onFrame && !onFrame(tracked->frame, tracked->picture, tracked->done, tracked->total))
            run.stop();
    }
    return run.result();
}

FrameReader frameFileReader(const QStringList &framePaths, QString *failure)
{
    // Checked as every frame file is (readFrameImage).
    return [framePaths, failure](int f, QImage &image) {
        // An index outside the list fails without writing to failure. The paths are copied into
        // the reader, but failure is a plain pointer and must outlive it.
        return f >= 0 && f < framePaths.size() && readFrameImage(framePaths.at(f), image, failure);
    };
}

LayerTrackingResult trackLayer(QList<LayerObject> &layers, int layerIndex,
                               const QStringList &framePaths, int startFrame, bool forward,
                               int count, TrackingMode mode,
                               const std::function<bool(int frame, int done, int total)> &progress)
{
    // Must come before framePaths.at(), which requires a valid index.
    if (startFrame < 0 || startFrame >= framePaths.size())
        return refused(QStringLiteral("There is no frame %1.").arg(startFrame + 1));
    QImage start;
    QString reason;
    if (!readFrameImage(framePaths.at(startFrame), start, &reason))
        return refused(
            QStringLiteral("Frame %1 cannot be read. %2").arg(startFrame + 1).arg(reason));
    // Drops the picture, which progress does not take; with no progress given the run is never
    // stopped from here.
    const TrackedFrameCallback shown = [&progress](int f, const QImage &, int done, int total) {
        return !progress || progress(f, done, total);
    };
    // A run that ends at a frame it cannot read says why, naming the file.
    QString failure;
    LayerTrackingResult result =
        trackLayerFrames(layers, layerIndex, startFrame, start, forward, count, mode,
                         frameFileReader(framePaths, &failure), shown);
    // failure is filled by the reader, so a run refused before its first read keeps its reason
    // unchanged.
    if (!result.ok && !failure.isEmpty())
        result.stopReason += QLatin1Char(' ') + failure;
    return result;
}
