// LayerObject: set-up, range editing, hit queries, edits, depth exchange and
// the propagation of edits between frames.
#include "layerobject.h"

#include "layerdepth.h"

#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace {

// What the hit queries report for a frame outside the range: farther than any
// tolerance the mouse handling uses.
constexpr double OutOfRange = 100000.0;

// A labeled list shorter than the points, or an index past its end, reads as "not labeled",
// because QList::value falls back to false instead of asserting.
bool isVertexLabeled(const ContourLabel &contour, int k)
{
    return contour.labeled.value(k, false);
}

// The middle of the rectangle around the vertices, not their mean, so many vertices crowded on one
// side do not pull it over.
QPointF vertexBoxCenter(const ContourLabel &contour)
{
    return QPolygonF(contour.points).boundingRect().center();
}

} // namespace

void LayerObject::initNew(int frameCount, int frame, QPointF point, int layerCount)
{
    // Has to come first: the depth fill and the flag writes below work on the lists that initEmpty
    // sizes.
    initEmpty(frameCount);
    startFrame = frame;
    endFrame = frame;
    createdFrame = frame;
    // Every frame gets the same depth, not just the created one. A layerCount of 2 gives 60; from
    // 9 on, 270 and more is cut to 255.
    depth.fill(double(std::clamp(30 * layerCount, 0, 255)));
    name = QStringLiteral("Unknown");
    // For a frame outside the video the range fields stay as set above, but no flag is set and no
    // point is added.
    if (!isFrame(frame))
        return;
    globalLabel[frame] = true;
    localLabel[frame] = true;
    tracked[frame] = true;
    depthLabel[frame] = true;
    contours[frame].appendPoint(point, true);
    contours[frame].appendPoint(point, true);
}

void LayerObject::initEmpty(int frameCount)
{
    // A negative count becomes 0, which leaves empty lists and makes isFrame reject every index.
    numFrames = std::max(frameCount, 0);
    contours = QList<ContourLabel>(numFrames);
    depth = QList<double>(numFrames, 0.0);
    globalLabel = QList<bool>(numFrames, false);
    localLabel = QList<bool>(numFrames, false);
    tracked = QList<bool>(numFrames, false);
    depthLabel = QList<bool>(numFrames, false);
    confidence = QList<double>(numFrames, -1.0);
}

ContourLabel &LayerObject::contourAt(int frame)
{
    // Q_ASSERT is compiled out of release builds, so the caller must pass a frame of the video;
    // there is no fallback contour.
    Q_ASSERT(isFrame(frame));
    return contours[frame];
}

const ContourLabel &LayerObject::contourAt(int frame) const
{
    Q_ASSERT(isFrame(frame));
    return contours[frame];
}

bool LayerObject::isFrame(int frame) const
{
    // The guard to pass before indexing a per-frame list. It compares with numFrames and contours
    // only; the other lists are covered because initEmpty gives them all the same length.
    return frame >= 0 && frame < numFrames && frame < contours.size();
}

bool LayerObject::isInRange(int frame) const
{
    return isFrame(frame) && frame >= startFrame && frame <= endFrame;
}

bool LayerObject::isAtForwardEnd(int frame) const
{
    return frame == endFrame && endFrame < numFrames - 1;
}

bool LayerObject::isAtBackwardEnd(int frame) const
{
    return frame == startFrame && startFrame > 0;
}

int LayerObject::previousKeyFrame(int frame, bool &found) const
{
    // At the range start the result is `frame` itself, so a caller looping from the result + 1 to
    // frame - 1 gets no frames. Only globalLabel counts here, while the search below also accepts
    // localLabel.
    if (frame == startFrame) {
        found = isFrame(startFrame) && globalLabel[startFrame];
        return startFrame;
    }
    found = false;
    // Starts one before `frame`, so the flags an edit has just set there do not end the search.
    // With range 2..10 and key frames 4 and 8, frame 6 gives 4.
    for (int g = frame - 1; g >= startFrame; --g) {
        if (isFrame(g) && (globalLabel[g] || localLabel[g])) {
            found = true;
            return g;
        }
    }
    // One before the range, so that a loop starting at the result + 1 begins exactly at startFrame
    // and covers the whole side.
    return startFrame - 1;
}

