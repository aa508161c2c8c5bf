// One frame step (gotoNextFrame until ImageChanged has been delivered) against
// a bare QImage::load of the same files: the sequence should add little to the
// decode that every step needs.
#include "../common/ratioreporter.h"
#include "videosequence.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int Frames = 8;

// 1280 x 720 frames with smooth texture and noise, so decoding costs what a
// real clip costs.
const QTemporaryDir &frameDir(const char *format)
{
    // Static directories outlive every benchmark run, so the returned reference stays valid and
    // each format's frames are written just once, on the first call that asks for them.
    static QTemporaryDir pngDir, jpgDir;
    QTemporaryDir &dir = qstrcmp(format, "png") == 0 ? pngDir : jpgDir;
    static bool written[2] = {false, false};
    bool &done = written[&dir == &pngDir ? 0 : 1];
    if (!done) {
        // The fixed seed is set afresh for each format, so PNG and JPEG are encoded from identical
        // pixels.
        QRandomGenerator rng(7);
        for (int k = 0; k < Frames; ++k) {
            QImage image(1280, 720, QImage::Format_RGB32);
            for (int y = 0; y < 720; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < 1280; ++x) {
                    // The sum stays within 0 to 199 + 39 = 238, so red needs no wrap. Green and
                    // blue do: at x = 1279 green can reach 238 + 159 = 397, which becomes 141.
                    const int v = (x * 3 + y * 2 + k * 5) % 200 + int(rng.bounded(40));
                    line[x] = qRgb(v, (v + x / 8) % 256, (v + y / 8) % 256);
                }
            }
            image.save(dir.filePath(QStringLiteral("f%1.%2").arg(k).arg(QLatin1String(format))),
                       format, 90);
        }
        done = true;
    }
    return dir;
}

QList<QFileInfo> frameFiles(const char *format)
{
    QList<QFileInfo> files;
    for (int k = 0; k < Frames; ++k)
        files << QFileInfo(
            frameDir(format).filePath(QStringLiteral("f%1.%2").arg(k).arg(QLatin1String(format))));
    return files;
}

void BM_FrameStep(benchmark::State &state, const char *format)
{
    VideoSequence sequence;
    QImage received;
    QObject::connect(&sequence, &VideoSequence::ImageChanged,
                     [&received](QImage &image) { received = image; });
    // Building these arguments writes the frames if needed, which keeps encoding outside the timed
    // loop.
    sequence.setFrames(frameDir(format).path() + QLatin1Char('/'), frameFiles(format));
    for (auto _ : state) {
        // At the last index there is no next frame, so the sequence jumps back and can run for any
        // number of iterations.
        if (sequence.currentFrame == sequence.numFrames - 1)
            sequence.gotoFrame(1);
        else
            sequence.gotoNextFrame();
        benchmark::DoNotOptimize(received.constBits());
    }
}

void BM_BareLoad(benchmark::State &state, const char *format)
{
    const QList<QFileInfo> files = frameFiles(format);
    int k = 0;
    for (auto _ : state) {
        // A new image per iteration makes every pass decode into fresh storage.
        QImage image;
        image.load(files.at(k).filePath());
        benchmark::DoNotOptimize(image.constBits());
        // Cycles through the files, 7 being followed by 0.
        k = (k + 1) % Frames;
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_FrameStep, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareLoad, png, "png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FrameStep, jpg, "jpg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BareLoad, jpg, "jpg")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Each pair must match the registered names, which BENCHMARK_CAPTURE forms as function/case.
    return runWithRatios(
        argc, argv,
        {{"BM_FrameStep/png", "BM_BareLoad/png"}, {"BM_FrameStep/jpg", "BM_BareLoad/jpg"}});
}
