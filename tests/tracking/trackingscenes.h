// Synthetic tracking scenes with exact ground truth, for the tracking evaluation and the robust
// tracker's tests.
//
// A scene is a textured background (still, or panning with the camera) and textured bodies
// drawn in order (the tracked object first, then the layers in front of it). A body is a closed
// polygon in its own coordinates carried into frame f by
//
//     F_f(q) = pose_f(q + field_f(q))
//
// where pose_f is a homography (translation, rotation, scaling, perspective) and field_f an
// optional smooth deformation of the body's own coordinates (a bending limb, a wobbling blob).
// The texture is painted through the inverse of the same map, so the outline and the texture
// move together and the true vertex positions are exactly F_f(vertex). The outline between two
// vertices is the image of the straight edge under F_f; it is drawn (and given as the true
// outline) densified so that a deformed edge is followed closely.
//
// After the bodies, a frame may be smeared by camera motion blur, scaled by an exposure gain,
// get Gaussian noise and go through JPEG compression, as hand-held footage does.
//
// Pixel convention: pixel (x, y) of a frame is sampled at the image coordinate (x, y): its
// centre lies on the integer coordinate, as the trackers assume. Header-only, Qt only, so that
// tests and benchmarks can include it alike.
#pragma once

#include "syntheticsequence.h"

#include <QBuffer>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <QTransform>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace TrackingScenes {

// A homography given as the 3x3 matrix h (row-major, column vectors: p' ~ h * (x, y, 1)).
inline QTransform homography(const double h[9])
{
    // QTransform multiplies row vectors: its matrix is the transpose.
    return QTransform(h[0], h[3], h[6], h[1], h[4], h[7], h[2], h[5], h[8]);
}

// Translation to `at`, then rotation by `angle` (radians) and uniform scaling by `scale`.
inline QTransform similarity(QPointF at, double angle, double scale)
{
    QTransform t;
    t.translate(at.x(), at.y());
    t.rotateRadians(angle);
    t.scale(scale, scale);
    return t;
}

// A plane tilted in 3-D: the body's plane is turned by `pitch` about the horizontal axis and
// `yaw` about the vertical one, `distance` pixels in front of a pinhole camera of focal length
// `focal` pixels whose principal point is `at`: the body's origin maps to `at`, and a plane
// facing the camera appears at scale focal / distance.
inline QTransform tiltedPlane(QPointF at, double pitch, double yaw, double focal, double distance)
{
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    // R = Ry(yaw) * Rx(pitch); only its first two columns act on the plane z = 0.
    const double r11 = cy, r12 = sy * sp;
    const double r21 = 0, r22 = cp;
    const double r31 = -sy, r32 = cy * sp;
    // p ~ K (r1 X + r2 Y + t), t = (0, 0, distance), K = [f 0 cx; 0 f cy; 0 0 1].
    const double h[9] = {focal * r11 + at.x() * r31,
                         focal * r12 + at.x() * r32,
                         at.x() * distance,
                         focal * r21 + at.y() * r31,
                         focal * r22 + at.y() * r32,
                         at.y() * distance,
                         r31,
                         r32,
                         distance};
    return homography(h);
}

struct Texture
{
    uint32_t seed = 1;
    double low = 30, high = 225; // grey-level range per channel
    double scale = 1;            // feature size relative to the default (cells of 9 and 4 px)
};

inline void sampleTexture(const Texture &t, double u, double v, double rgb[3])
{
    for (int c = 0; c < 3; ++c) {
        const uint32_t s = t.seed * 3 + uint32_t(c);
        const double value = 0.6 * Synthetic::valueNoise(s, u, v, 9.0 * t.scale)
                             + 0.4 * Synthetic::valueNoise(s + 101, u, v, 4.0 * t.scale);
        rgb[c] = t.low + (t.high - t.low) * value;
    }
}

struct Body
{
    QList<QPointF> shape; // own coordinates
    Texture texture;
    std::function<QTransform(int frame)> pose;
    // Displacement of own coordinates in frame f; empty for a rigid (or planar) body. Must be
    // smooth and keep q -> q + field(q) one-to-one.
    std::function<QPointF(QPointF q, int frame)> field;
    // When set, paints own coordinates q in frame f instead of `texture`: parts of different
    // colours, or a texture that moves over the body (a turning ball or can).
    std::function<void(QPointF q, int frame, double rgb[3])> paint;

