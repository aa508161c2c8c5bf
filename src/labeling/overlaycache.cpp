// OverlayCache: cached plain drawing of the layers and the partial repaint
// around the highlighted layer.
#include "overlaycache.h"

#include "contourdrawing.h"
#include "layerobject.h"

#include <QPaintEngine>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// How far beyond its vertices or box a contour's drawing can touch pixels, in
// device pixels. The widest square a vertex or box corner gets is 6 pixels
// wide (the highlighted vertex shadow, the corner dots of a highlighted box),
// so it reaches 3 pixels beyond the point, or 4.3 on a slanted edge's square
// cap; antialiasing touches one pixel more. Rounded up with a pixel to spare.
constexpr double StrokeReach = 6;
// The centre cross: 5 pixels each way, plus half its 3-pixel pen and a pixel
// of antialiasing, with a pixel to spare.
constexpr double CrossReach = 8;
// The handle box of a highlighted polygon lies this far beyond its vertices
// (ContourLabel::updateHandleBox).
constexpr double HandleMargin = 6;

// Device pixels around the image rectangle `extent`, grown by `margin` device
// pixels.
QRect deviceReach(const QRectF &extent, QPointF origin, double zoom, double margin)
{
    const QRectF device(origin + zoom * extent.topLeft(), origin + zoom * extent.bottomRight());
    return device.normalized().adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

// The pixels a contour's drawing can touch: a polygon its vertices (and, when
// active or being created, its handle box with the centre cross inside it), a
// box contour its box and its centre cross. The handle box is recomputed from
// the vertices while it is drawn, so it is taken from them here.
QRect contourReach(const ContourLabel &contour, QPointF origin, double zoom, bool showsHandleBox)
{
    if (contour.isPolygon) {
        if (contour.points.isEmpty())
            return {};
        return deviceReach(vertexBounds(contour.points), origin, zoom,
                           StrokeReach + (showsHandleBox ? HandleMargin : 0));
    }
    return deviceReach(contour.boundingBox, origin, zoom, StrokeReach)
           | deviceReach(QRectF(contour.center, contour.center), origin, zoom, CrossReach);
}

// Copies the pixels of `rect` from one image to another of the same size and
// format (32 bits a pixel).
void copyPixels(const QImage &from, QImage &to, const QRect &rect)
{
    const size_t bytes = size_t(rect.width()) * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(to.scanLine(y) + size_t(rect.left()) * 4,
                    from.constScanLine(y) + size_t(rect.left()) * 4, bytes);
}

// Makes `image` an image of the size and format of `like`, keeping it (and its
// pixels) when it is one already.
void ensureLike(QImage &image, const QImage &like)
{
    if (image.size() != like.size() || image.format() != like.format())
        image = QImage(like.size(), like.format());
}

// `area` split into `count` bands of rows, as even as they come.
std::vector<QRect> rowBands(const QRect &area, int count)
{
    std::vector<QRect> bands;
    for (int k = 0; k < count; ++k) {
        const int top = area.top() + int(qint64(area.height()) * k / count);
        const int bottom = area.top() + int(qint64(area.height()) * (k + 1) / count);
        if (bottom > top)
            bands.emplace_back(area.left(), top, area.width(), bottom - top);
    }
    return bands;
}

} // namespace

OverlayCache::OverlayCache()
{
    helpers.setExpiryTimeout(-1);
    setThreadCount(std::clamp(QThread::idealThreadCount(), 1, 4));
}

OverlayCache::~OverlayCache()
{
    helpers.waitForDone();
}

