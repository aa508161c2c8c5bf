/*
 * Fills five status bar labels from the controller and the viewer. The constructor creates the
 * labels, connects change signals to the show slots and calls three of them once for the starting
 * state. Each slot reads the current state afresh instead of trusting signal arguments, except the
 * cursor position, which comes with the mouse event.
 */
#include "workspacestatus.h"

#include "imageviewer.h"
#include "videolabeling.h"

#include <QLabel>
#include <QStatusBar>

#include <cmath>

WorkspaceStatus::WorkspaceStatus(VideoLabeling *labeling, ImageViewer *view, QStatusBar *bar)
    : QObject(bar)
    , controller(labeling)
    , viewer(view)
{
    // The bar is parent of each label and owns it. Labels appear in the order of these calls, and
    // must exist before any slot runs, since the slots use them unchecked.
    auto field = [bar](const char *name) {
        auto *label = new QLabel(bar);
        label->setObjectName(QLatin1String(name));
        bar->addPermanentWidget(label);
        return label;
    };
    layerLabel = field("statusLayer");
    positionLabel = field("statusPosition");
    zoomLabel = field("statusZoom");
    fileLabel = field("statusFile");
    frameLabel = field("statusFrame");

    // The text holds both the index and the count, so a change of either redraws it.
    connect(&controller->sequence(), &VideoSequence::FrameIndexChanged, this,
            &WorkspaceStatus::showFrame);
    connect(&controller->sequence(), &VideoSequence::NumFramesChanged, this,
            &WorkspaceStatus::showFrame);
    connect(controller, &VideoLabeling::activeLayerChanged, this, &WorkspaceStatus::showLayer);
    connect(controller, &VideoLabeling::layersChanged, this, &WorkspaceStatus::showLayer);
    // Every zoom change reports the zoom limits.
    connect(viewer, &ImageViewer::setZoomIn, this, &WorkspaceStatus::showZoom);
    connect(viewer, &ImageViewer::viewerMouseEvent, this,
            [this](ImageViewer &, ImageViewer::MouseAction &action, QPoint &pos) {
                if (action == ImageViewer::MouseMove)
                    showPosition(pos);
            });
    // No signal has arrived yet, so the fields are filled by hand.
    showFrame();
    showZoom();
    showLayer();
}

void WorkspaceStatus::showFrame()
{
    if (!controller->sequence().isLoaded || controller->numFrames() < 1) {
        frameLabel->clear();
        fileLabel->clear();
        return;
    }
    // Frames count from 0 inside: index 11 of 120 reads "Frame 12 / 120".
    frameLabel->setText(
        tr("Frame %1 / %2").arg(controller->currentFrame() + 1).arg(controller->numFrames()));
    const QString name = controller->sequence().fileList.value(controller->currentFrame());
    // A frame shown blank says so, and why when asked.
    const bool missing = controller->sequence().isFrameMissing();
    fileLabel->setText(missing ? tr("%1 (missing: shown blank)").arg(name) : name);
    fileLabel->setToolTip(controller->sequence().missingFrameReason());
}

void WorkspaceStatus::showZoom()
{
    zoomLabel->setText(tr("%1 %").arg(std::lround(viewer->zoom() * 100)));
}

void WorkspaceStatus::showLayer()
{
    // A negative index means no layer is selected, and the field is emptied.
    const int layer = controller->selectedLayer();
    layerLabel->setText(layer >= 0 ? controller->layers().at(layer).name : QString());
}

// Image pixels under the cursor; nothing when it is off the picture.
void WorkspaceStatus::showPosition(QPoint widgetPos)
{
    const QPointF at = viewer->mapToImage(widgetPos);
    const double x = at.x();
    const double y = at.y();
    // Tested before the cast to int, which would turn -0.5 into pixel 0. In an image 640 wide,
    // 639.9 shows as 639 and 640 is already outside.
    if (!controller->sequence().isLoaded || x < 0 || y < 0 || x >= viewer->image.width()
        || y >= viewer->image.height()) {
        positionLabel->clear();
        return;
    }
    positionLabel->setText(tr("x %1, y %2").arg(int(x)).arg(int(y)));
}
