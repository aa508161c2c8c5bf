// Saving and loading a large project (20 layers x 2,000 frames x 60 vertices,
// about 400 MB of XML) beside a bare QDomDocument::setContent of the same
// file, the way project files used to be parsed. Each benchmark reports its
// time and, from one extra run in a child process, its peak memory in MiB and
// as a multiple of the file size (counters peak_MiB and peak_x_file).
//
// Targets: load under 2 s CPU with peak memory beyond the loaded model under
// half the file size; a save at most 1.5 times the load of the same file
// (ratios printed for this project and for one shaped as a long clip with
// many layers: 200 layers x 1,000 frames x 8 vertices, key frames every 50).
// A save ends with fdatasync: copyManyLayersFile (the saved file copied
// through QSaveFile by ordinary writes) is what the disk costs through the
// page cache. The save writes its whole blocks with direct I/O and its frames
// on several threads, so it can take less.
//
// The refuse* benchmarks read hostile files that would cost far more memory
// than their size if the reader took them at their word (entities, frames
// that are missing, a flood of points, tiny layers over many frames, deep
// nesting, a long name), and report the peak memory of refusing each
// (target: under 4x the file size + 50 MB, counter within_limit = 1).
// acceptTinyLayersAtTheBudget reads the most tiny layers the reader's budget
// lets a 0.25 MB file have: what it costs is the model's per-frame lists for
// every frame of every layer, beyond that target (within_limit = 0).
#include "../common/ratioreporter.h"
#include "projectreader.h"
#include "projectwriter.h"
#include "xmltextwriter.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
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
        : Fixture(layerCount, frameCount, vertexCount, 0)
    {}

    // keyEvery: a key frame every that many frames, the others tracked (0: random key frames).
    Fixture(int layers, int frames, int vertices, int keyEvery)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("frames")));
        data.folder = dir.filePath(QStringLiteral("frames/"));
        for (int f = 0; f < frames; ++f) {
            const QString name = QStringLiteral("frame%1.png").arg(f, 5, 10, QLatin1Char('0'));
            QFile file(data.folder + name);
            file.open(QIODevice::WriteOnly);
            data.fileList << name;
        }
        data.numFrames = frames;

        QRandomGenerator random(42);
        for (int l = 0; l < layers; ++l) {
            LayerObject layer;
            layer.initEmpty(frames);
            layer.name = QStringLiteral("layer %1").arg(l);
            layer.startFrame = 0;
            layer.endFrame = frames - 1;
            layer.createdFrame = 0;
            for (int f = 0; f < frames; ++f) {
                layer.depth[f] = random.bounded(255.0);
                layer.globalLabel[f] = keyEvery > 0 ? f % keyEvery == 0 : random.bounded(10) == 0;
                layer.tracked[f] = !layer.globalLabel[f] || keyEvery == 0;
                if (keyEvery > 0 && layer.tracked[f])
                    layer.setConfidence(f, random.generateDouble());
                ContourLabel &contour = layer.contourAt(f);
                for (int v = 0; v < vertices; ++v)
                    contour.appendPoint(QPointF(random.bounded(1920.0), random.bounded(1080.0)),
                                        random.bounded(4) == 0);
            }
            data.layers << layer;
        }
        savedFile = dir.filePath(QStringLiteral("large.xml"));
        writeProject(savedFile, data);
        fileSize = QFileInfo(savedFile).size();
        // The save writes around the page cache: read the file once, so that
        // every load is timed from the cache, as it was before.
        QFile file(savedFile);
        if (file.open(QIODevice::ReadOnly)) {
            while (!file.read(qint64(8) << 20).isEmpty()) {
            }
        }
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The shape of a long clip with many layers: 200 layers of 8-vertex polygons,
// a key frame every 50 frames and the frames between tracked, over 1,000
// frames (a tenth of a 10,000-frame clip; times scale with the frames).
Fixture &manyLayers()
{
    static Fixture f(200, 1000, 8, 50);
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
// so that each benchmark starts from the same baseline. `held`, when given,
// receives what is still resident when work() calls the `mark` it is handed
// (e.g. the loaded model while it is alive).
qint64 peakKiB(const std::function<void(const std::function<void()> &mark)> &work,
               qint64 *held = nullptr)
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
        qint64 values[2] = {0, -1};
        work([&] { values[1] = statusKiB("VmRSS") - before; });
        values[0] = statusKiB("VmHWM") - before;
        (void)!write(fds[1], values, sizeof values);
        _exit(0);
    }
    close(fds[1]);
    qint64 values[2] = {-1, -1};
    (void)!read(fds[0], values, sizeof values);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (held)
        *held = values[1];
    return values[0];
}

