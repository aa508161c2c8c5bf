// Synthetic frame sequences with known motion, for the tracker's accuracy tests and benchmark.
//
// A textured blob-shaped polygon moves with constant translation and rotation over a static
// textured background; optionally a second textured polygon (a layer in front) passes over it.
// The true contours of both are returned per frame. Pixel (x, y) of a frame is centred on the
// image coordinate (x, y), as the tracker assumes. Header-only so that bench/tracking can
// include it too.
#pragma once

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Synthetic {

// Smooth value noise in [0, 1]: random values on a lattice of `cell` pixels, interpolated with
// smoothstep weights.
inline double latticeValue(uint32_t seed, int i, int j)
{
    uint32_t h = seed * 0x9E3779B1u ^ static_cast<uint32_t>(i) * 0x85EBCA77u
                 ^ static_cast<uint32_t>(j) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h & 0xFFFFFF) / double(0xFFFFFF);
}

inline double valueNoise(uint32_t seed, double u, double v, double cell)
{
    const double x = u / cell;
    const double y = v / cell;
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int i = static_cast<int>(fx);
    const int j = static_cast<int>(fy);
    double tx = x - fx;
    double ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double top = latticeValue(seed, i, j) * (1 - tx) + latticeValue(seed, i + 1, j) * tx;
    const double bottom =
        latticeValue(seed, i, j + 1) * (1 - tx) + latticeValue(seed, i + 1, j + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

// Colour texture at (u, v) in the texture's own pixels: two octaves per channel, 0-255.
inline void texture(uint32_t seed, double u, double v, double rgb[3])
{
    for (int c = 0; c < 3; ++c) {
        const uint32_t s = seed * 3 + static_cast<uint32_t>(c);
        const double value = 0.6 * valueNoise(s, u, v, 9.0) + 0.4 * valueNoise(s + 101, u, v, 4.0);
        rgb[c] = 30 + 195 * value;
    }
}

// A closed blob of n vertices around the origin, mean radius `radius` pixels.
inline QList<QPointF> blobShape(int n, double radius, double phase = 0)
{
    QList<QPointF> shape;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * M_PI * k / n;
        const double r = radius * (1 + 0.12 * std::sin(3 * t + phase) + 0.07 * std::cos(5 * t));
        shape.append(QPointF(r * std::cos(t), r * std::sin(t)));
    }
    return shape;
}

struct Layer
{
    QList<QPointF> shape;     // object coordinates, around the origin
    QPointF start;            // position of the origin in frame 0, pixels
    QPointF velocity;         // pixels per frame
    double rotationRate = 0;  // radians per frame
    uint32_t textureSeed = 1; // selects the layer's texture
    QList<QPointF> path;      // when not empty: the origin's position per frame, pixels

    QPointF centre(int frame) const
    {
        return path.isEmpty() ? start + frame * velocity : path.value(frame, path.last());
    }
    QPointF toFrame(const QPointF &q, int frame) const
    {
        const double a = rotationRate * frame;
        return centre(frame)
               + QPointF(std::cos(a) * q.x() - std::sin(a) * q.y(),
                         std::sin(a) * q.x() + std::cos(a) * q.y());
    }
    QPointF toObject(const QPointF &p, int frame) const
    {
        const double a = -rotationRate * frame;
        const QPointF d = p - centre(frame);
        return QPointF(std::cos(a) * d.x() - std::sin(a) * d.y(),
                       std::sin(a) * d.x() + std::cos(a) * d.y());
    }
    QList<QPointF> contour(int frame) const
    {
        QList<QPointF> points;
        for (const QPointF &q : shape)
            points.append(toFrame(q, frame));
        return points;
    }
};

struct Sequence
{
    QList<QImage> frames;                   // RGB32
    QList<QList<QPointF>> objectContours;   // true contour of the tracked layer per frame
    QList<QList<QPointF>> occluderContours; // true contour of the layer in front (if any)
};

// Paints `layer` in frame `frame` over `image`, anti-aliased along its outline.
inline void paintLayer(QImage &image, const Layer &layer, int frame)
{
    const QList<QPointF> outline = layer.contour(frame);
    QImage coverage(image.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::Antialiasing);
        // Pixel (x, y) covers [x - 0.5, x + 0.5): its centre is the image coordinate (x, y).
        painter.translate(0.5, 0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF(outline));
    }
    const QRectF box = QPolygonF(outline).boundingRect().adjusted(-2, -2, 2, 2);
    const int x0 = std::max(0, static_cast<int>(std::floor(box.left())));
    const int x1 = std::min(image.width() - 1, static_cast<int>(std::ceil(box.right())));
    const int y0 = std::max(0, static_cast<int>(std::floor(box.top())));
    const int y1 = std::min(image.height() - 1, static_cast<int>(std::ceil(box.bottom())));
    for (int y = y0; y <= y1; ++y) {
        const QRgb *cover = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = x0; x <= x1; ++x) {
            const double alpha = qAlpha(cover[x]) / 255.0;
            if (alpha <= 0)
                continue;
            double rgb[3];
            const QPointF q = layer.toObject(QPointF(x, y), frame);
            texture(layer.textureSeed, q.x(), q.y(), rgb);
            const QRgb old = line[x];
            line[x] = qRgb(static_cast<int>(alpha * rgb[0] + (1 - alpha) * qRed(old) + 0.5),
                           static_cast<int>(alpha * rgb[1] + (1 - alpha) * qGreen(old) + 0.5),
                           static_cast<int>(alpha * rgb[2] + (1 - alpha) * qBlue(old) + 0.5));
        }
    }
}

