// One step of the depth slider through the whole chain the main window wires:
// the dialog's slider, the plot's store and re-interpolation, the controller
// taking the active layer's depths, and both views repainted (the plot and the
// frame with its overlay). The reference is the two repaints alone, so the
// ratio shows what one edit costs beyond drawing.
#include "../../tests/labeling/changelayer.h"
#include "../common/ratioreporter.h"
#include "depthcontrol.h"
#include "depthplot.h"
#include "imageviewer.h"
#include "videolabeling.h"

#include <QApplication>
#include <QPainter>
#include <QSlider>
#include <QWindow>

#include <cmath>

namespace {

constexpr int LabeledFrames = 10;

LayerObject layer(int numFrames, QPointF corner, double depthOffset)
{
    QList<QPointF> outline;
    for (int k = 0; k < 40; ++k) {
        const double a = 2 * M_PI * k / 40;
        outline.append(corner + QPointF(100 + 80 * std::cos(a), 80 + 60 * std::sin(a)));
    }
    LayerObject l;
    l.initNew(numFrames, 0, outline.first(), 0);
    l.contours[0].setPoints(outline);
    l.replicateTo(numFrames - 1);
    // Depths set by hand at 10 frames and filled in straight between them, as
    // earlier edits leave a layer.
    int previous = -1;
    for (int k = 0; k < LabeledFrames; ++k) {
        const int frame = k * (numFrames - 1) / (LabeledFrames - 1);
        l.depthLabel[frame] = true;
        l.depth[frame] = 128 + 100 * std::sin(k * 1.3 + depthOffset);
        for (int g = previous + 1; previous >= 0 && g < frame; ++g)
            l.depth[g] =
                l.depth[previous]
                + (l.depth[frame] - l.depth[previous]) * (g - previous) / (frame - previous);
        previous = frame;
    }
    return l;
}

void waitExposed(QWidget &w)
{
    w.show();
    for (int k = 0; k < 1000 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Chain
{
    explicit Chain(int numFrames)
        : labeling(&window)
    {
        labeling.sequence().numFrames = numFrames;
        labeling.sequence().isLoaded = true;
        for (int i = 0; i < 3; ++i)
            labeling.setLayers(QList<LayerObject>(labeling.layers())
                               << layer(numFrames, QPointF(200 * i, 100 + 100 * i), i));
        labeling.sequence().currentFrame = labeling.layers()[0].startFrame;
        QImage frame(1280, 720, QImage::Format_RGB32);
        frame.fill(QColor(90, 110, 90));
        viewer = new ImageViewer(&window);
        viewer->setAvailableSize(1300, 740);
        viewer->loadImage(frame);
        QObject::connect(&labeling, &VideoLabeling::Update, viewer, &ImageViewer::redraw);
        QObject::connect(
            viewer, &ImageViewer::paintingImageViewer, [this](ImageViewer &v, QPainter &painter) {
                labeling.Paint(ViewGeometry{QPointF(v.origin().x(), v.origin().y()), v.zoom()}, painter);
            });
        QObject::connect(&dialog, &DepthControl::LayerDepthInterpolated, &labeling,
                         &VideoLabeling::setLayerDepth);
        // "Change depth" on a labeled frame in the middle of the video.
        labeling.sequence().currentFrame =
            (LabeledFrames / 2) * (numFrames - 1) / (LabeledFrames - 1);
        QList<LayerDepth> models;
        changeEveryLayer(labeling, [&](LayerObject &l) {
            LayerDepth model;
            l.makeLayerDepth(labeling.currentFrame(), model);
            models.append(model);
        });
        dialog.setLayerDepthList(models, 0, labeling.currentFrame());
        waitExposed(window);
        waitExposed(dialog);
        slider = dialog.findChild<QSlider *>(QStringLiteral("depthSlider"));
    }

    void repaintBoth()
    {
        dialog.plot()->repaint();
        viewer->repaint();
    }

    QWidget window;
    VideoLabeling labeling;
    ImageViewer *viewer = nullptr;
    DepthControl dialog{&window};
    QSlider *slider = nullptr;
};

void BM_DepthChainStep(benchmark::State &state)
{
    Chain chain(int(state.range(0)));
    const int start = chain.slider->value();
    int modelUpdates = 0;
    QObject::connect(&chain.labeling, &VideoLabeling::Update, [&modelUpdates] { ++modelUpdates; });
    int step = 0;
    for (auto _ : state) {
        chain.slider->setValue(start + (++step % 2 == 0 ? 0 : 1));
        chain.repaintBoth();
    }
    // Every step reached the controller's model.
    state.counters["modelUpdatesPerStep"] = double(modelUpdates) / step;
}

void BM_RepaintBoth(benchmark::State &state)
{
    Chain chain(int(state.range(0)));
    for (auto _ : state)
        chain.repaintBoth();
}

BENCHMARK(BM_DepthChainStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintBoth)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return runWithRatios(argc, argv,
                         {{"BM_DepthChainStep/1000", "BM_RepaintBoth/1000"},
                          {"BM_DepthChainStep/10000", "BM_RepaintBoth/10000"}});
}
