// OverlayCache: cached plain drawing of the layers and the partial repaint
// around the highlighted layer.
#include "overlaycache.h"

#include "bandsplit.h"
#include "overlaypixels.h"

#include "contourdrawing.h"
#include "layerobject.h"
#include "layerstyle.h"
#include "videosequence.h"

#include <QPaintEngine>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <numeric>

OverlayCache::OverlayCache()
{
    helpers.setExpiryTimeout(-1);
    jobHelpers.setExpiryTimeout(-1);
    jobHelpers.setThreadPriority(QThread::LowPriority);
    jobs.setMaxThreadCount(1);
    jobs.setExpiryTimeout(-1);
    // Where the system honours it, the job yields to the paints and the
    // decoding; not the idle priority, under which a busy machine could
    // starve it for seconds.
    jobs.setThreadPriority(QThread::LowPriority);
    cores = QThread::idealThreadCount();
    setThreadCount(std::clamp(cores, 1, 4));
}

OverlayCache::~OverlayCache()
{
    // A job reads only its own candidate and draws on jobHelpers; it must
    // end before the pools go.
    cancelPrefetch();
    jobs.waitForDone();
    jobHelpers.waitForDone();
    helpers.waitForDone();
}

void OverlayCache::setThreadCount(int count)
{
    threads = std::max(1, count);
    helpers.setMaxThreadCount(std::max(1, threads - 1));
    jobHelpers.setMaxThreadCount(std::max(1, threads - 1));
}

OverlayCache::LayerState OverlayCache::stateOf(const LayerObject &layer, int frame, bool drawn,
                                               QPointF origin, double zoom, bool withReach) const
{
    LayerState s;
    s.drawn = drawn && layer.isInRange(frame);
    if (!s.drawn)
        return s;
    s.contour = layer.contourAt(frame);
    s.depth = contourHue(layer, frame, colourByDepth);
    s.isKey = layer.globalLabel.value(frame, false);
    if (withReach)
        s.reach = contourReach(s.contour, origin, zoom, false);
    return s;
}

QList<OverlayCache::LayerState> OverlayCache::statesOf(const QList<LayerObject> &layers,
                                                       const QList<int> &order, int frame,
                                                       QPointF origin, double zoom,
                                                       bool withReach) const
{
    const int n = int(layers.size());
    QList<bool> listed(n, false);
    for (int g : order)
        listed[g] = true;
    QList<LayerState> all(n);
    for (int i = 0; i < n; ++i)
        all[i] = stateOf(layers.at(i), frame, listed[i], origin, zoom, withReach);
    return all;
}

// The plain drawings of the listed layers in order; a layer that reaches no
// pixel of `view` (zoomed-in views) is left out.
std::vector<OverlayCache::Stroke> OverlayCache::plainStrokes(const QList<LayerState> &states,
                                                             const QList<int> &order,
                                                             const QRect &view)
{
    std::vector<Stroke> strokes;
    strokes.reserve(size_t(order.size()));
    for (int g : order) {
        const LayerState &s = states.at(g);
        if (s.drawn && s.reach.intersects(view))
            strokes.push_back({s.contour, s.depth, s.isKey, {}, s.reach});
    }
    return strokes;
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
        return a.contour.points == b.contour.points
               && sameValues(a.contour.labeled, b.contour.labeled);
    return a.isKey == b.isKey && a.contour.boundingBox == b.contour.boundingBox
           && a.contour.center == b.contour.center;
}

