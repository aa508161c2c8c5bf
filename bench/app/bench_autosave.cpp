// Autosave on a large project (20 polygon layers of 60 vertices over 2,000
// frames, a vertex list per frame): what the interface thread spends when the
// countdown elapses (the snapshot of the layers and the start of the worker)
// beside the whole write of the recovery file, which runs in the worker.
#include "../common/ratioreporter.h"
#include "autosaver.h"
#include "videolabeling.h"

#include <QGuiApplication>
#include <QStandardPaths>

#include <cmath>

namespace {

constexpr int Frames = 2000;
constexpr int LayerCount = 20;
constexpr int Vertices = 60;

VideoLabeling &project()
{
    static VideoLabeling labeling(nullptr);
    if (!labeling.layers().isEmpty())
        return labeling;
    for (int i = 0; i < LayerCount; ++i) {
        LayerObject layer;
        layer.initNew(Frames, 0, QPointF(0, 0), i);
        layer.replicateTo(Frames - 1);
        for (int f = 0; f < Frames; ++f) {
            QList<QPointF> points;
            for (int k = 0; k < Vertices; ++k) {
                const double a = 2 * M_PI * k / Vertices;
                points.append(
                    QPointF(100 + 60 * i + 40 * std::cos(a) + 0.01 * f, 100 + 40 * std::sin(a)));
            }
            layer.contours[f].setPoints(points);
        }
        labeling.setLayers(QList<LayerObject>(labeling.layers()) << layer);
    }
    labeling.sequence().folder = QStringLiteral("/frames/");
    for (int f = 0; f < Frames; ++f)
        labeling.sequence().fileList.append(
            QStringLiteral("f%1.png").arg(f, 4, 10, QLatin1Char('0')));
    labeling.sequence().numFrames = Frames;
    return labeling;
}

Autosaver::Info info()
{
    Autosaver::Info i;
    i.documentName = QStringLiteral("bench.xml");
    i.savedAt = QDateTime::currentDateTime();
    return i;
}

void BM_AutosaveInterfaceThread(benchmark::State &state)
{
    VideoLabeling &c = project();
    Autosaver saver;
    for (auto _ : state) {
        saver.write(c.projectData(), info());
        state.PauseTiming();
        saver.waitForWrite();
        state.ResumeTiming();
    }
    saver.discard();
}
BENCHMARK(BM_AutosaveInterfaceThread)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AutosaveWholeWrite(benchmark::State &state)
{
    VideoLabeling &c = project();
    Autosaver saver;
    for (auto _ : state) {
        saver.write(c.projectData(), info());
        saver.waitForWrite();
    }
    saver.discard();
}
BENCHMARK(BM_AutosaveWholeWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    return runWithRatios(
        argc, argv,
        {{"BM_AutosaveInterfaceThread/iterations:3", "BM_AutosaveWholeWrite/iterations:3"}});
}