    QPointF toFrame(QPointF q, int frame) const
    {
        if (field)
            q += field(q, frame);
        return pose(frame).map(q);
    }
    // Own coordinates of frame point p (Newton's method on the deformation).
    QPointF toOwn(QPointF p, const QTransform &inversePose, int frame) const
    {
        const QPointF r = inversePose.map(p);
        if (!field)
            return r;
        QPointF q = r;
        for (int iteration = 0; iteration < 12; ++iteration) {
            const QPointF e = q + field(q, frame) - r;
            if (std::abs(e.x()) + std::abs(e.y()) < 1e-6)
                break;
            const double h = 1e-3;
            const QPointF dx =
                (field(q + QPointF(h, 0), frame) - field(q - QPointF(h, 0), frame)) / (2 * h);
            const QPointF dy =
                (field(q + QPointF(0, h), frame) - field(q - QPointF(0, h), frame)) / (2 * h);
            const double a = 1 + dx.x(), b = dy.x(), c = dx.y(), d = 1 + dy.y();
            const double det = a * d - b * c;
            if (std::abs(det) < 1e-9)
                break;
            q -= QPointF((d * e.x() - b * e.y()) / det, (-c * e.x() + a * e.y()) / det);
        }
        return q;
    }
    QList<QPointF> contour(int frame) const
    {
        QList<QPointF> points;
        for (const QPointF &q : shape)
            points.append(toFrame(q, frame));
        return points;
    }
    // The outline with `perEdge` points per edge, closed implicitly.
    QList<QPointF> outline(int frame, int perEdge = 8) const
    {
        QList<QPointF> points;
        const int n = int(shape.size());
        for (int i = 0; i < n; ++i) {
            const QPointF a = shape[i], b = shape[(i + 1) % n];
            for (int k = 0; k < perEdge; ++k)
                points.append(toFrame(a + (b - a) * (double(k) / perEdge), frame));
        }
        return points;
    }
};

struct Scene
{
    QString name;
    int width = 640, height = 480, frameCount = 30;
    Texture background;
    std::function<QPointF(int frame)> pan; // background offset (camera pan); empty: still
    QList<Body> bodies;                    // bodies[0] is tracked, the others are in front
    QList<Body> behind;                    // drawn first: objects of the background
    std::function<double(int frame)> gain; // exposure gain; empty: 1
    double noise = 0;                      // standard deviation of Gaussian noise, grey levels
    uint32_t noiseSeed = 99;
    // Motion blur of a shaking camera: the whole frame smeared along this vector (pixels,
    // centred on the frame's own position, so the truth is unchanged); empty: sharp.
    std::function<QPointF(int frame)> blur;
    int jpegQuality = 0; // the frame stored as JPEG at this quality and read back; 0: lossless
    // In the evaluation's held part: reported apart from the tune part, never tuned on.
    bool held = false;
};

struct Sequence
{
    QList<QImage> frames;                     // RGB32
    QList<QList<QPointF>> contours;           // true contour of bodies[0] per frame
    QList<QList<QPointF>> outlines;           // its true outline, densified
    QList<QVector<QList<QPointF>>> occluders; // true contours of the bodies in front
};

inline double gaussianNoise(uint32_t seed, int x, int y, int frame)
{
    const double u1 = std::max(1e-9, Synthetic::latticeValue(seed + uint32_t(frame) * 7919u, x, y));
    const double u2 = Synthetic::latticeValue(seed * 31u + uint32_t(frame) * 104729u + 1u, y, x);
    return std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
}

inline void paintBody(QImage &image, const Body &body, int frame)
{
    const QList<QPointF> outline = body.outline(frame);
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
    const QTransform inversePose = body.pose(frame).inverted();
    const QRectF box = QPolygonF(outline).boundingRect().adjusted(-2, -2, 2, 2);
    const int x0 = std::max(0, int(std::floor(box.left())));
    const int x1 = std::min(image.width() - 1, int(std::ceil(box.right())));
    const int y0 = std::max(0, int(std::floor(box.top())));
    const int y1 = std::min(image.height() - 1, int(std::ceil(box.bottom())));
    for (int y = y0; y <= y1; ++y) {
        const QRgb *cover = reinterpret_cast<const QRgb *>(coverage.constScanLine(y));
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = x0; x <= x1; ++x) {
            const double alpha = qAlpha(cover[x]) / 255.0;
            if (alpha <= 0)
                continue;
            double rgb[3];
            const QPointF q = body.toOwn(QPointF(x, y), inversePose, frame);
            if (body.paint)
                body.paint(q, frame, rgb);
            else
                sampleTexture(body.texture, q.x(), q.y(), rgb);
            const QRgb old = line[x];
            line[x] = qRgb(int(alpha * rgb[0] + (1 - alpha) * qRed(old) + 0.5),
                           int(alpha * rgb[1] + (1 - alpha) * qGreen(old) + 0.5),
                           int(alpha * rgb[2] + (1 - alpha) * qBlue(old) + 0.5));
        }
    }
}

