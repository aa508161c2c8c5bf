// The clip of the layer tracking tests: a textured blob drifting and turning
// over `frameCount` frames of 220 x 180 pixels, written as png files.
#pragma once

#include "../tracking/syntheticsequence.h"

#include <QDir>
#include <QStringList>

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
