#include "hittest.h"

#include "drawingorder.h"

#include <QLineF>
#include <QPolygonF>

#include <QVarLengthArray>

#include <cmath>

namespace {

// Whether pos lies within `margin` of the rectangle around the vertices, which
// every vertex and edge within `margin` of pos must touch. Lets a pick skip
// the distance computations of all layers far from the cursor.
bool nearVertexBounds(const QList<QPointF> &points, QPointF pos, double margin)
{
    if (points.isEmpty())
        return false;
    const QRectF r = vertexBounds(points);
    return pos.x() > r.left() - margin && pos.x() < r.right() + margin && pos.y() > r.top() - margin
           && pos.y() < r.bottom() + margin;
}

// The layer whose inside holds pos, the nearest in front (the last drawn)
// winning; no hit when none does.
LayerHit insideHit(const QList<LayerObject> &layers, int frame, QPointF pos)
{
    const QList<int> order = layerDrawingOrder(layers, frame);
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        const LayerObject &layer = layers.at(*it);
        if (layer.hidden || !layer.isInRange(frame))
            continue;
        const ContourLabel &contour = layer.contourAt(frame);
        const bool inside = contour.isPolygon
                                ? contour.points.size() >= 3
                                      && vertexBounds(contour.points).contains(pos)
                                      && QPolygonF(contour.points).containsPoint(pos, Qt::OddEvenFill)
                                : contour.boundingBox.contains(pos);
        if (inside) {
            LayerHit within;
            within.layer = *it;
            within.inside = true;
            return within;
        }
    }
    return LayerHit();
}

} // namespace

LayerHit hitTest(const QList<LayerObject> &layers, int frame, QPointF pos, double zoom)
{
    const double s = std::sqrt(zoom);
    const double vertexTolerance = 7 / s;
    const double edgeTolerance = 4 / s;
    const int n = int(layers.size());

    // The polygons that can be within either tolerance. A layer left out could
    // only report a distance no smaller than the tolerance (100000 outside its
    // range), which never wins a pick.
    QVarLengthArray<int, 64> candidates;
    for (int i = 0; i < n; ++i) {
        const LayerObject &layer = layers.at(i);
        const ContourLabel &contour = layer.contourAt(frame);
        if (contour.isPolygon && !layer.hidden && layer.isInRange(frame)
            && nearVertexBounds(contour.points, pos, vertexTolerance))
            candidates.append(i);
    }

    // Vertices first, then edges; a later layer wins only when strictly nearer.
    LayerHit hit;
    auto nearestPolygon = [&](auto distance, double tolerance, int &element) {
        double best = 100000.0;
        int bestLayer = 0;
        int bestIndex = -1;
        for (int i : candidates) {
            int index = -1;
            const double d = distance(layers[i], index);
            if (d < best) {
                best = d;
                bestLayer = i;
                bestIndex = index;
            }
        }
        if (best >= tolerance)
            return false;
        hit.layer = bestLayer;
        element = bestIndex;
        return true;
    };
    const auto vertexDistance = [&](const LayerObject &layer, int &index) {
        return layer.nearestVertexDistance(frame, pos, index);
    };
    const auto edgeDistance = [&](const LayerObject &layer, int &index) {
        return layer.nearestEdgeDistance(frame, pos, index);
    };
    if (nearestPolygon(vertexDistance, vertexTolerance, hit.vertex)
        || nearestPolygon(edgeDistance, edgeTolerance, hit.edge))
        return hit;

    for (int i = 0; i < n; ++i) {
        const LayerObject &layer = layers[i];
        if (layer.contourAt(frame).isPolygon || layer.hidden)
            continue;
        hit.center = layer.pickByCenter(frame, pos, zoom);
        hit.handle = hit.center ? -1 : layer.pickByHandle(frame, pos, zoom);
        if (hit.center || hit.handle >= 0) {
            hit.layer = i;
            return hit;
        }
    }

    return insideHit(layers, frame, pos);
}

QPointF rotationKnob(const QRectF &box, double zoom)
{
    return QPointF(box.center().x(), box.top() - knobDistance / zoom);
}

QPointF sideMiddle(const QRectF &box, int handle)
{
    switch (handle) {
    case ScaleTop:
        return QPointF(box.center().x(), box.top());
    case ScaleRight:
        return QPointF(box.right(), box.center().y());
    case ScaleBottom:
        return QPointF(box.center().x(), box.bottom());
    default:
        return QPointF(box.left(), box.center().y());
    }
}

int transformHandleAt(const QRectF &box, QPointF pos, double zoom)
{
    const double r = 7.0 / zoom;
    const auto within = [&](QPointF p) { return QLineF(p, pos).length() < r; };
    if (box.isNull())
        return -1;
    if (within(rotationKnob(box, zoom)))
        return RotateKnob;
    for (int handle = ScaleTop; handle <= ScaleLeft; ++handle) {
        if (within(sideMiddle(box, handle)))
            return handle;
    }
    return -1;
}
