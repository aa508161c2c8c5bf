#include "imageviewer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QWheelEvent>

#include <algorithm>

#include <cmath>

ImageViewer::ImageViewer(QWidget *parent)
    : QWidget(parent)
{
    image = QImage(320, 240, QImage::Format_RGB32);
    image.fill(QColor(200, 200, 200));
    shownImage = image;
    setBackgroundRole(QPalette::Dark);
    if (parent) {
        availableWidth = parent->frameSize().width() - 10;
        availableHeight = parent->frameSize().height() - 10;
    }
    updateLayout();
    setAttribute(Qt::WA_MouseTracking);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

void ImageViewer::setAvailableSize(int width, int height)
{
    availableWidth = width - 10;
    availableHeight = height - 10;
    updateLayout();
}

void ImageViewer::setHint(const QString &text)
{
    hintText = text;
    update();
}

void ImageViewer::setZoom(double factor)
{
    if (factor == 0)
        zoomFactor = 1;
    else if (factor != -1)
        zoomFactor *= factor;

    displayWidth = int(image.width() * zoomFactor);
    displayHeight = int(image.height() * zoomFactor);

    if (std::fabs(zoomFactor - 1) < 0.001)
        zoomFactor = 1;
    // Reduced views are filtered; magnified pixels stay sharp blocks.
    shownImage = scaledFrame(image, zoomFactor, QSize(displayWidth, displayHeight));
    updateLayout();
    update();
    emit setZoomOut(minZoomFactor < zoomFactor);
    emit setZoomIn(maxZoomFactor > zoomFactor);
}

// The needed size is the image, one pixel of frame line on each side and the zoomed margins. At
// zoom 1 a 320 x 240 image needs 402 x 322; in an available area of 1000 x 800 the offsets are 299
// and 239, which puts the origin at (340, 280). When the area is too small the offset is 0 and the
// widget grows beyond it, so that it can be scrolled.
void ImageViewer::updateLayout()
{
    const double mX = marginX * zoomFactor;
    const double mY = marginY * zoomFactor;
    neededHeight = int(displayHeight + 2 + 2 * mY);
    neededWidth = int(displayWidth + 2 + 2 * mX);
    offsetY = availableHeight > neededHeight ? (availableHeight - neededHeight) / 2 : 0;
    offsetX = availableWidth > neededWidth ? (availableWidth - neededWidth) / 2 : 0;
    originX = int(mX + offsetX + 1);
    originY = int(mY + offsetY + 1);
    setFixedSize(qMax(availableWidth, neededWidth), qMax(availableHeight, neededHeight));
}

void ImageViewer::loadImage(QImage &inputImage)
{
    image = inputImage;
    setZoom(-1);
}

void ImageViewer::zoomIn()
{
    // The zoom comes first, so the widget already has its new size when the scroll bars are
    // adjusted.
    setZoom(1.2);
    emit adjustScrollBar(1.2);
}

void ImageViewer::zoomOut()
{
    setZoom(0.9);
    emit adjustScrollBar(0.9);
}

void ImageViewer::normalSize()
{
    // Kept before the reset because the signal needs the ratio between the new and the old zoom:
    // coming from 2, it carries 0.5.
    const double oldFactor = zoomFactor;
    zoomFactor = 1;
    setZoom(0);
    emit adjustScrollBar(1 / oldFactor);
}

void ImageViewer::setZoomFactor(double factor)
{
    zoomFactor = std::clamp(factor, minZoomFactor, maxZoomFactor);
    setZoom(-1);
}

// The widget needs zoom * (image + 2 * margin) + 2 pixels in each direction
// (updateLayout); the largest zoom for which that fits the visible area.
double ImageViewer::fitZoom() const
{
    const double zx = double(availableWidth - 2) / (image.width() + 2 * marginX);
    const double zy = double(availableHeight - 2) / (image.height() + 2 * marginY);
    return std::clamp(std::min(zx, zy), minZoomFactor, maxZoomFactor);
}

void ImageViewer::fitToWindow()
{
    const double oldFactor = zoomFactor;
    setZoomFactor(fitZoom());
    emit adjustScrollBar(zoomFactor / oldFactor);
}

// The image point under `anchor` is p = (anchor - origin) / zoom before the
// step; afterwards it is at origin' + p * zoom' in the resized widget. The
// anchor's position in the viewport (anchor + this widget's offset there,
// which is minus the scroll position) must stay, so the scroll area is asked
// to show the new widget point at that viewport point.
void ImageViewer::zoomAbout(double factor, QPoint anchor)
{
    const QPointF imagePoint = mapToImage(anchor);
    const QPoint inViewport = anchor + pos();
    const double target = std::clamp(zoomFactor * factor, minZoomFactor, maxZoomFactor);
    if (target == zoomFactor)
        return;
    setZoomFactor(target);
    emit keepPointAt(mapToView(imagePoint), inViewport);
}

void ImageViewer::wheelEvent(QWheelEvent *event)
{
    // Plain wheel and Ctrl+wheel both zoom, one 1.2 step per notch; a
    // horizontal wheel is left to the scroll area.
    const int notches = event->angleDelta().y();
    if (notches == 0) {
        event->ignore();
        return;
    }
    zoomAbout(std::pow(1.2, notches / 120.0), event->position().toPoint());
    event->accept();
}

void ImageViewer::redraw()
{
    update();
}

FrameCanvas ImageViewer::canvasFor(const QRect &exposed) const
{
    FrameCanvas canvas;
    canvas.pixels = (QSizeF(exposed.size()) * devicePixelRatioF()).toSize();
    canvas.ratio = devicePixelRatioF();
    canvas.exposedTopLeft = exposed.topLeft();
    canvas.background = palette().color(backgroundRole());
    canvas.imageOrigin = QPoint(originX, originY);
    canvas.display = QSize(displayWidth, displayHeight);
    canvas.zoom = zoomFactor;
    canvas.imageSize = image.size();
    return canvas;
}

FrameCanvas ImageViewer::wholeRepaintCanvas() const
{
    const QRect visible = isVisible() ? visibleRegion().boundingRect() : QRect();
    return canvasFor(visible.isEmpty() ? rect() : visible);
}

void ImageViewer::paintEvent(QPaintEvent *event)
{
    // The exposed part is drawn into an image first and then shown: an image
    // lets the labeling controller keep its overlay between paints and redraw
    // only what changed. The painter is shifted so that everything is drawn
    // in widget coordinates.
    const QRect exposed = event->rect();
    if (exposed.isEmpty())
        return;
    paintFrameCanvas(backBuffer, canvasFor(exposed), shownImage);
    {
        QPainter painter(&backBuffer);
        painter.translate(-exposed.topLeft());
        painter.setPen(QPen(Qt::black));
        painter.setRenderHint(QPainter::Antialiasing);
        emit paintingImageViewer(*this, painter);
        if (!hintText.isEmpty()) {
            // On a plate of the window colour, readable over picture and margin.
            const QRect text = painter.fontMetrics().boundingRect(
                rect().adjusted(20, 0, -20, 0), Qt::AlignCenter | Qt::TextWordWrap, hintText);
            painter.setPen(Qt::NoPen);
            painter.setBrush(palette().window());
            painter.drawRoundedRect(text.adjusted(-12, -8, 12, 8), 6, 6);
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, hintText);
        }
    }
    QPainter widgetPainter(this);
    widgetPainter.drawImage(exposed.topLeft(), backBuffer);
}

