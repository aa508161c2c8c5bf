/*
 * Spreads a rotation or an axis scaling of the contour at frame f over the frames between the key
 * frames on either side. The two propagate functions wrap a vertex-list transform in a lambda, and
 * one shared walk calls it with a share that shrinks with the distance from f. Frame f itself is
 * only read, so its own edit has to be made separately, before the call.
 */
#include "contourtransform.h"

#include "layerobject.h"

#include <cmath>
#include <functional>

namespace {

// Applies `transform` with its share t (0..1] to the frames between the key
// frames around f; see propagateRotation.
void propagateShare(LayerObject &layer, int f,
                    const std::function<QList<QPointF>(const QList<QPointF> &, double)> &transform)
{
    if (!layer.isInRange(f))
        return;
    const ContourLabel edited = layer.contours.at(f);
    bool foundPrevious = false;
    bool foundNext = false;
    const int a = layer.previousKeyFrame(f, foundPrevious);
    const int e = layer.nextKeyFrame(f, foundNext);
    auto carry = [&](int i, bool found, double t) {
        if (i < 0 || i >= layer.contours.size())
            return;
        ContourLabel &contour = layer.contours[i];
        // With no key frame on that side there is nothing to fade towards, so the frame takes f's
        // contour whole, flags and box included.
        if (!found) {
            contour = edited;
            return;
        }
        if (!contour.isPolygon || contour.points.isEmpty())
            return;
        contour.points = transform(contour.points, t);
        contour.updateBoundingBox();
    };
    // With a = 10 and f = 14, frames 11, 12 and 13 get shares 0.25, 0.5 and 0.75.
    for (int i = a + 1; i < f; ++i)
        carry(i, foundPrevious, double(i - a) / double(f - a));
    for (int j = f + 1; j < e; ++j)
        carry(j, foundNext, double(e - j) / double(e - f));
}

QPointF vertexCentre(const QList<QPointF> &points)
{
    return vertexBounds(points).center();
}

} // namespace

QList<QPointF> rotatedPoints(const QList<QPointF> &points, QPointF centre, double radians)
{
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &p : points) {
        const QPointF d = p - centre;
        // With y pointing down, a positive angle turns clockwise on screen: (1, 0) by 90 degrees
        // becomes (0, 1).
        out.append(centre + QPointF(cosine * d.x() - sine * d.y(), sine * d.x() + cosine * d.y()));
    }
    return out;
}

QList<QPointF> scaledPoints(const QList<QPointF> &points, QPointF anchor, double sx, double sy)
{
    QList<QPointF> out;
    out.reserve(points.size());
    for (const QPointF &p : points)
        out.append(anchor + QPointF((p.x() - anchor.x()) * sx, (p.y() - anchor.y()) * sy));
    return out;
}

void propagateRotation(LayerObject &layer, int f, double radians)
{
    propagateShare(layer, f, [radians](const QList<QPointF> &points, double t) {
        return rotatedPoints(points, vertexCentre(points), radians * t);
    });
}

void propagateAxisScaling(LayerObject &layer, int f, double sx, double sy)
{
    propagateShare(layer, f, [sx, sy](const QList<QPointF> &points, double t) {
        // The share blends each factor from 1: sx = 2 at share 0.5 scales by 1.5.
        return scaledPoints(points, vertexCentre(points), 1.0 + (sx - 1.0) * t,
                            1.0 + (sy - 1.0) * t);
    });
}
