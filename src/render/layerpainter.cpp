#include "layerpainter.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

namespace {

// The device area a paint can reach: the region being repainted, else the
// whole device. Layers wholly outside it need not be stroked at all.
QRectF paintedArea(QPainter &painter)
{
    QRectF area;
    if (QPaintEngine *engine = painter.paintEngine())
        area = engine->systemClip().boundingRect();
    if (area.isEmpty() && painter.device())
        area = QRectF(0, 0, painter.device()->width(), painter.device()->height());
    if (painter.hasClipping())
        area &= painter.transform().mapRect(painter.clipBoundingRect());
    return area;
}

} // namespace

void paintLayers(QPainter &painter, const QList<LayerObject> &layers, const QList<int> &order,
                 int f, const ViewGeometry &view, const LayerHighlight &highlight,
                 const ContourDrawingOptions &options)
{
    // Beyond a contour's vertices or box, its drawing reaches at most the
    // handle box (6 device pixels), the centre cross (5) and half the widest
    // pen (3), so a layer whose grown device box misses the painted area would
    // leave no pixel: skip it.
    const QRectF area = paintedArea(painter);
    const bool cull = painter.transform().isIdentity() && !area.isEmpty();
    constexpr double reach = 16;
    for (int g : order) {
        const LayerObject &layer = layers.at(g);
        if (cull && layer.isInRange(f)) {
            const ContourLabel &c = layer.contourAt(f);
            const QRectF extent = c.isPolygon ? vertexBounds(c.points) : c.boundingBox;
            const QRectF device(view.toDevice(extent.topLeft()),
                                view.toDevice(extent.bottomRight()));
            if (!device.adjusted(-reach, -reach, reach, reach).intersects(area))
                continue;
        }
        const bool lit = g == highlight.layer;
        layer.draw(f, painter, view.origin, view.zoom, lit && highlight.isActive,
                   lit && highlight.isCreating, lit && highlight.isCursorOver, options);
    }
}

void paintUnsureContours(QPainter &painter, const QList<LayerObject> &layers, int f,
                         const ViewGeometry &view)
{
    for (const LayerObject &layer : layers) {
        if (layer.hidden || !layer.isLowConfidence(f))
            continue;
        const ContourLabel &c = layer.contourAt(f);
        if (!c.isPolygon || c.points.size() < 2)
            continue;
        QPolygonF outline;
        outline.reserve(c.points.size());
        for (const QPointF &p : c.points)
            outline.append(view.origin + view.zoom * p);
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 140, 0), 2, Qt::DashLine));
        painter.drawPolygon(outline);
        painter.restore();
    }
}
