// The cost of the annotation overlay on a 1280 x 720 frame with 100 layers of
// 200 vertices, each beside the viewer's own work of drawing the frame image
// into the same 1280 x 720 view (BM_FrameImage, the reference): a repaint after
// a frame change (every layer drawn), back to a frame seen before (its
// drawing kept by the cache), after the hovered layer changed (only
// around the two hovered layers), with nothing changed, and one hover pick (a
// MouseMove through ProcessMouseEvent, which scans every layer's vertices and
// edges). The repaints include the frame image, as the viewer draws it before
// the overlay. At zoom 4 the view shows a quarter of the frame, magnified.
// The repaints that draw layers run with the drawing on 1, 2, 4 and 8 threads
// (the second argument); their times are wall-clock and their CPU time that
// of the whole process, helper threads included.
//
// A frame step (BM_FrameStep) is the decode of the next frame's JPEG file and
// its repaint with the overlay (every layer drawn, the layers differing from
// the last frame's), beside the bare step (BM_FrameStepBare): the same decode
// and the frame image drawn alone. BM_FrameStepPrefetched is the step as the
// viewer makes it (the frame laid into its back buffer, then the overlay)
// when the overlay of the frame stepped to was drawn ahead in the background
// after the previous step's paint; the job has ended before each timed step,
// its own thread CPU time is the counter job_cpu_us. The steps go back and
// forth over the four frames, so that each is the one foreseen.
// BM_PaintFrameChangePrefetched is the same repaint without the decode, and
// BM_PaintHoverChangeDrawingAhead a hover repaint in that layout, which also
// checks that the job drawing ahead still serves. BM_PrefetchJob is that job
// alone: wall-clock time from its start to its end and the process CPU time
// meanwhile.
#include "../common/ratioreporter.h"
#include "framecanvas.h"
#include "framefolder.h"
#include "overlaycache.h"
#include "videolabeling.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int Width = 1280;
constexpr int Height = 720;
constexpr int Layers = 100;
constexpr int Vertices = 200;

// 100 wavy closed outlines on a 10 x 10 grid, overlapping their neighbours,
// at scattered depths, over two frames (the second shifted by one pixel).
VideoLabeling &scene()
{
    static VideoLabeling labeling(nullptr);
    static bool built = false;
    if (built)
        return labeling;
    QRandomGenerator rng(11);
    for (int i = 0; i < Layers; ++i) {
        const QPointF c(64 + 128 * (i % 10), 36 + 72 * (i / 10));
        QList<QPointF> points;
        for (int k = 0; k < Vertices; ++k) {
            const double a = 2 * M_PI * k / Vertices;
            const double r = 60 + 8 * std::sin(5 * a + i);
            points.append(c + QPointF(r * std::cos(a), 0.6 * r * std::sin(a)));
        }
        LayerObject layer;
        layer.initNew(2, 0, points.first(), i);
        layer.endFrame = 1;
        for (int frame = 0; frame < 2; ++frame) {
            for (QPointF &p : points)
                p += QPointF(frame, 0);
            layer.contours[frame].setPoints(points);
            layer.contours[frame].setAllLabeled(i % 2 == 0);
        }
        layer.depth.fill(rng.bounded(256.0));
        labeling.setLayers(QList<LayerObject>(labeling.layers()) << layer);
    }
    labeling.sequence().numFrames = 2;
    labeling.sequence().isLoaded = true;
    built = true;
    return labeling;
}

QImage frameImage(int zoom, int seed = 3)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    QRandomGenerator rng(static_cast<uint>(seed));
    for (int y = 0; y < Height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < Width; ++x) {
            const int v = (x * 3 + y * 2) % 200 + int(rng.bounded(40));
            line[x] = qRgb(v, (v + x / 8) % 256, (v + y / 8) % 256);
        }
    }
    // What the viewer keeps as its shown image at that zoom.
    return zoom == 1 ? image
                     : image.scaled(Width * zoom, Height * zoom, Qt::IgnoreAspectRatio,
                                    Qt::FastTransformation);
}

// The viewer paints into a 32-bit premultiplied backing store; the image's
// top-left pixel sits at the margin of 40 image pixels plus the frame line.
struct View
{
    explicit View(int zoom)
        : target(Width, Height, QImage::Format_ARGB32_Premultiplied)
        , shown(frameImage(zoom))
        , geometry{QPointF(zoom == 1 ? 0 : -40 * zoom, zoom == 1 ? 0 : -30 * zoom), double(zoom)}
    {
        target.fill(Qt::darkGray);
    }
    QImage target;
    QImage shown;
    ViewGeometry geometry;
};