int LayerObject::nextKeyFrame(int frame, bool &found) const
{
    if (frame == endFrame) {
        found = isFrame(endFrame) && globalLabel[endFrame];
        return endFrame;
    }
    found = false;
    for (int g = frame + 1; g <= endFrame; ++g) {
        if (isFrame(g) && (globalLabel[g] || localLabel[g])) {
            found = true;
            return g;
        }
    }
    // One past the range: callers loop while j is below the result, which then takes in endFrame
    // as well.
    return endFrame + 1;
}

int LayerObject::previousPointAnchor(int frame, int k, QSize frameSize, bool &found) const
{
    return pointAnchor(frame, k, frameSize, -1, found);
}

int LayerObject::nextPointAnchor(int frame, int k, QSize frameSize, bool &found) const
{
    return pointAnchor(frame, k, frameSize, 1, found);
}

// The anchor search of previousPointAnchor (step -1) and nextPointAnchor (+1).
int LayerObject::pointAnchor(int frame, int k, QSize frameSize, int step, bool &found) const
{
    const int rangeEnd = step < 0 ? startFrame : endFrame;
    if (frame == rangeEnd) {
        found = isFrame(rangeEnd) && isVertexLabeled(contours[rangeEnd], k);
        return rangeEnd;
    }
    found = false;
    const int width = frameSize.width();
    const int height = frameSize.height();
    // A vertex that has left the image in this frame is also anchored where it
    // was last seen inside, so that it is not dragged along from off-screen.
    const bool inside = isFrame(frame) && contours[frame].isPointInImage(k, width, height);
    // Multiplying by step lets one condition serve both directions. Going back to rangeEnd 2, g =
    // 2 gives 0 and is still visited, and g = 1 gives -1 and ends the loop.
    for (int g = frame + step; (rangeEnd - g) * step >= 0; g += step) {
        if (!isFrame(g))
            continue;
        const ContourLabel &contour = contours[g];
        // The image test applies only if vertex k is outside the image in `frame`. For a vertex
        // that is inside, nothing but a labeled vertex k stops the search.
        if ((!inside && contour.isPointInImage(k, width, height)) || isVertexLabeled(contour, k)) {
            found = true;
            return g;
        }
    }
    return rangeEnd + step;
}

// Resets the flags and the confidence but keeps the frame's contour and depth. It does not check
// the index; callers loop within 0..numFrames-1.
void LayerObject::clearFlags(int frame)
{
    globalLabel[frame] = false;
    localLabel[frame] = false;
    tracked[frame] = false;
    depthLabel[frame] = false;
    confidence[frame] = -1.0;
}

void LayerObject::cutAt(int frame)
{
    // Only a frame of the range can become its new end; a frame outside it
    // would leave startFrame > endFrame.
    if (!isInRange(frame))
        return;
    // The side to drop is the one away from createdFrame. With range 0..20 created at 5, a cut at
    // 12 leaves 0..12 and a cut at 3 leaves 3..20; a cut at 5 itself changes nothing. Unlike
    // removeBefore and removeAfter, the new end does not become a key frame.
    if (frame > createdFrame) {
        endFrame = frame;
        for (int g = frame + 1; g < numFrames; ++g)
            clearFlags(g);
    } else if (frame < createdFrame) {
        startFrame = frame;
        for (int g = 0; g < frame; ++g)
            clearFlags(g);
    }
}

void LayerObject::removeBefore(int frame)
{
    if (!isInRange(frame))
        return;
    startFrame = frame;
    // As a key frame, the new first frame keeps its contour when a later edit is propagated
    // backwards; without the flag, the search would run past the start and the edit would reach
    // this frame too.
    globalLabel[frame] = true;
    for (int g = 0; g < frame; ++g)
        clearFlags(g);
}

void LayerObject::removeAfter(int frame)
{
    if (!isInRange(frame))
        return;
    endFrame = frame;
    globalLabel[frame] = true;
    for (int g = frame + 1; g < numFrames; ++g)
        clearFlags(g);
}

void LayerObject::removeTrackings()
{
    if (!isFrame(createdFrame))
        return;
    // Runs before the range is collapsed below, since it needs the old ends to find the frames to
    // clear.
    for (int g = std::max(startFrame, 0); g <= std::min(endFrame, numFrames - 1); ++g) {
        if (g != createdFrame)
            clearFlags(g);
    }
    startFrame = createdFrame;
    endFrame = createdFrame;
}

