// MOT Challenge ground-truth text: one line per layer and frame of its range.
#include "exports.h"
#include "layerraster.h"
#include "outputfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

// Frames are the outer loop, so the lines come out ordered by frame and then by layer. The text
// goes to a QSaveFile, which touches the final name only on commit: a failure or cancellation
// before that leaves an earlier file of that name as it was.
ExportResult exportMot(const ProjectData &project, const FrameSizes & /*frameSizes*/,
                       const QString &fileName, const ExportProgress &progress, int)
{
    OutputFiles files(QFileInfo(fileName).absolutePath());
    QString reason;
    if (!files.checkFolder(&reason))
        return failedExport(files, reason);
    QSaveFile file(fileName);
    const auto writeFailure = [&] {
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(fileName), file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        return failedExport(files, writeFailure());
    for (int k = 0; k < project.numFrames; ++k) {
        QByteArray lines;
        for (qsizetype i = 0; i < project.layers.size(); ++i) {
            const QList<QPointF> shape = layerShape(project.layers.at(i), k);
            if (shape.isEmpty())
                continue;
            // MOT counts pixels from 1: the model's pixel 0 is MOT's pixel 1.
            const QRectF box = vertexBounds(shape);
            // A box from (10, 20) to (30, 50) of the first layer in the first frame becomes
            // 1,1,11,21,20,30,1,-1,-1,-1: the corner shifts by one, the size does not.
            lines += QByteArray::number(k + 1) + ',' + QByteArray::number(i + 1) + ','
                     + QByteArray::number(box.x() + 1, 'g', 10) + ','
                     + QByteArray::number(box.y() + 1, 'g', 10) + ','
                     + QByteArray::number(box.width(), 'g', 10) + ','
                     + QByteArray::number(box.height(), 'g', 10) + ",1,-1,-1,-1\n";
        }
        // A frame without shapes writes zero bytes and passes this check.
        if (file.write(lines) != lines.size())
            return failedExport(files, writeFailure());
        if (progress && !progress(k + 1, project.numFrames))
            return cancelledExport(files);
    }
    if (!finishSaveFile(file, &reason))
        return failedExport(files, reason);
    // Recorded only after the commit, because the failure and cancel paths delete the recorded
    // names.
    files.add(QFileInfo(fileName).fileName());
    return finishedExport(files);
}
