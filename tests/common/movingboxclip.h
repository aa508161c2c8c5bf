// A fixture of the box tracking tests: a textured rectangle over a textured background that
// drifts and grows a little every frame, and its true box (the rectangle's extent) per frame.
#pragma once

#include "../tracking/trackingscenes.h"

#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QRectF>

struct MovingBoxClip
{
    QList<QImage> frames;
    QList<QRectF> boxes; // frame pixels
};

inline MovingBoxClip movingBoxClip(int frameCount)
{
    TrackingScenes::Scene scene;
    scene.name = QStringLiteral("moving box");
    scene.width = 320;
    scene.height = 240;
    scene.frameCount = frameCount;
    scene.background = {7, 30, 225, 1};
    TrackingScenes::Body body;
    body.shape = TrackingScenes::rectangleShape(16, 80, 60);
    body.texture = {21, 30, 225, 1.5};
    body.pose = [](int f) {
        return TrackingScenes::similarity(QPointF(130 + 4 * f, 110 + 2 * f), 0, 1 + 0.03 * f);
    };
    scene.bodies.append(body);
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    MovingBoxClip clip;
    clip.frames = sequence.frames;
    for (const QList<QPointF> &contour : sequence.contours)
        clip.boxes.append(QPolygonF(contour).boundingRect());
    return clip;
}

// The largest distance between corresponding sides of two boxes.
inline double boxSideError(const QRectF &a, const QRectF &b)
{
    return std::max({std::abs(a.left() - b.left()), std::abs(a.right() - b.right()),
                     std::abs(a.top() - b.top()), std::abs(a.bottom() - b.bottom())});
}
