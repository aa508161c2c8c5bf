// Fixtures of the labeling tests: frame folders written into a temporary
// folder, layers built in code, and a viewer and controller wired as the main
// window wires them, with mouse helpers that speak image coordinates and send
// the viewer's own mouse signal.
#pragma once

#include "../common/modalanswerer.h"
#include "changelayer.h"
#include "labelingbuilder.h"
#include "framefolder.h"
#include "imageviewer.h"
#include "labelingdialogs.h"
#include "videolabeling.h"

#include <QDialogButtonBox>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

// Writes `count` png frames f000.png, ... of the given size into `folder`.
inline void writeFrames(const QString &folder, int count, QSize size = QSize(160, 120))
{
    QDir().mkpath(folder);
    for (int k = 0; k < count; ++k) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(90, 90, 90));
        image.save(folder + QStringLiteral("/f%1.png").arg(k, 3, 10, QLatin1Char('0')));
    }
}

// A polygon layer over [start, end] of a video of numFrames frames, its
// vertices user-placed in `created` (the frame it was created in) and copied
// unlabeled into the other frames.
inline LayerObject polygonLayer(int numFrames, const QList<QPointF> &points, int start, int end,
                                double depth = 0, int created = -1)
{
    if (created < 0)
        created = start;
    LayerObject layer;
    layer.initNew(numFrames, created, points.first(), 0);
    ContourLabel &contour = layer.contours[created];
    contour.setPoints(points);
    contour.setAllLabeled(true);
    layer.replicateTo(start);
    layer.replicateTo(end);
    layer.depth.fill(depth);
    return layer;
}

// A box layer (image pixels) over [start, end].
inline LayerObject boxLayer(int numFrames, const QRectF &box, int start, int end, double depth = 0,
                            int created = -1)
{
    if (created < 0)
        created = start;
    LayerObject layer;
    layer.initNew(numFrames, created, box.topLeft(), 0);
    ContourLabel &contour = layer.contours[created];
    // The two clicks that made it, 6 screen pixels inside its corners at zoom 1.
    const QRectF clicks = box.adjusted(6, 6, -6, -6);
    contour.setPoints({clicks.topLeft(), clicks.bottomRight()});
    contour.isPolygon = false;
    contour.boundingBox = box;
    contour.center = box.center();
    layer.replicateTo(start);
    layer.replicateTo(end);
    layer.depth.fill(depth);
    return layer;
}

// Waits, within a bound, until `labeling` has no tracking run in progress: a
// run tracks on a worker thread and hands its frames over through the event loop.
inline bool waitForTracking(const VideoLabeling &labeling)
{
    return QTest::qWaitFor([&labeling] { return !labeling.isTracking(); }, 120000);
}

inline QList<QPointF> square(double x, double y, double side)
{
    return {QPointF(x, y), QPointF(x + side, y), QPointF(x + side, y + side), QPointF(x, y + side)};
}

class LabelingRig
{
public:
    LabelingRig()
        : viewer(new ImageViewer(&window))
        , dialogs(&window)
        , labeling(&window)
    {
        labeling.setPrompts(&dialogs);
        window.resize(400, 300);
        viewer->setAvailableSize(400, 300);
        // The driver's rules (motion jumps, key frames, stops) are pinned on the
        // classic tracker; tests of the robust mode choose it themselves.
        labeling.trackingMode = TrackingMode::Classic;
        VideoLabeling *c = &labeling;
        QObject::connect(&c->sequence(), &VideoSequence::ImageChanged, viewer,
                         &ImageViewer::loadImage);
        QObject::connect(c, &VideoLabeling::Update, viewer, &ImageViewer::redraw);
        QObject::connect(viewer, &ImageViewer::viewerMouseEvent, c,
                         [c](ImageViewer &v, ImageViewer::MouseAction &a, QPoint &p) {
                             c->ProcessMouseEvent(v.geometry(), VideoLabeling::MouseAction(a), p,
                                                  v.mouseModifiers());
                         });
        QObject::connect(viewer, &ImageViewer::paintingImageViewer, c,
                         [c](ImageViewer &v, QPainter &painter) {
                             c->Paint(v.geometry(), painter, v.wholeRepaintCanvas());
                         });
        updates = std::make_unique<QSignalSpy>(c, &VideoLabeling::Update);
    }

    void open(const QString &folder)
    {
        labeling.setFrames(folder + QLatin1Char('/'), scanFrameFolder(folder));
        updates->clear();
    }

    // Shows `frame` (0-based) with layer `index` selected, and forgets the
    // repaints so far.
    void selectAt(int frame, int index = 0)
    {
        labeling.gotoFrame(frame + 1);
        build(labeling).active(index, VideoLabeling::Active);
        updates->clear();
    }

    // The zoom the controller reads, laid out as the viewer does.
    void setZoom(double zoom) { viewer->setZoomFactor(zoom); }

    // Device position of an image point; the tests pick points that land on
    // whole device pixels.
    QPoint device(QPointF image) const
    {
        const QPointF p = viewer->mapToView(image);
        return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    }

    void send(ImageViewer::MouseAction action, QPointF image)
    {
        QPoint pos = device(image);
        emit viewer->viewerMouseEvent(*viewer, action, pos);
    }
    void press(QPointF p) { send(ImageViewer::LeftButtonPress, p); }
    void rightPress(QPointF p) { send(ImageViewer::RightButtonPress, p); }
    void move(QPointF p) { send(ImageViewer::MouseMove, p); }
    void release(QPointF p) { send(ImageViewer::ButtonRelease, p); }
    void click(QPointF p)
    {
        press(p);
        release(p);
    }
    // What the viewer sends for a left double click.
    void doubleClick(QPointF p)
    {
        press(p);
        release(p);
        send(ImageViewer::DoubleClick, p);
        release(p);
    }

    const LayerObject &layer(int i) const { return labeling.layer(i); }
    const ContourLabel &contour(int i) const
    {
        return labeling.layer(i).contours[labeling.currentFrame()];
    }

    QWidget window;
    ImageViewer *viewer;
    LabelingDialogs dialogs;
    VideoLabeling labeling;
    std::unique_ptr<QSignalSpy> updates;
};

// Answers the name (or rename) dialog: records its title, label and preset,
// then types `answer` and accepts, or cancels when `accept` is false.
struct NameDialogAnswer
{
    QString title;
    QString label;
    QString preset;
    std::unique_ptr<ModalAnswerer> answerer;

    NameDialogAnswer(const QString &answer, bool accept = true)
    {
        answerer = std::make_unique<ModalAnswerer>([this, answer, accept](QWidget *w) {
            auto *dialog = qobject_cast<LayerNameDialog *>(w);
            if (!dialog)
                return;
            title = dialog->windowTitle();
            label = dialog->labelText();
            preset = dialog->textValue();
            dialog->setTextValue(answer);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    }
    bool answered() const { return answerer->answered(); }
};