void BM_FrameImage(benchmark::State &state)
{
    View view(int(state.range(0)));
    for (auto _ : state) {
        QPainter painter(&view.target);
        painter.drawImage(view.geometry.origin, view.shown);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.end();
        benchmark::DoNotOptimize(view.target.constBits());
    }
}

// One repaint as the viewer does it: the frame image, then the overlay.
void repaint(View &view, VideoLabeling &labeling)
{
    QPainter painter(&view.target);
    painter.drawImage(view.geometry.origin, view.shown);
    painter.setRenderHint(QPainter::Antialiasing);
    labeling.Paint(view.geometry, painter);
    painter.end();
    benchmark::DoNotOptimize(view.target.constBits());
}

// Every repaint shows the other frame, none of them kept, so every layer is
// drawn.
void BM_PaintFrameChange(benchmark::State &state)
{
    View view(int(state.range(0)));
    VideoLabeling &labeling = scene();
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
    OverlayCache &cache = labeling.paintCache();
    const int threads = cache.threadCount();
    cache.setThreadCount(int(state.range(1)));
    cache.setKeptFrameCount(0);
    for (auto _ : state) {
        labeling.sequence().currentFrame = 1 - labeling.currentFrame();
        repaint(view, labeling);
    }
    labeling.sequence().currentFrame = 0;
    cache.setThreadCount(threads);
    cache.setKeptFrameCount(3);
}

// Back and forth between the two frames as the cache keeps them: each repaint
// takes back the drawing of the frame seen before.
void BM_PaintFrameRevisit(benchmark::State &state)
{
    View view(int(state.range(0)));
    VideoLabeling &labeling = scene();
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
    OverlayCache &cache = labeling.paintCache();
    const int recalled = cache.recallCount();
    for (auto _ : state) {
        labeling.sequence().currentFrame = 1 - labeling.currentFrame();
        repaint(view, labeling);
    }
    state.counters["recalled"] =
        double(cache.recallCount() - recalled) / double(state.iterations());
    labeling.sequence().currentFrame = 0;
}

// The cursor goes back and forth between two neighbouring layers in the
// middle of the view.
void BM_PaintHoverChange(benchmark::State &state)
{
    View view(int(state.range(0)));
    VideoLabeling &labeling = scene();
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::CursorOver);
    const int threads = labeling.paintCache().threadCount();
    labeling.paintCache().setThreadCount(int(state.range(1)));
    for (auto _ : state) {
        labeling.setInteraction(labeling.activeLayerIndex() == 44 ? 45 : 44, labeling.mode());
        repaint(view, labeling);
    }
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
    labeling.setInteraction(0, labeling.mode());
    labeling.paintCache().setThreadCount(threads);
}

void BM_PaintUnchanged(benchmark::State &state)
{
    View view(int(state.range(0)));
    VideoLabeling &labeling = scene();
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
    for (auto _ : state)
        repaint(view, labeling);
}

// Mouse moves along a diagonal across the view: some over contours, most
// between them, each one scanning all layers.
void BM_HoverPick(benchmark::State &state)
{
    View view(int(state.range(0)));
    VideoLabeling &labeling = scene();
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
    int step = 0;
    for (auto _ : state) {
        const QPoint pos((step * 37) % Width, (step * 23) % Height);
        labeling.ProcessMouseEvent(view.geometry, VideoLabeling::MouseMove, pos);
        ++step;
    }
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
}

// Four frames of the view's size as JPEG files, as a video folder holds them.
constexpr int StepFrames = 4;

QString stepFile(int k)
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        for (int i = 0; i < StepFrames; ++i)
            frameImage(1, 5 + i).save(dir.filePath(QStringLiteral("f%1.jpg").arg(i)), "jpg", 90);
        written = true;
    }
    return dir.filePath(QStringLiteral("f%1.jpg").arg(k));
}

// The decode of the next frame and the viewer's drawing of it alone.
void BM_FrameStepBare(benchmark::State &state)
{
    View view(1);
    int k = 0;
    for (auto _ : state) {
        k = (k + 1) % StepFrames;
        view.shown.load(stepFile(k));
        QPainter painter(&view.target);
        painter.drawImage(view.geometry.origin, view.shown);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.end();
        benchmark::DoNotOptimize(view.target.constBits());
    }
}

// The same with the overlay: every step shows the other frame of the layers,
// none of them kept.
void BM_FrameStep(benchmark::State &state)
{
    View view(1);
    VideoLabeling &labeling = scene();
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
    const int threads = labeling.paintCache().threadCount();
    labeling.paintCache().setThreadCount(int(state.range(0)));
    labeling.paintCache().setKeptFrameCount(0);
    int k = 0;
    for (auto _ : state) {
        k = (k + 1) % StepFrames;
        view.shown.load(stepFile(k));
        labeling.sequence().currentFrame = 1 - labeling.currentFrame();
        repaint(view, labeling);
    }
    labeling.sequence().currentFrame = 0;
    labeling.paintCache().setThreadCount(threads);
    labeling.paintCache().setKeptFrameCount(3);
}

