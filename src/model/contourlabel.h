// ContourLabel: the outline of one layer in one frame, either a closed polygon
// or an axis-aligned box, with per-vertex "placed by the user" flags, the hit
// tests used by the mouse interaction and the elementary edits from which the
// layer operations and the propagation between frames are built.
//
// Held by value, one per frame, in LayerObject; a copy is the start of a drag
// (DragOrigin).
//
// All positions are image pixel coordinates (x right, y down, origin at the
// top-left pixel). Tolerances that must look the same on screen are given in
// screen pixels and divided by `zoom` (screen pixels per image pixel).
#pragma once

#include "contourdrawing.h"
#include "samevalues.h"

#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;
class QString;

class ContourLabel
{
public:
    // Vertex list. insertPoint takes an index 0..count; the others ignore an
    // index outside the list (and an empty list where they act on the last vertex).
    void appendPoint(QPointF point, bool isLabeled);
    void insertPoint(int index, QPointF point, bool isLabeled);
    void removePoint(int index);
    void setPoint(int index, QPointF point, bool isLabeled);
    void setLastPoint(QPointF point, bool isLabeled);
    void removeLastPoint();
    // Replaces every vertex; all become unlabeled and the box is made tight.
    void setPoints(const QList<QPointF> &list);
    void setAllLabeled(bool value);

    // boundingBox := tight rectangle around the vertices; center := its center.
    void updateBoundingBox();
    // As updateBoundingBox, then enlarged by 6 screen pixels (6/zoom image
    // pixels) on each side: the selection rectangle the user sees and grabs.
    // handleBox computes a polygon's without storing it (a box contour's is
    // its shape): the drawing shows it, and the controller keeps the one it
    // showed, as view state, for the next press.
    QRectF handleBox(double zoom) const;
    void updateHandleBox(double zoom);

    // Distance to the nearest vertex (lowest index on ties), its index written
    // to `index`; 10000 and `index` untouched when there is no vertex.
    double nearestVertex(QPointF pos, int &index) const;
    // Perpendicular distance to the nearest edge i -> i+1 (the last edge closes
    // the polygon) whose foot point lies at least `margin` inside the edge, its
    // index written to `index`; 10000 and `index` untouched when none qualifies.
    double nearestEdge(QPointF pos, int &index, double margin) const;
    // True when pos lies strictly closer than 5 screen pixels to `center`.
    bool isOnCenter(QPointF pos, double zoom) const;
    // Handle of boundingBox under pos within size screen pixels: 0 top-left,
    // 1 top-right, 2 bottom-right, 3 bottom-left corner, 4 a side, -1 none.
    int boxHandleAt(QPointF pos, double zoom, double size) const;
    // Root mean square distance (image pixels) of the vertices from `center`;
    // 0 without vertices.
    double rmsRadius() const;
    // True when vertex `index` lies in a width x height frame image.
    bool isPointInImage(int index, int width, int height) const;
    // Position of vertex `index` relative to its two neighbours: u runs along
    // the chord prev -> next (0 at prev, 1 at next), v across it, both in units
    // of the chord's length. (0, 0) when the neighbours coincide.
    void localCoordinates(int index, double &u, double &v) const;

    // Moves the contour by offset (a polygon's box is left as it is).
    void translate(QPointF offset);
    // This contour := source moved by offset (a polygon's flags and box kept).
    void setTranslated(const ContourLabel &source, QPointF offset);
    // This contour := source resized by dragging corner `handle` (0..3) of its
    // box by offset: a polygon is scaled uniformly about the source's center, a
    // box contour moves the two edges at that corner, at least 3 pixels apart.
    void resizeFromHandle(const ContourLabel &source, QPointF offset, int handle);
    // Scales the vertices about `center`; box and center are kept.
    void scaleAboutCenter(double factor);
    // boundingBox := (1 - t) * b's box + t * a's box, corner by corner.
    void interpolateBox(double t, const ContourLabel &a, const ContourLabel &b);
    // Inserts an unlabeled vertex at `index` (clamped to 0..count) at local
    // coordinates (u, v) between its future neighbours. Returns false, and
    // inserts nothing, when the contour has no vertex to place it against.
    bool insertPointAt(int index, double u, double v);

    // Where vertex `index` of this contour would lie in `other` (a contour with
    // the same vertices in corresponding order): a weighted least-squares affine
    // map from this contour's other vertices to other's, near vertices weighing
    // more. Where such a map is not determined (fewer than three other vertices,
    // or all of them on one line), the vertex moves by the weighted mean
    // displacement of the others instead; the result is always finite for
    // finite input.
    QPointF mapPoint(int index, const ContourLabel &other) const;

    // Painting (contourdrawing.cpp), which changes nothing. An image point p is
    // drawn at origin + zoom * p (origin and the result in the painter's
    // device pixels). At most one of the three highlight states should be
    // true. A highlighted polygon shows its handle box (handleBox).
    // `options` may add to the look; the default options draw the plain look.
    // A non-null `needed` (device pixels) says that only pixels inside it
    // matter: edges that cannot touch it are then left out; everything drawn is
    // drawn exactly as without it. The colours are those of `hue` (degrees,
    // contourColoursOfHue); `options.colourByDepth` concerns the layer's
    // choice of the hue, not this drawing.
    void draw(QPainter &painter, QPointF origin, double zoom, int hue, bool IsActive,
              bool IsCreating, bool IsCursorOver, bool isKey,
              const ContourDrawingOptions &options = {}, const QRectF &needed = QRectF()) const;
    // The name, centred on boundingBox, with a dark drop shadow.
    void drawName(QPainter &painter, QPointF origin, double zoom, const QString &name) const;

    // Same vertices, flags, box, centre and kind.
    bool operator==(const ContourLabel &other) const
    {
        return isPolygon == other.isPolygon && points == other.points
               && sameValues(labeled, other.labeled)
               && boundingBox == other.boundingBox && center == other.center;
    }
    bool operator!=(const ContourLabel &other) const { return !(*this == other); }

    QList<QPointF> points; // vertices (polygon); unused for display by a box contour
    QList<bool> labeled;   // per vertex: placed by the user in this frame
    QRectF boundingBox;    // polygon: tight or handle box; box contour: the shape
    QPointF center;        // center of boundingBox
    bool isPolygon = true; // false: a box contour, shaped by boundingBox
};

// Solves A x = rhs for a small symmetric positive (semi)definite n x n system
// (A row-major, n*n entries) by at most n + 2 conjugate-gradient steps from
// x = 0. The iteration stops early once the squared residual is below 1e-20 or
// when a search direction finds no positive curvature, so it never divides by
// zero. Used by ContourLabel::mapPoint.
void solveConjugateGradient(const double *A, const double *rhs, double *x, int n);

// The tight rectangle around `points` (image pixels); null when empty. Hit
// tests, the paint cache and the exports cull and place contours with it.
QRectF vertexBounds(const QList<QPointF> &points);
