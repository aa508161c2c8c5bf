// VideoLabeling's painting: the current frame's layers far to near through the
// overlay cache (or directly), the unsure contours on top, the hovered
// layer's name, and the frame drawn ahead.
#include "videolabeling.h"

#include "overlaycache.h"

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

void VideoLabeling::Paint(const ViewGeometry &view, QPainter &painter, const FrameCanvas &canvas)
{
    if (layers.isEmpty())
        return;
    const int f = currentFrame;
    // The layers drawn, far to near; hidden layers are left out.
    const QList<int> order = shownDrawingOrder(f);

    OverlayCache::Highlight highlight;
    if (hasActiveLayer()) {
        highlight.layer = activeLayerIndex;
        highlight.isActive = mode >= Active;
        highlight.isCreating = mode == Creating;
        highlight.isCursorOver = mode == CursorOver;
        if (!highlight.isActive && !highlight.isCreating && !highlight.isCursorOver)
            highlight.layer = -1;
    }

    // The cache keeps the plain look; the halo option is drawn directly.
    if (!drawingOptions.halo
        && overlayCache->paint(layers, order, f, view.origin, view.zoom, highlight, painter)) {
        if (canvas.isValid())
            prefetchNextFrame(view, canvas);
    } else {
        // Beyond a contour's vertices or box, its drawing reaches at most the
        // handle box (6 device pixels), the centre cross (5) and half the
        // widest pen (3), so a layer whose grown device box misses the painted
        // area would leave no pixel: skip it.
        const QRectF area = paintedArea(painter);
        const bool cull = painter.transform().isIdentity() && !area.isEmpty();
        constexpr double reach = 16;
        for (int g : order) {
            if (cull && layers[g].isInRange(f)) {
                const ContourLabel &c = layers[g].contourAt(f);
                const QRectF extent = c.isPolygon ? vertexBounds(c.points) : c.boundingBox;
                const QRectF device(view.origin + view.zoom * extent.topLeft(),
                                    view.origin + view.zoom * extent.bottomRight());
                if (!device.adjusted(-reach, -reach, reach, reach).intersects(area))
                    continue;
            }
            const bool lit = g == highlight.layer;
            layers[g].draw(f, painter, view.origin, view.zoom, lit && highlight.isActive,
                           lit && highlight.isCreating, lit && highlight.isCursorOver,
                           drawingOptions);
        }
    }
    keepHandleBox(highlight.layer, order, view.zoom);
    paintUnsureContours(view, painter);
    if (mode == CursorOver && hasActiveLayer() && !layers[activeLayerIndex].hidden)
        layers[activeLayerIndex].drawName(f, painter, view.origin, view.zoom);
}

// The highlighted polygon, as painted, keeps the handle box it was shown with:
// the box the hit tests grab (pickByCenter, pickByHandle) and the drag starts from.
void VideoLabeling::keepHandleBox(int highlighted, const QList<int> &order, double zoom)
{
    const int f = currentFrame;
    if (highlighted < 0 || !order.contains(highlighted) || !layers[highlighted].isInRange(f))
        return;
    ContourLabel &contour = layers[highlighted].contourAt(f);
    if (contour.isPolygon && !contour.points.isEmpty())
        contour.updateHandleBox(zoom);
}

QList<int> VideoLabeling::shownDrawingOrder(int frame) const
{
    QList<int> order = drawingOrder(frame);
    order.removeIf([this](int g) { return layers[g].hidden; });
    return order;
}

void VideoLabeling::prefetchNextFrame(const ViewGeometry &view, const FrameCanvas &canvas)
{
    // The way the user went last, or the other way at the video's end.
    const int f = currentFrame;
    int next = lastStepBackward ? f - 1 : f + 1;
    if (next < 0 || next >= numFrames)
        next = lastStepBackward ? f + 1 : f - 1;
    if (trackingInProgress || next < 0 || next >= numFrames || next >= fileList.size()) {
        overlayCache->cancelPrefetch();
        return;
    }
    overlayCache->prefetch(layers, shownDrawingOrder(next), next, view.origin, view.zoom, canvas,
                           folder + fileList.at(next));
}

// Contours the tracker was unsure of and nobody has fixed since get a dashed
// orange outline on top, on screen only, so the user sees where to look.
void VideoLabeling::paintUnsureContours(const ViewGeometry &view, QPainter &painter) const
{
    const int f = currentFrame;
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
