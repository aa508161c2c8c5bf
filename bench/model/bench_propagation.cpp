// Propagation of one moved vertex over a 1,000-frame layer of 100 vertices, as
// done on every mouse release after a vertex drag. Reference: under 5 ms
// (reported as the target_ms counter).
#include "layerobject.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A 100-vertex star-shaped contour that drifts and turns slowly over the frames.
LayerObject driftingLayer(int numFrames, int vertexCount)
{
    LayerObject object;
    object.initEmpty(numFrames);
    object.startFrame = 0;
    object.endFrame = numFrames - 1;
    for (int f = 0; f < numFrames; ++f) {
        QList<QPointF> points;
        for (int i = 0; i < vertexCount; ++i) {
            const double angle = 2 * M_PI * i / vertexCount + 0.001 * f;
            const double radius = 80 + 15 * std::sin(5.0 * angle);
            points.append(QPointF(400 + 0.2 * f + radius * std::cos(angle),
                                  300 + 0.1 * f + radius * std::sin(angle)));
        }
        object.contours[f].setPoints(points);
    }
    return object;
}

void BM_PropagatePoint(benchmark::State &state)
{
    const int numFrames = 1000;
    const QSize frameSize(1280, 720);
    LayerObject layer = driftingLayer(numFrames, 100);
    // Vertex 10 placed by the user at frames 100 and 900; the edit is at 500.
    const int vertex = 10;
    layer.contours[100].labeled[10] = true;
    layer.contours[900].labeled[10] = true;
    const QPointF original = layer.contours[500].points[10];
    int step = 0;
    for (auto _ : state) {
        layer.movePoint(500, vertex, original + QPointF(0, (++step % 2 == 0) ? 3 : -3));
        layer.propagatePoint(500, vertex, frameSize);
        benchmark::DoNotOptimize(layer.contours[499].points[10]);
    }
    state.counters["target_ms"] = 5.0;
}

} // namespace

BENCHMARK(BM_PropagatePoint)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
