// How long "Save project" (Ctrl+S) blocks the window on long projects: 200 layers of 8-vertex
// polygons, a key frame every 50 frames, over 1,000 and 10,000 frames (the 10,000-frame file is
// about 3.4 GiB). Measured: the longest time the event loop did not run from the command to
// the window being told that the file is written (the command itself included), and the whole
// save, each against reading the same file back. The interface is to block no more than 100 ms.
// The 10,000-frame rows need about 8 GB of disk and minutes: run them alone
// (--benchmark_filter=/10000).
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
#include <map>
#include <memory>

namespace {

constexpr int Layers = 200;

LayerObject polygonLayer(int frames, const QList<QPointF> &points, double depth)
{
    LayerObject layer;
    layer.initNew(frames, 0, points.first(), 0);
    layer.contours[0].setPoints(points);
    layer.contours[0].setAllLabeled(true);
    layer.replicateTo(frames - 1);
    layer.depth.fill(depth);
    for (int f = 0; f < frames; f += 50) {
        layer.globalLabel[f] = true;
        for (QPointF &p : layer.contours[f].points)
            p += QPointF(f * 0.1, 0);
    }
    return layer;
}

// The project of `frames` frames, written once per run of the program.
QString projectPath(int frames)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> dirs;
    std::unique_ptr<QTemporaryDir> &dir = dirs[frames];
    const auto path = [&] {
        return dir->filePath(QStringLiteral("long.xml"));
    };
    if (dir)
        return path();
    dir = std::make_unique<QTemporaryDir>();
    ProjectData data;
    data.folder = dir->filePath(QStringLiteral("clip")) + QLatin1Char('/');
    QDir().mkpath(data.folder);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::gray);
    for (int k = 0; k < frames; ++k)
        data.fileList << QStringLiteral("f%1.png").arg(k, 5, 10, QLatin1Char('0'));
    image.save(data.folder + data.fileList.first());
    for (int k = 1; k < frames; ++k)
        QFile::copy(data.folder + data.fileList.first(), data.folder + data.fileList.at(k));
    data.numFrames = frames;
    for (int i = 0; i < Layers; ++i) {
        QList<QPointF> outline;
        for (int v = 0; v < 8; ++v) {
            const double a = 2 * M_PI * v / 8;
            outline.append(QPointF(300 + 200 * std::cos(a) + i, 200 + 150 * std::sin(a)));
        }
        data.layers.append(polygonLayer(frames, outline, i * 0.01));
    }
    writeProject(path(), data);
    return path();
}

void readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(qint64(8) << 20).isEmpty()) {
    }
}

// `toTheEnd`: the time until the window is told the file is written; else the longest time
// the event loop was held up meanwhile.
void BM_Save(benchmark::State &state, bool toTheEnd)
{
    const int frames = int(state.range(0));
    MainWindow window;
    if (!window.loadProjectPath(projectPath(frames))) {
        state.SkipWithError("project not loaded");
        return;
    }
    QAction *save = nullptr;
    for (QAction *a : window.findChildren<QAction *>())
        save = a->text() == QStringLiteral("&Save project...") ? a : save;
    VideoLabeling &c = *window.controller();
    int k = 0;
    double longest = 0;
    for (auto _ : state) {
        c.beginEdit(QStringLiteral("Move"), {0});
        QList<LayerObject> layers = c.layers();
        layers[0].contours[0].points[0] += QPointF(++k % 2 ? 1 : -1, 0);
        c.setLayers(layers);
        c.endEdit();
        QElapsedTimer whole;
        whole.start();
        QElapsedTimer held;
        held.start();
        save->trigger();
        double stall = double(held.nsecsElapsed()) * 1e-9;
        while (!c.undoStack()->isClean()) {
            held.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            stall = std::max(stall, double(held.nsecsElapsed()) * 1e-9);
        }
        longest = std::max(longest, stall);
        state.SetIterationTime(toTheEnd ? double(whole.nsecsElapsed()) * 1e-9 : stall);
    }
    state.counters["longest_block_ms"] = longest * 1e3;
}

// The file is read once before, so that the load is timed from the page cache
// whichever way the save wrote it: the reference does not include the disk.
void BM_Load(benchmark::State &state)
{
    const QString path = projectPath(int(state.range(0)));
    readWholeFile(path);
    for (auto _ : state) {
        const ProjectReadResult read = readProject(path);
        benchmark::DoNotOptimize(read.data.layers.size());
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_Save, blocked, false)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, written, true)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char *frames : {"1000", "10000"}) {
        const std::string load = std::string("BM_Load/") + frames + "/iterations:1";
        for (const char *what : {"blocked", "written"})
            pairs.emplace_back(
                std::string("BM_Save/") + what + "/" + frames + "/iterations:2/manual_time", load);
    }
    return runWithRatios(argc, argv, pairs);
}