qint64 peakKiB(const std::function<void()> &work)
{
    return peakKiB([&](const std::function<void()> &) { work(); });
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

void saveManyLayers(benchmark::State &state)
{
    Fixture &f = manyLayers();
    const QString target = f.dir.filePath(QStringLiteral("saved.xml"));
    for (auto _ : state) {
        if (!writeProject(target, f.data))
            state.SkipWithError("save failed");
    }
    state.counters["file_MiB"] = double(f.fileSize) / (1024 * 1024);
}

void loadManyLayers(benchmark::State &state)
{
    Fixture &f = manyLayers();
    for (auto _ : state) {
        const ProjectReadResult result = readProject(f.savedFile);
        if (!result.ok)
            state.SkipWithError(qPrintable(result.errorString));
        benchmark::DoNotOptimize(result.data.layers.size());
    }
}

// What the disk alone costs for that file: its bytes copied in blocks
// through QSaveFile, fdatasync included (as dd with conv=fdatasync).
void copyManyLayersFile(benchmark::State &state)
{
    Fixture &f = manyLayers();
    const QString target = f.dir.filePath(QStringLiteral("copied.xml"));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile source(f.savedFile);
        QSaveFile copy(target);
        if (!source.open(QIODevice::ReadOnly) || !copy.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot open");
        for (qint64 got; (got = source.read(block.data(), block.size())) > 0;)
            copy.write(block.constData(), got);
        if (!copy.commit())
            state.SkipWithError("copy failed");
    }
}

// The writer's own work: the same text handed to a device that keeps nothing.
void formatProject(benchmark::State &state)
{
    struct Discard : QIODevice
    {
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *, qint64 size) override { return size; }
    };
    Fixture &f = fixture();
    for (auto _ : state) {
        Discard device;
        device.open(QIODevice::WriteOnly);
        XmlTextWriter writer(&device);
        writer.newLineAfterTag = true;
        writeProjectXml(writer, f.data);
        if (!writer.flush())
            state.SkipWithError("format failed");
    }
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
    qint64 model = 0;
    const qint64 peak = peakKiB(
        [&](const std::function<void()> &mark) {
            const ProjectReadResult result = readProject(f.savedFile);
            mark();
        },
        &model);
    reportPeak(state, peak);
    // What the reader needs beyond the model it returns.
    state.counters["model_MiB"] = double(model) / 1024;
    state.counters["beyond_model_x_file"] = double(peak - model) * 1024 / double(f.fileSize);
}

// The reference: reading the file's bytes in large blocks, nothing else.
void readFileBytes(benchmark::State &state)
{
    Fixture &f = fixture();
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile file(f.savedFile);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot open");
        qint64 total = 0;
        for (qint64 got; (got = file.read(block.data(), block.size())) > 0;)
            total += got;
        benchmark::DoNotOptimize(total);
    }
}

// Hostile files, written once into a folder of their own.
struct HostileFiles
{
    QTemporaryDir dir;

    QString write(const QString &name, const QByteArray &text)
    {
        const QString fileName = dir.filePath(name);
        QFile file(fileName);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
        return fileName;
    }

