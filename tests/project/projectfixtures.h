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
