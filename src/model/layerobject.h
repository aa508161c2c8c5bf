// LayerObject: one annotated object of the video. It keeps one contour, one
// depth and four flags for every frame of the video, and a contiguous frame
// range [startFrame, endFrame] in which the object exists. The flags record how
// each frame's annotation came about; key frames (globalLabel or localLabel set)
// bound the propagation of whole-contour edits, the contours' per-vertex labeled
// flags bound the propagation of vertex edits.
//
// The labeling controller keeps the layers by value in a list and calls these
// operations from the mouse handling, the context menu, tracking and the depth
// dialog; the project writer and reader store and restore every field.
//
// Frames are 0-based. Every per-frame list holds exactly numFrames entries,
// whatever operation runs. Operations on a single frame ignore frames outside
// the range unless stated otherwise. Positions are image pixel coordinates.
#pragma once

#include "contourdrawing.h"
#include "contourlabel.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>

#include <tuple>

class LayerDepth;
class QPainter;

// Where a drag of a whole contour or of a box handle started: the contour as
// it was at the press and the press position (image pixels). The mouse
// handling keeps it for the drag; the drag and the propagation read it.
struct DragOrigin
{
    ContourLabel contour;
    QPointF position;
};

class LayerObject
{
public:
    // A new layer created by a click at `point` in `frame`: range and created
    // frame are `frame`, all four flags set there, the contour holds the point
    // twice (the fixed vertex and the one that follows the mouse while drawing),
    // the depth is 30 per layer created before (layerCount), at most 255.
    void initNew(int frameCount, int frame, QPointF point, int layerCount);
    // Empty per-frame lists for a layer the project reader fills in; the range
    // and created frame are left for the caller to set.
    void initEmpty(int frameCount);

    // Contour of any frame 0..numFrames-1.
    ContourLabel &contourAt(int frame);
    const ContourLabel &contourAt(int frame) const;

    bool isInRange(int frame) const;
    // frame is the last of the range and more frames follow it.
    bool isAtForwardEnd(int frame) const;
    // frame is the first of the range and frames precede it.
    bool isAtBackwardEnd(int frame) const;
    // Nearest key frame before (after) `frame` within the range; startFrame - 1
    // (endFrame + 1) with found false when there is none. At the range end
    // itself that end is returned, found telling whether its globalLabel is set.
    int previousKeyFrame(int frame, bool &found) const;
    int nextKeyFrame(int frame, bool &found) const;
    // Nearest frame before (after) `frame` where vertex k was placed by the
    // user, or, when vertex k lies outside a frame image of `frameSize` pixels
    // in `frame`, where it lies inside; startFrame - 1 (endFrame + 1) with
    // found false otherwise.
    int previousPointAnchor(int frame, int k, QSize frameSize, bool &found) const;
    int nextPointAnchor(int frame, int k, QSize frameSize, bool &found) const;

    // Range editing.
    // Shrinks the range to end (or, before the created frame, to start) at frame.
    void cutAt(int frame);
    // The range starts (ends) at frame, which becomes a key frame; the flags
    // outside the new range are cleared. Ignored for a frame outside the range.
    void removeBefore(int frame);
    void removeAfter(int frame);
    // Back to the created frame alone; the flags of the other frames cleared.
    void removeTrackings();
    // Extends the range to `frame` (clamped into the video) by copying the
    // nearer end's contour, unlabeled, and depth. Returns the frame the range
    // now reaches.
    int replicateTo(int frame);

    // Contour building while a contour is being drawn.
    void appendPoint(int frame, QPointF point, bool isLabeled);
    void setLastPoint(int frame, QPointF point, bool isLabeled);
    void removeLastPoint(int frame);

    // Hit queries, which change nothing; the distances are in image pixels,
    // 100000 outside the range. The nearest vertex (edge) index is written to
    // `index`, which is left as it is when there is none.
    double nearestVertexDistance(int frame, QPointF pos, int &index) const;
    double nearestEdgeDistance(int frame, QPointF pos, int &index) const;
    // Whether pos grabs the contour's center (a box handle 0..4, -1 none).
    bool pickByCenter(int frame, QPointF pos, double zoom) const;
    int pickByHandle(int frame, QPointF pos, double zoom) const;
    // The start of a drag of frame's contour by a press at pos.
    DragOrigin dragOrigin(int frame, QPointF pos) const;

    // Edits of the contour in frame f.
    // Inserts a user-placed vertex at pos on the nearest edge, and an unlabeled
    // vertex at the same relative place in every other frame of the range.
    // Without an edge under pos the vertex goes in at `fallback` (clamped into
    // the contour). Returns the new vertex's index (`fallback` outside the range).
    int insertPoint(int f, QPointF pos, int fallback);
    // Vertex `vertex` of frame f's contour moves to pos, placed by the user.
    void movePoint(int f, int vertex, QPointF pos);
    // The contour of the drag's start moved (resized by `handle`) by the mouse
    // having gone from origin.position to pos.
    void dragContour(int f, const DragOrigin &origin, QPointF pos);
    void resizeContour(int f, const DragOrigin &origin, QPointF pos, int handle);
    void labelAllPoints(int f);
    // Frame f becomes a key frame with every vertex placed by the user, which
    // also clears a low-confidence mark there.
    void enforceKeyFrame(int f);
    void unlabelAllPoints(int f);
    void unlabelPoint(int f, int vertex);
    // Removes vertex `vertex` from the contour of every frame of the range.
    void deletePoint(int vertex);
    // Stores a tracked contour in frame f (any frame of the video), extending
    // the range to include it.
    void setTrackedContour(int f, const QList<QPointF> &trackedPoints);

