// Layers built in code for the export tests: polygons and boxes with a given
// shape per frame, and helpers that read the written files back.
#pragma once

#include "projectdata.h"

#include <QFile>
#include <QImage>
#include <QTransform>

#include <functional>

// A polygon layer over frames first..last whose contour in frame f is shape(f).
inline LayerObject shapeLayer(const QString &name, int numFrames, int first, int last, double depth,
                              const std::function<QList<QPointF>(int)> &shape)
{
    LayerObject layer;
    layer.initEmpty(numFrames);
    layer.name = name;
    layer.startFrame = first;
    layer.endFrame = last;
    layer.createdFrame = first;
    for (int f = 0; f < numFrames; ++f)
        layer.depth[f] = depth;
    for (int f = first; f <= last; ++f) {
        layer.contourAt(f).setPoints(shape(f));
    }
    layer.globalLabel[first] = true;
    return layer;
}

// A box layer whose box in frame f is box(f).
inline LayerObject boxShapeLayer(const QString &name, int numFrames, int first, int last,
                                 double depth, const std::function<QRectF(int)> &box)
{
    LayerObject layer =
        shapeLayer(name, numFrames, first, last, depth, [](int) { return QList<QPointF>(); });
    for (int f = first; f <= last; ++f) {
        ContourLabel &c = layer.contourAt(f);
        c.isPolygon = false;
        c.boundingBox = box(f);
        c.center = c.boundingBox.center();
    }
    return layer;
}

inline QList<QPointF> rectPolygon(double x0, double y0, double x1, double y1)
{
    return {QPointF(x0, y0), QPointF(x1, y0), QPointF(x1, y1), QPointF(x0, y1)};
}

inline QList<QPointF> transformed(const QList<QPointF> &points, const QTransform &t)
{
    QList<QPointF> out;
    for (const QPointF &p : points)
        out << t.map(p);
    return out;
}

inline ProjectData projectOf(int numFrames, const QList<LayerObject> &layers,
                             const QString &folder = QStringLiteral("/nowhere/"))
{
    ProjectData data;
    data.folder = folder;
    for (int k = 0; k < numFrames; ++k)
        data.fileList << QStringLiteral("f%1.png").arg(k, 3, 10, QLatin1Char('0'));
    data.numFrames = numFrames;
    data.layers = layers;
    return data;
}

// Writes textured frames for `data` (the same picture each time).
inline bool writeFrameFiles(const ProjectData &data, QSize size)
{
    QImage frame(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            frame.setPixel(x, y,
                           qRgb((x * 37 + y * 11) % 256, (x * x + 3 * y) % 256, (x ^ y) * 4 % 256));
    for (const QString &name : data.fileList)
        if (!frame.save(data.folder + name))
            return false;
    return true;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
