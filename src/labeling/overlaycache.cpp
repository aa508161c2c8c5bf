// OverlayCache: cached plain drawing of the layers and the partial repaint
// around the highlighted layer.
#include "overlaycache.h"

#include "contourdrawing.h"
#include "layerobject.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Beyond a contour's vertices or box, its drawing reaches at most the handle
// box (6 device pixels), the centre cross (5) and half the widest pen (3).
constexpr double Reach = 16;

// Device pixels around the image rectangle `extent` that a drawing can touch.
QRect deviceReach(const QRectF &extent, QPointF origin, double zoom)
{
    const QRectF device(origin + zoom * extent.topLeft(), origin + zoom * extent.bottomRight());
    return device.normalized().adjusted(-Reach, -Reach, Reach, Reach).toAlignedRect();
}

// What a highlighted contour can reach: its vertices and its (handle) box,
// whichever is larger; the handle box is recomputed from the vertices while
// it is drawn.
QRect highlightedReach(const ContourLabel &contour, QPointF origin, double zoom)
{
    if (contour.isPolygon && contour.points.isEmpty())
        return {};
    return deviceReach(contour.boundingBox, origin, zoom)
           | (contour.isPolygon ? deviceReach(vertexBounds(contour.points), origin, zoom)
                                : QRect());
}

} // namespace

OverlayCache::LayerState OverlayCache::stateOf(LayerObject &layer, int frame, bool drawn,
                                               QPointF origin, double zoom)
{
    LayerState s;
    s.drawn = drawn && layer.isInRange(frame);
    if (!s.drawn)
        return s;
    s.contour = layer.contourAt(frame);
    s.depth = truncatedDepth(layer.depth.value(frame));
    s.isKey = layer.globalLabel.value(frame, false);
    if (s.contour.isPolygon)
        s.reach = s.contour.points.isEmpty()
                      ? QRect()
                      : deviceReach(vertexBounds(s.contour.points), origin, zoom);
    else
        s.reach = deviceReach(s.contour.boundingBox, origin, zoom);
    return s;
}

// Whether two states give the same plain drawing: a plain polygon shows its
// edges and vertices only, a box contour its box.
bool OverlayCache::sameDrawing(const LayerState &a, const LayerState &b)
{
    if (a.drawn != b.drawn)
        return false;
    if (!a.drawn)
        return true;
    if (a.depth != b.depth || a.contour.isPolygon != b.contour.isPolygon)
        return false;
    if (a.contour.isPolygon) // lists shared with the cached copy compare in O(1)
        return a.contour.points == b.contour.points && a.contour.labeled == b.contour.labeled;
    return a.isKey == b.isKey && a.contour.boundingBox == b.contour.boundingBox
           && a.contour.center == b.contour.center;
}

void OverlayCache::drawHighlighted(QList<LayerObject> &layers, int frame, QPointF origin,
                                   double zoom, const Highlight &highlight, QPainter &painter)
{
    layers[highlight.layer].draw(frame, painter, origin, zoom, highlight.isActive,
                                 highlight.isCreating, highlight.isCursorOver);
}

bool OverlayCache::holdsBase(const QImage &target) const
{
    if (base.size() != target.size() || base.format() != target.format()
        || base.bytesPerLine() != target.bytesPerLine())
        return false;
    const size_t lineBytes = size_t(target.width()) * 4;
    for (int y = 0; y < target.height(); ++y) {
        if (std::memcmp(base.constScanLine(y), target.constScanLine(y), lineBytes) != 0)
            return false;
    }
    return true;
}

void OverlayCache::clear()
{
    base = QImage();
    full = QImage();
    states.clear();
    rebuilds = 0;
}

// Draws every listed layer plainly straight onto the target, keeping the
// target's pixels from before (base) and after (full).
void OverlayCache::rebuild(QList<LayerObject> &layers, const QList<int> &order, int frame,
                           QPointF origin, double zoom, const QImage &target, QPainter &painter)
{
    ++rebuilds;
    base = target.copy();
    cachedOrigin = origin;
    cachedZoom = zoom;
    cachedHints = painter.renderHints();
    for (int g : order) {
        // A layer that reaches no pixel of the image (zoomed-in views) is skipped.
        if (states.value(g).reach.intersects(target.rect()))
            layers[g].draw(frame, painter, origin, zoom, false, false, false);
    }
    full = target.copy();
}