// The layers of scene() over the StepFrames frames of the JPEG files, each
// frame's contours shifted by one pixel from the last.
VideoLabeling &stepScene()
{
    static VideoLabeling labeling(nullptr);
    static bool built = false;
    if (built)
        return labeling;
    const QString folder = QFileInfo(stepFile(0)).absolutePath();
    labeling.setFrames(folder + QLatin1Char('/'), scanFrameFolder(folder));
    for (const LayerObject &two : scene().layers()) {
        LayerObject layer;
        layer.initNew(StepFrames, 0, two.contours[0].points.first(), 0);
        layer.endFrame = StepFrames - 1;
        for (int frame = 0; frame < StepFrames; ++frame) {
            QList<QPointF> points = two.contours[0].points;
            for (QPointF &p : points)
                p += QPointF(frame, 0);
            layer.contours[frame].setPoints(points);
            layer.contours[frame].setAllLabeled(two.contours[0].labeled.value(0));
        }
        layer.depth.fill(two.depth[0]);
        labeling.setLayers(QList<LayerObject>(labeling.layers()) << layer);
    }
    built = true;
    return labeling;
}

// How the viewer lays a frame of the view's size out when the view shows
// exactly the frame.
FrameCanvas stepCanvas()
{
    FrameCanvas canvas;
    canvas.pixels = QSize(Width, Height);
    canvas.background = QColor(Qt::darkGray);
    canvas.display = QSize(Width, Height);
    canvas.imageSize = QSize(Width, Height);
    return canvas;
}

// The viewer's paint of the controller's current frame.
void viewerRepaint(QImage &buffer, VideoLabeling &labeling, const FrameCanvas &canvas)
{
    paintFrameCanvas(buffer, canvas,
                     scaledFrame(labeling.sequence().image, canvas.zoom, canvas.display));
    QPainter painter(&buffer);
    painter.setPen(QPen(Qt::black));
    painter.setRenderHint(QPainter::Antialiasing);
    labeling.Paint(ViewGeometry{QPointF(canvas.imageOrigin), canvas.zoom}, painter, canvas);
    painter.end();
    benchmark::DoNotOptimize(buffer.constBits());
}

// 0, 1, 2, 3, 2, 1, 0, 1, ...
int pingPong(int step)
{
    const int period = 2 * (StepFrames - 1);
    const int k = step % period;
    return k < StepFrames ? k : period - k;
}

// Decode and repaint of the next frame, whose overlay was drawn ahead; with
// `timedDecode` false, the repaint alone.
template<bool timedDecode>
void frameStepPrefetched(benchmark::State &state)
{
    VideoLabeling &labeling = stepScene();
    OverlayCache &cache = labeling.paintCache();
    const int threads = cache.threadCount();
    cache.setThreadCount(int(state.range(0)));
    // Only the frame drawn ahead serves, none kept from before.
    cache.setKeptFrameCount(0);
    const FrameCanvas canvas = stepCanvas();
    QImage buffer;
    labeling.gotoFrame(1);
    viewerRepaint(buffer, labeling, canvas);
    const int adoptedBefore = cache.adoptionCount();
    double jobCpu = 0;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cache.waitForPrefetch();
        if (!timedDecode)
            labeling.gotoFrame(pingPong(++step) + 1);
        state.ResumeTiming();
        if (timedDecode)
            labeling.gotoFrame(pingPong(++step) + 1);
        viewerRepaint(buffer, labeling, canvas);
        jobCpu += cache.lastPrefetchCpuSeconds();
    }
    const double steps = double(state.iterations());
    state.counters["adopted"] = double(cache.adoptionCount() - adoptedBefore) / steps;
    state.counters["job_cpu_us"] = 1e6 * jobCpu / steps;
    cache.cancelPrefetch();
    cache.setThreadCount(threads);
    cache.setKeptFrameCount(3);
}

void BM_FrameStepPrefetched(benchmark::State &state)
{
    frameStepPrefetched<true>(state);
}

void BM_PaintFrameChangePrefetched(benchmark::State &state)
{
    frameStepPrefetched<false>(state);
}

