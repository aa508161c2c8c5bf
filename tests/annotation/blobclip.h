// The fixtures of the layer tracking tests: a textured blob drifting and
// turning over `frameCount` frames of 220 x 180 pixels, written as png files;
// the layer a run starts from; the comparison of two runs' layers.
#pragma once

#include "../tracking/syntheticsequence.h"

#include "layerobject.h"

#include <QDir>
#include <QStringList>
#include <QTest>

// Writes the frames into `folder`; their paths go to `paths` and the blob's
// true outline in every frame to `truth`. False when a frame cannot be written.
inline bool writeBlobClip(const QDir &folder, int frameCount, QStringList &paths,
                          QList<QList<QPointF>> &truth)
{
    Synthetic::Layer object;
    object.shape = Synthetic::blobShape(24, 30);
    object.start = QPointF(90, 80);
    object.velocity = QPointF(2.5, 1);
    object.rotationRate = 0.02;
    const Synthetic::Sequence sequence = Synthetic::render(220, 180, frameCount, object);
    for (int f = 0; f < frameCount; ++f) {
        const QString path = folder.filePath(QStringLiteral("frame%1.png").arg(f));
        if (!sequence.frames.at(f).save(path))
            return false;
        paths << path;
    }
    truth = sequence.objectContours;
    return true;
}

// A layer of `frameCount` frames that exists in `frame` alone, with the
// user-placed polygon `outline` there.
inline LayerObject startingLayer(int frameCount, const QList<QPointF> &outline, int frame = 0)
{
    LayerObject layer;
    layer.initEmpty(frameCount);
    layer.startFrame = layer.endFrame = layer.createdFrame = frame;
    for (const QPointF &p : outline)
        layer.contours[frame].appendPoint(p, true);
    layer.contours[frame].updateBoundingBox();
    layer.globalLabel[frame] = true;
    return layer;
}

// What a run stores: the range, the key and tracked frames, the confidences
// and every frame's vertices.
inline void compareLayers(const LayerObject &a, const LayerObject &b)
{
    QCOMPARE(a.startFrame, b.startFrame);
    QCOMPARE(a.endFrame, b.endFrame);
    QCOMPARE(a.globalLabel, b.globalLabel);
    QCOMPARE(a.tracked, b.tracked);
    QCOMPARE(a.confidence, b.confidence);
    QCOMPARE(a.contours.size(), b.contours.size());
    for (qsizetype f = 0; f < a.contours.size(); ++f)
        QCOMPARE(a.contours[f].points, b.contours[f].points);
}