// Renders frameCount frames of width x height: background, the tracked layer, and the layer in
// front when `occluder` is given.
inline Sequence render(int width, int height, int frameCount, const Layer &object,
                       const Layer *occluder = nullptr, uint32_t backgroundSeed = 7)
{
    QImage background(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(background.scanLine(y));
        for (int x = 0; x < width; ++x) {
            double rgb[3];
            texture(backgroundSeed, x, y, rgb);
            line[x] =
                qRgb(static_cast<int>(rgb[0]), static_cast<int>(rgb[1]), static_cast<int>(rgb[2]));
        }
    }
    Sequence sequence;
    for (int f = 0; f < frameCount; ++f) {
        QImage frame = background.copy();
        paintLayer(frame, object, f);
        sequence.objectContours.append(object.contour(f));
        if (occluder) {
            paintLayer(frame, *occluder, f);
            sequence.occluderContours.append(occluder->contour(f));
        }
        sequence.frames.append(frame);
    }
    return sequence;
}

// A blob of n vertices moving right and down while turning, in a frame of width x height.
inline Layer movingObject(int n, int width, int height)
{
    Layer layer;
    const double radius = std::min(width, height) * 0.18;
    layer.shape = blobShape(n, radius);
    layer.start = QPointF(width * 0.35, height * 0.45);
    layer.velocity = QPointF(2.5, 1.0);
    layer.rotationRate = 0.015;
    layer.textureSeed = 11;
    return layer;
}

// A smaller blob that enters from the right and passes in front of movingObject's path.
inline Layer passingOccluder(int width, int height)
{
    Layer layer;
    const double radius = std::min(width, height) * 0.11;
    layer.shape = blobShape(24, radius, 1.3);
    layer.start = QPointF(width * 0.35 + std::min(width, height) * 0.3, height * 0.5);
    layer.velocity = QPointF(-0.02 * std::min(width, height), 0.3);
    layer.rotationRate = -0.01;
    layer.textureSeed = 23;
    return layer;
}

// Mean distance in pixels between corresponding points.
inline double meanError(const QList<QPointF> &a, const QList<QPointF> &b)
{
    double sum = 0;
    for (int i = 0; i < a.size(); ++i) {
        const QPointF d = a[i] - b[i];
        sum += std::sqrt(d.x() * d.x() + d.y() * d.y());
    }
    return a.isEmpty() ? 0 : sum / a.size();
}

} // namespace Synthetic
