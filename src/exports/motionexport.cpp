// Motion fields between consecutive frames: a .flo file and a colour preview
// per frame pair, and flow.json listing them, written last.
#include "exports.h"
#include "framepipeline.h"
#include "motionfield.h"
#include "outputfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

// N frames give N - 1 pairs. An early return goes through failedExport or cancelledExport, which
// delete the files this run has recorded so far.
ExportResult exportMotionFields(const ProjectData &project, const FrameSizes &frameSizes,
                                const QString &folder, const ExportProgress &progress, int threads)
{
    const QString indexName = QStringLiteral("flow.json");
    OutputFiles files(folder);
    QString reason;
    if (!files.checkFolder(&reason))
        return failedExport(files, reason);
    QList<QSize> sizes;
    // The fields have the sizes of their first frames; the index names the
    // first one's size also when there is no pair.
    if (!frameSizes.sizesOf(std::max(1, project.numFrames - 1), sizes, &reason))
        return failedExport(files, reason);
    // IndexRaster keeps layer index + 1 in a quint16, with 0 meaning no layer, so index 65534 gets
    // the last id, 65535; one layer more would wrap to 0 and read as no layer.
    if (project.layers.size() > 65535)
        return failedExport(files, QStringLiteral("More than 65535 layers cannot be exported."));
    // The old index goes before any field is replaced, so an interrupted run cannot leave it
    // describing a mix of old and new files.
    if (!files.removeStale(indexName, &reason))
        return failedExport(files, reason);

    const int total = std::max(0, project.numFrames - 1);
    // Frames may differ in size, so the memory estimate uses the largest; qint64 keeps width times
    // height from overflowing int.
    qint64 largest = 0;
    for (int k = 0; k < total; ++k)
        largest = std::max(largest, qint64(sizes.at(k).width()) * sizes.at(k).height());
    SparePool<MotionField> fields;
    // Hands its bytes or its error back in FrameFiles and writes nothing to disk itself, since
    // calls for different frames may overlap when several threads run.
    const auto encode = [&](int k) {
        const auto lease = fields.take();
        MotionField &field = *lease;
        field.compute(project.layers, k, sizes.at(k));
        FrameFiles frame;
        const QString flo = numberedName(QStringLiteral("flow_"), k + 1, QStringLiteral(".flo"));
        const QString png = numberedName(QStringLiteral("flow_"), k + 1, QStringLiteral(".png"));
        QByteArray preview;
        if (!encodeImage(flowColourImage(field), png, preview, &frame.error)) {
            frame.error = QStringLiteral("Cannot write %1: %2")
                              .arg(QDir::toNativeSeparators(files.path(png)), frame.error);
            return frame;
        }
        frame.files = {{flo, floBytes(field)}, {png, preview}};
        return frame;
    };
    // Per pixel, u and v take 8 bytes, the raster id 2 and the .flo copy 8, which leaves 6 for the
    // preview; a 1000 x 1000 frame counts as 24 million bytes.
    bool cancelled = false;
    // The field, its raster, the .flo bytes and the preview: 24 bytes a pixel.
    if (!writeFramesInOrder(files, total, 24 * largest, encode, progress, threads, reason,
                            cancelled))
        return cancelled ? cancelledExport(files) : failedExport(files, reason);

    QJsonArray pairs;
    for (int k = 0; k < total; ++k) {
        // k = 0 gives from_frame 1, to_frame 2 and flow_000001.flo; value() yields an empty name
        // where fileList is too short.
        QJsonObject pair{{QStringLiteral("from_frame"), k + 1},
                         {QStringLiteral("to_frame"), k + 2},
                         {QStringLiteral("from_file"), project.fileList.value(k)},
                         {QStringLiteral("to_file"), project.fileList.value(k + 1)},
                         {QStringLiteral("flow"),
                          numberedName(QStringLiteral("flow_"), k + 1, QStringLiteral(".flo"))},
                         {QStringLiteral("preview"),
                          numberedName(QStringLiteral("flow_"), k + 1, QStringLiteral(".png"))}};
        // Only a pair that departs from the first frame's size carries its own; for the others the
        // width and height of the index hold.
        if (sizes.at(k) != sizes.first()) {
            pair.insert(QStringLiteral("width"), sizes.at(k).width());
            pair.insert(QStringLiteral("height"), sizes.at(k).height());
        }
        pairs.append(pair);
    }
    const QJsonObject index{
        {QStringLiteral("format"), QStringLiteral("Middlebury .flo, u and v in pixels")},
        {QStringLiteral("unknown_above"), 1e9},
        {QStringLiteral("width"), sizes.value(0).width()},
        {QStringLiteral("height"), sizes.value(0).height()},
        {QStringLiteral("pairs"), pairs}};
    if (!files.write(indexName, QJsonDocument(index).toJson(), &reason))
        return failedExport(files, reason);
    return finishedExport(files);
}