    // Propagation of the edit just made in frame f to the neighbouring frames:
    // of vertex `vertex` (frame images of `frameSize` pixels, see
    // previousPointAnchor), and of a drag or resize that started at `dragStart`.
    void propagatePoint(int f, int vertex, QSize frameSize);
    void propagateTranslation(int f, const ContourLabel &dragStart);
    void propagateScaling(int f, const ContourLabel &dragStart);
    // The blending of a correction of frame f's polygon, whose vertices were
    // those of `before` (the same count), into the tracked outlines around it:
    // each frame strictly between the nearest key frames a < f < e moves every
    // vertex by that vertex's displacement at f, weighted (i - a) / (f - a)
    // before f and (e - i) / (e - f) after it, so the correction is whole next
    // to f and fades linearly to nothing at the key frames, which keep their
    // outline. Without a key frame on a side the whole displacement is added
    // up to that end of the range. Every frame keeps its own outline and
    // flags beneath; frames with another vertex count or a box are left alone.
    // Serves a move, a resize and a vertex drag alike.
    void blendCorrection(int f, const ContourLabel &before);

    // Stores the tracker's confidence for frame f (clamped into 0..1).
    void setConfidence(int f, double value);
    // Whether frame f holds a tracked contour that the tracker was unsure of
    // (confidence below lowConfidenceThreshold) and that the user has not fixed
    // since (no key frame or placed vertex there).
    bool isLowConfidence(int frame) const;
    static constexpr double lowConfidenceThreshold = 0.5;

    // Depth exchange with the depth dialog.
    // Fills `out` with this layer's depths; its labeled frames are the frames
    // with depthLabel set plus `frame`, which becomes depth-labeled.
    void makeLayerDepth(int frame, LayerDepth &out);
    // Takes the depths of the range from `in`.
    void setDepthFrom(const LayerDepth &in);
    // Frames outside the range take the depth of the nearer range end.
    void extendDepthOutsideRange();

    // Painting of frame `frame` (contourdrawing.cpp); nothing outside the range.
    // The colours follow the frame's depth, truncated to an integer, or the
    // layer's colour, as `options` choose (contourHue in layerstyle.h). `needed`
    // as for ContourLabel::draw.
    void draw(int frame, QPainter &painter, QPointF origin, double zoom, bool IsActive,
              bool IsCreating, bool IsCursorOver, const ContourDrawingOptions &options = {},
              const QRectF &needed = QRectF()) const;
    // The name, with the class after it when there is one (labelText).
    void drawName(int frame, QPainter &painter, QPointF origin, double zoom) const;

    // The layer's state as one list of its fields, cheap ones first: the undo
    // steps compare it (sameState) and count its memory, so a field added here
    // is undone, redone and costed without further code. `hidden` is view
    // state and not part of it. Every QList field holds one entry per frame;
    // the undo steps keep only the frames of those that an edit changed and
    // every other field whole. fieldsOf is that one list, for const and
    // writable access alike.
    template<typename Layer>
    static auto fieldsOf(Layer &l)
    {
        return std::tie(l.numFrames, l.startFrame, l.endFrame, l.createdFrame, l.name, l.layerClass,
                        l.colour, l.depth, l.globalLabel, l.localLabel, l.tracked, l.depthLabel,
                        l.confidence, l.contours);
    }
    auto stateFields() const { return fieldsOf(*this); }
    auto stateFields() { return fieldsOf(*this); }
    bool sameState(const LayerObject &other) const { return stateFields() == other.stateFields(); }

    QList<ContourLabel> contours; // per video frame
    QList<double> depth;          // per video frame, 0..255, smaller is nearer
    QString name = QStringLiteral("Unknown");
    // What kind of object the layer is ("car", "person"), beside its name,
    // which tells the objects apart; empty when none was given.
    QString layerClass;
    // The layer's own colour on screen (layerstyle.h), opaque; invalid for a
    // layer made by code that gives it none, which is drawn by its depth.
    QColor colour;
    QList<bool> globalLabel; // per frame: the whole contour was fixed here
    QList<bool> localLabel;  // per frame: a single vertex was placed here
    QList<bool> tracked;     // per frame: produced by tracking (stored only)
    QList<bool> depthLabel;  // per frame: the depth was set by the user
    // Per frame: how sure the robust tracker was of the contour it stored there,
    // 0..1; -1 where none was computed (drawn by hand, replicated, or tracked in
    // the classic mode).
    QList<double> confidence;
    int numFrames = 0;    // frames of the video: the length of every list
    int startFrame = 0;   // first frame of the range
    int endFrame = 0;     // last frame of the range (inclusive)
    int createdFrame = 0; // frame in which the layer was created
    // Hidden from the view: neither drawn on screen nor picked by the mouse,
    // but saved and exported like any other layer. Not kept in the project.
    bool hidden = false;

private:
    bool isFrame(int frame) const;
    void clearFlags(int frame);
    void propagatePointSide(int f, int k, int anchor, bool found, int from, int to);
    int pointAnchor(int frame, int k, QSize frameSize, int step, bool &found) const;
};
