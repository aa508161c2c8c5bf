// Throughput of the exports on a 640 x 480 video with 10 layers, no frame
// decoding: index masks and COCO (target >= 200 frames/s), motion fields
// (>= 20 frames/s; at 720p >= 30 frames/s, beside the PNG encoding of their
// previews), MOT. The label images are compared with their reference,
// the frame's own decode + encode (target <= 1.1x per frame).
#include "../common/ratioreporter.h"
#include "benchscene.h"
#include "exports.h"
#include "framepipeline.h"
#include "labelimages.h"
#include "motionfield.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTransform>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int Frames = 40;
const QSize frameSize(640, 480);

using Export = ExportResult (*)(const ProjectData &, const FrameSizes &, const QString &,
                                const ExportProgress &, int);

// The export threads given on the command line; 0: one per core.
int benchThreads = 0;

void runExportBench(benchmark::State &state, Export exportFn, bool toFile)
{
    const ProjectData data = benchScene(Frames);
    QTemporaryDir dir;
    const QString target = toFile ? dir.filePath(QStringLiteral("out")) : dir.path();
    for (auto _ : state) {
        const ExportResult result = exportFn(data, frameSize, target, {}, benchThreads);
        if (!result.ok)
            state.SkipWithError(qPrintable(result.errorString));
    }
    state.SetItemsProcessed(state.iterations() * Frames); // items = frames
}

void BM_IndexMasks(benchmark::State &state)
{
    runExportBench(state, exportIndexMasks, false);
}
void BM_Coco(benchmark::State &state)
{
    runExportBench(state, exportCoco, true);
}
void BM_Mot(benchmark::State &state)
{
    runExportBench(state, exportMot, true);
}
void BM_MotionFields(benchmark::State &state)
{
    runExportBench(state, exportMotionFields, false);
}

// The scene at 720p: every contour scaled from 640 x 480 to 1280 x 720.
ProjectData scene720p(int frames)
{
    ProjectData data = benchScene(frames);
    const QTransform scale = QTransform::fromScale(2.0, 1.5);
    for (LayerObject &layer : data.layers) {
        for (int f = 0; f < frames; ++f) {
            ContourLabel &c = layer.contourAt(f);
            if (c.isPolygon) {
                c.setPoints(scale.map(QPolygonF(c.points)));
            } else {
                c.boundingBox = scale.mapRect(c.boundingBox);
                c.center = c.boundingBox.center();
            }
        }
    }
    return data;
}

// Motion fields at 720p (target >= 30 frames/s on the machine's cores) ...
void BM_MotionFields720p(benchmark::State &state)
{
    const ProjectData data = scene720p(Frames + 1);
    QTemporaryDir dir;
    for (auto _ : state) {
        const ExportResult result =
            exportMotionFields(data, QSize(1280, 720), dir.path(), {}, benchThreads);
        if (!result.ok)
            state.SkipWithError(qPrintable(result.errorString));
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}

// ... beside its reference: the PNG encoding alone of the same previews, on
// one thread.
void BM_FlowPreviewEncode720p(benchmark::State &state)
{
    const ProjectData data = scene720p(Frames + 1);
    std::vector<QImage> previews;
    for (int k = 0; k < Frames; ++k) {
        MotionField field;
        field.compute(data.layers, k, QSize(1280, 720));
        previews.push_back(flowColourImage(field));
    }
    for (auto _ : state) {
        for (const QImage &preview : previews) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter(&buffer, "png").write(preview);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * Frames);
}

// A textured jpg frame per frame of a short video, for the label images.
struct LabelFixture
{
    QTemporaryDir dir;
    ProjectData data;
    static constexpr int frames = 10;
    LabelFixture()
    {
        data = benchScene(frames, dir.filePath(QStringLiteral("frames/")));
        QDir().mkpath(data.folder);
        QImage frame(frameSize, QImage::Format_RGB32);
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                frame.setPixel(x, y, qRgb((x * 7) ^ y, (y * 3) ^ x, (x + y) & 255));
        for (int k = 0; k < frames; ++k) {
            data.fileList[k] = QStringLiteral("f%1.jpg").arg(k, 6, 10, QLatin1Char('0'));
            frame.save(data.folder + data.fileList[k], nullptr, 95);
        }
        QDir().mkpath(dir.filePath(QStringLiteral("out")));
    }
};

LabelFixture &labelFixture()
{
    static LabelFixture fixture;
    return fixture;
}

void BM_LabelImages(benchmark::State &state)
{
    LabelFixture &f = labelFixture();
    for (auto _ : state) {
        const ExportResult result =
            exportLabelImages(f.data, f.dir.filePath(QStringLiteral("out")), {}, benchThreads);
        if (!result.ok)
            state.SkipWithError(qPrintable(result.errorString));
    }
    state.SetItemsProcessed(state.iterations() * LabelFixture::frames);
}

// Reference: each frame decoded and encoded again as the export writes it
// (QSaveFile, quality 95), without the annotation.
void BM_DecodeEncode(benchmark::State &state)
{
    LabelFixture &f = labelFixture();
    for (auto _ : state) {
        for (int k = 0; k < LabelFixture::frames; ++k) {
            QImage picture = QImageReader(f.data.folder + f.data.fileList[k]).read();
            QSaveFile file(f.dir.filePath(QStringLiteral("out/copy.jpg")));
            file.open(QIODevice::WriteOnly);
            QImageWriter writer(&file, "jpg");
            writer.setQuality(95);
            writer.write(picture);
            file.commit();
        }
    }
    state.SetItemsProcessed(state.iterations() * LabelFixture::frames);
}

// The drawing alone (no decode, no encode), to tell how the label images'
// time splits.
void BM_LabelDrawing(benchmark::State &state)
{
    LabelFixture &f = labelFixture();
    const QImage frame = QImageReader(f.data.folder + f.data.fileList[0]).read();
    for (auto _ : state) {
        for (int k = 0; k < LabelFixture::frames; ++k) {
            QImage picture = frame.copy();
            renderLabelImage(picture, f.data.layers, k);
            benchmark::DoNotOptimize(picture.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * LabelFixture::frames);
}

} // namespace

// Real time: the exports spread their frames over the cores.
BENCHMARK(BM_IndexMasks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Coco)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MotionFields)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MotionFields720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlowPreviewEncode720p)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelImages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LabelDrawing)->Unit(benchmark::kMillisecond)->UseRealTime();

// bench_exports [--threads=N] [benchmark options]: N export threads (default:
// the machine's cores).
int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0) {
            benchThreads = std::atoi(argv[i] + 10);
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("export threads: %d\n", exportThreads(benchThreads));
    return runWithRatios(argc, argv,
                         {{"BM_LabelImages/real_time", "BM_DecodeEncode/real_time"},
                          {"BM_MotionFields720p/real_time", "BM_FlowPreviewEncode720p/real_time"}});
}
