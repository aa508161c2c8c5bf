// The undo history on a large project: 20 polygon layers of 60 vertices over
// 2,000 frames, every vertex placed by the user in frames 0 and 1000, so a
// vertex drag in frame 0 propagates over the 999 frames up to the next anchor.
// Times the undo and the redo of such a drag and of a 100-frame tracking run
// (its effect, setTrackedContour on 100 frames), each beside the edit itself;
// and reports the heap held by the history after 1,000 vertex drags spread
// over all layers (counters history_MB, against the controller's step limit).
//
// BM_StepMemoryLongVideo: the memory of one step on a long video, 4 layers of
// 8-vertex polygons over 10,000 frames with every vertex placed by the user
// in every 50th frame: 100 vertex drags each carried over the 50 frames
// between two anchors. Counters: per_step_KiB, the heap the history grew by
// per step; of_target, that against the 50 KiB a step may hold; counted_KiB,
// the steps' own count; whole_layer_KiB, what a step holding the touched
// layer's per-frame lists whole on both sides (as steps once did) would hold;
// of_whole_layer, per_step_KiB against it.
#include "../../tests/labeling/changelayer.h"
#include "../common/ratioreporter.h"
#include "layeredit.h"
#include "videolabeling.h"

#include <QGuiApplication>

#include <cmath>
#include <malloc.h>

