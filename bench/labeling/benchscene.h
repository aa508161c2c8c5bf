// A 640 x 480 video of 10 moving, overlapping layers (polygons of 24 vertices
// and two boxes) at changing depths, for the export benchmarks.
#pragma once

#include "projectdata.h"

#include <QColor>
#include <QImage>

#include <cmath>

// Computes the whole scene from frame and layer indices alone, so equal arguments give equal
// projects; frame names are only listed, with no image written here.
inline ProjectData benchScene(int frames, const QString &folder = QStringLiteral("/nowhere/"))
{
    ProjectData data;
    data.folder = folder;
    data.numFrames = frames;
    for (int k = 0; k < frames; ++k)
        data.fileList << QStringLiteral("f%1.png").arg(k, 6, 10, QLatin1Char('0'));
    for (int i = 0; i < 10; ++i) {
        LayerObject layer;
        layer.initEmpty(frames);
        // Four names serve ten layers, so names repeat: layers 0, 4 and 8 are all "object 0".
        layer.name = QStringLiteral("object %1").arg(i % 4);
        layer.startFrame = 0;
        layer.endFrame = frames - 1;
        for (int f = 0; f < frames; ++f) {
            const QPointF c(120 + 45 * i + 20 * std::sin(0.05 * f + i),
                            140 + 25 * (i % 5) + 15 * std::cos(0.03 * f + i));
            ContourLabel &contour = layer.contourAt(f);
            if (i % 5 == 4) {
                contour.isPolygon = false;
                contour.boundingBox = QRectF(c - QPointF(50, 40), QSizeF(100, 80));
                contour.center = c;
            } else {
                QList<QPointF> points;
                for (int k = 0; k < 24; ++k) {
                    // The radius depends on the turned angle, so the three-lobed outline keeps its
                    // orientation while its vertices slide along it by 0.01 rad per frame.
                    const double a = 2 * M_PI * k / 24 + 0.01 * f;
                    const double r = 70 + 10 * std::sin(3 * a + i);
                    points << c + QPointF(r * std::cos(a), 0.8 * r * std::sin(a));
                }
                contour.setPoints(points);
            }
            // Depths stay 20 or more apart but wrap at 256, changing their order: layer 9 starts
            // at 180 and drops to 0 in frame 76.
            layer.depth[f] = std::fmod(20.0 * i + f, 256.0);
        }
        data.layers << layer;
    }
    return data;
}
