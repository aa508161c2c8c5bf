/*
 * Composes one repaint of the viewer's back buffer: scaledFrame prepares the picture, which
 * paintFrameCanvas then lays over the background and the frame line.
 */
#include "framecanvas.h"

#include <QPainter>
#include <QPen>

QImage scaledFrame(const QImage &image, double zoom, QSize display)
{
    if (zoom == 1)
        return image;
    const Qt::TransformationMode mode =
        zoom < 1 ? Qt::SmoothTransformation : Qt::FastTransformation;
    return image.scaled(display, Qt::IgnoreAspectRatio, mode);
}

void paintFrameCanvas(QImage &buffer, const FrameCanvas &canvas, const QImage &shown)
{
    if (buffer.size() != canvas.pixels || buffer.format() != QImage::Format_ARGB32_Premultiplied
        || buffer.devicePixelRatio() != canvas.ratio) {
        buffer = QImage(canvas.pixels, QImage::Format_ARGB32_Premultiplied);
        buffer.setDevicePixelRatio(canvas.ratio);
    }
    buffer.fill(canvas.background);
    QPainter painter(&buffer);
    // Lets the drawing below use widget coordinates: exposedTopLeft lands on the buffer's pixel
    // (0, 0).
    painter.translate(-canvas.exposedTopLeft);
    // For an image at (10, 10) shown 100 x 50, the line covers columns 9 and 110 and rows 9 and
    // 60.
    painter.setPen(QPen(Qt::black));
    // The frame line touches the image on all four sides.
    painter.drawRect(canvas.imageOrigin.x() - 1, canvas.imageOrigin.y() - 1,
                     canvas.display.width() + 1, canvas.display.height() + 1);
    painter.drawImage(canvas.imageOrigin, shown);
}
