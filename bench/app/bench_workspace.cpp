// The workspace's cost on the two things a long session does most: stepping
// through frames, and editing a layer. A frame step (the controller loads the
// next frame, the window repaints) with the layers panel and the key-frame
// timeline shown is compared with the same step without them, for 100 layers
// over 1,000 frames. The timeline's update after an edit (the controller
// reports the change, the timeline repaints) is measured at 10,000 frames.
#include "../../tests/labeling/changelayer.h"
#include "../common/ratioreporter.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "layerspanel.h"
#include "videolabeling.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace {

// Builds a 12-vertex ellipse in a grid ten columns wide: index 57 falls in column 7, row 5, so its
// centre is (850, 360). numFrames must be at least 2, since numFrames / 2 is a divisor below.
LayerObject layer(int numFrames, int index)
{
    QList<QPointF> outline;
    const QPointF centre(80 + 110 * (index % 10), 60 + 60 * (index / 10));
    for (int k = 0; k < 12; ++k) {
        const double a = 2 * M_PI * k / 12;
        outline.append(centre + QPointF(40 * std::cos(a), 25 * std::sin(a)));
    }
    LayerObject l;
    // Starts are staggered so that layers cover different spans. With 1,000 frames, index 50
    // starts at 350 and is replicated to min(999, 850) = 850.
    const int start = (index * 7) % (numFrames / 2);
    l.initNew(numFrames, start, outline.first(), index);
    l.contours[start].setPoints(outline);
    l.contours[start].setAllLabeled(true);
    l.replicateTo(std::min(numFrames - 1, start + numFrames / 2));
    // Both loops read endFrame, so they follow replicateTo. Key frames lie at even offsets from
    // start (0, 10, 20) and tracked frames at odd ones (3, 7, 11), so no frame gets both marks.
    for (int f = start; f <= l.endFrame; f += 10)
        l.globalLabel[f] = true;
    for (int f = start + 3; f <= l.endFrame; f += 4)
        l.tracked[f] = true;
    l.name = QStringLiteral("layer %1").arg(index);
    return l;
}

// Pumps events until the window system exposes the window, giving up silently after 1,000 rounds.
// The handle is tested first because a widget has none until its native window exists.
void waitExposed(QWidget &w)
{
    w.show();
    for (int k = 0; k < 1000 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++k)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Declaration order matters: labeling is constructed with the address of window, and dir,
// destroyed last, keeps the pictures on disk while the other members exist. The three widgets
// belong to window through its layouts, so nothing here deletes them.
struct Workspace
{
    Workspace(int numFrames, int layerCount, bool withPanels)
        : labeling(&window)
    {
        // A few distinct pictures named over and over: every step decodes one.
        for (int k = 0; k < 4; ++k) {
            QImage picture(1280, 720, QImage::Format_RGB32);
            picture.fill(QColor(60 + 30 * k, 110, 90));
            picture.save(dir.filePath(QStringLiteral("f%1.jpg").arg(k)));
        }
        QList<QFileInfo> files;
        for (int f = 0; f < numFrames; ++f)
            files.append(QFileInfo(dir.filePath(QStringLiteral("f%1.jpg").arg(f % 4))));
        labeling.setFrames(dir.path() + QLatin1Char('/'), files);
        for (int i = 0; i < layerCount; ++i)
            labeling.setLayers(QList<LayerObject>(labeling.layers()) << layer(numFrames, i));
        emit labeling.layersChanged();

        auto *layout = new QHBoxLayout(&window);
        auto *column = new QVBoxLayout;
        viewer = new ImageViewer;
        viewer->setAvailableSize(1300, 740);
        column->addWidget(viewer);
        if (withPanels) {
            timeline = new KeyFrameTimeline(&labeling);
            column->addWidget(timeline);
        }
        layout->addLayout(column);
        if (withPanels) {
            panel = new LayersPanel(&labeling);
            layout->addWidget(panel);
        }
        QObject::connect(&labeling.sequence(), &VideoSequence::ImageChanged, viewer,
                         &ImageViewer::loadImage);
        QObject::connect(&labeling, &VideoLabeling::Update, viewer, &ImageViewer::redraw);
        QObject::connect(
            viewer, &ImageViewer::paintingImageViewer, [this](ImageViewer &v, QPainter &painter) {
                labeling.Paint(ViewGeometry{QPointF(v.origin().x(), v.origin().y()), v.zoom()}, painter);
            });
        labeling.selectLayer(layerCount / 2);
        waitExposed(window);
    }

    QTemporaryDir dir;
    QWidget window;
    VideoLabeling labeling;
    ImageViewer *viewer = nullptr;
    // Stays null without panels, so code that uses the timeline must pass withPanels as true.
    KeyFrameTimeline *timeline = nullptr;
    LayersPanel *panel = nullptr;
};

void frameStep(benchmark::State &state, bool withPanels)
{
    Workspace w(1000, 100, withPanels);
    int frame = w.labeling.currentFrame();
    for (auto _ : state) {
        // Walks the span of layer 50, the one selected when there are 100 layers. With the span
        // 350 to 850, frame 849 fails the test 850 < 850 and goes back to 350.
        frame = frame + 1 < w.labeling.layers().at(50).endFrame
                    ? frame + 1
                    : w.labeling.layers().at(50).startFrame;
        w.labeling.gotoFrame(frame + 1);
        // What the step invalidated, painted as the event loop paints it.
        QCoreApplication::processEvents();
    }
}

void BM_FrameStep_Bare(benchmark::State &state)
{
    frameStep(state, false);
}

void BM_FrameStep_WithPanels(benchmark::State &state)
{
    frameStep(state, true);
}

void BM_TimelineEdit(benchmark::State &state)
{
    Workspace w(int(state.range(0)), 100, true);
    const int edited = w.labeling.selectedLayer();
    const LayerObject &layer = w.labeling.layer(edited);
    // Worked out before the first edit and captured by value, so the loop never reads through the
    // layer reference again. With 10,000 frames, layer 50 spans 350 to 5350, which gives frame
    // 2850.
    const int frame = (layer.startFrame + layer.endFrame) / 2;
    for (auto _ : state) {
        // Toggling makes every iteration a real change without piling up labels.
        changeLayer(w.labeling, edited,
                    [frame](LayerObject &l) { l.localLabel[frame] = !l.localLabel[frame]; });
        emit w.labeling.layersChanged();
        // repaint() draws at once; update() would only queue a paint for an event loop that is not
        // run here.
        w.timeline->repaint();
    }
}

} // namespace

BENCHMARK(BM_FrameStep_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameStep_WithPanels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineEdit)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must exist before runWithRatios, because the benchmarks create widgets.
    QApplication app(argc, argv);
    // These strings must match the registered benchmark names. The timeline edit has no reference
    // to be paired with.
    return runWithRatios(argc, argv, {{"BM_FrameStep_WithPanels", "BM_FrameStep_Bare"}});
}
