// One depth-dialog edit (setDepth, linear fill, smoothing solve with the
// dialog's iteration budget) on a layer spanning the whole video, starting from
// a settled state as the dialog sees it between two slider steps.
// Reference: a depth edit should take under 0.5 ms at 1,000 frames and under
// 5 ms at 10,000 frames (reported as the target_ms counter).
#include "layerdepth.h"

#include <benchmark/benchmark.h>

namespace {

// The dialog keeps one smoothing workspace for all its solves.
void edit(LayerDepth &model, int frame, int value, SmoothingWorkspace &workspace)
{
    model.setDepth(frame, value);
    const int written = model.interpolateLinear(frame);
    if (model.labeledFrames.size() != 1 && model.unlabeledCount > 4)
        model.interpolateSmooth(written + int(model.depth.size()), workspace);
}

// Labeled frames spread evenly over the range, alternating between near and
// far, then every labeled frame edited once so that the state is settled.
LayerDepth settledLayer(int numFrames, int labeledCount)
{
    QList<int> labeled;
    for (int i = 0; i < labeledCount; ++i)
        labeled.append(int(qint64(i) * (numFrames - 1) / (labeledCount - 1)));
    LayerDepth model;
    SmoothingWorkspace workspace;
    model.initFromLayer(numFrames, 0, numFrames - 1, QList<double>(numFrames, 0.0), labeled);
    for (int i = 0; i < labeledCount; ++i)
        edit(model, labeled[i], i % 2 == 0 ? 40 : 200, workspace);
    return model;
}

void BM_DepthEdit(benchmark::State &state)
{
    const int numFrames = int(state.range(0));
    const int labeledCount = int(state.range(1));
    const LayerDepth settled = settledLayer(numFrames, labeledCount);
    const int frame = settled.labeledFrames[labeledCount / 2];
    const int base = int(settled.depth[frame]);
    SmoothingWorkspace workspace;
    int step = 0;
    for (auto _ : state) {
        LayerDepth model = settled; // the edit starts from the same state every time
        edit(model, frame, base + (++step % 2 == 0 ? 1 : -1), workspace);
        benchmark::DoNotOptimize(model.depth.data());
    }
    state.counters["target_ms"] = numFrames <= 1000 ? 0.5 : 5.0;
}

} // namespace

BENCHMARK(BM_DepthEdit)
    ->ArgNames({"frames", "labeled"})
    ->ArgsProduct({{1000, 10000}, {2, 10, 50}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