// BM_PaintHoverChange in the viewer's layout, where every paint also checks
// that the job drawing the next frame ahead still serves.
void BM_PaintHoverChangeDrawingAhead(benchmark::State &state)
{
    VideoLabeling &labeling = stepScene();
    OverlayCache &cache = labeling.paintCache();
    const FrameCanvas canvas = stepCanvas();
    QImage buffer;
    labeling.gotoFrame(1);
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::CursorOver);
    viewerRepaint(buffer, labeling, canvas);
    const int started = cache.prefetchCount();
    for (auto _ : state) {
        labeling.setInteraction(labeling.activeLayerIndex() == 44 ? 45 : 44, labeling.mode());
        viewerRepaint(buffer, labeling, canvas);
    }
    state.counters["jobs"] = double(cache.prefetchCount() - started);
    cache.cancelPrefetch();
    labeling.setInteraction(labeling.activeLayerIndex(), VideoLabeling::Idle);
    labeling.setInteraction(0, labeling.mode());
}

// The background job alone: decode, the frame laid out and every layer
// drawn, for frames 1 and 2 in turn, its layers drawn by 1 and by 4 threads.
void BM_PrefetchJob(benchmark::State &state)
{
    VideoLabeling &labeling = stepScene();
    OverlayCache &cache = labeling.paintCache();
    const int threads = cache.threadCount();
    cache.setThreadCount(int(state.range(0)));
    const FrameCanvas canvas = stepCanvas();
    QImage buffer;
    labeling.gotoFrame(1);
    viewerRepaint(buffer, labeling, canvas);
    cache.cancelPrefetch();
    int step = 0;
    for (auto _ : state) {
        const int frame = 1 + (step++ % 2);
        cache.prefetch(labeling.layers(), labeling.drawingOrder(frame), frame, QPointF(), 1.0,
                       canvas, labeling.sequence().folder + labeling.sequence().fileList.at(frame));
        cache.waitForPrefetch();
    }
    cache.cancelPrefetch();
    cache.setThreadCount(threads);
}

// Zoom 1 and 4, each drawn by 1, 2, 4 and 8 threads, in wall-clock time with the CPU time of
// every thread of the process.
void zoomsAndThreads(benchmark::internal::Benchmark *b)
{
    for (const int zoom : {1, 4})
        for (const int threads : {1, 2, 4, 8})
            b->Args({zoom, threads});
    b->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
}

} // namespace

BENCHMARK(BM_FrameImage)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PaintFrameChange)->Apply(zoomsAndThreads);
BENCHMARK(BM_PaintHoverChange)->Apply(zoomsAndThreads);
BENCHMARK(BM_PaintFrameRevisit)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PaintUnchanged)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HoverPick)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameStepBare)->Unit(benchmark::kMicrosecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FrameStep)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

BENCHMARK(BM_FrameStepPrefetched)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PaintFrameChangePrefetched)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PaintHoverChangeDrawingAhead)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PrefetchJob)
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string t = "/process_time/real_time";
    return runWithRatios(argc, argv,
                         {{"BM_PaintFrameChange/1/1" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintFrameChange/1/2" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintFrameChange/1/4" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintFrameChange/1/8" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintFrameChange/4/1" + t, "BM_FrameImage/4" + t},
                          {"BM_PaintFrameChange/4/2" + t, "BM_FrameImage/4" + t},
                          {"BM_PaintFrameChange/4/4" + t, "BM_FrameImage/4" + t},
                          {"BM_PaintFrameChange/4/8" + t, "BM_FrameImage/4" + t},
                          {"BM_PaintHoverChange/1/1" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintHoverChange/1/2" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintHoverChange/4/1" + t, "BM_FrameImage/4" + t},
                          {"BM_PaintHoverChange/4/2" + t, "BM_FrameImage/4" + t},
                          {"BM_PaintFrameRevisit/1" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintFrameRevisit/4" + t, "BM_FrameImage/4" + t},
                          {"BM_PaintUnchanged/1", "BM_FrameImage/1" + t},
                          {"BM_PaintUnchanged/4", "BM_FrameImage/4" + t},
                          {"BM_HoverPick/1", "BM_FrameImage/1" + t},
                          {"BM_HoverPick/4", "BM_FrameImage/4" + t},
                          {"BM_FrameStep/1" + t, "BM_FrameStepBare" + t},
                          {"BM_FrameStep/2" + t, "BM_FrameStepBare" + t},
                          {"BM_FrameStep/4" + t, "BM_FrameStepBare" + t},
                          {"BM_FrameStep/8" + t, "BM_FrameStepBare" + t},
                          {"BM_FrameStepPrefetched/1" + t, "BM_FrameStepBare" + t},
                          {"BM_FrameStepPrefetched/2" + t, "BM_FrameStepBare" + t},
                          {"BM_PaintFrameChangePrefetched/1" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintFrameChangePrefetched/2" + t, "BM_FrameImage/1" + t},
                          {"BM_PaintHoverChangeDrawingAhead" + t, "BM_FrameImage/1" + t},
                          {"BM_PrefetchJob/1" + t, "BM_FrameStepBare" + t},
                          {"BM_PrefetchJob/4" + t, "BM_FrameStepBare" + t}});
}
