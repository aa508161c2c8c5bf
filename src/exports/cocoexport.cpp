// COCO instance segmentation, written frame by frame into one JSON file: the
// images, then the annotations (one per layer and frame of its range), then
// the categories. Only one frame's raster is held at a time.
#include "exports.h"
#include "framepipeline.h"
#include "layerraster.h"
#include "outputfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The visible pixels of every layer in one frame, from its index raster:
// uncompressed COCO RLE (column-major runs, starting with a run of
// background), pixel count and pixel box.
struct VisibleRegion
{
    // Even entries are background and odd ones foreground, and together they add up to width times
    // height once collectRegions has finished.
    QList<qint64> counts;
    qint64 runStart = 0; // where the run in progress began (column-major index)
    bool inside = false;
    qint64 area = 0;
    // Inclusive pixel indices; right and bottom at -1 mean that no pixel has been seen yet.
    int left = 0, top = 0, right = -1, bottom = -1;
};

// One pass over the raster serves all layers, because a region is touched only by its own pixels
// and where the id changes to or from it. With columns (0, 1) and (1, 0) in a 2 x 2 raster, layer
// 1 sees its id start at position 1 and stop at position 3, so its counts become 1, 2, 1. The
// vector must have an entry for each id that occurs in the raster.
void collectRegions(const IndexRaster &raster, std::vector<VisibleRegion> &regions)
{
    // The caller reuses the vector for the next frame, so runs and boxes of the previous one must
    // go first.
    for (VisibleRegion &r : regions)
        r = VisibleRegion();
    const int w = raster.width();
    const int h = raster.height();
    // Starting as background makes a layer that owns the very first pixel emit a run of length 0,
    // which keeps the background-first order. The value is carried over from column to column, so
    // a run may continue from the bottom of one into the top of the next.
    quint16 previous = 0;
    qint64 position = 0;
    for (int x = 0; x < w; ++x) {
        for (int y = 0; y < h; ++y, ++position) {
            const quint16 id = raster.at(x, y);
            if (id != 0) {
                VisibleRegion &r = regions[id - 1];
                // left and top test right and bottom for the unset mark, so each must be updated
                // before its partner.
                r.left = r.right < 0 ? x : std::min(r.left, x);
                r.right = std::max(r.right, x);
                r.top = r.bottom < 0 ? y : std::min(r.top, y);
                r.bottom = r.bottom < 0 ? y : std::max(r.bottom, y);
                ++r.area;
            }
            if (id == previous)
                continue;
            // A direct change from one layer to another does both steps: it ends the foreground
            // run of the old layer and the background run of the new one.
            if (previous != 0) {
                VisibleRegion &r = regions[previous - 1];
                r.counts << position - r.runStart;
                r.runStart = position;
                r.inside = false;
            }
            if (id != 0) {
                VisibleRegion &r = regions[id - 1];
                r.counts << position - r.runStart;
                r.runStart = position;
                r.inside = true;
            }
            previous = id;
        }
    }
    // Closes the run still open at the last pixel. A layer with no visible pixel gets a single
    // background run covering the whole frame.
    for (VisibleRegion &r : regions)
        r.counts << position - r.runStart;
}

// A JSON number; null for what JSON has no number for (an infinite or
// undefined area or box of a contour beyond the range of doubles). Ten digits
// round the largest doubles up past the range; those get all their digits.
QByteArray number(double v)
{
    if (!std::isfinite(v))
        return QByteArray("null");
    const QByteArray text = QByteArray::number(v, 'g', 10);
    if (std::abs(v) < 1e308)
        return text;
    bool inRange = false;
    text.toDouble(&inRange);
    return inRange ? text : QByteArray::number(v, 'g', 17);
}

// JSON text of a string, quotes included.
QByteArray jsonString(const QString &text)
{
    // A bare string is wrapped in an object so that Qt does the escaping. The prefix takes 5 bytes
    // and the closing brace 1: {"s":"cat"} has 11 bytes, and the 5 from offset 5 are "cat" with
    // its quotes.
    QByteArray json =
        QJsonDocument(QJsonObject{{QStringLiteral("s"), text}}).toJson(QJsonDocument::Compact);
    // {"s":"..."} -> "..."
    return json.mid(5, json.size() - 6);
}

QByteArray boxJson(double x, double y, double w, double h)
{
    return '[' + number(x) + ',' + number(y) + ',' + number(w) + ',' + number(h) + ']';
}

