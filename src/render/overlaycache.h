// OverlayCache: the view's pixels with every drawn layer in its plain (not
// highlighted) state, kept between paints by the labeling controller's Paint;
// it reads the layers and writes none of them.
// A paint then copies the cached pixels wherever nothing changed and redraws,
// from the viewer's own pixels, only the area the highlighted layer can reach,
// so that hovering, selecting or dragging one contour costs that contour and
// its neighbours instead of every layer. The result is the same pixels as
// drawing every layer in order directly.
//
// The cache works on a painter whose device is a 32-bit image drawn without
// clipping, brush or opacity and with at most a shift by whole pixels (the
// viewer's back buffer, a test image); on any other painter it declines and
// the caller draws directly.
//
// When every layer is drawn, the drawing is split into horizontal bands drawn
// by as many threads as the machine has cores (at most 4), one band each, of
// about the same work (bandsplit.h): a band is drawn into the drawing
// thread's own image of the target's size with every layer that reaches into
// the band, drawn whole and unclipped as on the target, so that the pixels
// inside the band are the target's; only the band's rows are then kept.
// Bands are taken in turn by whichever thread is free, the caller's too.
// The area around the highlighted layer is drawn by the caller alone.
//
// Drawing ahead: while the user looks at one frame, prefetch() builds in a
// background thread what a paint of another frame (the one most likely shown
// next) would build: that frame's image decoded and laid into a back buffer
// as the viewer lays it (paintFrameCanvas), and every listed layer drawn
// plainly over it, from copies of the layers' states taken by the caller's
// thread. A later paint that does not hold its target takes that candidate
// only when it passes the same checks as the cache itself (frame, origin,
// zoom and render hints the same, its base equal to the target's pixels,
// every layer's plain drawing the same); otherwise it is dropped and the
// paint draws every layer as without it. One job runs at a time, its layers
// drawn in bands by as many threads as a paint's (overlayprefetch.cpp); a
// job that is no longer wanted is told to stop and is never taken.
//
// Frames seen before: when a paint draws another frame, the drawing of the
// frame it replaces is kept (the last three frames, at most 64 MiB of
// pixels), and a later paint of a kept frame takes it back when it passes the
// same checks, so that going back and forth between frames draws each once.
//
// Coordinates: layers in image pixels, the cache in device pixels of the view
// (device = origin + zoom * image).
#pragma once

#include "contourlabel.h"
#include "framecanvas.h"
#include "layerpainter.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QThreadPool>

#include <atomic>

#include <memory>
#include <vector>

class LayerObject;

class OverlayCache
{
public:
    using Highlight = LayerHighlight;

    // Draws the layers listed in `order` (far to near; layers not listed are
    // not drawn) of `frame` over what the painter's image holds, `highlight`
    // with its flags and every other layer plainly. False, with nothing drawn,
    // when the painter does not qualify.
    bool paint(const QList<LayerObject> &layers, const QList<int> &order, int frame, QPointF origin,
               double zoom, const Highlight &highlight, QPainter &painter);

    // Forgets the cached pixels and drops any prepared frame; the next
    // paint draws every layer.
    void clear();

    // Whether the layers are drawn in the hues of their depths or in their own
    // colours (ContourDrawingOptions::colourByDepth); a change forgets the
    // cached pixels.
    void setColourByDepth(bool byDepth)
    {
        if (byDepth != colourByDepth) {
            colourByDepth = byDepth;
            clear();
        }
    }

    // Prepares, in the background, the cache for a paint of `frame` of
    // `layers` in `order` (as paint takes them) with the same origin and
    // zoom, over the image of the frame file `framePath` laid into a back
    // buffer as `canvas` describes (the painter shifted by the canvas's
    // exposed top-left, its render hints those of the last paint that used
    // the cache). A job already under way (or done) for the same request is
    // kept; any other is stopped. Nothing starts before a paint has used the
    // cache, for a canvas of more than one device pixel per widget pixel,
    // when no listed layer reaches the canvas, or on a machine of one core.
    void prefetch(const QList<LayerObject> &layers, const QList<int> &order, int frame,
                  QPointF origin, double zoom, const FrameCanvas &canvas, const QString &framePath);
    // Stops and drops the prepared frame, if any.
    void cancelPrefetch();
    // Whether a prepared frame is held and its job has ended (for tests and
    // the benchmark); waitForPrefetch blocks until it has.
    bool prefetchFinished() const;
    void waitForPrefetch() const;
    // The frame being prepared, or -1.
    int prefetchFrame() const;

    // Paints that drew every layer since the last clear (for tests and the benchmark).
    int rebuildCount() const { return rebuilds; }
    // Paints that took a prepared frame instead, and jobs started, since the last clear.
    int adoptionCount() const { return adoptions; }
    int prefetchCount() const { return prefetches; }
    // Paints that took back the drawing of a frame seen before, since the
    // last clear; the frames kept, and how many may be (3 by default; 0
    // keeps none).
    int recallCount() const { return recalls; }
    int keptCount() const { return int(kept.size()); }
    void setKeptFrameCount(int count);
    // Thread CPU time of the last job that ran to its end, in seconds.
    double lastPrefetchCpuSeconds() const { return lastJobCpu; }

    // How many threads draw at once, the caller's included (at least 1; by
    // default the number of cores, at most 4). One thread draws everything
    // as a single band.
    int threadCount() const { return threads; }
    void setThreadCount(int count);