inline QImage renderBackground(const Scene &scene, QPointF offset)
{
    QImage image(scene.width, scene.height, QImage::Format_RGB32);
    for (int y = 0; y < scene.height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < scene.width; ++x) {
            double rgb[3];
            sampleTexture(scene.background, x + offset.x(), y + offset.y(), rgb);
            line[x] = qRgb(int(rgb[0] + 0.5), int(rgb[1] + 0.5), int(rgb[2] + 0.5));
        }
    }
    return image;
}

// The image averaged over `samples` copies of itself shifted evenly along `smear` (pixels),
// centred on the unshifted image; bilinear samples, edges clamped.
inline QImage motionBlurred(const QImage &image, QPointF smear, int samples = 9)
{
    QImage out(image.size(), QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    const auto at = [&](int x, int y, int c) {
        const QRgb p = reinterpret_cast<const QRgb *>(
            image.constScanLine(std::clamp(y, 0, h - 1)))[std::clamp(x, 0, w - 1)];
        return c == 0 ? qRed(p) : c == 1 ? qGreen(p) : qBlue(p);
    };
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double rgb[3] = {0, 0, 0};
            for (int k = 0; k < samples; ++k) {
                const double t = samples > 1 ? double(k) / (samples - 1) - 0.5 : 0;
                const double sx = x + t * smear.x(), sy = y + t * smear.y();
                const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
                const double fx = sx - x0, fy = sy - y0;
                for (int c = 0; c < 3; ++c)
                    rgb[c] += (1 - fy) * ((1 - fx) * at(x0, y0, c) + fx * at(x0 + 1, y0, c))
                              + fy * ((1 - fx) * at(x0, y0 + 1, c) + fx * at(x0 + 1, y0 + 1, c));
            }
            line[x] = qRgb(int(rgb[0] / samples + 0.5), int(rgb[1] / samples + 0.5),
                           int(rgb[2] / samples + 0.5));
        }
    }
    return out;
}

inline QImage renderFrame(const Scene &scene, int frame, const QImage &stillBackground)
{
    QImage image = scene.pan ? renderBackground(scene, scene.pan(frame)) : stillBackground.copy();
    for (const Body &body : scene.behind)
        paintBody(image, body, frame);
    for (const Body &body : scene.bodies)
        paintBody(image, body, frame);
    if (scene.blur) {
        const QPointF smear = scene.blur(frame);
        if (smear != QPointF(0, 0))
            image = motionBlurred(image, smear);
    }
    const double gain = scene.gain ? scene.gain(frame) : 1.0;
    if (gain != 1.0 || scene.noise > 0) {
        for (int y = 0; y < image.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const double n =
                    scene.noise > 0 ? scene.noise * gaussianNoise(scene.noiseSeed, x, y, frame) : 0;
                const auto adjust = [&](int v) {
                    return std::clamp(int(std::lround(gain * v + n)), 0, 255);
                };
                line[x] =
                    qRgb(adjust(qRed(line[x])), adjust(qGreen(line[x])), adjust(qBlue(line[x])));
            }
        }
    }
    if (scene.jpegQuality > 0) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", scene.jpegQuality);
        QImage decoded;
        decoded.loadFromData(bytes, "JPEG");
        image = decoded.convertToFormat(QImage::Format_RGB32);
    }
    return image;
}

inline Sequence render(const Scene &scene)
{
    Sequence sequence;
    const QImage still = scene.pan ? QImage() : renderBackground(scene, QPointF(0, 0));
    for (int f = 0; f < scene.frameCount; ++f) {
        sequence.frames.append(renderFrame(scene, f, still));
        sequence.contours.append(scene.bodies.first().contour(f));
        sequence.outlines.append(scene.bodies.first().outline(f));
        QVector<QList<QPointF>> front;
        for (int b = 1; b < scene.bodies.size(); ++b)
            front.append(scene.bodies[b].contour(f));
        sequence.occluders.append(front);
    }
    return sequence;
}

// A rectangle of w x h around the origin with n vertices spread along its sides.
inline QList<QPointF> rectangleShape(int n, double w, double h)
{
    QList<QPointF> points;
    const double perimeter = 2 * (w + h);
    for (int k = 0; k < n; ++k) {
        double s = perimeter * k / n;
        if (s < w) {
            points.append(QPointF(-w / 2 + s, -h / 2));
            continue;
        }
        s -= w;
        if (s < h) {
            points.append(QPointF(w / 2, -h / 2 + s));
            continue;
        }
        s -= h;
        if (s < w) {
            points.append(QPointF(w / 2 - s, h / 2));
            continue;
        }
        s -= w;
        points.append(QPointF(-w / 2, h / 2 - s));
    }
    return points;
}

