#include "labelimages.h"

#include "contourdrawing.h"
#include "drawingorder.h"
#include "exports.h"
#include "layerstyle.h"
#include "outputfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

void renderLabelImage(QImage &picture, const QList<LayerObject> &layers, int frame)
{
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        picture = picture.convertToFormat(
            picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Far to near; each name right after its own contour, so a nearer layer
    // may cover a farther layer's name. The contour is drawn from a copy: the
    // hover style refreshes a polygon's handle box, which the layers keep as
    // they are.
    for (int g : layerDrawingOrder(layers, frame)) {
        const LayerObject &layer = layers.at(g);
        if (!layer.isInRange(frame))
            continue;
        ContourLabel contour = layer.contourAt(frame);
        // In the depth colours, whatever the view shows.
        contour.draw(painter, QPointF(0, 0), 1.0, contourHue(layer, frame, true), false, false,
                     true, layer.globalLabel.value(frame, false));
        contour.drawName(painter, QPointF(0, 0), 1.0, layer.name);
    }
}

namespace {

const QString labelIndexName = QStringLiteral("labels.json");

QByteArray labelIndexJson(const ProjectData &project)
{
    QJsonArray frames;
    for (int k = 0; k < project.numFrames; ++k)
        frames.append(QJsonObject{
            {QStringLiteral("frame"), k + 1},
            {QStringLiteral("file"), project.fileList.value(k)},
            {QStringLiteral("label"), QStringLiteral("Label ") + project.fileList.value(k)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("frames"), frames}}).toJson();
}

} // namespace

ExportResult exportLabelImages(const ProjectData &project, const QString &folder,
                               const ExportProgress &progress, int threads)
{
    OutputFiles files(folder);
    QString reason;
    if (!files.checkFolder(&reason)) {
        ExportResult result;
        result.errorString = QStringLiteral("%1 of %1 label images could not be written: %2")
                                 .arg(project.numFrames)
                                 .arg(reason);
        return result;
    }
    const auto failed = [&](const QString &why) {
        return failedExport(files, QStringLiteral("The label images could not be written to %1: %2")
                                       .arg(QDir::toNativeSeparators(folder), why));
    };
    // A frame name from a folder scan or a checked project is a plain file
    // name; anything else could point outside the chosen folder. All are
    // checked before anything is written.
    for (int k = 0; k < project.numFrames; ++k) {
        const QString name = project.fileList.value(k);
        if (!isPlainFileName(name))
            return failed(QStringLiteral("%1 is not a plain file name.").arg(name));
    }
    if (!files.removeStale(labelIndexName, &reason))
        return failed(reason);
    QString frameFolder = project.folder;
    if (!frameFolder.isEmpty() && !frameFolder.endsWith(QLatin1Char('/')))
        frameFolder += QLatin1Char('/');
    const auto encode = [&](int k) {
        FrameFiles frame;
        const QString name = project.fileList.value(k);
        const QString path = frameFolder + name;
        // Only a regular file, its header's size checked before decoding.
        QImage picture;
        if (!readFrameImage(path, picture, &frame.error))
            return frame;
        renderLabelImage(picture, project.layers, k);
        const QString label = QStringLiteral("Label ") + name;
        QByteArray bytes;
        if (!encodeImage(picture, label, bytes, &frame.error, 95)) {
            frame.error = QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(files.path(label)), frame.error);
            return frame;
        }
        frame.files.append({label, bytes});
        return frame;
    };
    // Every frame's header is read first: a frame the exports cannot take is
    // refused before anything is written, and the largest frame bounds how
    // many are decoded at once (the picture and its file, 8 bytes a pixel).
    QList<QSize> sizes;
    if (!FrameSizes::fromFiles(project).sizesOf(project.numFrames, sizes, &reason))
        return failed(reason);
    qint64 largest = 0;
    for (QSize size : std::as_const(sizes))
        largest = std::max(largest, qint64(size.width()) * size.height());
    bool cancelled = false;
    if (!writeFramesInOrder(files, project.numFrames, 8 * largest, encode, progress, threads,
                            reason, cancelled))
        return cancelled ? cancelledExport(files) : failed(reason);
    if (!files.write(labelIndexName, labelIndexJson(project), &reason))
        return failed(reason);
    return finishedExport(files);
}