namespace {

constexpr int Frames = 2000;
constexpr int LayerCount = 20;
constexpr int Vertices = 60;

QList<QPointF> outline(int layer, double shift)
{
    const QPointF c(100 + 60 * (layer % 10), 100 + 200 * (layer / 10));
    QList<QPointF> points;
    for (int k = 0; k < Vertices; ++k) {
        const double a = 2 * M_PI * k / Vertices;
        points.append(c + QPointF(40 * std::cos(a) + shift, 40 * std::sin(a)));
    }
    return points;
}

void fill(VideoLabeling &c)
{
    c.undoStack()->clear();
    QList<LayerObject> layers;
    for (int i = 0; i < LayerCount; ++i) {
        LayerObject layer;
        layer.initNew(Frames, 0, QPointF(0, 0), i);
        layer.contours[0].setPoints(outline(i, 0));
        layer.contours[0].setAllLabeled(true);
        layer.replicateTo(Frames - 1);
        // A key of every vertex in frame 1000, slightly moved, so that each
        // frame holds its own vertex list as a tracked or edited video does.
        for (int f = 1; f < Frames; ++f)
            layer.contours[f].setPoints(outline(i, 0.001 * f));
        layer.contours[1000].setAllLabeled(true);
        layers.append(layer);
    }
    c.setLayers(layers);
    c.sequence().numFrames = Frames;
    c.sequence().currentFrame = 0;
}

// The frame images of the video: 1280 x 720 pixels.
constexpr QSize FrameSize(1280, 720);

// One vertex drag in frame 0 as the mouse makes it: grab, move, propagate.
void vertexDrag(VideoLabeling &c, int layer, int vertex, double dx)
{
    c.setInteraction(layer, c.mode());
    c.beginEdit(QStringLiteral("Move vertex"));
    changeLayer(c, layer, [&](LayerObject &l) {
        const QPointF p = l.contours[0].points.at(vertex);
        l.movePoint(0, vertex, p + QPointF(dx, 0.5 * dx));
        l.propagatePoint(0, vertex, FrameSize);
    });
    c.endEdit();
}

// The effect of a 100-frame tracking run of layer 0: frames 1..100 replaced.
void trackingRun(VideoLabeling &c, double shift)
{
    c.setInteraction(0, c.mode());
    c.beginEdit(QStringLiteral("Forward tracking"));
    changeLayer(c, 0, [&](LayerObject &l) {
        for (int f = 1; f <= 100; ++f)
            l.setTrackedContour(f, outline(0, shift + f));
    });
    c.endEdit();
}

VideoLabeling &controller()
{
    static VideoLabeling labeling(nullptr);
    return labeling;
}

void BM_VertexDrag(benchmark::State &state)
{
    VideoLabeling &c = controller();
    fill(c);
    double dx = 1;
    for (auto _ : state) {
        vertexDrag(c, 3, 7, dx);
        dx = -dx;
    }
}
BENCHMARK(BM_VertexDrag)->Unit(benchmark::kMillisecond);

void BM_UndoVertexDrag(benchmark::State &state)
{
    VideoLabeling &c = controller();
    fill(c);
    vertexDrag(c, 3, 7, 2);
    for (auto _ : state) {
        c.undo();
        state.PauseTiming();
        c.redo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoVertexDrag)->Unit(benchmark::kMillisecond);

void BM_RedoVertexDrag(benchmark::State &state)
{
    VideoLabeling &c = controller();
    fill(c);
    vertexDrag(c, 3, 7, 2);
    for (auto _ : state) {
        state.PauseTiming();
        c.undo();
        state.ResumeTiming();
        c.redo();
    }
}
BENCHMARK(BM_RedoVertexDrag)->Unit(benchmark::kMillisecond);

void BM_TrackingRunEffect(benchmark::State &state)
{
    VideoLabeling &c = controller();
    fill(c);
    double shift = 1;
    for (auto _ : state) {
        trackingRun(c, shift);
        shift = -shift;
    }
}
BENCHMARK(BM_TrackingRunEffect)->Unit(benchmark::kMillisecond);

void BM_UndoTrackingRun(benchmark::State &state)
{
    VideoLabeling &c = controller();
    fill(c);
    trackingRun(c, 3);
    for (auto _ : state) {
        c.undo();
        state.PauseTiming();
        c.redo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UndoTrackingRun)->Unit(benchmark::kMillisecond);

void BM_RedoTrackingRun(benchmark::State &state)
{
    VideoLabeling &c = controller();
    fill(c);
    trackingRun(c, 3);
    for (auto _ : state) {
        state.PauseTiming();
        c.undo();
        state.ResumeTiming();
        c.redo();
    }
}
BENCHMARK(BM_RedoTrackingRun)->Unit(benchmark::kMillisecond);

// Heap in use grows by what the history holds: the live layers stay the same
// size, the replaced vertex lists stay alive only in the steps.
void BM_HistoryMemory1000Drags(benchmark::State &state)
{
    VideoLabeling &c = controller();
    for (auto _ : state) {
        fill(c);
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 1000; ++i)
            vertexDrag(c, i % LayerCount, (i / LayerCount) % Vertices, i % 2 ? 1.5 : -1.0);
        const size_t after = mallinfo2().uordblks;
        qsizetype counted = 0;
        const QUndoStack &history = *c.undoStack();
        for (int k = 0; k < history.count(); ++k) {
            const auto *step = static_cast<const LayerEditCommand *>(history.command(k));
            counted += step->bytes();
        }
        state.counters["steps"] = history.count();
        state.counters["history_MB"] = double(after - before) / (1024.0 * 1024.0);
        state.counters["counted_MB"] = double(counted) / (1024.0 * 1024.0);
        state.counters["per_step_MB"] =
            double(after - before) / (1024.0 * 1024.0) / history.count();
    }
}
BENCHMARK(BM_HistoryMemory1000Drags)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int LongFrames = 10000;
constexpr int LongLayers = 4;

void fillLong(VideoLabeling &c)
{
    c.undoStack()->clear();
    QList<LayerObject> layers;
    for (int i = 0; i < LongLayers; ++i) {
        LayerObject layer;
        layer.initNew(LongFrames, 0, QPointF(0, 0), i);
        for (int f = 0; f < LongFrames; ++f) {
            const QPointF centre(100 + 150 * i + 0.01 * f, 300);
            QList<QPointF> points;
            for (int k = 0; k < 8; ++k) {
                const double a = 2 * M_PI * k / 8;
                points.append(centre + QPointF(50 * std::cos(a), 50 * std::sin(a)));
            }
            layer.contours[f].setPoints(points);
            layer.contours[f].setAllLabeled(f % 50 == 0);
            layer.globalLabel[f] = f % 50 == 0;
        }
        layer.endFrame = LongFrames - 1;
        layers.append(layer);
    }
    c.setLayers(layers);
    c.sequence().numFrames = LongFrames;
    c.sequence().currentFrame = 0;
}

// What a step that kept the touched layer whole before and after would hold:
// the per-frame lists of both sides (each side's own element blocks) and the
// vertex lists the edit replaced.
qsizetype wholeLayerCost(VideoLabeling &c, int layer, int frame, int vertex)
{
    const LayerSnapshot before{int(c.layers().size()), layer, {layer}, {c.layers().at(layer)}};
    LayerObject edited = before.layers.first();
    edited.movePoint(frame, vertex, edited.contours[frame].points.at(vertex) + QPointF(1, 1));
    edited.propagatePoint(frame, vertex, FrameSize);
    const LayerSnapshot after{before.layerCount, layer, {layer}, {edited}};
    return snapshotCost(before, after) + snapshotCost(after, before);
}

void BM_StepMemoryLongVideo(benchmark::State &state)
{
    VideoLabeling &c = controller();
    constexpr int Drags = 100;
    for (auto _ : state) {
        fillLong(c);
        const qsizetype whole = wholeLayerCost(c, 1, 25, 3);
        auto drag = [&c](int i) {
            const int frame = 50 * (1 + i % 190) + 25;
            const int layer = i % LongLayers;
            const int vertex = i % 8;
            c.setInteraction(layer, c.mode());
            c.beginEdit(QStringLiteral("Move vertex"));
            changeLayer(c, layer, [&](LayerObject &l) {
                const QPointF p = l.contours[frame].points.at(vertex);
                l.movePoint(frame, vertex, p + QPointF(1.5, -1));
                l.propagatePoint(frame, vertex, FrameSize);
            });
            c.endEdit();
        };
        // A first edit of each layer gives the live layer lists of its own
        // (the ones it had may be held elsewhere too, e.g. for the saved state).
        for (int i = 0; i < LongLayers; ++i)
            drag(i);
        c.undoStack()->clear();
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        for (int i = 0; i < Drags; ++i)
            drag(i);
        const size_t after = mallinfo2().uordblks;
        const QUndoStack &history = *c.undoStack();
        qsizetype counted = 0;
        for (int k = 0; k < history.count(); ++k)
            counted += static_cast<const LayerEditCommand *>(history.command(k))->bytes();
        const double perStep = double(after - before) / 1024.0 / history.count();
        state.counters["steps"] = history.count();
        state.counters["per_step_KiB"] = perStep;
        state.counters["of_target"] = perStep / 50.0;
        state.counters["counted_KiB"] = double(counted) / 1024.0 / history.count();
        state.counters["whole_layer_KiB"] = double(whole) / 1024.0;
        state.counters["of_whole_layer"] = perStep / (double(whole) / 1024.0);
    }
    c.undoStack()->clear();
}
BENCHMARK(BM_StepMemoryLongVideo)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    return runWithRatios(argc, argv,
                         {{"BM_UndoVertexDrag", "BM_VertexDrag"},
                          {"BM_RedoVertexDrag", "BM_VertexDrag"},
                          {"BM_UndoTrackingRun", "BM_TrackingRunEffect"},
                          {"BM_RedoTrackingRun", "BM_TrackingRunEffect"}});
}
