// The zoomable view of the current frame inside the main window's scroll area.
// It draws the frame with a margin and a one-pixel frame line, then hands its
// painter to the labeling controller (paintingImageViewer) for the overlay.
// Mouse input is forwarded uninterpreted, in widget coordinates.
//
// Coordinate spaces: image = (widget - origin) / zoomFactor, and
// widget = origin + image * zoomFactor, both in floating point (mapToImage,
// mapToView; geometry() hands the same mapping to the controller).
#pragma once

#include "framecanvas.h"
#include "viewgeometry.h"

#include <QImage>
#include <QPoint>
#include <QWidget>

class QPainter;

class ImageViewer : public QWidget
{
    Q_OBJECT
public:
    enum MouseAction {
        LeftButtonPress = 0,
        RightButtonPress = 1,
        MouseMove = 2,
        DoubleClick = 3,
        ButtonRelease = 4,
    };
    Q_ENUM(MouseAction)

    explicit ImageViewer(QWidget *parent = nullptr);

    // The scroll area's frame size; the visible area is 10 pixels smaller.
    void setAvailableSize(int width, int height);
    // Text shown centred over the picture, such as how to open a video before
    // one is open; empty for none.
    void setHint(const QString &text);
    QString hint() const { return hintText; }

    int originX = 0; // widget x of the image's left column
    int originY = 0; // widget y of the image's top row
    double zoomFactor = 1.0;

    ViewGeometry geometry() const { return {QPointF(originX, originY), zoomFactor}; }
    QPointF mapToImage(QPoint widget) const { return geometry().toImage(widget); }
    QPointF mapToView(QPointF imagePoint) const { return geometry().toDevice(imagePoint); }

    // Layout, in widget pixels unless noted.
    int displayHeight = 240; // trunc(image height * zoom)
    int displayWidth = 320;
    int marginX = 40; // image pixels
    int marginY = 40; // image pixels
    int offsetX = 0;  // centring offset when the visible area is larger than needed
    int offsetY = 0;
    int neededHeight = 0;
    int neededWidth = 0;
    QImage image;      // the frame as received
    QImage shownImage; // image scaled to zoomFactor
    QImage backBuffer; // the exposed area as painted, before it is shown

    // How a paint of `exposed` (widget pixels) lays the frame into backBuffer.
    FrameCanvas canvasFor(const QRect &exposed) const;
    // How the next repaint of the whole viewer will lay it out: it paints the
    // visible part, or all of it while it is not shown (a grab()). A paint
    // after scrolling paints only the part that came into view.
    FrameCanvas wholeRepaintCanvas() const;
    double minZoomFactor = 0.3;
    double maxZoomFactor = 6.0;
    int availableWidth = 0;
    int availableHeight = 0;

signals:
    void adjustScrollBar(double factor);
    void setZoomIn(bool flag);
    void setZoomOut(bool flag);
    void viewerMouseEvent(ImageViewer &imageViewer, ImageViewer::MouseAction &mouseAction,
                          QPoint &pos);
    void paintingImageViewer(ImageViewer &imageViewer, QPainter &painter);

public slots:
    void loadImage(QImage &inputImage);
    void zoomIn();
    void zoomOut();
    void normalSize();
    void redraw();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString hintText;
    // factor 0 resets to 1, -1 keeps the zoom (new image), anything else multiplies.
    void setZoom(double factor);
    void updateLayout();
    void emitMouse(MouseAction action, QMouseEvent *event);
};