bool OverlayCache::sameDrawings(const QList<LayerState> &a, const QList<LayerState> &b, int exempt)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (i != exempt && !sameDrawing(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

bool OverlayCache::holdsBase(const QImage &target) const
{
    return samePixels(base, target);
}

void OverlayCache::clear()
{
    cancelPrefetch();
    kept.clear();
    cachedFrame = -1;
    recalls = 0;
    base = QImage();
    full = QImage();
    states.clear();
    rebuilds = 0;
    adoptions = 0;
    prefetches = 0;
}

bool OverlayCache::paint(const QList<LayerObject> &layers, const QList<int> &order, int frame,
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

// Every listed layer plainly, over the target's pixels from before.
void OverlayCache::setKeptFrameCount(int count)
{
    keptLimit = std::max(0, count);
    if (kept.size() > size_t(keptLimit))
        kept.resize(size_t(keptLimit));
}

void OverlayCache::keepCurrent(int nextFrame)
{
    if (keptLimit == 0 || cachedFrame < 0 || cachedFrame == nextFrame || base.isNull()
        || full.isNull())
        return;
    // A frame is kept once, as it was drawn last.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [this](const Kept &k) { return k.frame == cachedFrame; }),
               kept.end());
    kept.insert(kept.begin(), Kept{cachedFrame, cachedOrigin, cachedZoom, cachedHints,
                                   std::move(base), std::move(full), states});
    base = QImage();
    full = QImage();
    cachedFrame = -1;
    constexpr qsizetype KeptBytes = qsizetype(64) << 20;
    qsizetype bytes = 0;
    size_t keep = 0;
    while (keep < kept.size() && keep < size_t(keptLimit)) {
        bytes += kept[keep].base.sizeInBytes() + kept[keep].full.sizeInBytes();
        if (keep > 0 && bytes > KeptBytes)
            break;
        ++keep;
    }
    // The images of the frame no longer kept take the next drawing, which
    // spares allocating (and first touching) two new ones.
    if (keep < kept.size()) {
        base = std::move(kept[keep].base);
        full = std::move(kept[keep].full);
    }
    kept.resize(keep);
}

bool OverlayCache::recall(const QList<LayerState> &now, int frame, QPointF origin, double zoom,
                          QPainter::RenderHints hints, int highlighted, const QImage &target)
{
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->frame != frame || it->origin != origin || it->zoom != zoom || it->hints != hints
            || !sameDrawings(now, it->states, highlighted) || !samePixels(it->base, target))
            continue;
        Kept taken = std::move(*it);
        kept.erase(it);
        keepCurrent(frame);
        base = std::move(taken.base);
        full = std::move(taken.full);
        states = std::move(taken.states);
        cachedFrame = frame;
        cachedOrigin = origin;
        cachedZoom = zoom;
        cachedHints = hints;
        ++recalls;
        return true;
    }
    return false;
}

void OverlayCache::rebuild(const QList<LayerState> &now, const QList<int> &order, int frame,
                           QPointF origin, double zoom, QPainter::RenderHints hints,
                           const QImage &target)
{
    ++rebuilds;
    keepCurrent(frame);
    cachedFrame = frame;
    states = now;
    cachedOrigin = origin;
    cachedZoom = zoom;
    cachedHints = hints;
    ensureLike(base, target);
    copyPixels(target, base, target.rect());
    const std::vector<Stroke> strokes = plainStrokes(states, order, target.rect());
    // One band per thread, of about equal work and at least 24 rows: each
    // band draws the contours that cross its edges again, which costs more
    // than a thread that runs late leaves the others to wait.
    RowWork work(target.rect());
    if (threads > 1) {
        for (const Stroke &stroke : strokes)
            work.add(stroke.contour, origin, zoom, stroke.reach);
    }
    ensureLike(full, target);
    drawInBands({&helpers, threads, &scratch, &base}, strokes, work.bands(threads, 24), origin,
                zoom, cachedHints, full);
}

