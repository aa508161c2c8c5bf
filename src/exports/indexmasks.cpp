// Index masks: one grey PNG per frame naming the layer seen at each pixel, and
// legend.json naming the ids.
#include "exports.h"
#include "framepipeline.h"
#include "layerraster.h"
#include "outputfiles.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstring>

namespace {

const QString legendName = QStringLiteral("legend.json");

// Copies the raster's 16-bit ids into a grey picture of the same size, unchanged when `wide` and
// cut to one byte each otherwise.
QImage maskImage(const IndexRaster &raster, bool wide)
{
    QImage image(raster.width(), raster.height(),
                 wide ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8);
    // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: a 16-bit row
    // 3 pixels wide holds 6 bytes but takes 8.
    for (int y = 0; y < raster.height(); ++y) {
        const quint16 *ids = raster.row(y);
        if (wide) {
            std::memcpy(image.scanLine(y), ids, size_t(raster.width()) * sizeof(quint16));
        } else {
            uchar *line = image.scanLine(y);
            // Dropping the high byte loses nothing as long as ids stay at or below 255, which the
            // caller ensures by choosing `wide` from 256 layers on.
            for (int x = 0; x < raster.width(); ++x)
                line[x] = uchar(ids[x]);
        }
    }
    return image;
}

QByteArray legendJson(const ProjectData &project, bool wide)
{
    QJsonArray layers;
    for (qsizetype i = 0; i < project.layers.size(); ++i) {
        const LayerObject &layer = project.layers.at(i);
        // Ids start at 1 because 0 is the background, and the 0-based frame range is shifted the
        // same way: a layer over frames 0 to 9 is listed as 1 to 10.
        QJsonObject entry{{QStringLiteral("id"), int(i + 1)},
                          {QStringLiteral("name"), layer.name},
                          {QStringLiteral("first_frame"), layer.startFrame + 1},
                          {QStringLiteral("last_frame"), layer.endFrame + 1}};
        // Only layers with a class say so: legends of projects without
        // classes stay as they were.
        if (!layer.layerClass.isEmpty())
            entry.insert(QStringLiteral("class"), layer.layerClass);
        layers.append(entry);
    }
    QJsonArray frames;
    // The mask name is built exactly as in exportIndexMasks; change both together or the legend
    // will list files that do not exist.
    for (int k = 0; k < project.numFrames; ++k)
        frames.append(
            QJsonObject{{QStringLiteral("frame"), k + 1},
                        {QStringLiteral("file"), project.fileList.value(k)},
                        {QStringLiteral("mask"),
                         numberedName(QStringLiteral("mask_"), k + 1, QStringLiteral(".png"))}});
    const QJsonObject legend{
        {QStringLiteral("background_id"), 0},
        {QStringLiteral("bits_per_pixel"), wide ? 16 : 8},
        {QStringLiteral("pixel_rule"),
         QStringLiteral("pixel (i, j) belongs to the nearest layer whose shape contains the point "
                        "(i, j), even-odd rule, left and top edges inside")},
        {QStringLiteral("layers"), layers},
        {QStringLiteral("frames"), frames}};
    return QJsonDocument(legend).toJson();
}

} // namespace

ExportResult exportIndexMasks(const ProjectData &project, const FrameSizes &frameSizes,
                              const QString &folder, const ExportProgress &progress, int threads)
{
    OutputFiles files(folder);
    QString reason;
    if (!files.checkFolder(&reason))
        return failedExport(files, reason);
    // The highest id equals the number of layers, so 65535 layers still fit 16 bits, while one
    // more would wrap to 0 and read as background.
    if (project.layers.size() > 65535)
        return failedExport(files,
                            QStringLiteral("More than 65535 layers do not fit a 16-bit mask."));
    // Sizes are settled before the old legend is removed, so a frame refused here leaves an
    // earlier export's legend in place.
    QList<QSize> sizes;
    if (!frameSizes.sizesOf(project.numFrames, sizes, &reason))
        return failedExport(files, reason);
    if (!files.removeStale(legendName, &reason))
        return failedExport(files, reason);

    // With 255 layers the top id is 255 and fits a byte; with 256 it would become 0, the
    // background.
    const bool wide = project.layers.size() >= 256;
    // The largest frame stands for all of them in the memory estimate below: 1920 x 1080 is
    // 2,073,600 pixels, or 8,294,400 bytes a frame.
    qint64 largest = 0;
    for (QSize size : std::as_const(sizes))
        largest = std::max(largest, qint64(size.width()) * size.height());
    SparePool<IndexRaster> rasters;
    // May run on several threads at once, so it only reads the project and the sizes, and returns
    // encoded bytes instead of writing a file.
    const auto encode = [&](int k) {
        // The lease must live until the picture is encoded, since its end hands the raster back
        // for another frame to reuse.
        const auto lease = rasters.take();
        IndexRaster &raster = *lease;
        raster.render(project.layers, k, sizes.at(k));
        FrameFiles frame;
        const QString name = numberedName(QStringLiteral("mask_"), k + 1, QStringLiteral(".png"));
        QByteArray bytes;
        if (encodeImage(maskImage(raster, wide), name, bytes, &frame.error))
            frame.files.append({name, bytes});
        else
            frame.error = QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(files.path(name)), frame.error);
        return frame;
    };
    // Tells the two false returns below apart: a cancelled run or a failure described by `reason`.
    bool cancelled = false;
    // The raster and the mask picture: 4 bytes a pixel.
    if (!writeFramesInOrder(files, project.numFrames, 4 * largest, encode, progress, threads,
                            reason, cancelled))
        return cancelled ? cancelledExport(files) : failedExport(files, reason);
    if (!files.write(legendName, legendJson(project, wide), &reason))
        return failedExport(files, reason);
    return finishedExport(files);
}
