// Tracking several layers at once (trackLayersTogether, as "movarin-cli track
// --all-layers" runs it) against tracking them one at a time: 4 layers over 30
// frames of a drifting textured blob, robust tracking. The speed-up should be at
// least 0.7 x min(threads, layers); the threads used are printed.
#include "../../tests/annotation/blobclip.h"
#include "../common/ratioreporter.h"
#include "layertracking.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>

namespace {

constexpr int Frames = 30;
constexpr int Layers = 4;

const QStringList &framePaths()
{
    static QTemporaryDir dir;
    static QStringList paths;
    if (paths.isEmpty()) {
        QList<QList<QPointF>> truth;
        writeBlobClip(QDir(dir.path()), Frames, paths, truth);
    }
    return paths;
}

QList<LayerObject> startLayers()
{
    Synthetic::Layer object;
    object.shape = Synthetic::blobShape(24, 30);
    object.start = QPointF(90, 80);
    object.rotationRate = 0.02;
    QList<LayerObject> layers;
    for (int i = 0; i < Layers; ++i) {
        // Side by side, each in front of the next: every layer waits for the ones
        // before it, frame by frame, as a run over depth order does.
        QList<QPointF> outline = object.contour(0);
        for (QPointF &p : outline)
            p += QPointF(45 * i - 60, 0);
        LayerObject layer = startingLayer(Frames, outline);
        layer.depth.fill(i);
        layers.append(layer);
    }
    return layers;
}

int threads()
{
    return std::max(1, std::min<int>(Layers, int(std::thread::hardware_concurrency())));
}

void BM_Together(benchmark::State &state)
{
    for (auto _ : state) {
        QList<LayerObject> layers = startLayers();
        trackLayersTogether(layers, {0, 1, 2, 3}, framePaths(), true, 0, TrackingMode::Robust,
                            threads(), {});
        benchmark::DoNotOptimize(layers.first().endFrame);
    }
    state.counters["threads"] = threads();
}

void BM_OneAtATime(benchmark::State &state)
{
    for (auto _ : state) {
        QList<LayerObject> layers = startLayers();
        for (int i : nearestFirst(layers, {0, 1, 2, 3}, true)) {
            const RunSpan span = spanToVideoEnd(layers.at(i), true);
            trackLayer(layers, i, framePaths(), span.start, true, span.count, TrackingMode::Robust,
                       {});
        }
        benchmark::DoNotOptimize(layers.first().endFrame);
    }
}

} // namespace

BENCHMARK(BM_Together)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OneAtATime)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    framePaths();
    return runWithRatios(
        argc, argv,
        {{"BM_Together/iterations:3/real_time", "BM_OneAtATime/iterations:3/real_time"}});
}
