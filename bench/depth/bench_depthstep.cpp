// One step of the depth slider inside the "Change depth" dialog: the new value
// goes through the spin box to the plot, which stores it, re-interpolates the
// active layer, emits LayerDepthInterpolated and repaints. The reference is the
// plot's repaint alone, so the ratio shows what the edit adds to the drawing.
#include "../common/ratioreporter.h"
#include "depthcontrol.h"
#include "depthplot.h"

#include <QApplication>
#include <QEvent>
#include <QSlider>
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

// The active layer spans the video with 10 labeled frames of varied depth; two
// more layers make the plot draw what a small annotation draws.
QList<LayerDepth> layers(int numFrames)
{
    QList<LayerDepth> list;
    for (int layer = 0; layer < 3; ++layer) {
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
    explicit Dialog(int numFrames)
    {
        const QList<LayerDepth> list = layers(numFrames);
        // Open on a labeled frame in the middle of the video.
        const int frame = list.first().labeledFrames.at(LabeledFrames / 2);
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

    DepthControl control;
    PaintCounter painted;
    QSlider *slider = nullptr;
    int edits = 0;
};

void BM_SliderStep(benchmark::State &state)
{
    Dialog dialog(int(state.range(0)));
    const int start = dialog.slider->value();
    int step = 0;
    for (auto _ : state) {
        dialog.slider->setValue(start + (++step % 2 == 0 ? 0 : 1));
        dialog.control.plot()->repaint();
    }
    state.counters["edits"] = dialog.edits;
    state.counters["paints"] = dialog.painted.count;
}

void BM_PlotRepaint(benchmark::State &state)
{
    Dialog dialog(int(state.range(0)));
    for (auto _ : state)
        dialog.control.plot()->repaint();
    state.counters["paints"] = dialog.painted.count;
}

BENCHMARK(BM_SliderStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotRepaint)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runWithRatios(argc, argv,
                         {{"BM_SliderStep/1000", "BM_PlotRepaint/1000"},
                          {"BM_SliderStep/10000", "BM_PlotRepaint/10000"}});
}