void OverlayCache::paintUnshifted(const QList<LayerObject> &layers, const QList<int> &order,
                                  int frame, QPointF origin, double zoom,
                                  const Highlight &highlight, QPainter &painter,
                                  const QImage &target)
{
    // The layers as they are now, compared with the cached ones.
    const int n = int(layers.size());
    const QList<LayerState> now = statesOf(layers, order, frame, origin, zoom);
    // The highlighted layer is redrawn in its whole reach anyway; any other
    // change needs every layer drawn again.
    bool valid = origin == cachedOrigin && zoom == cachedZoom
                 && painter.renderHints() == cachedHints && holdsBase(target)
                 && sameDrawings(now, states, highlight.layer);
    // Else the frame prepared ahead or a frame seen before, when it passes
    // the same checks.
    if (!valid)
        valid = adopt(now, frame, origin, zoom, painter.renderHints(), highlight.layer, target);
    if (!valid)
        valid = recall(now, frame, origin, zoom, painter.renderHints(), highlight.layer, target);
    // The highlighted layer, when it is drawn at all.
    const bool lit = highlight.layer >= 0 && highlight.layer < n && now[highlight.layer].drawn;
    if (!valid)
        rebuild(now, order, frame, origin, zoom, painter.renderHints(), target);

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
    // Nothing more when the highlighted layer lies outside the image.
    if (dirty.isEmpty())
        return;

    // Inside the rectangle: the viewer's pixels with every layer that reaches
    // into it drawn in order, the highlighted one with its flags.
    std::vector<Stroke> strokes;
    for (int g : order) {
        if (g == highlight.layer) {
            const LayerObject &layer = layers.at(g);
            strokes.push_back({layer.contourAt(frame), contourHue(layer, frame, colourByDepth),
                               layer.globalLabel.value(frame, false), highlight, dirty});
        } else if (dirty.intersects(now[g].reach)) {
            const LayerState &s = now.at(g);
            strokes.push_back({s.contour, s.depth, s.isKey, {}, s.reach});
        }
    }
    // As one band, by the calling thread: every band would fill a hovered
    // polygon whole again, which costs more than the band saves.
    ensureLike(patch, base);
    drawInBands({&helpers, threads, &scratch, &base}, strokes, {dirty}, origin, zoom,
                painter.renderHints(), patch);
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dirty.topLeft(), patch, dirty);
    painter.restore();
}

int OverlayCache::bandWork(const std::vector<Stroke> &strokes, const std::vector<QRect> &bands)
{
    int work = 0;
    for (const QRect &band : bands) {
        for (const Stroke &stroke : strokes)
            work += band.intersects(stroke.reach) ? 1 : 0;
    }
    return work;
}

bool OverlayCache::drawInBands(const BandRun &run, const std::vector<Stroke> &strokes,
                               const std::vector<QRect> &bandRects, QPointF origin, double zoom,
                               QPainter::RenderHints hints, QImage &destination, double *helperCpu)
{
    // One band is drawn straight into the destination.
    const int count = int(bandRects.size());
    const int workers = std::min(run.threads, count);
    std::vector<QImage> &scratch = *run.scratch;
    if (scratch.size() < size_t(workers))
        scratch.resize(size_t(workers));
    // Each thread's image, and the pixel pointers of all images, taken here:
    // QImage::bits() may detach, which only this thread may do.
    std::vector<QImage *> images;
    std::vector<uchar *> imageBits;
    for (int t = 0; t < workers; ++t) {
        images.push_back(count == 1 ? &destination : &scratch[size_t(t)]);
        ensureLike(*images.back(), *run.base);
        imageBits.push_back(images.back()->bits());
    }
    uchar *const destinationBits = destination.bits();
    const uchar *const baseBits = run.base->constBits();
    const qsizetype stride = destination.bytesPerLine();
    std::atomic<bool> stopped{false};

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
                if (run.stop && *run.stop) {
                    stopped = true;
                    return;
                }
                ContourLabel contour = stroke.contour;
                contour.draw(bandPainter, origin, zoom, stroke.depth, stroke.flags.isActive,
                             stroke.flags.isCreating, stroke.flags.isCursorOver, stroke.isKey, {},
                             QRectF(band));
                if (run.done)
                    ++*run.done;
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
        for (int k = next++; k < count && !stopped; k = next++)
            drawBand(k, t);
    };
    std::vector<double> cpu(size_t(workers), 0.0);
    for (int t = 1; t < workers; ++t) {
        run.pool->start([&work, &cpu, t] {
            const double start = threadCpuSeconds();
            work(t);
            cpu[size_t(t)] = threadCpuSeconds() - start;
        });
    }
    work(0);
    run.pool->waitForDone();
    if (helperCpu)
        *helperCpu = std::accumulate(cpu.begin(), cpu.end(), 0.0);
    return !stopped;
}
