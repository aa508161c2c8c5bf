// The pixel helpers of the overlay cache.
#include "overlaypixels.h"

#include <cstring>
#include <ctime>

namespace {

// How far beyond its vertices or box a contour's drawing can touch pixels, in
// device pixels. The widest square a vertex or box corner gets is 6 pixels
// wide (the highlighted vertex shadow, the corner dots of a highlighted box),
// so it reaches 3 pixels beyond the point, or 4.3 on a slanted edge's square
// cap; antialiasing touches one pixel more. Rounded up with a pixel to spare.
constexpr double StrokeReach = 6;
// The centre cross: 5 pixels each way, plus half its 3-pixel pen and a pixel
// of antialiasing, with a pixel to spare.
constexpr double CrossReach = 8;
// The handle box of a highlighted polygon lies this far beyond its vertices
// (ContourLabel::updateHandleBox).
constexpr double HandleMargin = 6;

// Device pixels around the image rectangle `extent`, grown by `margin` device
// pixels.
QRect deviceReach(const QRectF &extent, QPointF origin, double zoom, double margin)
{
    const QRectF device(origin + zoom * extent.topLeft(), origin + zoom * extent.bottomRight());
    return device.normalized().adjusted(-margin, -margin, margin, margin).toAlignedRect();
}

} // namespace

// The handle box is recomputed from the vertices while it is drawn, so it is
// taken from them here.
QRect contourReach(const ContourLabel &contour, QPointF origin, double zoom, bool showsHandleBox)
{
    if (contour.isPolygon) {
        if (contour.points.isEmpty())
            return {};
        return deviceReach(vertexBounds(contour.points), origin, zoom,
                           StrokeReach + (showsHandleBox ? HandleMargin : 0));
    }
    return deviceReach(contour.boundingBox, origin, zoom, StrokeReach)
           | deviceReach(QRectF(contour.center, contour.center), origin, zoom, CrossReach);
}

void copyPixels(const QImage &from, QImage &to, const QRect &rect)
{
    const size_t bytes = size_t(rect.width()) * 4;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        std::memcpy(to.scanLine(y) + size_t(rect.left()) * 4,
                    from.constScanLine(y) + size_t(rect.left()) * 4, bytes);
}

void ensureLike(QImage &image, const QImage &like)
{
    if (image.size() != like.size() || image.format() != like.format())
        image = QImage(like.size(), like.format());
}

double threadCpuSeconds()
{
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec t{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) == 0)
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
#endif
    return 0;
}

bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine())
        return false;
    const size_t lineBytes = size_t(b.width()) * 4;
    for (int y = 0; y < b.height(); ++y) {
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), lineBytes) != 0)
            return false;
    }
    return true;
}
