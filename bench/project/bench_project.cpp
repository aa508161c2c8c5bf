// Saving and loading a large project (20 layers x 2,000 frames x 60 vertices,
// about 400 MB of XML) beside a bare QDomDocument::setContent of the same
// file, the way project files used to be parsed. Each benchmark reports its
// time and, from one extra run in a child process, its peak memory in MiB and
// as a multiple of the file size (counters peak_MiB and peak_x_file).
//
// Targets: load under 3 s with peak memory under 4x the file size; save under 2 s.
#include "projectreader.h"
#include "projectwriter.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int layerCount = 20;
constexpr int frameCount = 2000;
constexpr int vertexCount = 60;

struct Fixture
{
    QTemporaryDir dir;
    ProjectData data;
    QString savedFile; // written once, read by the load benchmarks
    qint64 fileSize = 0;

    Fixture()
    {
        QDir().mkpath(dir.filePath(QStringLiteral("frames")));
        data.folder = dir.filePath(QStringLiteral("frames/"));
        for (int f = 0; f < frameCount; ++f) {
            const QString name = QStringLiteral("frame%1.png").arg(f, 5, 10, QLatin1Char('0'));
            QFile file(data.folder + name);
            file.open(QIODevice::WriteOnly);
            data.fileList << name;
        }
        data.numFrames = frameCount;

        QRandomGenerator random(42);
        for (int l = 0; l < layerCount; ++l) {
            LayerObject layer;
            layer.initEmpty(frameCount);
            layer.name = QStringLiteral("layer %1").arg(l);
            layer.startFrame = 0;
            layer.endFrame = frameCount - 1;
            layer.createdFrame = 0;
            for (int f = 0; f < frameCount; ++f) {
                layer.depth[f] = random.bounded(255.0);
                layer.globalLabel[f] = random.bounded(10) == 0;
                layer.tracked[f] = true;
                ContourLabel &contour = layer.contourAt(f);
                for (int v = 0; v < vertexCount; ++v)
                    contour.appendPoint(QPointF(random.bounded(1920.0), random.bounded(1080.0)),
                                        random.bounded(4) == 0);
            }
            data.layers << layer;
        }
        savedFile = dir.filePath(QStringLiteral("large.xml"));
        writeProject(savedFile, data);
        fileSize = QFileInfo(savedFile).size();
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

qint64 statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Peak resident memory (KiB) that `work` adds, measured in a child process
// so that each benchmark starts from the same baseline.
qint64 peakKiB(const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Memory freed by earlier runs stays resident in the heap and would
        // hide new allocations: hand it back first.
        malloc_trim(0);
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5"); // resets the peak to the current size
        clear.close();
        const qint64 before = statusKiB("VmRSS");
        work();
        const qint64 peak = statusKiB("VmHWM") - before;
        (void)!write(fds[1], &peak, sizeof peak);
        _exit(0);
    }
    close(fds[1]);
    qint64 peak = -1;
    (void)!read(fds[0], &peak, sizeof peak);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return peak;
}

void reportPeak(benchmark::State &state, qint64 kib)
{
    state.counters["peak_MiB"] = double(kib) / 1024;
    state.counters["peak_x_file"] = double(kib) * 1024 / double(fixture().fileSize);
    state.counters["file_MiB"] = double(fixture().fileSize) / (1024 * 1024);
}

void saveProject(benchmark::State &state)
{
    Fixture &f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("saved.xml"));
    for (auto _ : state) {
        if (!writeProject(target, f.data))
            state.SkipWithError("save failed");
    }
    reportPeak(state, peakKiB([&] { writeProject(target, f.data); }));
}

void loadProject(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        const ProjectReadResult result = readProject(f.savedFile);
        if (!result.ok)
            state.SkipWithError(qPrintable(result.errorString));
        benchmark::DoNotOptimize(result.data.layers.size());
    }
    reportPeak(state, peakKiB([&] { readProject(f.savedFile); }));
}

void domSetContent(benchmark::State &state)
{
    Fixture &f = fixture();
    const auto parse = [&f] {
        QFile file(f.savedFile);
        file.open(QIODevice::ReadOnly);
        QDomDocument document(QStringLiteral("mydocument"));
        return document.setContent(&file);
    };
    for (auto _ : state) {
        if (!parse())
            state.SkipWithError("not parsed");
    }
    reportPeak(state, peakKiB([&] { parse(); }));
}

} // namespace

BENCHMARK(saveProject)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(loadProject)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(domSetContent)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
