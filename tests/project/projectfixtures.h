// Small projects built in code for the writer and reader tests.
#pragma once

#include "projectdata.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

// A layer over frames first..last of a numFrames video, created in `first`,
// with a two-point polygon in every frame of its range.
inline LayerObject makeLayer(const QString &name, int numFrames, int first, int last)
{
    LayerObject layer;
    layer.initEmpty(numFrames);
    layer.name = name;
    layer.startFrame = first;
    layer.endFrame = last;
    layer.createdFrame = first;
    for (int f = first; f <= last; ++f) {
        layer.contourAt(f).appendPoint(QPointF(10 + f, 20), true);
        layer.contourAt(f).appendPoint(QPointF(30, 40 + f), false);
        layer.depth[f] = 50;
    }
    layer.globalLabel[first] = true;
    return layer;
}

// The 3-frame example: current frame 1, one layer "car" over frames 1..2, a
// polygon of two points in frame 1 and the box (10, 20, 30 x 40) in frame 2.
inline ProjectData skeletonProject()
{
    ProjectData data;
    data.folder = QStringLiteral("C:/clips/car/");
    data.fileList = QStringList{QStringLiteral("car0001.jpg"), QStringLiteral("car0002.jpg"),
                                QStringLiteral("car0003.jpg")};
    data.numFrames = 3;
    data.currentFrame = 1;

    LayerObject car;
    car.initEmpty(3);
    car.name = QStringLiteral("car");
    car.startFrame = 1;
    car.endFrame = 2;
    car.createdFrame = 1;
    car.depth = {100, 100, 100};
    car.globalLabel[1] = car.localLabel[1] = car.depthLabel[1] = true;
    car.tracked[2] = true;
    car.contourAt(1).appendPoint(QPointF(12.5, 30), true);
    car.contourAt(1).appendPoint(QPointF(40, 55.25), false);
    ContourLabel &box = car.contourAt(2);
    box.isPolygon = false;
    box.boundingBox = QRectF(10, 20, 30, 40);
    box.center = box.boundingBox.center();
    data.layers.append(car);
    return data;
}

// Creates empty frame files so that the reader finds the frames.
inline bool createFrameFiles(const QString &folder, const QStringList &names)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const QString &name : names) {
        QFile file(folder + QLatin1Char('/') + name);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

inline QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file with every date element's text replaced by DATE.
inline QByteArray withoutDates(QByteArray text)
{
    static const QRegularExpression date(QStringLiteral("<date>[^<]*</date>"));
    return QString::fromUtf8(text).replace(date, QStringLiteral("<date>DATE</date>")).toUtf8();
}

// A project that reaches every branch of the writer's layout: escaped and
// non-ASCII names, an empty name, polygons with fractional, negative, tiny
// and large coordinates, boxes, an empty polygon, every flag, confidences
// on some frames, depths of every number form.
inline ProjectData richProject()
{
    ProjectData data;
    data.folder = QStringLiteral("/clips/wide & far/");
    for (int f = 0; f < 6; ++f)
        data.fileList << QStringLiteral("stra\u00dfe_%1.png").arg(f, 2, 10, QLatin1Char('0'));
    data.numFrames = 6;
    data.currentFrame = 4;

    LayerObject a;
    a.initEmpty(6);
    a.name = QStringLiteral("A & B <\"c\" 'd'>");
    a.startFrame = 0;
    a.endFrame = 3;
    a.createdFrame = 1;
    const double depths[] = {1.0 / 3, 127.5, 255, -0.0, 2.5e-5, 1234567};
    for (int f = 0; f < 6; ++f) {
        a.depth[f] = depths[f];
        a.globalLabel[f] = f % 2 == 0;
        a.localLabel[f] = f % 3 == 0;
        a.tracked[f] = f > 0;
        a.depthLabel[f] = f == 1;
        const QPointF points[] = {{12.5 + f, 30.25}, {-7.125, 1.5e-5 * f},
                                  {123456.789, 99999.95}, {2.5e6, -0.001}};
        for (int v = 0; v < 4; ++v)
            a.contourAt(f).appendPoint(points[v], (v + f) % 2 == 0);
    }
    a.setConfidence(1, 0.87);
    a.setConfidence(2, 1);
    a.setConfidence(3, 0);
    data.layers << a;

    LayerObject b;
    b.initEmpty(6);
    b.name = QStringLiteral("Stra\u00dfe \u6c7d\u8eca");
    b.startFrame = 2;
    b.endFrame = 5;
    b.createdFrame = 5;
    for (int f = 2; f <= 5; ++f) {
        ContourLabel &box = b.contourAt(f);
        box.isPolygon = false;
        box.boundingBox = QRectF(10.5 * f, -20, 30.0 / 7, 40 + f);
        box.center = box.boundingBox.center();
        b.depth[f] = 100;
        b.tracked[f] = true;
    }
    b.globalLabel[5] = true;
    data.layers << b;

    LayerObject c;
    c.initEmpty(6);
    c.name = QStringLiteral("tab\there");
    c.startFrame = c.endFrame = c.createdFrame = 5;
    c.depth.fill(30);
    data.layers << c;

    LayerObject d;
    d.initEmpty(6);
    d.name = QString();
    d.startFrame = 0;
    d.endFrame = 5;
    for (int f = 0; f < 6; ++f)
        d.contourAt(f).appendPoint(QPointF(f, f), true);
    data.layers << d;
    return data;
}
