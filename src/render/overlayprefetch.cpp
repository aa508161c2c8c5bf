// OverlayCache's drawing ahead: the job that prepares the frame most likely
// shown next, and the paint's taking of it.
#include "overlaycache.h"

#include "bandsplit.h"
#include "overlaypixels.h"

#include "videosequence.h"

#include <condition_variable>
#include <mutex>

struct OverlayCache::Candidate
{
    // The request, fixed before the job starts.
    int frame = -1;
    QPointF origin; // device pixels of the back buffer
    double zoom = 0;
    QPainter::RenderHints hints;
    FrameCanvas canvas;
    QString framePath;
    QList<LayerState> states; // every layer at `frame`, as paint would record them
    std::vector<Stroke> strokes;
    std::vector<QRect> bands; // one per thread, of about equal work
    int threads = 1;          // the threads that draw them
    int work = 0;             // bandWork of the strokes in the bands

    // The job's progress; `stop` is the cache's request to end early.
    std::atomic<bool> stop{false};
    std::atomic<bool> drawing{false}; // the frame is decoded and the strokes are being drawn
    std::atomic<int> strokesDone{0};  // of `work`

    // The result, the job's until `ended` is set under the lock.
    std::mutex lock;
    std::condition_variable endedChanged;
    bool ended = false;
    bool ok = false; // every stroke drawn over the frame's image
    QImage base;
    QImage full;
    double cpuSeconds = 0;

    bool hasEnded()
    {
        std::lock_guard<std::mutex> guard(lock);
        return ended;
    }
    void waitUntilEnded()
    {
        std::unique_lock<std::mutex> guard(lock);
        endedChanged.wait(guard, [this] { return ended; });
    }
};

void OverlayCache::prefetch(const QList<LayerObject> &layers, const QList<int> &order, int frame,
                            QPointF origin, double zoom, const FrameCanvas &canvas,
                            const QString &framePath)
{
    // On one core the job would only take time from the paints.
    if (cachedZoom == 0 || !canvas.isValid() || canvas.ratio != 1 || cores < 2) {
        cancelPrefetch();
        return;
    }
    const QPointF deviceOrigin = origin - QPointF(canvas.exposedTopLeft);
    QList<LayerState> next = statesOf(layers, order, frame, deviceOrigin, zoom, false);
    if (candidate && candidate->frame == frame && candidate->origin == deviceOrigin
        && candidate->zoom == zoom && candidate->hints == cachedHints && candidate->canvas == canvas
        && candidate->framePath == framePath && sameDrawings(next, candidate->states))
        return; // the job under way, or its result, serves this request
    cancelPrefetch();
    // Only a job that starts needs to know where each layer reaches.
    for (LayerState &s : next) {
        if (s.drawn)
            s.reach = contourReach(s.contour, deviceOrigin, zoom, false);
    }
    std::vector<Stroke> strokes = plainStrokes(next, order, QRect(QPoint(0, 0), canvas.pixels));
    if (strokes.empty())
        return;
    RowWork rows(QRect(QPoint(0, 0), canvas.pixels));
    for (const Stroke &stroke : strokes)
        rows.add(stroke.contour, deviceOrigin, zoom, stroke.reach);
    auto c = std::make_shared<Candidate>();
    c->bands = rows.bands(threads, 24);
    c->threads = threads;
    c->work = bandWork(strokes, c->bands);
    c->frame = frame;
    c->origin = deviceOrigin;
    c->zoom = zoom;
    c->hints = cachedHints;
    c->canvas = canvas;
    c->framePath = framePath;
    c->states = std::move(next);
    c->strokes = std::move(strokes);
    candidate = c;
    ++prefetches;
    // The job holds the candidate, never the cache; the cache's destructor
    // waits for the job before its pools go.
    jobs.start([c, pool = &jobHelpers] { build(*c, pool); });
}

void OverlayCache::cancelPrefetch()
{
    if (!candidate)
        return;
    candidate->stop = true;
    if (candidate->hasEnded() && candidate->ok)
        lastJobCpu = candidate->cpuSeconds;
    candidate.reset();
    // A job that has not started yet never will; a running one ends at its
    // next stroke.
    jobs.clear();
}

bool OverlayCache::prefetchFinished() const
{
    return candidate && candidate->hasEnded();
}

void OverlayCache::waitForPrefetch() const
{
    if (candidate)
        candidate->waitUntilEnded();
}

int OverlayCache::prefetchFrame() const
{
    return candidate ? candidate->frame : -1;
}

void OverlayCache::build(Candidate &c, QThreadPool *pool)
{
    const double cpuStart = threadCpuSeconds();
    double helperCpu = 0;
    bool ok = false;
    QImage base;
    QImage full;
    if (!c.stop) {
        const QImage image = VideoSequence::decodeFrame(c.framePath);
        // A frame of another size is laid out otherwise; the viewer's layout
        // follows the image shown.
        if (!image.isNull() && image.size() == c.canvas.imageSize && !c.stop) {
            paintFrameCanvas(base, c.canvas, scaledFrame(image, c.canvas.zoom, c.canvas.display));
            full = base.copy();
            c.drawing = true;
            std::vector<QImage> scratch;
            const BandRun run{pool, c.threads, &scratch, &base, &c.stop, &c.strokesDone};
            ok = drawInBands(run, c.strokes, c.bands, c.origin, c.zoom, c.hints, full, &helperCpu);
        }
    }
    const double cpu = threadCpuSeconds() - cpuStart + helperCpu;
    std::lock_guard<std::mutex> guard(c.lock);
    c.base = std::move(base);
    c.full = std::move(full);
    c.ok = ok;
    c.cpuSeconds = cpu;
    c.ended = true;
    c.endedChanged.notify_all();
}

bool OverlayCache::adopt(const QList<LayerState> &now, int frame, QPointF origin, double zoom,
                         QPainter::RenderHints hints, int highlighted, const QImage &target)
{
    if (!candidate || candidate->frame != frame)
        return false;
    // From here on the candidate is spent, taken or not.
    std::shared_ptr<Candidate> c = candidate;
    // The highlighted layer is redrawn in its whole reach anyway.
    bool same = c->origin == origin && c->zoom == zoom && c->hints == hints
                && sameDrawings(now, c->states, highlighted);
    if (same && !c->hasEnded()) {
        // Waiting for the rest of the job is worth it when what is left for
        // its threads is no more than drawing every stroke on `threads`
        // threads would cost.
        const qint64 total = c->work;
        const qint64 left = total - c->strokesDone;
        if (c->drawing && left * threads <= total * c->threads)
            c->waitUntilEnded();
        else
            same = false;
    }
    cancelPrefetch();
    if (!same || !c->ok || !samePixels(c->base, target))
        return false;
    keepCurrent(frame);
    base = std::move(c->base);
    full = std::move(c->full);
    states = c->states;
    cachedFrame = frame;
    cachedOrigin = origin;
    cachedZoom = zoom;
    cachedHints = hints;
    ++adoptions;
    return true;
}