void OverlayCache::setThreadCount(int count)
{
    threads = std::max(1, count);
    helpers.setMaxThreadCount(std::max(1, threads - 1));
}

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
    s.reach = contourReach(s.contour, origin, zoom, false);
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
        || painter.brush().style() != Qt::NoBrush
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
    // The highlighted layer, when it is drawn at all.
    const bool lit = highlight.layer >= 0 && highlight.layer < n && listed[highlight.layer]
                     && layers.at(highlight.layer).isInRange(frame);
    if (lit) {
        // Drawing a highlighted polygon refreshes its handle box for the hit
        // tests; the bands draw copies, so the layer's own box is refreshed
        // here, as its drawing would.
        ContourLabel &contour = layers[highlight.layer].contourAt(frame);
        if (contour.isPolygon && !contour.points.isEmpty())
            contour.updateHandleBox(zoom);
    }

    if (!valid) {
        // Every listed layer plainly, over the target's pixels from before.
        ++rebuilds;
        states = now;
        cachedOrigin = origin;
        cachedZoom = zoom;
        cachedHints = painter.renderHints();
        ensureLike(base, target);
        copyPixels(target, base, target.rect());
        std::vector<Stroke> strokes;
        strokes.reserve(size_t(order.size()));
        for (int g : order) {
            // A layer that reaches no pixel of the image (zoomed-in views) is skipped.
            const LayerState &s = states.at(g);
            if (s.drawn && s.reach.intersects(target.rect()))
                strokes.push_back({s.contour, s.depth, s.isKey, {}, s.reach});
        }
        // Bands of at least 24 rows, two per thread so that a thread that
        // runs late leaves the others less to wait for.
        const int count = threads == 1 ? 1 : std::clamp(target.height() / 24, 1, 2 * threads);
        ensureLike(full, target);
        drawInBands(strokes, rowBands(target.rect(), count), origin, zoom, cachedHints, full);
    }

    // The highlighted layer touches only its reach, and its plain drawing in
    // the cache only its cached reach; everywhere else the target gets the
    // cached pixels.
    QRect dirty;
    if (lit) {
        const ContourLabel &contour = layers[highlight.layer].contourAt(frame);
        dirty = states[highlight.layer].reach
                | contourReach(contour, origin, zoom, highlight.isActive || highlight.isCreating);
        dirty &= target.rect();
    }
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, full);
    painter.restore();
    if (dirty.isEmpty()) {
        // The highlighted layer lies outside the image; drawing it still
        // refreshes its handle box for the hit tests.
        if (lit)
            drawHighlighted(layers, frame, origin, zoom, highlight, painter);
        return;
    }

    // Inside the rectangle: the viewer's pixels with every layer that reaches
    // into it drawn in order, the highlighted one with its flags.
    std::vector<Stroke> strokes;
    for (int g : order) {
        if (g == highlight.layer) {
            const LayerObject &layer = layers.at(g);
            strokes.push_back({layer.contourAt(frame), truncatedDepth(layer.depth.value(frame)),
                               layer.globalLabel.value(frame, false), highlight, dirty});
        } else if (dirty.intersects(now[g].reach)) {
            const LayerState &s = now.at(g);
            strokes.push_back({s.contour, s.depth, s.isKey, {}, s.reach});
        }
    }
    // As one band, by the calling thread: every band would fill a hovered
    // polygon whole again, which costs more than the band saves.
    ensureLike(patch, base);
    drawInBands(strokes, {dirty}, origin, zoom, painter.renderHints(), patch);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dirty.topLeft(), patch, dirty);
    painter.restore();
}

void OverlayCache::drawInBands(const std::vector<Stroke> &strokes,
                               const std::vector<QRect> &bandRects, QPointF origin, double zoom,
                               QPainter::RenderHints hints, QImage &destination)
{
    // One band is drawn straight into the destination.
    const int count = int(bandRects.size());
    const int workers = std::min(threads, count);
    if (scratch.size() < size_t(workers))
        scratch.resize(size_t(workers));
    // Each thread's image, and the pixel pointers of all images, taken here:
    // QImage::bits() may detach, which only this thread may do.
    std::vector<QImage *> images;
    std::vector<uchar *> imageBits;
    for (int t = 0; t < workers; ++t) {
        images.push_back(count == 1 ? &destination : &scratch[size_t(t)]);
        ensureLike(*images.back(), base);
        imageBits.push_back(images.back()->bits());
    }
    uchar *const destinationBits = destination.bits();
    const uchar *const baseBits = base.constBits();
    const qsizetype stride = destination.bytesPerLine();

    // One band: its rows of base, then every stroke that reaches into it,
    // whole, then its rows into the destination. Leaving out edges and
    // vertices that cannot reach the band (the `needed` area of the contour
    // drawing) changes no pixel inside it.
    auto drawBand = [&](int k, int t) {
        const QRect band = bandRects[size_t(k)];
        uchar *const bits = imageBits[size_t(t)];
        const size_t bytes = size_t(band.width()) * 4;
        const size_t left = size_t(band.left()) * 4;
        for (int y = band.top(); y <= band.bottom(); ++y)
            std::memcpy(bits + y * stride + left, baseBits + y * stride + left, bytes);
        {
            QPainter bandPainter(images[size_t(t)]);
            bandPainter.setRenderHints(hints);
            for (const Stroke &stroke : strokes) {
                if (!band.intersects(stroke.reach))
                    continue;
                ContourLabel contour = stroke.contour;
                contour.draw(bandPainter, origin, zoom, stroke.depth, stroke.flags.isActive,
                             stroke.flags.isCreating, stroke.flags.isCursorOver, stroke.isKey, {},
                             QRectF(band));
            }
        }
        if (bits != destinationBits) {
            for (int y = band.top(); y <= band.bottom(); ++y)
                std::memcpy(destinationBits + y * stride + left, bits + y * stride + left, bytes);
        }
    };

    // Bands are taken in turn by whichever thread is free; thread t draws
    // into images[t].
    std::atomic<int> next{0};
    auto work = [&](int t) {
        for (int k = next++; k < count; k = next++)
            drawBand(k, t);
    };
    for (int t = 1; t < workers; ++t)
        helpers.start([&work, t] { work(t); });
    work(0);
    helpers.waitForDone();
}