// A limb: a capsule of length `length` and thickness `thickness` along the x axis from the
// origin, n vertices.
inline QList<QPointF> capsuleShape(int n, double length, double thickness)
{
    QList<QPointF> points;
    const double r = thickness / 2;
    const double perimeter = 2 * length + 2 * M_PI * r;
    for (int k = 0; k < n; ++k) {
        double s = perimeter * k / n;
        if (s < length) {
            points.append(QPointF(s, -r));
            continue;
        }
        s -= length;
        if (s < M_PI * r) {
            const double a = -M_PI / 2 + s / r;
            points.append(QPointF(length + r * std::cos(a), r * std::sin(a)));
            continue;
        }
        s -= M_PI * r;
        if (s < length) {
            points.append(QPointF(length - s, r));
            continue;
        }
        s -= length;
        const double a = M_PI / 2 + s / r;
        points.append(QPointF(r * std::cos(a), r * std::sin(a)));
    }
    return points;
}

inline double smoothStep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// The scenes of the tracking evaluation: each stresses one way trackers lose an object.
inline QList<Scene> evaluationScenes()
{
    QList<Scene> scenes;
    const Texture busy{7, 30, 225, 1};

    {
        Scene s;
        s.name = QStringLiteral("smooth-640");
        s.frameCount = 40;
        s.background = busy;
        Body b;
        b.shape = Synthetic::blobShape(40, 80);
        b.texture = {11, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(200 + 4.0 * f, 230 + 30 * std::sin(f / 8.0)), 0.01 * f, 1);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("rotate-scale-640");
        s.frameCount = 31;
        s.background = busy;
        Body b;
        b.shape = Synthetic::blobShape(40, 70, 0.7);
        b.texture = {12, 30, 225, 1.5};
        // 60 degrees and a third larger over the run.
        b.pose = [](int f) {
            return similarity(QPointF(300 + 1.0 * f, 240 - 0.5 * f), M_PI / 3 * f / 30.0,
                              1 + 0.35 * f / 30.0);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("perspective-640");
        s.frameCount = 36;
        s.background = busy;
        Body b;
        b.shape = rectangleShape(40, 170, 120);
        b.texture = {13, 40, 220, 2};
        // A box face tilting to and fro in a hand-held camera's shaky view.
        b.pose = [](int f) {
            const QPointF at(320 + 40 * std::sin(f / 11.0) + 2 * std::sin(f * 1.7),
                             240 + 15 * std::sin(f / 7.0) + 2 * std::cos(f * 2.3));
            return tiltedPlane(at, 0.6 * std::sin(f / 9.0), 0.35 * std::sin(f / 13.0), 700, 700);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    // A hand-held camera: the view shakes (and the background with it), each frame is smeared
    // by the shake while the shutter is open (half the frame time, or the whole of it in dim
    // light), lit a little differently, noisy and stored as JPEG. The box face turns away and
    // back, seen through the shaking view.
    for (const double shutter : {0.5, 1.0}) {
        Scene s;
        s.name = shutter < 1 ? QStringLiteral("handheld-640") : QStringLiteral("handheld-blur-640");
        s.frameCount = 40;
        s.background = {25, 40, 215, 1.3};
        const auto shake = [](int f) {
            return QPointF(6 * std::sin(f * 0.9) + 4 * std::sin(f * 2.1 + 1),
                           5 * std::cos(f * 1.3) + 3 * std::sin(f * 2.7));
        };
        s.pan = [shake](int f) {
            return -shake(f);
        };
        s.blur = [shake, shutter](int f) {
            return shutter * (shake(f) - shake(f - 1));
        };
        s.gain = [](int f) {
            return 1 + 0.06 * std::sin(f * 0.7);
        };
        s.noise = 2.5;
        s.jpegQuality = 80;
        Body b;
        b.shape = rectangleShape(40, 180, 130);
        b.texture = {26, 35, 225, 1.6};
        b.pose = [shake](int f) {
            const QPointF at = QPointF(320 + 2.5 * f, 240 - 1.0 * f) + shake(f);
            return tiltedPlane(at, 0.5 * std::sin(f / 10.0), 0.45 * std::sin(f / 14.0 + 0.4),
                               650, 700);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("burst-640");
        s.frameCount = 36;
        s.background = busy;
        Body b;
        b.shape = Synthetic::blobShape(40, 60, 2.1);
        b.texture = {14, 30, 225, 1.5};
        // Slow drift with two bursts of fast motion.
        b.pose = [](int f) {
            QPointF at(200, 260);
            for (int k = 1; k <= f; ++k) {
                if (k >= 10 && k < 13)
                    at += QPointF(24, -10);
                else if (k >= 24 && k < 27)
                    at += QPointF(-20, 14);
                else
                    at += QPointF(1.5, 0.5);
            }
            return similarity(at, 0.008 * f, 1);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("occluder-640");
        s.frameCount = 40;
        s.background = busy;
        Body b;
        b.shape = Synthetic::blobShape(40, 75, 0.3);
        b.texture = {15, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(260 + 2.0 * f, 240), 0.01 * f, 1);
        };
        s.bodies.append(b);
        Body front;
        front.shape = Synthetic::blobShape(24, 45, 1.3);
        front.texture = {23, 30, 225, 1};
        // Crosses the object from right to left and leaves it.
        front.pose = [](int f) {
            return similarity(QPointF(560 - 12.0 * f, 230 + 0.5 * f), -0.01 * f, 1);
        };
        s.bodies.append(front);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("hidden-640");
        s.frameCount = 40;
        s.background = busy;
        Body b;
        b.shape = Synthetic::blobShape(24, 32, 1.1);
        b.texture = {16, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(250 + 2.5 * f, 250 - 0.5 * f), 0.01 * f, 1);
        };
        s.bodies.append(b);
        Body front;
        front.shape = Synthetic::blobShape(24, 75, 0.2);
        front.texture = {24, 30, 225, 1};
        // Covers the whole object for a few frames, then leaves.
        front.pose = [](int f) {
            return similarity(QPointF(600 - 11.0 * f, 245), 0.0, 1);
        };
        s.bodies.append(front);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("small-noise-exposure-640");
        s.frameCount = 36;
        s.background = busy;
        Body b;
        b.shape = Synthetic::blobShape(16, 14, 0.5);
        b.texture = {17, 30, 225, 1};
        b.pose = [](int f) {
            return similarity(QPointF(300 + 2.0 * f, 200 + 10 * std::sin(f / 6.0)), 0.02 * f, 1);
        };
        s.bodies.append(b);
        s.noise = 6;
        // The exposure steps up at frame 15 and back half-way at frame 27.
        s.gain = [](int f) {
            return f < 15 ? 1.0 : f < 27 ? 1.3 : 1.15;
        };
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("pan-texture-1280");
        s.width = 1280;
        s.height = 720;
        s.frameCount = 30;
        s.background = {8, 30, 225, 1.5};
        // The camera pans: the background slides left while the object moves right.
        s.pan = [](int f) {
            return QPointF(3.0 * f, -1.0 * f);
        };
        Body b;
        b.shape = Synthetic::blobShape(40, 110, 1.7);
        b.texture = {18, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(500 + 5.0 * f, 360 + 1.5 * f), -0.008 * f, 1 + 0.004 * f);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("low-contrast-640");
        s.frameCount = 30;
        s.background = {9, 178, 212, 2.5};
        Body b;
        b.shape = Synthetic::blobShape(40, 75, 2.4);
        b.texture = {19, 192, 226, 2.5};
        b.pose = [](int f) {
            return similarity(QPointF(260 + 3.0 * f, 240 + 1.0 * f), 0.015 * f, 1 - 0.003 * f);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("deform-640");
        s.frameCount = 36;
        s.background = busy;
        Body b;
        b.shape = Synthetic::blobShape(40, 80, 0.9);
        b.texture = {20, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(240 + 3.0 * f, 240), 0.005 * f, 1);
        };
        // A wobble whose strength swells and fades.
        b.field = [](QPointF q, int f) {
            const double a = std::sin(f / 6.0);
            return a
                   * QPointF(9 * std::sin(q.y() / 30.0 + 0.3 * f),
                             7 * std::cos(q.x() / 35.0 + 0.25 * f));
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        Scene s;
        s.name = QStringLiteral("articulated-1280");
        s.width = 1280;
        s.height = 720;
        s.frameCount = 36;
        s.background = {10, 30, 225, 1};
        Body b;
        b.shape = capsuleShape(40, 320, 80);
        b.texture = {21, 30, 225, 2};
        b.pose = [](int f) {
            return similarity(QPointF(380 + 4.0 * f, 380 - 1.0 * f), 0.0, 1);
        };
        // The forearm (x beyond 160) bends about the elbow, the upper arm stays.
        b.field = [](QPointF q, int f) {
            const double angle = 0.5 * std::sin(f / 7.0) * smoothStep(100, 220, q.x());
            const QPointF d = q - QPointF(160, 0);
            const QPointF turned(std::cos(angle) * d.x() - std::sin(angle) * d.y(),
                                 std::sin(angle) * d.x() + std::cos(angle) * d.y());
            return turned - d;
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    return scenes;
}

// Scenes of the failures trackers show on footage they were not tuned on: single vertices
// drawn onto strong edges next to the outline, faces turning into view, texture sliding over
// a still silhouette, deforming and articulated bodies, blur, low contrast and shake. Most of
// them are in the held part.
inline QList<Scene> failureScenes()
{
    QList<Scene> scenes;
    const Texture busy{7, 30, 225, 1};
    const auto grey = [](double value, double rgb[3]) {
        rgb[0] = rgb[1] = rgb[2] = value;
    };

    // Single vertices drawn onto strong edges near the outline.
    {
        // A box face with a dark rim: the rim's inner edge runs 7 px inside the outline,
        // parallel to it, stronger than the outline itself.
        Scene s;
        s.name = QStringLiteral("inner-edge-640");
        s.frameCount = 36;
        s.background = busy;
        Body b;
        b.shape = rectangleShape(40, 180, 130);
        const Texture light{31, 150, 235, 1.5}, dark{32, 20, 60, 1.5};
        b.paint = [light, dark](QPointF q, int, double rgb[3]) {
            const double inset = std::min(90 - std::abs(q.x()), 65 - std::abs(q.y()));
            sampleTexture(inset < 7 ? dark : light, q.x(), q.y(), rgb);
        };
        b.pose = [](int f) {
            return similarity(QPointF(250 + 3.0 * f, 230 + 1.0 * f), 0.012 * f, 1 + 0.004 * f);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        // A blob whose upper rim, 6 px wide, is of another colour: an internal texture
        // boundary close to the outline; the blob tilts in perspective.
        Scene s;
        s.name = QStringLiteral("inner-texture-640");
        s.held = true;
        s.frameCount = 36;
        s.background = {41, 30, 225, 1.2};
        Body b;
        const double radius = 80, phase = 0.4;
        b.shape = Synthetic::blobShape(40, radius, phase);
        const Texture inside{42, 40, 200, 1.5}, rim{43, 200, 250, 1.5};
        b.paint = [=](QPointF q, int, double rgb[3]) {
            const double t = std::atan2(q.y(), q.x());
            const double r = radius * (1 + 0.12 * std::sin(3 * t + phase) + 0.07 * std::cos(5 * t));
            const bool onRim = std::hypot(q.x(), q.y()) > r - 6 && q.y() < 0;
            sampleTexture(onRim ? rim : inside, q.x(), q.y(), rgb);
        };
        b.pose = [](int f) {
            const QPointF at(230 + 4.0 * f, 250 - 1.5 * f);
            return tiltedPlane(at, 0.4 * std::sin(f / 8.0), 0.3 * std::sin(f / 11.0 + 1), 700, 700);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        // A board with black and white stripes in the background, passing close by the
        // object and then behind it.
        Scene s;
        s.name = QStringLiteral("background-edges-640");
        s.held = true;
        s.frameCount = 36;
        s.background = {44, 60, 200, 1.3};
        Body b;
        b.shape = Synthetic::blobShape(40, 70, 1.0);
        b.texture = {45, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(180 + 3.5 * f, 240 + 0.5 * f), 0.01 * f, 1);
        };
        s.bodies.append(b);
        Body board;
        board.shape = rectangleShape(16, 70, 320);
        board.paint = [grey](QPointF q, int, double rgb[3]) {
            grey((int(std::floor(q.x() / 14.0 + 100)) % 2) ? 235 : 20, rgb);
        };
        board.pose = [](int f) {
            return similarity(QPointF(470 - 3.0 * f, 250), 0.3, 1);
        };
        s.behind.append(board);
        scenes.append(s);
    }
    {
        // An articulated limb whose two parts differ strongly in colour, bending far at the
        // joint.
        Scene s;
        s.name = QStringLiteral("joint-640");
        s.held = true;
        s.frameCount = 36;
        s.background = {46, 30, 225, 1};
        Body b;
        b.shape = capsuleShape(40, 260, 60);
        const Texture upper{47, 20, 90, 1.5}, lower{48, 170, 245, 1.5};
        b.paint = [=](QPointF q, int, double rgb[3]) {
            sampleTexture(q.x() < 130 ? upper : lower, q.x(), q.y(), rgb);
        };
        b.pose = [](int f) {
            return similarity(QPointF(160 + 2.0 * f, 300 - 1.0 * f), -0.1, 1);
        };
        b.field = [](QPointF q, int f) {
            const double angle = -0.9 * std::sin(M_PI * f / 35.0) * smoothStep(110, 150, q.x());
            const QPointF d = q - QPointF(130, 0);
            const QPointF turned(std::cos(angle) * d.x() - std::sin(angle) * d.y(),
                                 std::sin(angle) * d.x() + std::cos(angle) * d.y());
            return turned - d;
        };
        s.bodies.append(b);
        scenes.append(s);
    }

    // Faces turning into view, surfaces unfolding. A box of front width w and depth d turns
    // about its vertical axis by a(f): in own coordinates the front spans x in [-w/2, w/2]
    // and the side [w/2, w/2 + d]; seen from in front the front shrinks to w cos a and the
    // side grows to d sin a. At the start the side is a sliver a few pixels wide with the
    // vertices of its top and bottom edges crowded on it.
    const auto turningBox = [](double w, double d, double h, std::function<double(int)> angle) {
        Body b;
        const QList<QPointF> box = rectangleShape(40, w + d, h);
        for (const QPointF &p : box)
            b.shape.append(p + QPointF(d / 2, 0));
        b.field = [=](QPointF q, int f) {
            const double a = angle(f);
            const double x = q.x() <= w / 2 ? q.x() * std::cos(a)
                                            : w / 2 * std::cos(a) + (q.x() - w / 2) * std::sin(a);
            return QPointF(x - q.x(), 0);
        };
        return b;
    };
    {
        Scene s;
        s.name = QStringLiteral("face-turn-640");
        s.held = true;
        s.frameCount = 36;
        s.background = {49, 30, 225, 1.2};
        Body b = turningBox(180, 110, 130, [](int f) {
            return 0.08 + 1.0 * f / 35.0;
        });
        const Texture front{50, 60, 235, 1.6}, side{51, 20, 120, 1.6};
        b.paint = [=](QPointF q, int, double rgb[3]) {
            sampleTexture(q.x() <= 90 ? front : side, q.x(), q.y(), rgb);
        };
        b.pose = [](int f) {
            return similarity(QPointF(280 + 1.0 * f, 240 + 0.5 * f), 0, 1);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        // A sheet whose right half, folded behind it, swings out into view: the same texture
        // goes on across the fold, a little darker beyond it.
        Scene s;
        s.name = QStringLiteral("unfold-640");
        s.frameCount = 36;
        s.background = busy;
        Body b = turningBox(150, 150, 120, [](int f) {
            return f < 30 ? 0.06 + (M_PI / 2 - 0.06) * f / 30.0 : M_PI / 2;
        });
        // The front stays as it is: only the flap turns.
        b.field = [](QPointF q, int f) {
            const double a = f < 30 ? 0.06 + (M_PI / 2 - 0.06) * f / 30.0 : M_PI / 2;
            const double x = q.x() <= 75 ? q.x() : 75 + (q.x() - 75) * std::sin(a);
            return QPointF(x - q.x(), 0);
        };
        const Texture sheet{52, 40, 225, 1.4};
        b.paint = [sheet](QPointF q, int, double rgb[3]) {
            sampleTexture(sheet, q.x(), q.y(), rgb);
            if (q.x() > 75) {
                for (int c = 0; c < 3; ++c)
                    rgb[c] *= 0.8;
            }
        };
        b.pose = [](int f) {
            return similarity(QPointF(220 + 1.5 * f, 240 - 0.5 * f), 0.004 * f, 1);
        };
        s.bodies.append(b);
        scenes.append(s);
    }

    // Texture sliding over a silhouette that barely moves.
    {
        // A ball spinning about its vertical axis while it hardly moves: the surface texture
        // (solid, painted on the sphere) runs across the disc.
        Scene s;
        s.name = QStringLiteral("ball-spin-640");
        s.frameCount = 36;
        s.background = busy;
        Body b;
        const double radius = 75;
        for (int k = 0; k < 40; ++k) {
            const double t = 2 * M_PI * k / 40;
            b.shape.append(QPointF(radius * std::cos(t), radius * std::sin(t)));
        }
        const Texture a{53, 0, 255, 1.8}, c{54, 0, 255, 1.8};
        b.paint = [=](QPointF q, int f, double rgb[3]) {
            const double z = std::sqrt(std::max(0.0, radius * radius - q.x() * q.x() - q.y() * q.y()));
            const double turn = 0.07 * f;
            const double x3 = std::cos(turn) * q.x() + std::sin(turn) * z;
            const double z3 = -std::sin(turn) * q.x() + std::cos(turn) * z;
            double p[3], r[3];
            sampleTexture(a, x3 + 400, q.y() + 400, p);
            sampleTexture(c, z3 + 400, q.y() + 700, r);
            const double shade = 0.45 + 0.55 * z / radius;
            for (int k = 0; k < 3; ++k)
                rgb[k] = std::clamp(shade * (25 + 0.8 * (p[k] + r[k]) / 2), 0.0, 255.0);
        };
        b.pose = [](int f) {
            return similarity(QPointF(300 + 0.6 * f, 240 + 0.3 * std::sin(f / 5.0)), 0, 1);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        // A can seen from the side turning on its axis while it comes closer: its printed
        // label (bands and noise) runs sideways over a rectangle that slowly grows.
        Scene s;
        s.name = QStringLiteral("can-spin-640");
        s.held = true;
        s.frameCount = 36;
        s.background = {55, 30, 225, 1.2};
        Body b;
        const double halfWidth = 60, halfHeight = 90;
        b.shape = rectangleShape(40, 2 * halfWidth, 2 * halfHeight);
        const Texture print{56, 30, 240, 1.2};
        b.paint = [=](QPointF q, int f, double rgb[3]) {
            const double phi = std::asin(std::clamp(q.x() / halfWidth, -1.0, 1.0));
            const double u = halfWidth * (phi + 0.06 * f);
            sampleTexture(print, u + 300, q.y() + 300, rgb);
            const bool band = int(std::floor(u / 25 + 100)) % 3 == 0;
            const double shade = 0.5 + 0.5 * std::cos(phi);
            for (int k = 0; k < 3; ++k)
                rgb[k] = std::clamp(shade * (band ? 0.35 * rgb[k] : rgb[k]), 0.0, 255.0);
        };
        b.pose = [](int f) {
            return similarity(QPointF(320 - 0.5 * f, 240 + 0.3 * f), 0, 1 + 0.008 * f);
        };
        s.bodies.append(b);
        scenes.append(s);
    }

    // Deforming and articulated bodies.
    {
        // A blob squashed and stretched (its area kept) and bent, swaying as it goes.
        Scene s;
        s.name = QStringLiteral("deform-blob-640");
        s.held = true;
        s.frameCount = 36;
        s.background = {57, 30, 225, 1.1};
        Body b;
        b.shape = Synthetic::blobShape(40, 75, 2.7);
        b.texture = {58, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(230 + 3.0 * f, 240 + 20 * std::sin(f / 9.0)),
                              0.1 * std::sin(f / 7.0), 1);
        };
        b.field = [](QPointF q, int f) {
            const double sx = 1 + 0.3 * std::sin(f / 5.0), sy = 1 / sx;
            const double bend = 0.004 * std::sin(f / 6.0 + 0.5);
            return QPointF((sx - 1) * q.x(), (sy - 1) * q.y() + bend * q.x() * q.x());
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    {
        // A thin limb bending at the elbow, at 640 x 480.
        Scene s;
        s.name = QStringLiteral("elbow-640");
        s.frameCount = 36;
        s.background = busy;
        Body b;
        b.shape = capsuleShape(40, 240, 44);
        b.texture = {59, 30, 225, 1.5};
        b.pose = [](int f) {
            return similarity(QPointF(170 + 1.5 * f, 260), 0.05, 1);
        };
        b.field = [](QPointF q, int f) {
            const double angle = 0.7 * std::sin(f / 6.0) * smoothStep(100, 140, q.x());
            const QPointF d = q - QPointF(120, 0);
            const QPointF turned(std::cos(angle) * d.x() - std::sin(angle) * d.y(),
                                 std::sin(angle) * d.x() + std::cos(angle) * d.y());
            return turned - d;
        };
        s.bodies.append(b);
        scenes.append(s);
    }

    // Motion blur, low contrast and shake together.
    {
        Scene s;
        s.name = QStringLiteral("pale-shake-blur-640");
        s.held = true;
        s.frameCount = 36;
        s.background = {60, 165, 215, 1.6};
        const auto shake = [](int f) {
            return QPointF(8 * std::sin(f * 1.1) + 4 * std::sin(f * 2.3 + 2),
                           6 * std::cos(f * 1.7) + 3 * std::sin(f * 3.1));
        };
        s.pan = [shake](int f) {
            return -shake(f);
        };
        s.blur = [shake](int f) {
            return shake(f) - shake(f - 1);
        };
        s.gain = [](int f) {
            return 1 + 0.05 * std::sin(f * 0.9);
        };
        s.noise = 3;
        s.jpegQuality = 75;
        Body b;
        b.shape = Synthetic::blobShape(40, 70, 0.8);
        b.texture = {61, 180, 228, 1.8};
        b.pose = [shake](int f) {
            return similarity(QPointF(250 + 3.5 * f, 240 - 1.0 * f) + shake(f), 0.01 * f, 1);
        };
        s.bodies.append(b);
        scenes.append(s);
    }
    return scenes;
}

// Mean distance in pixels from each point to the closed polyline `outline`.
inline double meanOutlineDistance(const QList<QPointF> &points, const QList<QPointF> &outline)
{
    if (points.isEmpty() || outline.isEmpty())
        return 0;
    double sum = 0;
    const int m = int(outline.size());
    for (const QPointF &p : points) {
        double best = 1e300;
        for (int i = 0; i < m; ++i) {
            const QPointF a = outline[i], b = outline[(i + 1) % m];
            const QPointF ab = b - a;
            const double len2 = ab.x() * ab.x() + ab.y() * ab.y();
            double t = len2 > 0 ? ((p - a).x() * ab.x() + (p - a).y() * ab.y()) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const QPointF d = p - (a + t * ab);
            best = std::min(best, d.x() * d.x() + d.y() * d.y());
        }
        sum += std::sqrt(best);
    }
    return sum / points.size();
}

inline QPointF centroid(const QList<QPointF> &points)
{
    QPointF c(0, 0);
    for (const QPointF &p : points)
        c += p;
    return points.isEmpty() ? c : c / double(points.size());
}

} // namespace TrackingScenes
