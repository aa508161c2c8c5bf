// ContourLabel: vertex list, hit tests, geometric edits and the vertex mapping
// between frames.
#include "contourlabel.h"

#include <QPolygonF>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

namespace {

// What the distance queries report when nothing qualifies; callers treat it as
// "no hit".
constexpr double NoHit = 10000.0;

// hypot keeps the squares from overflowing or underflowing; (3, 4) gives 5.
double length(QPointF p)
{
    return std::hypot(p.x(), p.y());
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// Distance from pos to the segment a-b, counted only when the foot of the
// perpendicular lies on the segment at least `margin` from either end; NoHit
// otherwise and for a segment shorter than 0.0001.
double segmentDistance(QPointF pos, QPointF a, QPointF b, double margin)
{
    const QPointF ab = b - a;
    const double len = length(ab);
    if (len < 0.0001)
        return NoHit;
    const QPointF e = ab / len;
    const QPointF ap = pos - a;
    const double t = dot(e, ap);
    // A margin above half the length rejects every position: with length 10 and margin 6, t would
    // have to be at least 6 and at most 4.
    if (t < margin || t > len - margin)
        return NoHit;
    // Taking the part along the edge out of ap leaves the perpendicular part, whose length is the
    // distance.
    return length(ap - t * e);
}

// Corners run clockwise on screen from the top left, so side i joins corner i to corner (i + 1) %
// 4. Any value other than 0, 1 or 2 gives the bottom-left corner.
QPointF boxCorner(const QRectF &box, int corner)
{
    switch (corner) {
    case 0:
        return QPointF(box.x(), box.y());
    case 1:
        return QPointF(box.x() + box.width(), box.y());
    case 2:
        return QPointF(box.x() + box.width(), box.y() + box.height());
    default:
        return QPointF(box.x(), box.y() + box.height());
    }
}

bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Weights of the vertices for mapping vertex `index`: they fall off with the
// distance from it, measured in units of the mean distance of the other
// vertices.
using MapWeights = QVarLengthArray<double, 64>;
// w first holds the distances and is then overwritten with the weights. It must already have room
// for every vertex, and there must be at least two, because the mean divides by n - 1. Other
// vertices at distances 1 and 3 have mean 2 and get weights of about 0.61 and 0.22. The entry of
// `index` itself is 1, but the fit and the scatter test both skip it.
void mapWeights(const QList<QPointF> &points, int index, MapWeights &w)
{
    const int n = int(points.size());
    const QPointF pk = points[index];
    double meanDistance = 0.0;
    for (int h = 0; h < n; ++h) {
        w[h] = length(points[h] - pk);
        if (h != index)
            meanDistance += w[h];
    }
    meanDistance /= double(n - 1);
    // The mean is zero when all vertices coincide; equal weights then avoid a division by zero.
    for (int h = 0; h < n; ++h)
        w[h] = meanDistance > 0.0 ? std::exp(-w[h] / meanDistance) : 1.0;
}

// Whether the vertices other than `index` span the plane, so that an affine
// map is determined by them: their weighted scatter matrix about `mean` must
// not be singular (fewer than three vertices, or all on one line). Relative
// test, so that it does not depend on the contour's size.
bool spansThePlane(const QList<QPointF> &points, int index, const MapWeights &w, QPointF mean)
{
    double sxx = 0.0;
    double sxy = 0.0;
    double syy = 0.0;
    for (int h = 0; h < int(points.size()); ++h) {
        if (h == index)
            continue;
        const QPointF c = points[h] - mean;
        sxx += w[h] * c.x() * c.x();
        sxy += w[h] * c.x() * c.y();
        syy += w[h] * c.y() * c.y();
    }
    const double trace = sxx + syy;
    // The determinant and the squared trace both grow with the fourth power of the contour's size,
    // so their ratio is free of scale. When the other vertices all coincide both sides are 0, and
    // the strict comparison gives false.
    return sxx * syy - sxy * sxy > 1e-12 * trace * trace;
}

} // namespace

// points and labeled are parallel lists, so each edit of one must be matched in the other. The
// single-vertex edits leave boundingBox and center as they were until one of the box updates runs.
void ContourLabel::appendPoint(QPointF point, bool isLabeled)
{
    points.append(point);
    labeled.append(isLabeled);
}

void ContourLabel::insertPoint(int index, QPointF point, bool isLabeled)
{
    index = std::clamp(index, 0, int(points.size()));
    points.insert(index, point);
    labeled.insert(index, isLabeled);
}

void ContourLabel::removePoint(int index)
{
    if (index < 0 || index >= points.size())
        return;
    points.removeAt(index);
    labeled.removeAt(index);
}

void ContourLabel::setPoint(int index, QPointF point, bool isLabeled)
{
    if (index < 0 || index >= points.size())
        return;
    points[index] = point;
    labeled[index] = isLabeled;
}

void ContourLabel::setLastPoint(QPointF point, bool isLabeled)
{
    // An empty list gives index -1, which setPoint ignores.
    setPoint(int(points.size()) - 1, point, isLabeled);
}

void ContourLabel::removeLastPoint()
{
    removePoint(int(points.size()) - 1);
}

void ContourLabel::setPoints(const QList<QPointF> &list)
{
    points = list;
    labeled = QList<bool>(list.size(), false);
    updateBoundingBox();
}

void ContourLabel::setAllLabeled(bool value)
{
    labeled.fill(value);
}

void ContourLabel::updateBoundingBox()
{
    boundingBox = QPolygonF(points).boundingRect();
    center = boundingBox.center();
}

QRectF ContourLabel::handleBox(double zoom) const
{
    if (!isPolygon)
        return boundingBox;
    // At zoom 2 the margin is 3 image pixels; zoom must not be zero.
    const double m = 6.0 / zoom;
    return QPolygonF(points).boundingRect().adjusted(-m, -m, m, m);
}

void ContourLabel::updateHandleBox(double zoom)
{
    // A polygon's handle box; a box contour's shape is its own (the two
    // clicks that started it span the handle box it was drawn with).
    if (isPolygon) {
        // The box is rebuilt from the vertices, not from the stored box, so repeated calls do not
        // make it grow.
        boundingBox = handleBox(zoom);
    } else {
        // This derives the shape from the vertices again and so replaces one set by translate,
        // resizeFromHandle or interpolateBox, which do not move a box contour's vertices.
        updateBoundingBox();
        const double m = 6.0 / zoom;
        boundingBox.adjust(-m, -m, m, m);
    }
    center = boundingBox.center();
}

double ContourLabel::nearestVertex(QPointF pos, int &index) const
{
    double best = NoHit;
    for (int i = 0; i < points.size(); ++i) {
        const double d = length(points[i] - pos);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return best;
}

double ContourLabel::nearestEdge(QPointF pos, int &index, double margin) const
{
    double best = NoHit;
    const int n = int(points.size());
    for (int i = 0; i < n; ++i) {
        // The modulo joins the last vertex to the first. A single vertex forms an edge of zero
        // length, which never qualifies.
        const double d = segmentDistance(pos, points[i], points[(i + 1) % n], margin);
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return best;
}

bool ContourLabel::isOnCenter(QPointF pos, double zoom) const
{
    return length(pos - center) < 5.0 / zoom;
}

int ContourLabel::boxHandleAt(QPointF pos, double zoom, double size) const
{
    const double r = size / zoom;
    // Corners are tested before sides, because a position close to a corner is usually close to a
    // side as well and must resolve to the corner.
    for (int corner = 0; corner < 4; ++corner) {
        if (length(pos - boxCorner(boundingBox, corner)) < r)
            return corner;
    }
    for (int side = 0; side < 4; ++side) {
        const QPointF a = boxCorner(boundingBox, side);
        const QPointF b = boxCorner(boundingBox, (side + 1) % 4);
        if (segmentDistance(pos, a, b, 0.0) < r)
            return 4;
    }
    return -1;
}

double ContourLabel::rmsRadius() const
{
    if (points.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const QPointF &p : points)
        sum += dot(p - center, p - center);
    return std::sqrt(sum / double(points.size()));
}

bool ContourLabel::isPointInImage(int index, int width, int height) const
{
    if (index < 0 || index >= points.size())
        return false;
    const QPointF p = points[index];
    // The last pixel's coordinate is the limit: at width 640, x = 639 is inside and 639.5 is not.
    return p.x() >= 0 && p.x() <= width - 1 && p.y() >= 0 && p.y() <= height - 1;
}

void ContourLabel::localCoordinates(int index, double &u, double &v) const
{
    u = 0.0;
    v = 0.0;
    const int n = int(points.size());
    if (index < 0 || index >= n)
        return;
    // The outline is closed, so vertex 0 has the last vertex as its predecessor.
    const QPointF prev = index >= 1 ? points[index - 1] : points[n - 1];
    const QPointF next = points[(index + 1) % n];
    const QPointF d = next - prev;
    const double len = length(d);
    // With coinciding neighbours (a contour of one or two vertices) there is no
    // chord to measure against; the vertex is then placed on its neighbour.
    if (len < 1e-9)
        return;
    const QPointF e = d / len;
    // A quarter turn from +x to +y; insertPointAt turns its chord the same way, so that v keeps
    // its sign between the two.
    const QPointF ePerp(-e.y(), e.x());
    const QPointF q = points[index] - prev;
    // With prev (0, 0), next (10, 0) and the vertex at (5, 2), u is 0.5 and v is 0.2.
    u = dot(e, q) / len;
    v = dot(ePerp, q) / len;
}

void ContourLabel::translate(QPointF offset)
{
    if (isPolygon) {
        for (QPointF &p : points)
            p += offset;
    } else {
        center += offset;
        boundingBox.moveCenter(center);
    }
}

// The offset counts from the source's place, not from this contour's current one, so repeated
// calls during a drag do not add up rounding errors. Where the vertex counts differ, surplus
// vertices stay where they are. A box contour takes only its position from the source and keeps
// its own size.
void ContourLabel::setTranslated(const ContourLabel &source, QPointF offset)
{
    if (isPolygon) {
        const int n = int(std::min(points.size(), source.points.size()));
        for (int i = 0; i < n; ++i)
            points[i] = source.points[i] + offset;
    } else {
        center = source.boundingBox.center() + offset;
        boundingBox.moveCenter(center);
    }
}

void ContourLabel::resizeFromHandle(const ContourLabel &source, QPointF offset, int handle)
{
    if (handle < 0 || handle > 3)
        return;
    if (isPolygon) {
        const QPointF s0 = source.center;
        const QPointF c = boxCorner(source.boundingBox, handle);
        const double h = length(c - s0);
        double factor = 1.0;
        // A box of zero size (a single vertex, no handle box computed yet) gives
        // no direction to scale along; the vertices then keep the source's places.
        if (h > 0.0 && std::isfinite(h)) {
            const QPointF u = (c - s0) / h;
            // Only the part of the offset along the line from centre to corner counts. With the
            // corner at (3, 4) from the centre, h is 5; an offset of (3, 4) gives distance 10 and
            // factor 2, while a sideways offset of (4, -3) leaves the factor at 1.
            double distance = h + dot(u, offset);
            // A corner dragged past the centre would give a negative factor and turn the polygon
            // over; a distance of 2 pixels is used instead.
            if (distance < 0.0)
                distance = 2.0;
            factor = distance / h;
        }
        const int n = int(std::min(points.size(), source.points.size()));
        for (int i = 0; i < n; ++i)
            points[i] = s0 + (source.points[i] - s0) * factor;
        return;
    }

    const QRectF &b = source.boundingBox;
    const double left = b.x();
    const double top = b.y();
    const double right = left + b.width();
    const double bottom = top + b.height();
    double newLeft = left;
    double newTop = top;
    double newRight = right;
    double newBottom = bottom;
    // Each corner moves one vertical and one horizontal edge, and the opposite edges stay fixed as
    // the limits. For a box from x = 10 to 20, dragging handle 0 by +15 asks for 25 but stops at
    // 17, so the rectangle cannot turn inside out.
    if (handle == 0 || handle == 3)
        newLeft = std::min(left + offset.x(), right - 3.0);
    if (handle == 1 || handle == 2)
        newRight = std::max(right + offset.x(), left + 3.0);
    if (handle == 0 || handle == 1)
        newTop = std::min(top + offset.y(), bottom - 3.0);
    if (handle == 2 || handle == 3)
        newBottom = std::max(bottom + offset.y(), top + 3.0);
    boundingBox = QRectF(QPointF(newLeft, newTop), QPointF(newRight, newBottom));
    center = boundingBox.center();
}

void ContourLabel::scaleAboutCenter(double factor)
{
    for (QPointF &p : points)
        p = center + (p - center) * factor;
}

void ContourLabel::interpolateBox(double t, const ContourLabel &a, const ContourLabel &b)
{
    const QRectF &boxA = a.boundingBox;
    const QRectF &boxB = b.boundingBox;
    // t is the share of a: t = 1 gives a's box and t = 0 gives b's. With left edges 0 in a and 10
    // in b, t = 0.25 gives 7.5. Both corners are computed before boundingBox is written, so a or b
    // may be this contour.
    const QPointF topLeft = (1.0 - t) * boxB.topLeft() + t * boxA.topLeft();
    const QPointF bottomRight = (1.0 - t) * (boxB.topLeft() + QPointF(boxB.width(), boxB.height()))
                                + t * (boxA.topLeft() + QPointF(boxA.width(), boxA.height()));
    boundingBox = QRectF(topLeft, bottomRight);
    center = boundingBox.center();
}

bool ContourLabel::insertPointAt(int index, double u, double v)
{
    const int n = int(points.size());
    if (n == 0)
        return false;
    // Index 0 and index n both place the vertex on the closing edge between the last and the first
    // vertex; they differ only in where it enters the list.
    index = std::clamp(index, 0, n);
    const QPointF prev = index >= 1 ? points[index - 1] : points[n - 1];
    const QPointF next = points[index % n];
    const QPointF d = next - prev;
    // dPerp keeps the chord's length, which makes this the inverse of localCoordinates: between
    // (0, 0) and (10, 0), u = 0.5 and v = 0.2 give (5, 2).
    const QPointF dPerp(-d.y(), d.x());
    insertPoint(index, prev + u * d + v * dPerp, false);
    return true;
}

QPointF ContourLabel::mapPoint(int index, const ContourLabel &other) const
{
    const int n = int(points.size());
    // Without a usable correspondence the answer is other's vertex at that index, else this
    // contour's own, else a default point.
    if (index < 0 || index >= n || other.points.size() != n)
        return other.points.value(index, points.value(index));
    const QPointF pk = points[index];
    // A lone vertex has no others to fit, and the mean distance would divide by zero.
    if (n == 1)
        return other.points[index];

    MapWeights w(n);
    mapWeights(points, index, w);

    // Weighted normal equations of the affine fit (x, y, 1) -> X and -> Y.
    double A[9] = {};
    double rhsX[3] = {};
    double rhsY[3] = {};
    double weightSum = 0.0;
    QPointF meanDisplacement;
    QPointF mean;
    // The vertex being mapped is left out, so its present place in other has no influence on the
    // prediction.
    for (int h = 0; h < n; ++h) {
        if (h == index)
            continue;
        const double x = points[h].x();
        const double y = points[h].y();
        const double X = other.points[h].x();
        const double Y = other.points[h].y();
        const double wh = w[h];
        A[0] += wh * x * x;
        A[1] += wh * x * y;
        A[2] += wh * x;
        A[4] += wh * y * y;
        A[5] += wh * y;
        A[8] += wh;
        rhsX[0] += wh * x * X;
        rhsX[1] += wh * y * X;
        rhsX[2] += wh * X;
        rhsY[0] += wh * x * Y;
        rhsY[1] += wh * y * Y;
        rhsY[2] += wh * Y;
        weightSum += wh;
        mean += wh * points[h];
        meanDisplacement += wh * (other.points[h] - points[h]);
    }
    // Only the upper triangle was summed; the solver reads the full matrix, so the symmetric
    // entries are filled in.
    A[3] = A[1];
    A[6] = A[2];
    A[7] = A[5];
    // The sum cannot vanish for finite input: at least one other vertex is no farther away than
    // the mean distance and so weighs about 0.37 or more.
    mean /= weightSum;
    meanDisplacement /= weightSum;

    if (spansThePlane(points, index, w, mean)) {
        double a[3];
        double b[3];
        solveConjugateGradient(A, rhsX, a, 3);
        solveConjugateGradient(A, rhsY, b, 3);
        const QPointF mapped(a[0] * pk.x() + a[1] * pk.y() + a[2],
                             b[0] * pk.x() + b[1] * pk.y() + b[2]);
        // Very large coordinates can overflow in the sums; the mean displacement below then serves
        // as the answer.
        if (isFinite(mapped))
            return mapped;
    }
    // If the others all moved by (3, 0), this vertex moves by (3, 0) too.
    return pk + meanDisplacement;
}

// r is the remaining residual, p the search direction and q the product A p. A is only read, which
// lets mapPoint solve for X and Y with the same matrix.
void solveConjugateGradient(const double *A, const double *rhs, double *x, int n)
{
    QVarLengthArray<double, 16> r(n), p(n), q(n);
    for (int i = 0; i < n; ++i) {
        x[i] = 0.0;
        r[i] = rhs[i];
        p[i] = 0.0;
    }
    double rhoPrevious = 1.0;
    // In exact arithmetic n steps reach the solution; the two extra ones make up for rounding.
    for (int it = 0; it < n + 2; ++it) {
        double rho = 0.0;
        for (int i = 0; i < n; ++i)
            rho += r[i] * r[i];
        if (rho < 1e-20)
            break;
        // The first step has no earlier direction, so it follows the residual itself, and the
        // initial rhoPrevious is not used.
        const double beta = it == 0 ? 0.0 : rho / rhoPrevious;
        for (int i = 0; i < n; ++i)
            p[i] = r[i] + beta * p[i];
        double pq = 0.0;
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += A[i * n + j] * p[j];
            q[i] = sum;
            pq += p[i] * sum;
        }
        // A singular or nearly singular system can leave no curvature along p;
        // stop with what has been reached rather than divide by zero.
        if (!(pq > 0.0))
            break;
        const double alpha = rho / pq;
        for (int i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            // The residual is updated from q, which saves a second matrix product per step.
            r[i] -= alpha * q[i];
        }
        rhoPrevious = rho;
    }
}

QRectF vertexBounds(const QList<QPointF> &points)
{
    if (points.isEmpty())
        return {};
    // Starting from the first vertex rather than from zero keeps the origin out of the rectangle.
    double left = points.first().x();
    double right = left;
    double top = points.first().y();
    double bottom = top;
    for (const QPointF &p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}
