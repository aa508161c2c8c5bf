// One layer tracked by the robust tracker with OpenCV's own threads at 1, 2 and 4: whether
// they pay for one layer (at least 0.7 of a thread's worth each). 20 frames of a textured
// blob in 1280 x 720 frames. Printed: the time with 1 thread over the time with n (the
// speed-up; over n, the speed-up per thread), and the cores' worth of CPU each uses.
#include "../../tests/annotation/blobclip.h"
#include "../common/ratioreporter.h"
#include "layertracking.h"
#include "opencvthreads.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <ctime>

namespace {

constexpr int Frames = 20;
constexpr int Width = 1280;
constexpr int Height = 720;

struct Clip
{
    QTemporaryDir dir;
    QStringList paths;
    QList<QPointF> start;
};

const Clip &clip()
{
    static Clip c;
    if (c.paths.isEmpty()) {
        const Synthetic::Layer object = Synthetic::movingObject(40, Width, Height);
        const Synthetic::Sequence s = Synthetic::render(Width, Height, Frames, object);
        for (int f = 0; f < Frames; ++f) {
            c.paths << c.dir.filePath(QStringLiteral("f%1.png").arg(f, 3, 10, QLatin1Char('0')));
            s.frames.at(f).save(c.paths.last());
        }
        c.start = s.objectContours.first();
    }
    return c;
}

// The process's CPU time over all its threads, in seconds.
double processCpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Argument 0: OpenCV's own choice (every core); n: n threads. The counter "cores" is the CPU
// time of all threads over the wall time.
void BM_OneLayer(benchmark::State &state)
{
    const ScopedOpenCvThreads threads(int(state.range(0)));
    double cpu = 0;
    for (auto _ : state) {
        QList<LayerObject> layers{startingLayer(Frames, clip().start)};
        const double before = processCpuSeconds();
        trackLayer(layers, 0, clip().paths, 0, true, Frames - 1, TrackingMode::Robust, {});
        cpu += processCpuSeconds() - before;
        benchmark::DoNotOptimize(layers.first().endFrame);
    }
    state.counters["cores"] = benchmark::Counter(cpu, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_OneLayer)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    clip();
    return runWithRatios(
        argc, argv,
        {{"BM_OneLayer/1/iterations:3/real_time", "BM_OneLayer/2/iterations:3/real_time"},
         {"BM_OneLayer/1/iterations:3/real_time", "BM_OneLayer/4/iterations:3/real_time"},
         {"BM_OneLayer/1/iterations:3/real_time", "BM_OneLayer/0/iterations:3/real_time"}});
}