int LayerObject::replicateTo(int frame)
{
    // An empty video has to leave here: the clamp below would otherwise get an upper bound of -1
    // under its lower bound of 0, which std::clamp does not allow.
    if (isInRange(frame) || numFrames <= 0)
        return frame;
    const int target = std::clamp(frame, 0, numFrames - 1);
    // With range 3..7 in a video of 10 frames, a request for 12 becomes target 9, and frames 8 and
    // 9 receive the contour and depth of frame 7.
    if (target > endFrame && isFrame(endFrame)) {
        ContourLabel copy = contours[endFrame];
        // The copies were not placed by the user, so their vertices must not act as anchors in
        // pointAnchor.
        copy.setAllLabeled(false);
        for (int i = endFrame + 1; i <= target; ++i) {
            contours[i] = copy;
            depth[i] = depth[endFrame];
        }
        endFrame = target;
    }
    if (target < startFrame && isFrame(startFrame)) {
        ContourLabel copy = contours[startFrame];
        copy.setAllLabeled(false);
        for (int i = target; i < startFrame; ++i) {
            contours[i] = copy;
            depth[i] = depth[startFrame];
        }
        startFrame = target;
    }
    return target;
}

void LayerObject::appendPoint(int frame, QPointF point, bool isLabeled)
{
    if (isInRange(frame))
        contours[frame].appendPoint(point, isLabeled);
}

void LayerObject::setLastPoint(int frame, QPointF point, bool isLabeled)
{
    if (isInRange(frame))
        contours[frame].setLastPoint(point, isLabeled);
}

void LayerObject::removeLastPoint(int frame)
{
    if (isInRange(frame))
        contours[frame].removeLastPoint();
}

double LayerObject::nearestVertexDistance(int frame, QPointF pos, int &index) const
{
    if (!isInRange(frame))
        return OutOfRange;
    return contours[frame].nearestVertex(pos, index);
}

double LayerObject::nearestEdgeDistance(int frame, QPointF pos, int &index) const
{
    if (!isInRange(frame))
        return OutOfRange;
    return contours[frame].nearestEdge(pos, index, 0.0);
}

bool LayerObject::pickByCenter(int frame, QPointF pos, double zoom) const
{
    return isInRange(frame) && contours[frame].isOnCenter(pos, zoom);
}

int LayerObject::pickByHandle(int frame, QPointF pos, double zoom) const
{
    if (!isInRange(frame))
        return -1;
    return contours[frame].boxHandleAt(pos, zoom, 7.0);
}

DragOrigin LayerObject::dragOrigin(int frame, QPointF pos) const
{
    return {isInRange(frame) ? contours[frame] : ContourLabel(), pos};
}

int LayerObject::insertPoint(int f, QPointF pos, int fallback)
{
    if (!isInRange(f))
        return fallback;
    // Inserts in f first, then reads the new vertex's place relative to its contour and repeats it
    // in the rest of the range. Every frame of the range has to gain a vertex at the same index,
    // because propagatePointSide and blendCorrection skip frames whose vertex count differs from
    // f's.
    ContourLabel &contour = contours[f];
    int edge = -1;
    contour.nearestEdge(pos, edge, 0.0);
    // Without an edge under pos (beyond the ends of every edge, or fewer than
    // two vertices) the vertex goes in at the fallback, for the mouse handling
    // the nearest vertex.
    const int k = std::clamp(edge >= 0 ? edge + 1 : fallback, 0, int(contour.points.size()));
    contour.insertPoint(k, pos, true);
    localLabel[f] = true;
    globalLabel[f] = true;

    double u = 0.0;
    double v = 0.0;
    contour.localCoordinates(k, u, v);
    for (int g = startFrame; g <= endFrame; ++g) {
        if (g == f)
            continue;
        // A frame whose contour has no vertex to place the new one against
        // takes it where the user put it.
        if (!contours[g].insertPointAt(k, u, v))
            contours[g].insertPoint(k, pos, false);
    }
    return k;
}