    // A layer name referencing an entity of 4,000 characters `references` times.
    QString entityExpansion(int references)
    {
        QByteArray text = "<!DOCTYPE annotation [<!ENTITY e \"" + QByteArray(4000, 'x')
                          + "\">]>\n<annotation><folder>" + dir.path().toUtf8()
                          + "</folder><fileList><fileName>a.png</fileName></fileList>"
                            "<object><name>";
        for (int i = 0; i < references; ++i)
            text += "&e;";
        text += "</name><numFrames>1</numFrames></object></annotation>\n";
        return write(QStringLiteral("entities%1.xml").arg(references), text);
    }

    QString billionLaughs()
    {
        QByteArray text = "<!DOCTYPE annotation [\n<!ENTITY l0 \"lol\">\n";
        for (int level = 1; level <= 10; ++level) {
            text += "<!ENTITY l" + QByteArray::number(level) + " \"";
            for (int i = 0; i < 10; ++i)
                text += "&l" + QByteArray::number(level - 1) + ";";
            text += "\">\n";
        }
        text += "]>\n<annotation><folder>&l10;</folder></annotation>\n";
        return write(QStringLiteral("laughs.xml"), text);
    }

    // 100,000 frames that do not exist, 160 layers spanning them.
    QString missingFrames()
    {
        QByteArray text = "<annotation><folder>/no/such/place/clip9/</folder><fileList>\n";
        for (int f = 0; f < 100000; ++f)
            text += "<fileName>" + QByteArray::number(f) + ".png</fileName>\n";
        text += "</fileList>\n";
        for (int l = 0; l < 160; ++l)
            text += "<object><numFrames>100000</numFrames><startFrame>0</startFrame>"
                    "<endFrame>0</endFrame></object>\n";
        text += "</annotation>\n";
        return write(QStringLiteral("missing.xml"), text);
    }

    // 8,192 copies of one frame's name and `layers` tiny layers spanning them:
    // each layer costs 8,192 per-frame entries for about 100 bytes of file.
    QString tinyLayers(int layers)
    {
        QByteArray text = "<annotation><folder>" + dir.path().toUtf8() + "</folder><fileList>\n";
        for (int f = 0; f < 8192; ++f)
            text += "<fileName>a.png</fileName>\n";
        text += "</fileList>\n";
        for (int l = 0; l < layers; ++l)
            text += "<object><numFrames>8192</numFrames><startFrame>0</startFrame>"
                    "<endFrame>0</endFrame></object>\n";
        text += "</annotation>\n";
        return write(QStringLiteral("tiny%1.xml").arg(layers), text);
    }

    // `bytes` of opening tags.
    QString deepNesting(int bytes)
    {
        QByteArray text = "<annotation>";
        text += QByteArray("<n>").repeated(bytes / 3);
        return write(QStringLiteral("deep.xml"), text);
    }

    // A layer name of `bytes` characters.
    QString longName(int bytes)
    {
        QByteArray text = "<annotation><folder>" + dir.path().toUtf8()
                          + "</folder><fileList><fileName>a.png</fileName></fileList><object><name>";
        text += QByteArray(bytes, 'n');
        text += "</name><numFrames>1</numFrames></object></annotation>\n";
        return write(QStringLiteral("name.xml"), text);
    }

    // A polygon of 4 million empty points (5 bytes each) in a file that
    // breaks off before its end: everything is read before the refusal.
    QString truncatedPointFlood()
    {
        QByteArray text = "<annotation><folder>" + dir.path().toUtf8()
                          + "</folder><fileList><fileName>a.png</fileName></fileList>"
                            "<object><numFrames>1</numFrames><labels><frame><index>0</index>"
                            "<polygon>";
        text.reserve(text.size() + 4000000 * 5);
        for (int i = 0; i < 4000000; ++i)
            text += "<pt/>";
        return write(QStringLiteral("points.xml"), text);
    }
};

