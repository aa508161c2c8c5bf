// A frame step in the window (the "Next Frame" action, with the slider, spin
// box and timeline following the frame) against a bare QImage::load of the same
// files: the step should cost one decode and little more.
#include "../common/ratioreporter.h"
#include "framefolder.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QAction>
#include <QApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

constexpr int Frames = 8;

// 1280 x 720 frames with smooth texture and noise, so decoding costs what a
// real clip costs.
const QTemporaryDir &frameDir()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        QRandomGenerator rng(7);
        for (int k = 0; k < Frames; ++k) {
            QImage image(1280, 720, QImage::Format_RGB32);
            for (int y = 0; y < 720; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                for (int x = 0; x < 1280; ++x) {
                    const int v = (x * 3 + y * 2 + k * 5) % 200 + int(rng.bounded(40));
                    line[x] = qRgb(v, (v + x / 8) % 256, (v + y / 8) % 256);
                }
            }
            image.save(dir.filePath(QStringLiteral("f%1.png").arg(k)), "png", 90);
        }
        written = true;
    }
    return dir;
}

QAction *action(MainWindow &w, const QString &text)
{
    const QList<QAction *> actions = w.findChildren<QAction *>();
    for (QAction *a : actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

void BM_WindowStep(benchmark::State &state)
{
    MainWindow window;
    QAction *next = action(window, QStringLiteral("Next frame"));
    QAction *first = action(window, QStringLiteral("First frame"));
    VideoLabeling &c = *window.controller();
    c.setFrames(frameDir().path() + QLatin1Char('/'), scanFrameFolder(frameDir().path()));
    for (auto _ : state) {
        if (c.currentFrame() == c.numFrames() - 1)
            first->trigger();
        else
            next->trigger();
        benchmark::DoNotOptimize(c.sequence().image.constBits());
    }
    state.counters["decodes/step"] =
        double(c.sequence().decodeCount() - 1) / double(state.iterations());
}

void BM_BareLoad(benchmark::State &state)
{
    const QList<QFileInfo> files = scanFrameFolder(frameDir().path());
    int k = 0;
    for (auto _ : state) {
        QImage image;
        image.load(files.at(k).filePath());
        benchmark::DoNotOptimize(image.constBits());
        k = (k + 1) % Frames;
    }
}

} // namespace

BENCHMARK(BM_WindowStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLoad)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return runWithRatios(argc, argv, {{"BM_WindowStep", "BM_BareLoad"}});
}
