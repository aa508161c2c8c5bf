// The zoomable view of the current frame inside the main window's scroll area.
// It draws the frame with a margin and a one-pixel frame line, then hands its
// painter to the labeling controller (paintingImageViewer) for the overlay.
// Mouse input of the left and right buttons is forwarded uninterpreted, in
// widget coordinates; the wheel zooms about the cursor and a middle-button
// drag, or a left-button drag while Space is held, pans, which the viewer
// handles itself. Space pressed and released without such a drag is handed
// on as a tap (spaceTapped), the key's command in the window; while the
// focus is in a widget that takes text, Space is left to it and the window.
//
// Coordinate spaces: image = (widget - origin) / zoom, and
// widget = origin + image * zoom, both in floating point. mapToImage and
// mapToView are the only place the mapping is done; geometry() hands the same
// mapping to the controller. The origin is the widget position of the image's
// top-left corner, which moves with the zoom (margin and centring).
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

    // Widget position of the image's top-left pixel corner.
    QPoint origin() const { return {originX, originY}; }
    // Widget pixels per image pixel.
    double zoom() const { return zoomFactor; }
    // Sets the zoom to `factor`, clamped to the zoom limits (a factor within
    // 0.001 of 1 is exactly 1).
    void setZoomFactor(double factor);
    // The zoom at which the image with its margins fits the visible area,
    // within the zoom limits.
    double fitZoom() const;

    // The keyboard modifiers of the mouse event being forwarded
    // (viewerMouseEvent): Shift changes what some drags do.
    Qt::KeyboardModifiers mouseModifiers() const { return lastModifiers; }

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
    // After a zoom about a point: the widget point `widgetPoint` should show
    // at `viewportPoint` of the scroll area's viewport.
    void keepPointAt(QPointF widgetPoint, QPoint viewportPoint);
    // A pan by `delta` widget pixels (the picture follows the cursor).
    void panBy(QPoint delta);
    void setZoomIn(bool flag);
    void setZoomOut(bool flag);
    void viewerMouseEvent(ImageViewer &imageViewer, ImageViewer::MouseAction &mouseAction,
                          QPoint &pos);
    void paintingImageViewer(ImageViewer &imageViewer, QPainter &painter);
    // Space was pressed and released in this viewer's window with no pan in
    // between.
    void spaceTapped();

public slots:
    void loadImage(QImage &inputImage);
    void zoomIn();
    void zoomOut();
    void normalSize();
    void fitToWindow();
    // Zooms by `factor` keeping the image point under widget point `anchor`
    // where it is on screen.
    void zoomAbout(double factor, QPoint anchor);
    void redraw();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    // Watches the application's Space key presses (see the class comment).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int originX = 0; // widget x of the image's left column
    int originY = 0; // widget y of the image's top row
    double zoomFactor = 1.0;
    bool panning = false;
    Qt::MouseButton panButton = Qt::NoButton; // the button whose drag pans
    bool spaceHeld = false;   // Space is down, pressed in this viewer's window
    bool spacePanned = false; // a drag has panned since Space went down
    QPoint panFrom; // global position of the last pan step
    Qt::KeyboardModifiers lastModifiers; // mouseModifiers()
    QString hintText;
    // factor 0 resets to 1, -1 keeps the zoom (new image), anything else multiplies.
    void setZoom(double factor);
    void updateLayout();
    void emitMouse(MouseAction action, QMouseEvent *event);
    void startPan(QMouseEvent *event);
    // Whether `event`, sent to `watched`, is a press or release of Space
    // alone that this viewer takes.
    bool isSpaceForMe(QObject *watched, QEvent *event) const;
};