HostileFiles &hostileFiles()
{
    static HostileFiles files;
    static const bool frame = [] {
        QFile file(files.dir.filePath(QStringLiteral("a.png")));
        return file.open(QIODevice::WriteOnly);
    }();
    (void)frame;
    return files;
}

void refuse(benchmark::State &state, const QString &fileName)
{
    for (auto _ : state) {
        if (readProject(fileName).ok)
            state.SkipWithError("a hostile file was accepted");
    }
    const qint64 kib = peakKiB([&] { readProject(fileName); });
    const double size = double(QFileInfo(fileName).size());
    state.counters["peak_MiB"] = double(kib) / 1024;
    state.counters["file_KiB"] = size / 1024;
    state.counters["peak_x_file"] = double(kib) * 1024 / size;
    state.counters["within_limit"] = double(kib) * 1024 < 4 * size + 50.0 * 1024 * 1024;
}

void refuseEntityExpansion100k(benchmark::State &state)
{
    refuse(state, hostileFiles().entityExpansion(100000));
}

void refuseEntityExpansion200k(benchmark::State &state)
{
    refuse(state, hostileFiles().entityExpansion(200000));
}

void refuseBillionLaughs(benchmark::State &state)
{
    refuse(state, hostileFiles().billionLaughs());
}

void refuseMissingFrames(benchmark::State &state)
{
    refuse(state, hostileFiles().missingFrames());
}

void refuseTruncatedPointFlood(benchmark::State &state)
{
    refuse(state, hostileFiles().truncatedPointFlood());
}

// 2,048 tiny layers over 8,192 frames (2^24 entries, 2 GB of per-frame lists
// from a 0.5 MB file), and the same with one layer more.
void refuseTinyLayers2048(benchmark::State &state)
{
    refuse(state, hostileFiles().tinyLayers(2048));
}

void refuseTinyLayers2049(benchmark::State &state)
{
    refuse(state, hostileFiles().tinyLayers(2049));
}

void refuseDeepNesting(benchmark::State &state)
{
    refuse(state, hostileFiles().deepNesting(64 << 20));
}

void refuseLongName(benchmark::State &state)
{
    refuse(state, hostileFiles().longName(64 << 20));
}

// The most tiny layers the budget lets a 0.5 MB file have: accepted, and
// its per-frame lists cost what the model needs for them.
void acceptTinyLayersAtTheBudget(benchmark::State &state)
{
    const QString fileName = hostileFiles().tinyLayers(290);
    for (auto _ : state) {
        if (!readProject(fileName).ok)
            state.SkipWithError(qPrintable(readProject(fileName).errorString));
    }
    const qint64 kib = peakKiB([&] { readProject(fileName); });
    const double size = double(QFileInfo(fileName).size());
    state.counters["peak_MiB"] = double(kib) / 1024;
    state.counters["file_KiB"] = size / 1024;
    state.counters["within_limit"] = double(kib) * 1024 < 4 * size + 50.0 * 1024 * 1024;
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

BENCHMARK(readFileBytes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(saveProject)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(formatProject)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(loadProject)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(loadManyLayers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(saveManyLayers)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(copyManyLayersFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(domSetContent)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseEntityExpansion100k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseEntityExpansion200k)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseBillionLaughs)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseMissingFrames)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseTruncatedPointFlood)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseTinyLayers2048)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseTinyLayers2049)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseDeepNesting)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(refuseLongName)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(acceptTinyLayersAtTheBudget)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    return runWithRatios(argc, argv,
                         {{"saveProject/iterations:2", "loadProject/iterations:2"},
                          {"saveManyLayers/iterations:3", "loadManyLayers/iterations:3"},
                          {"saveManyLayers/iterations:3", "copyManyLayersFile/iterations:3"},
                          {"loadProject/iterations:2", "readFileBytes/iterations:2"},
                          {"loadProject/iterations:2", "domSetContent/iterations:1"}});
}