    OverlayCache();
    ~OverlayCache();
    OverlayCache(const OverlayCache &) = delete;
    OverlayCache &operator=(const OverlayCache &) = delete;

private:
    // What one layer's plain drawing at the cached frame depends on.
    struct LayerState
    {
        bool drawn = false;
        int depth = 0; // the hue drawn (contourHue)
        bool isKey = false;
        ContourLabel contour; // shares the layer's lists; a later edit detaches them
        QRect reach;          // device pixels the plain drawing can touch
    };

    // One contour of a drawing in bands, copied so that each band's thread
    // draws from its own copy of the shared vertex lists.
    struct Stroke
    {
        ContourLabel contour;
        int depth = 0; // the hue drawn (contourHue)
        bool isKey = false;
        Highlight flags; // layer unused; the highlight state of this contour
        QRect reach;     // device pixels the drawing can touch
    };

    // The drawing of a frame seen before.
    struct Kept
    {
        int frame = -1;
        QPointF origin;
        double zoom = 0;
        QPainter::RenderHints hints;
        QImage base;
        QImage full;
        QList<LayerState> states;
    };

    // A prepared frame, shared by the cache and its job. The request is set
    // before the job starts and only read afterwards; the images belong to
    // the job until it has ended.
    struct Candidate;

    // `withReach` false leaves each state's reach empty, for comparisons
    // that do not look at it.
    LayerState stateOf(const LayerObject &layer, int frame, bool drawn, QPointF origin,
                       double zoom, bool withReach = true) const;
    QList<LayerState> statesOf(const QList<LayerObject> &layers, const QList<int> &order,
                               int frame, QPointF origin, double zoom,
                               bool withReach = true) const;
    static std::vector<Stroke> plainStrokes(const QList<LayerState> &states,
                                            const QList<int> &order, const QRect &view);
    // The job: decodes the frame, lays it out and draws the strokes in the
    // candidate's bands on `pool` and its own thread.
    static void build(Candidate &candidate, QThreadPool *pool);
    // Takes the prepared frame as the cache for a paint of `frame`, when it
    // passes the checks (`now` the layers' states, `highlighted` the layer
    // exempt from them); drops it when it is for that frame and fails them.
    bool adopt(const QList<LayerState> &now, int frame, QPointF origin, double zoom,
               QPainter::RenderHints hints, int highlighted, const QImage &target);
    static bool sameDrawing(const LayerState &a, const LayerState &b);
    // Whether every layer but `exempt` gives the same plain drawing in both.
    static bool sameDrawings(const QList<LayerState> &a, const QList<LayerState> &b,
                             int exempt = -1);
    bool holdsBase(const QImage &target) const;
    void rebuild(const QList<LayerState> &now, const QList<int> &order, int frame, QPointF origin,
                 double zoom, QPainter::RenderHints hints, const QImage &target);
    // Moves the cached drawing to the kept ones, unless it is of `nextFrame`
    // (which is about to replace it).
    void keepCurrent(int nextFrame);
    // Takes back a kept drawing of `frame` that passes the checks of adopt.
    bool recall(const QList<LayerState> &now, int frame, QPointF origin, double zoom,
                QPainter::RenderHints hints, int highlighted, const QImage &target);
    void paintUnshifted(const QList<LayerObject> &layers, const QList<int> &order, int frame,
                        QPointF origin, double zoom, const Highlight &highlight, QPainter &painter,
                        const QImage &target);
    // Where a drawing in bands runs: `threads` threads, the caller's and
    // those of `pool`, each drawing into its image of `scratch`, over the
    // pixels of `base`; and, for a job, its stop request and its progress
    // (strokes drawn, counted once for each band they are drawn in).
    struct BandRun
    {
        QThreadPool *pool = nullptr;
        int threads = 1;
        std::vector<QImage> *scratch = nullptr;
        const QImage *base = nullptr;
        const std::atomic<bool> *stop = nullptr;
        std::atomic<int> *done = nullptr;
    };
    // Draws `strokes` in order over the run's base inside each of `bands`
    // (disjoint) and puts the result into the same pixels of `destination`
    // (an image like base); the rest of `destination` is left alone. False
    // when the run was told to stop; `helperCpu`, when given, gets the CPU
    // time of the pool's threads, in seconds.
    static bool drawInBands(const BandRun &run, const std::vector<Stroke> &strokes,
                            const std::vector<QRect> &bands, QPointF origin, double zoom,
                            QPainter::RenderHints hints, QImage &destination,
                            double *helperCpu = nullptr);
    // The strokes' work in each band, summed: the progress a job reaches.
    static int bandWork(const std::vector<Stroke> &strokes, const std::vector<QRect> &bands);

    QImage base;                 // the target's pixels before any layer was drawn
    QImage full;                 // base with every drawn layer in its plain state
    QImage patch;                // the area around the highlighted layer, redrawn
    std::vector<QImage> scratch; // one per thread: where its bands are drawn
    QList<LayerState> states;
    QPointF cachedOrigin;
    double cachedZoom = 0;
    QPainter::RenderHints cachedHints;
    int cachedFrame = -1;
    std::vector<Kept> kept; // the most recent first
    int keptLimit = 3;
    int recalls = 0;
    int rebuilds = 0;
    int adoptions = 0;
    bool colourByDepth = false;
    int prefetches = 0;
    double lastJobCpu = 0;
    int threads = 1;
    int cores = 1;                        // of the machine; on one, nothing is drawn ahead
    std::shared_ptr<Candidate> candidate; // the frame being prepared or prepared, if any
    QThreadPool helpers;                  // threads - 1 threads besides the caller's
    QThreadPool jobs;                     // one thread, for the prepared frames
    QThreadPool jobHelpers;               // threads - 1 threads besides the job's
};
