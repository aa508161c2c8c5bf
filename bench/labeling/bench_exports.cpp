// Throughput of the exports on a 640 x 480 video with 10 layers, no frame
// decoding: index masks and COCO (target >= 200 frames/s), motion fields
// (>= 20 frames/s), MOT. The label images are compared with their reference,
// the frame's own decode + encode (target <= 1.1x per frame).
#include "../common/ratioreporter.h"
#include "benchscene.h"
#include "exports.h"
#include "labelimages.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

constexpr int Frames = 40;
const QSize frameSize(640, 480);

using Export = ExportResult (*)(const ProjectData &, const FrameSizes &, const QString &,
                                const ExportProgress &);

void runExportBench(benchmark::State &state, Export exportFn, bool toFile)
{
    const ProjectData data = benchScene(Frames);
    QTemporaryDir dir;
    const QString target = toFile ? dir.filePath(QStringLiteral("out")) : dir.path();
    for (auto _ : state) {
        const ExportResult result = exportFn(data, frameSize, target, {});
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
            exportLabelImages(f.data, f.dir.filePath(QStringLiteral("out")), {});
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

BENCHMARK(BM_IndexMasks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Coco)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MotionFields)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LabelDrawing)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return runWithRatios(argc, argv, {{"BM_LabelImages", "BM_DecodeEncode"}});
}