void LayerObject::movePoint(int f, int vertex, QPointF pos)
{
    if (!isInRange(f))
        return;
    ContourLabel &contour = contours[f];
    if (vertex < 0 || vertex >= contour.points.size())
        return;
    contour.setPoint(vertex, pos, true);
    // Both flags make f a key frame for whole-contour edits, while the labeled vertex makes it an
    // anchor for this vertex. Other frames are untouched until propagatePoint is called.
    localLabel[f] = true;
    globalLabel[f] = true;
}

void LayerObject::dragContour(int f, const DragOrigin &origin, QPointF pos)
{
    if (!isInRange(f))
        return;
    // Built from the contour at the press, not the current one, so repeated mouse moves do not add
    // up: a press at (10, 10) and a mouse now at (15, 10) give a shift of (5, 0) however many
    // calls came between.
    contours[f].setTranslated(origin.contour, pos - origin.position);
    globalLabel[f] = true;
}

void LayerObject::resizeContour(int f, const DragOrigin &origin, QPointF pos, int handle)
{
    if (!isInRange(f))
        return;
    contours[f].resizeFromHandle(origin.contour, pos - origin.position, handle);
    globalLabel[f] = true;
}

void LayerObject::labelAllPoints(int f)
{
    if (isInRange(f))
        contours[f].setAllLabeled(true);
}

void LayerObject::enforceKeyFrame(int f)
{
    if (!isInRange(f))
        return;
    // Unlike labelAllPoints, which leaves the frame flags alone, this also sets globalLabel, which
    // is what isLowConfidence and the key frame searches look at.
    contours[f].setAllLabeled(true);
    globalLabel[f] = true;
}

void LayerObject::unlabelAllPoints(int f)
{
    if (isInRange(f))
        contours[f].setAllLabeled(false);
}

void LayerObject::unlabelPoint(int f, int vertex)
{
    if (!isInRange(f))
        return;
    ContourLabel &contour = contours[f];
    if (vertex >= 0 && vertex < contour.labeled.size())
        contour.labeled[vertex] = false;
}

void LayerObject::deletePoint(int vertex)
{
    // Goes through the whole range, not one frame, so that vertex indices keep corresponding
    // between frames.
    for (int g = std::max(startFrame, 0); g <= std::min(endFrame, numFrames - 1); ++g)
        contours[g].removePoint(vertex);
}

void LayerObject::setTrackedContour(int f, const QList<QPointF> &trackedPoints)
{
    if (!isFrame(f))
        return;
    // Widening to a frame that does not adjoin the range also takes in the frames between, with
    // whatever contours they hold.
    startFrame = std::min(startFrame, f);
    endFrame = std::max(endFrame, f);
    contours[f].setPoints(trackedPoints);
    tracked[f] = true;
    // Drops the value of an earlier tracking, so setConfidence has to be called after this method,
    // not before.
    confidence[f] = -1.0;
}

