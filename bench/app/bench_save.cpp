// Save on a long project (200 layers of 8-vertex polygons over 1,000 frames, a
// key frame every 50): how long the window is held up by "Save project" (the
// snapshot handed to the writer) and how long until the window is told the
// file is written, each against reading the same file back.
#include "../common/ratioreporter.h"
#include "mainwindow.h"
#include "projectreader.h"
#include "projectwriter.h"
#include "videolabeling.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUndoStack>

#include <cmath>

namespace {

constexpr int Layers = 200;
constexpr int Frames = 1000;

// A polygon layer over the whole video, its vertices placed in frame 0.
LayerObject polygonLayer(const QList<QPointF> &points, double depth)
{
    LayerObject layer;
    layer.initNew(Frames, 0, points.first(), 0);
    layer.contours[0].setPoints(points);
    layer.contours[0].setAllLabeled(true);
    layer.replicateTo(Frames - 1);
    layer.depth.fill(depth);
    return layer;
}

QString projectPath()
{
    static QTemporaryDir dir;
    static bool written = false;
    const QString path = dir.filePath(QStringLiteral("long.xml"));
    if (!written) {
        QDir().mkpath(dir.filePath(QStringLiteral("clip")));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::gray);
        ProjectData data;
        data.folder = dir.filePath(QStringLiteral("clip")) + QLatin1Char('/');
        for (int k = 0; k < Frames; ++k)
            data.fileList << QStringLiteral("f%1.png").arg(k, 5, 10, QLatin1Char('0'));
        image.save(data.folder + data.fileList.first());
        for (int k = 1; k < Frames; ++k)
            QFile::copy(data.folder + data.fileList.first(), data.folder + data.fileList.at(k));
        data.numFrames = Frames;
        for (int i = 0; i < Layers; ++i) {
            QList<QPointF> outline;
            for (int v = 0; v < 8; ++v) {
                const double a = 2 * M_PI * v / 8;
                outline.append(QPointF(300 + 200 * std::cos(a) + i, 200 + 150 * std::sin(a)));
            }
            LayerObject layer = polygonLayer(outline, i * 0.01);
            for (int f = 0; f < Frames; f += 50) {
                layer.globalLabel[f] = true;
                for (QPointF &p : layer.contours[f].points)
                    p += QPointF(f * 0.1, 0);
            }
            data.layers.append(layer);
        }
        writeProject(path, data);
        written = true;
    }
    return path;
}

// One undoable change, so that the window shows when the save has been told.
void touch(VideoLabeling &c, int k)
{
    c.beginEdit(QStringLiteral("Move"), {0});
    QList<LayerObject> layers = c.layers();
    layers[0].contours[0].points[0] += QPointF(k % 2 ? 1 : -1, 0);
    c.setLayers(layers);
    c.endEdit();
}

// `toTheEnd`: until the window is told the file is written; else the save
// command alone, which is what holds up the interface.
void BM_Save(benchmark::State &state, bool toTheEnd)
{
    MainWindow window;
    if (!window.loadProjectPath(projectPath())) {
        state.SkipWithError("project not loaded");
        return;
    }
    QAction *save = nullptr;
    for (QAction *a : window.findChildren<QAction *>())
        save = a->text() == QStringLiteral("&Save project...") ? a : save;
    int k = 0;
    double longestHold = 0;
    for (auto _ : state) {
        touch(*window.controller(), ++k);
        QUndoStack *history = window.controller()->undoStack();
        if (history->isClean()) {
            state.SkipWithError("the edit was not taken");
            return;
        }
        QElapsedTimer timer;
        timer.start();
        save->trigger();
        const double held = double(timer.nsecsElapsed()) * 1e-9;
        longestHold = std::max(longestHold, held);
        while (!history->isClean())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(toTheEnd ? double(timer.nsecsElapsed()) * 1e-9 : held);
    }
    state.counters["longest_hold_ms"] = longestHold * 1e3;
}

// The file is read once before, so that the load is timed from the page cache
// whichever way the save wrote it: the reference does not include the disk.
void BM_Load(benchmark::State &state)
{
    const QString path = projectPath();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.read(qint64(8) << 20).isEmpty()) {
        }
    }
    for (auto _ : state) {
        const ProjectReadResult read = readProject(path);
        benchmark::DoNotOptimize(read.data.layers.size());
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Save, hold, false)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, written, true)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runWithRatios(argc, argv,
                         {{"BM_Save/hold/iterations:3/manual_time", "BM_Load/iterations:3"},
                          {"BM_Save/written/iterations:3/manual_time", "BM_Load/iterations:3"}});
}
