#include "layerraster.h"

#include "drawingorder.h"

#include <algorithm>
#include <cmath>

QList<QPointF> layerShape(const LayerObject &layer, int frame)
{
    if (!layer.isInRange(frame))
        return {};
    const ContourLabel &contour = layer.contourAt(frame);
    if (contour.isPolygon)
        return contour.points.size() >= 3 ? contour.points : QList<QPointF>();
    const QRectF box = contour.boundingBox.normalized();
    return {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
}

// Rows whose centre line y satisfies top <= y < bottom.
bool PolygonScanner::rowRange(const QList<QPointF> &polygon, int height, int &y0, int &y1)
{
    const QRectF bounds = vertexBounds(polygon);
    const double top = std::ceil(bounds.top());
    const double bottom = std::ceil(bounds.bottom()) - 1;
    if (!(top <= bottom) || bottom < 0 || top > height - 1) // also refuses NaN
        return false;
    y0 = int(std::max(top, 0.0));
    y1 = int(std::min(bottom, double(height - 1)));
    return true;
}

// Where the edges cross row y, sorted. An edge counts for the rows from its
// upper end (included) to its lower end (excluded), so a vertex on the row is
// counted once and horizontal edges never.
void PolygonScanner::rowCrossings(const QList<QPointF> &polygon, int y)
{
    crossings.clear();
    const qsizetype n = polygon.size();
    QPointF a = polygon.at(n - 1);
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF b = polygon.at(i);
        if ((a.y() <= y && y < b.y()) || (b.y() <= y && y < a.y())) {
            double x = a.x() + (y - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            // Vertices near the limits of doubles overflow the differences
            // (inf * 0, inf / inf); the weighted mean of the two ends cannot
            // be undefined, and sorting needs numbers that compare.
            if (std::isnan(x)) {
                const double t = (y - a.y()) / (b.y() - a.y());
                x = std::isnan(t) ? a.x() : a.x() * (1 - t) + b.x() * t;
            }
            crossings.push_back(x);
        }
        a = b;
    }
    std::sort(crossings.begin(), crossings.end());
}

// Columns x with xa <= x < xb, clipped to the image.
bool PolygonScanner::spanColumns(double xa, double xb, int width, int &x0, int &x1)
{
    const double first = std::ceil(xa);
    const double last = std::ceil(xb) - 1;
    if (!(first <= last) || last < 0 || first > width - 1)
        return false;
    x0 = int(std::max(first, 0.0));
    x1 = int(std::min(last, double(width - 1)));
    return true;
}

void IndexRaster::render(const QList<LayerObject> &layers, int frame, QSize size)
{
    w = std::max(0, size.width());
    h = std::max(0, size.height());
    ids.assign(size_t(w) * size_t(h), 0);
    for (int g : layerDrawingOrder(layers, frame)) {
        const QList<QPointF> shape = layerShape(layers.at(g), frame);
        const quint16 id = quint16(g + 1);
        scanner.scan(shape, w, h, [this, id](int y, int x0, int x1) {
            quint16 *line = ids.data() + size_t(y) * size_t(w);
            std::fill(line + x0, line + x1 + 1, id);
        });
    }
}