void LayerObject::setConfidence(int f, double value)
{
    if (!isFrame(f))
        return;
    // NaN counts as no trust at all.
    confidence[f] = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

bool LayerObject::isLowConfidence(int frame) const
{
    if (!isFrame(frame) || !isInRange(frame) || !tracked[frame])
        return false;
    const double c = confidence[frame];
    // The lower bound leaves out -1, the mark for "none computed". A confidence of exactly 0.5 is
    // not low.
    return c >= 0 && c < lowConfidenceThreshold && !globalLabel[frame] && !localLabel[frame];
}

void LayerObject::propagatePoint(int f, int vertex, QSize frameSize)
{
    if (!isInRange(f))
        return;
    const int k = vertex;
    if (k < 0 || k >= contours[f].points.size())
        return;
    bool foundPrevious = false;
    bool foundNext = false;
    // Each side is handled by itself and stops short of its anchor: with f = 10 and anchors 4 and
    // 16, frames 5..9 and 11..15 change. At a range end the anchor is f itself, which leaves that
    // side empty.
    const int previous = previousPointAnchor(f, k, frameSize, foundPrevious);
    const int next = nextPointAnchor(f, k, frameSize, foundNext);
    propagatePointSide(f, k, previous, foundPrevious, previous + 1, f - 1);
    propagatePointSide(f, k, next, foundNext, f + 1, next - 1);
}

// Moves vertex k in the frames from..to, which lie between the edited frame f
// and the anchor frame: by f's mapping alone without an anchor, otherwise by a
// blend of f's and the anchor's mappings that favours the nearer of the two.
void LayerObject::propagatePointSide(int f, int k, int anchor, bool found, int from, int to)
{
    const ContourLabel edited = contours[f];
    const int n = int(edited.points.size());
    // An anchor with another vertex count cannot supply a vertex k that corresponds, so f's
    // mapping is then used alone.
    const bool blend = found && isFrame(anchor) && contours[anchor].points.size() == n;
    const ContourLabel anchorContour = blend ? contours[anchor] : ContourLabel();
    for (int i = from; i <= to; ++i) {
        ContourLabel &target = contours[i];
        // The contours of a range share their vertex count; a frame that does
        // not (a hand-edited project file) has no vertex k to correspond to.
        if (target.points.size() != n)
            continue;
        QPointF position = edited.mapPoint(k, target);
        if (blend) {
            // The share of f's mapping, from 0 at the anchor to 1 at f. With f = 10 and anchor 4,
            // frame 8 gets 4/6; with anchor 16, frame 12 gets -4/-6, the same, as the signs
            // cancel. An anchor equal to f would divide by zero, but the loop is empty then.
            const double w = double(i - anchor) / double(f - anchor);
            position = w * position + (1.0 - w) * anchorContour.mapPoint(k, target);
        }
        // Stored unlabeled, so a propagated vertex does not become an anchor for later edits. Both
        // mappings have read the target by now; moving the vertex earlier would change what they
        // measure.
        target.setPoint(k, position, false);
        target.updateBoundingBox();
    }
}

void LayerObject::propagateTranslation(int f, const ContourLabel &dragStart)
{
    if (!isInRange(f))
        return;
    const ContourLabel edited = contours[f];
    // A polygon's stored box is the handle box of the last repaint; what has
    // moved is its vertices.
    const QPointF editedCenter = edited.isPolygon ? vertexBoxCenter(edited) : edited.center;
    // Compared with dragStart's stored centre, so for a polygon that centre must also be the
    // middle of its vertex box, or the difference would add a false shift.
    const QPointF d = editedCenter - dragStart.center;

    bool foundPrevious = false;
    bool foundNext = false;
    const int a = previousKeyFrame(f, foundPrevious);
    const int e = nextKeyFrame(f, foundNext);
    for (int i = a + 1; i < f; ++i) {
        // With a = 4, f = 10 and d = (12, 0), frame 7 moves by 12 * 3/6 = 6 and keeps its own
        // shape. Without a key frame it is replaced by f's contour instead.
        if (foundPrevious) {
            contours[i].translate(d * (double(i - a) / double(f - a)));
            if (contours[i].isPolygon)
                contours[i].updateBoundingBox();
        } else {
            contours[i] = edited;
        }
    }
    for (int j = f + 1; j < e; ++j) {
        if (foundNext) {
            // Counts down from f: with f = 10 and e = 15, frame 12 moves by 1 - 2/5 = 0.6 of d.
            contours[j].translate(d * (1.0 - double(j - f) / double(e - f)));
            if (contours[j].isPolygon)
                contours[j].updateBoundingBox();
        } else {
            contours[j] = edited;
        }
    }
}

void LayerObject::propagateScaling(int f, const ContourLabel &dragStart)
{
    if (!isInRange(f))
        return;
    const ContourLabel edited = contours[f];
    // A picked contour without extent (no vertex, or all in one place) has no
    // size to compare with; nothing is then scaled.
    const double pickedRadius = dragStart.rmsRadius();
    // The size change is the ratio of the two RMS radii: from 20 to 30 gives 1.5. A frame halfway
    // to the key frame (t = 0.5) is then scaled by 1 + 0.5 * 0.5 = 1.25.
    double r = pickedRadius > 0.0 ? edited.rmsRadius() / pickedRadius : 1.0;
    if (!std::isfinite(r))
        r = 1.0;

    bool foundPrevious = false;
    bool foundNext = false;
    const int a = previousKeyFrame(f, foundPrevious);
    const int e = nextKeyFrame(f, foundNext);
    const ContourLabel before = foundPrevious && isFrame(a) ? contours[a] : ContourLabel();
    const ContourLabel after = foundNext && isFrame(e) ? contours[e] : ContourLabel();

    // Polygons are scaled in place and keep their own shape; boxes are instead interpolated
    // between the edited box and the key frame's, with t the share of the edit.
    auto scaleOrBlend = [&](int i, double t, const ContourLabel &key) {
        ContourLabel &contour = contours[i];
        if (contour.isPolygon) {
            // Refreshed before scaling because the stored box may not match the vertices, and
            // again afterwards because they have moved.
            contour.updateBoundingBox();
            contour.scaleAboutCenter(1.0 + (r - 1.0) * t);
            contour.updateBoundingBox();
        } else {
            contour.interpolateBox(t, edited, key);
        }
    };
    for (int i = a + 1; i < f; ++i) {
        if (foundPrevious)
            scaleOrBlend(i, double(i - a) / double(f - a), before);
        else
            contours[i] = edited;
    }
    for (int j = f + 1; j < e; ++j) {
        if (foundNext)
            scaleOrBlend(j, 1.0 - double(j - f) / double(e - f), after);
        else
            contours[j] = edited;
    }
}

void LayerObject::blendCorrection(int f, const ContourLabel &before)
{
    if (!isInRange(f) || !contours[f].isPolygon)
        return;
    const QList<QPointF> &after = contours[f].points;
    const qsizetype n = after.size();
    if (before.points.size() != n)
        return;
    // Taken per vertex and completed before any other frame is written, so one moved vertex shifts
    // only its counterpart elsewhere, while a whole move shifts them all.
    QList<QPointF> displacement(n);
    for (qsizetype k = 0; k < n; ++k)
        displacement[k] = after.at(k) - before.points.at(k);

    bool foundPrevious = false;
    bool foundNext = false;
    const int a = previousKeyFrame(f, foundPrevious);
    const int e = nextKeyFrame(f, foundNext);
    auto carry = [&](int i, double weight) {
        if (!isFrame(i))
            return;
        ContourLabel &contour = contours[i];
        if (!contour.isPolygon || contour.points.size() != n)
            return;
        for (qsizetype k = 0; k < n; ++k)
            contour.points[k] += weight * displacement.at(k);
        contour.updateBoundingBox();
    };
    // With a = 4, f = 10 and e = 14, frame 7 takes 3/6 of the displacement and frame 11 takes 3/4.
    // Without a key frame the weight is 1, added to the frame's own outline rather than replacing
    // it as propagateTranslation does.
    for (int i = a + 1; i < f; ++i)
        carry(i, foundPrevious ? double(i - a) / double(f - a) : 1.0);
    for (int j = f + 1; j < e; ++j)
        carry(j, foundNext ? double(e - j) / double(e - f) : 1.0);
}

void LayerObject::makeLayerDepth(int frame, LayerDepth &out)
{
    QList<int> labeledFrames;
    // Collects in ascending order and counts `frame` in directly, since its depthLabel is set only
    // after the loop.
    for (int g = std::max(startFrame, 0); g <= std::min(endFrame, numFrames - 1); ++g) {
        if (depthLabel[g] || g == frame)
            labeledFrames.append(g);
    }
    if (isFrame(frame))
        depthLabel[frame] = true;
    out.initFromLayer(numFrames, startFrame, endFrame, depth, labeledFrames);
}

void LayerObject::setDepthFrom(const LayerDepth &in)
{
    // Stops at the shortest of the range and both lists: with endFrame 9 and six depths in `in`,
    // the last frame copied is 5. An empty list gives -1, and nothing is copied.
    const int last =
        int(std::min<qsizetype>(endFrame, std::min(depth.size(), in.depth.size()) - 1));
    for (int g = std::max(startFrame, 0); g <= last; ++g)
        depth[g] = in.depth[g];
}

void LayerObject::extendDepthOutsideRange()
{
    if (!isFrame(startFrame) || !isFrame(endFrame))
        return;
    // Copies the depths the range ends hold now, so depths inside the range, such as those from
    // setDepthFrom, have to be in place before this runs.
    for (int g = 0; g < startFrame; ++g)
        depth[g] = depth[startFrame];
    for (int g = endFrame + 1; g < numFrames; ++g)
        depth[g] = depth[endFrame];
}