// Shoelace formula; the absolute value makes the winding direction irrelevant. A 2 x 3 rectangle
// sums to 12 and yields 6. An empty polygon gives 0, as the loop and its modulo never run.
double polygonArea(const QList<QPointF> &polygon)
{
    double twice = 0;
    for (qsizetype i = 0, n = polygon.size(); i < n; ++i) {
        const QPointF a = polygon.at(i);
        const QPointF b = polygon.at((i + 1) % n);
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

// Remembers a failed or short write, so that the exporter can chain many puts and test once per
// frame and again before the commit.
class CocoWriter
{
public:
    explicit CocoWriter(QSaveFile &f)
        : file(f)
    {}
    void put(const QByteArray &bytes)
    {
        if (file.write(bytes) != bytes.size())
            failed = true;
    }
    bool failed = false;

private:
    QSaveFile &file;
};

// The category of a layer: its class, or its name when it has none.
const QString &categoryOfLayer(const LayerObject &layer)
{
    return layer.layerClass.isEmpty() ? layer.name : layer.layerClass;
}

// The categories, numbered from 1: the project's classes in their order, so
// that the numbers follow the project's list, then the other categories of
// the layers in order of first appearance; and the number of each.
QStringList categoryNames(const ProjectData &project, QHash<QString, int> &categoryOf)
{
    QStringList names;
    const auto add = [&](const QString &name) {
        if (!categoryOf.contains(name)) {
            names << name;
            categoryOf.insert(name, int(names.size()));
        }
    };
    for (const QString &c : project.classes)
        add(c);
    for (const LayerObject &layer : project.layers)
        add(categoryOfLayer(layer));
    return names;
}

// The file's start and its "images" section, one image per frame.
void writeImages(CocoWriter &out, const ProjectData &project, const QList<QSize> &sizes)
{
    out.put("{\"info\":{\"description\":\"Movarin annotation\",\"coordinates\":\"pixel corners at "
            "integers: the centre of the top-left pixel is (0.5, 0.5)\"},\n\"images\":[\n");
    for (int k = 0; k < project.numFrames; ++k) {
        const int w = sizes.at(k).width();
        const int h = sizes.at(k).height();
        out.put((k ? ",\n" : "") + QByteArray("{\"id\":") + QByteArray::number(k + 1)
                + ",\"file_name\":" + jsonString(project.fileList.value(k))
                + ",\"width\":" + QByteArray::number(w) + ",\"height\":" + QByteArray::number(h)
                + ",\"frame_index\":" + QByteArray::number(k) + '}');
    }
}

// The annotations of each frame are made on the export threads, their ids
// counted ahead: frame k's first annotation follows those of the layers in
// range in the frames before it. Entry k is the number of annotations before
// frame k.
std::vector<qint64> annotationIdsBefore(const ProjectData &project)
{
    std::vector<qint64> idsBefore(size_t(project.numFrames) + 1, 0);
    for (int k = 0; k < project.numFrames; ++k) {
        qint64 inRange = 0;
        for (const LayerObject &layer : project.layers)
            inRange += layer.isInRange(k) ? 1 : 0;
        idsBefore[size_t(k) + 1] = idsBefore[size_t(k)] + inRange;
    }
    return idsBefore;
}

// The numbers of one annotation, and the size of its frame.
struct AnnotationIds
{
    qint64 id;
    int frame;    // 0-based
    int category; // from 1
    qsizetype layerIndex;
    QSize frameSize;
};

// The JSON object of `layer` in frame `ids.frame` with its visible region
// `r`, preceded by the separator from the annotation before it.
QByteArray annotationJson(const LayerObject &layer, const VisibleRegion &r,
                          const AnnotationIds &ids)
{
    const int k = ids.frame;
    const QList<QPointF> shape = layerShape(layer, k);
    QByteArray polygon = "[";
    for (qsizetype p = 0; p < shape.size(); ++p)
        polygon +=
            (p ? "," : "") + number(shape.at(p).x() + 0.5) + ',' + number(shape.at(p).y() + 0.5);
    polygon += ']';
    const QRectF full = vertexBounds(shape);
    QByteArray counts;
    counts.reserve(r.counts.size() * 4);
    for (qsizetype c = 0; c < r.counts.size(); ++c) {
        if (c)
            counts += ',';
        counts += QByteArray::number(r.counts.at(c));
    }
    const QByteArray visibleBox =
        r.area > 0 ? boxJson(r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1)
                   : boxJson(0, 0, 0, 0);
    return (ids.id > 1 ? ",\n" : "") + QByteArray("{\"id\":") + QByteArray::number(ids.id)
           + ",\"image_id\":" + QByteArray::number(k + 1)
           + ",\"category_id\":" + QByteArray::number(ids.category)
           + ",\"track_id\":" + QByteArray::number(ids.layerIndex + 1) + ",\"iscrowd\":0"
           + ",\"segmentation\":{\"size\":[" + QByteArray::number(ids.frameSize.height()) + ','
           + QByteArray::number(ids.frameSize.width()) + "],\"counts\":[" + counts + "]}"
           + ",\"area\":" + QByteArray::number(r.area) + ",\"bbox\":" + visibleBox
           + ",\"full_polygon\":[" + polygon + "]" + ",\"full_bbox\":"
           + boxJson(full.x() + 0.5, full.y() + 0.5, full.width(), full.height())
           + ",\"full_area\":" + number(polygonArea(shape)) + '}';
}

// The "categories" section and the end of the file.
void writeCategories(CocoWriter &out, const QStringList &names)
{
    out.put("\n],\n\"categories\":[\n");
    for (qsizetype c = 0; c < names.size(); ++c)
        out.put((c ? ",\n" : "") + QByteArray("{\"id\":") + QByteArray::number(c + 1)
                + ",\"name\":" + jsonString(names.at(c)) + ",\"supercategory\":\"object\"}");
    out.put("\n]}\n");
}

} // namespace

ExportResult exportCoco(const ProjectData &project, const FrameSizes &frameSizes,
                        const QString &fileName, const ExportProgress &progress,
                        int requestedThreads)
{
    OutputFiles files(QFileInfo(fileName).absolutePath());
    QString reason;
    if (!files.checkFolder(&reason))
        return failedExport(files, reason);
    QList<QSize> sizes;
    if (!frameSizes.sizesOf(project.numFrames, sizes, &reason))
        return failedExport(files, reason);
    if (project.layers.size() > 65535)
        return failedExport(files, QStringLiteral("More than 65535 layers cannot be exported."));

    QHash<QString, int> categoryOf;
    const QStringList categories = categoryNames(project, categoryOf);

    QSaveFile file(fileName);
    const auto writeFailure = [&] {
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(fileName), file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly))
        return failedExport(files, writeFailure());
    CocoWriter out(file);
    writeImages(out, project, sizes);
    out.put("\n],\n\"annotations\":[\n");

    const std::vector<qint64> idsBefore = annotationIdsBefore(project);
    SparePool<IndexRaster> rasters;
    const std::function<QByteArray(int)> annotate = [&](int k) {
        const auto lease = rasters.take();
        IndexRaster &raster = *lease;
        raster.render(project.layers, k, sizes.at(k));
        std::vector<VisibleRegion> regions(size_t(project.layers.size()));
        collectRegions(raster, regions);
        qint64 annotationId = idsBefore[size_t(k)];
        QByteArray text;
        for (qsizetype i = 0; i < project.layers.size(); ++i) {
            const LayerObject &layer = project.layers.at(i);
            if (!layer.isInRange(k))
                continue;
            ++annotationId;
            text += annotationJson(layer, regions[size_t(i)],
                                   {annotationId, k, categoryOf.value(categoryOfLayer(layer)), i,
                                    sizes.at(k)});
        }
        return text;
    };
    bool cancelled = false;
    const std::function<bool(int, QByteArray &)> put = [&](int k, QByteArray &text) {
        out.put(text);
        if (out.failed)
            return false;
        if (progress && !progress(k + 1, project.numFrames)) {
            cancelled = true;
            return false;
        }
        return true;
    };
    qint64 largest = 0;
    for (QSize size : std::as_const(sizes))
        largest = std::max(largest, qint64(size.width()) * size.height());
    const int threads = exportThreads(requestedThreads);
    // The raster and the text of its runs: about 8 bytes a pixel.
    if (!runFramesInOrder<QByteArray>(project.numFrames, threads,
                                      framesInFlight(8 * largest, threads), annotate, put))
        return cancelled ? cancelledExport(files) // the QSaveFile is discarded unwritten
                         : failedExport(files, writeFailure());
    writeCategories(out, categories);
    if (out.failed)
        return failedExport(files, writeFailure());
    if (!finishSaveFile(file, &reason))
        return failedExport(files, reason);
    files.add(QFileInfo(fileName).fileName());
    return finishedExport(files);
}