bool OverlayCache::paint(QList<LayerObject> &layers, const QList<int> &order, int frame,
                         QPointF origin, double zoom, const Highlight &highlight, QPainter &painter)
{
    // A painter that only shifts by whole device pixels (the viewer paints the
    // exposed part of its area into an image of that size) is the same as one
    // that does not, with the image's origin shifted likewise.
    auto *target = dynamic_cast<QImage *>(painter.device());
    const QTransform shift = painter.deviceTransform();
    if (!target || target->isNull() || shift.type() > QTransform::TxTranslate
        || shift.dx() != std::round(shift.dx()) || shift.dy() != std::round(shift.dy())
        || painter.hasClipping() || painter.opacity() != 1.0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver
        || (target->format() != QImage::Format_ARGB32_Premultiplied
            && target->format() != QImage::Format_RGB32))
        return false;
    if (QPaintEngine *engine = painter.paintEngine(); !engine || !engine->systemClip().isEmpty())
        return false;
    painter.save();
    painter.resetTransform();
    paintUnshifted(layers, order, frame, origin + QPointF(shift.dx(), shift.dy()), zoom, highlight,
                   painter, *target);
    painter.restore();
    return true;
}

void OverlayCache::paintUnshifted(QList<LayerObject> &layers, const QList<int> &order, int frame,
                                  QPointF origin, double zoom, const Highlight &highlight,
                                  QPainter &painter, const QImage &target)
{
    // The layers as they are now, compared with the cached ones.
    const int n = int(layers.size());
    QList<bool> listed(n, false);
    for (int g : order)
        listed[g] = true;
    bool valid = states.size() == n && origin == cachedOrigin && zoom == cachedZoom
                 && painter.renderHints() == cachedHints && holdsBase(target);
    QList<LayerState> now(n);
    for (int i = 0; i < n; ++i) {
        now[i] = stateOf(layers[i], frame, listed[i], origin, zoom);
        // The highlighted layer is redrawn in its whole reach anyway; any
        // other change needs every layer drawn again.
        if (valid && i != highlight.layer && !sameDrawing(now[i], states[i]))
            valid = false;
    }
    if (!valid) {
        states = now;
        rebuild(layers, order, frame, origin, zoom, target, painter);
    }

    // The highlighted layer touches only its reach, and its plain drawing in
    // the cache only its cached reach; everywhere else the target gets the
    // cached pixels.
    QRect dirty;
    if (highlight.layer >= 0 && highlight.layer < n && listed[highlight.layer]) {
        dirty = states[highlight.layer].reach
                | highlightedReach(layers[highlight.layer].contourAt(frame), origin, zoom);
        dirty &= target.rect();
    }
    if (valid) {
        painter.save();
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, full);
        painter.restore();
    }
    if (dirty.isEmpty()) {
        // The highlighted layer lies outside the image; drawing it still
        // refreshes its handle box for the hit tests.
        if (highlight.layer >= 0 && highlight.layer < n && listed[highlight.layer])
            drawHighlighted(layers, frame, origin, zoom, highlight, painter);
        return;
    }

    // Inside the rectangle: the viewer's pixels with every layer that reaches
    // into it drawn in order. They are drawn whole, unclipped, onto an image of
    // the target's size, because the rasteriser's rounding near a clip edge
    // differs from an unclipped drawing; only the rectangle is then copied.
    if (scratch.size() != base.size() || scratch.format() != base.format())
        scratch = QImage(base.size(), base.format());
    {
        QPainter scratchPainter(&scratch);
        scratchPainter.setCompositionMode(QPainter::CompositionMode_Source);
        scratchPainter.drawImage(dirty.topLeft(), base, dirty);
        scratchPainter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        scratchPainter.setRenderHints(painter.renderHints());
        for (int g : order) {
            if (g == highlight.layer)
                drawHighlighted(layers, frame, origin, zoom, highlight, scratchPainter);
            else if (dirty.intersects(now[g].reach))
                layers[g].draw(frame, scratchPainter, origin, zoom, false, false, false, {},
                               QRectF(dirty));
        }
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dirty.topLeft(), scratch, dirty);
    painter.restore();
}
