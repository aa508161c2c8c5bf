// The "Change depth" dialog on long clips with many layers: one step of the
// depth slider (the new value goes through the spin box to the plot, which
// stores it, re-interpolates the active layer, emits LayerDepthInterpolated and
// repaints), opening the dialog (loading the layers and the first paint) and a
// repaint alone. The reference is a frame step of the window (VideoSequence
// moving to the next 1280 x 720 PNG frame), what the user compares the slider's
// feel with; the targets are a step within two frame steps (16 ms) and an
// opening within 100 ms, at any length.
#include "../common/ratioreporter.h"
#include "depthcontrol.h"
#include "depthplot.h"
#include "videosequence.h"

#include <QApplication>
#include <QEvent>
#include <QRandomGenerator>
#include <QSlider>
#include <QTemporaryDir>
#include <QWindow>

#include <cmath>
#include <memory>

namespace {

constexpr int LabeledFrames = 10;

// Counts paint events so that a run can show the plot really was painted.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Every layer spans the video with 10 labeled frames of varied depth, filled
// as the dialog fills them.
QList<LayerDepth> layers(int layerCount, int numFrames)
{
    QList<LayerDepth> list;
    for (int layer = 0; layer < layerCount; ++layer) {
        QList<double> depths(numFrames, 0.0);
        QList<int> labeled;
        for (int k = 0; k < LabeledFrames; ++k) {
            const int frame = k * (numFrames - 1) / (LabeledFrames - 1);
            labeled.append(frame);
            depths[frame] = 128 + 100 * std::sin(k * 1.3 + layer);
        }
        LayerDepth depth;
        depth.initFromLayer(numFrames, 0, numFrames - 1, depths, labeled);
        for (int frame : labeled)
            depth.interpolateLinear(frame);
        list.append(depth);
    }
    return list;
}

struct Dialog
{
    Dialog(int layerCount, int numFrames)
        : list(layers(layerCount, numFrames))
    {
        // Open on a labeled frame in the middle of the video.
        frame = list.first().labeledFrames.at(LabeledFrames / 2);
        control.setLayerDepthList(list, 0, frame);
        QObject::connect(&control, &DepthControl::LayerDepthInterpolated,
                         [this](const LayerDepth &) { ++edits; });
        control.show();
        // repaint() paints only once the window is exposed.
        for (int k = 0; k < 1000 && !control.windowHandle()->isExposed(); ++k)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        control.plot()->installEventFilter(&painted);
        slider = control.findChild<QSlider *>(QStringLiteral("depthSlider"));
    }

    QList<LayerDepth> list;
    int frame = 0;
    DepthControl control;
    PaintCounter painted;
    QSlider *slider = nullptr;
    int edits = 0;
};

void BM_SliderStep(benchmark::State &state)
{
    Dialog dialog(int(state.range(0)), int(state.range(1)));
    const int start = dialog.slider->value();
    int step = 0;
    for (auto _ : state) {
        dialog.slider->setValue(start + (++step % 2 == 0 ? 0 : 1));
        dialog.control.plot()->repaint();
    }
    state.counters["edits"] = dialog.edits;
    state.counters["paints"] = dialog.painted.count;
}

// Loading the layers as the "Change depth" command does, and the first paint;
// the active layer alternates so that every opening starts afresh.
void BM_OpenDialog(benchmark::State &state)
{
    Dialog dialog(int(state.range(0)), int(state.range(1)));
    int active = 0;
    for (auto _ : state) {
        active = 1 - active;
        dialog.control.setLayerDepthList(dialog.list, active, dialog.frame);
        dialog.control.plot()->repaint();
    }
    state.counters["paints"] = dialog.painted.count;
}

void BM_PlotRepaint(benchmark::State &state)
{
    Dialog dialog(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        dialog.control.plot()->repaint();
    state.counters["paints"] = dialog.painted.count;
}

// 1280 x 720 PNG frames with smooth texture and noise, so that decoding costs
// what a real clip costs.
constexpr int ReferenceFrames = 4;
const QTemporaryDir &frameDir()
{
    static QTemporaryDir dir;
    static bool written = false;
    if (!written) {
        QRandomGenerator rng(7);
        for (int k = 0; k < ReferenceFrames; ++k) {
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

void BM_FrameStep(benchmark::State &state)
{
    QList<QFileInfo> files;
    for (int k = 0; k < ReferenceFrames; ++k)
        files << QFileInfo(frameDir().filePath(QStringLiteral("f%1.png").arg(k)));
    VideoSequence sequence;
    QImage received;
    QObject::connect(&sequence, &VideoSequence::ImageChanged,
                     [&received](QImage &image) { received = image; });
    sequence.setFrames(frameDir().path() + QLatin1Char('/'), files);
    for (auto _ : state) {
        if (sequence.currentFrame == sequence.numFrames - 1)
            sequence.gotoFrame(1); // 1-based
        else
            sequence.gotoNextFrame();
        benchmark::DoNotOptimize(received.constBits());
    }
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->Args({3, 1000})
        ->Args({3, 10000})
        ->Args({200, 1000})
        ->Args({200, 10000})
        ->Args({200, 100000});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_FrameStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SliderStep)->Apply(sizes);
BENCHMARK(BM_OpenDialog)->Apply(sizes);
BENCHMARK(BM_PlotRepaint)->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char *size : {"3/1000", "3/10000", "200/1000", "200/10000", "200/100000"}) {
        for (const char *measured : {"BM_SliderStep/", "BM_OpenDialog/"})
            pairs.emplace_back(std::string(measured) + size, "BM_FrameStep");
    }
    return runWithRatios(argc, argv, pairs);
}