void ImageViewer::emitMouse(MouseAction action, QMouseEvent *event)
{
    QPoint position = event->position().toPoint();
    lastModifiers = event->modifiers();
    emit viewerMouseEvent(*this, action, position);
}

void ImageViewer::startPan(QMouseEvent *event)
{
    panning = true;
    panButton = event->button();
    panFrom = event->globalPosition().toPoint();
    setCursor(Qt::ClosedHandCursor);
}

void ImageViewer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        startPan(event);
        return;
    }
    // Space held: the left button's drag pans and the canvas sees nothing of
    // it; the Space released afterwards does not count as a tap.
    if (event->button() == Qt::LeftButton && spaceHeld && !panning) {
        spacePanned = true;
        startPan(event);
        return;
    }
    if (event->button() == Qt::LeftButton)
        emitMouse(LeftButtonPress, event);
    else if (event->button() == Qt::RightButton)
        emitMouse(RightButtonPress, event);
}

void ImageViewer::mouseReleaseEvent(QMouseEvent *event)
{
    if (panning && event->button() == panButton) {
        panning = false;
        const bool bySpace = panButton == Qt::LeftButton;
        panButton = Qt::NoButton;
        if (spaceHeld)
            setCursor(Qt::OpenHandCursor);
        else
            unsetCursor();
        if (bySpace)
            return;
    }
    emitMouse(ButtonRelease, event);
}

void ImageViewer::mouseDoubleClickEvent(QMouseEvent *event)
{
    emitMouse(DoubleClick, event);
}

void ImageViewer::mouseMoveEvent(QMouseEvent *event)
{
    // Global positions: the widget itself moves under the cursor as it pans.
    if (panning) {
        const QPoint at = event->globalPosition().toPoint();
        emit panBy(at - panFrom);
        panFrom = at;
        return;
    }
    emitMouse(MouseMove, event);
}

bool ImageViewer::isSpaceForMe(QObject *watched, QEvent *event) const
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if (key->key() != Qt::Key_Space || key->modifiers() != Qt::NoModifier || !isVisible())
        return false;
    // Key events go to the focus widget, or to the window itself without one.
    if (const auto *widget = qobject_cast<const QWidget *>(watched)) {
        // A text field, a spin box or a list's search takes its Space itself.
        return widget->window() == window() && !widget->testAttribute(Qt::WA_InputMethodEnabled);
    }
    const auto *handle = qobject_cast<const QWindow *>(watched);
    return handle && handle == window()->windowHandle();
}

// Space alone: the press is claimed before any shortcut sees it, and the
// release decides: a tap is handed on (spaceTapped), a press that a pan
// followed is not. Repeats of a held key are swallowed.
bool ImageViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (!isSpaceForMe(watched, event))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<const QKeyEvent *>(event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        event->accept();
        return true;
    case QEvent::KeyPress:
        if (!key->isAutoRepeat() && !spaceHeld) {
            spaceHeld = true;
            spacePanned = false;
            if (!panning)
                setCursor(Qt::OpenHandCursor);
        }
        return true;
    default:
        if (key->isAutoRepeat() || !spaceHeld)
            return true;
        spaceHeld = false;
        if (!panning)
            unsetCursor();
        if (!spacePanned)
            emit spaceTapped();
        return true;
    }
}
