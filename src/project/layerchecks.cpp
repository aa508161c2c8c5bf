/*
 * Holds the rules a layer read from a project must meet and turns collected layers into the
 * project's own. A reader first charges per-frame entries against a budget drawn from the file's
 * size, then checks the span and the vertex counts, and builds only after that, because building
 * indexes by frame and narrows to int without looking again. The vertex rule runs through one
 * shared walk, for collected and built layers alike. A separate exact comparison tells whether two
 * whole projects hold the same data.
 */
#include "layerchecks.h"

#include "layerstyle.h"
#include "projectdata.h"
#include "projectscanner.h"

#include <cstring>

#include <algorithm>
#include <limits>

// The reason is a predicate, which the caller puts after the layer's name; it may be null when
// only the verdict matters. In a video without frames no layer passes, since endFrame would have
// to be below 0 and yet not below startFrame.
bool checkLayerSpan(qint64 layerFrames, qint64 videoFrames, qint64 startFrame, qint64 endFrame,
                    qint64 createdFrame, QString *reason)
{
    const auto fail = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (layerFrames != videoFrames)
        return fail(
            QStringLiteral("spans %1 frames, the video has %2").arg(layerFrames).arg(videoFrames));
    // endFrame is inclusive: in a video of 10 frames 0..9 passes and 0..10 is refused.
    if (startFrame < 0 || endFrame >= videoFrames || startFrame > endFrame)
        return fail(QStringLiteral("has the range %1..%2 in a video of %3 frames")
                        .arg(startFrame)
                        .arg(endFrame)
                        .arg(videoFrames));
    if (createdFrame < 0 || createdFrame >= videoFrames)
        return fail(QStringLiteral("was created in frame %1 of a video of %2 frames")
                        .arg(createdFrame)
                        .arg(videoFrames));
    return true;
}

// How many per-frame entries a file of this size may ask for, never above cap. A file of 1000
// bytes gets 1000 * 8 + 400000 = 408000 entries if cap allows it.
qint64 frameEntryBudget(qint64 fileBytes, qint64 cap)
{
    constexpr qint64 perByte = 8;
    constexpr qint64 allowance = 400000; // about 50 MB of per-frame lists
    // A negative size counts as 0. The upper bound keeps the product within half the range of
    // qint64, so neither it nor the added allowance can overflow.
    const qint64 bytes = qBound(qint64(0), fileBytes, std::numeric_limits<qint64>::max() / 16);
    return qMin(cap, bytes * perByte + allowance);
}

namespace {

// The vertex count of a contour for the check: -1 for a box, which the check skips.
qsizetype verticesOf(const ContourLabel &contour)
{
    return contour.isPolygon ? contour.points.size() : -1;
}

// Walks frames startFrame..endFrame with verticesAt(f); see firstVertexCountMismatch.
template<typename VerticesAt>
int firstMismatch(qint64 startFrame, qint64 endFrame, VerticesAt verticesAt, qsizetype *expected,
                  qsizetype *found)
{
    // -1 until the first polygon is met; that one sets the count for the rest. The two outputs are
    // written only when a mismatch is returned.
    qsizetype first = -1;
    for (qint64 f = startFrame; f <= endFrame; ++f) {
        const qsizetype n = verticesAt(int(f));
        if (n < 0)
            continue;
        if (first < 0) {
            first = n;
        } else if (n != first) {
            *expected = first;
            *found = n;
            return int(f);
        }
    }
    return -1;
}

// Bit for bit in every number, so that -0 and 0 or two NaNs are told apart
// as a reader that differs in them would be.
bool same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same(QPointF a, QPointF b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y());
}

bool same(const QRectF &a, const QRectF &b)
{
    return same(a.x(), b.x()) && same(a.y(), b.y()) && same(a.width(), b.width())
           && same(a.height(), b.height());
}

bool same(bool a, bool b)
{
    return a == b;
}

bool same(int a, int b)
{
    return a == b;
}

bool same(const QString &a, const QString &b)
{
    return a == b;
}

bool same(const QColor &a, const QColor &b)
{
    // An invalid colour also reports an rgba value, that of black, so validity has to be compared
    // as well.
    return a.isValid() == b.isValid() && a.rgba() == b.rgba();
}

// Declared ahead because contours compare their lists with it, while its definition has to follow
// the contour overload to compare lists of contours.
template<typename T>
bool same(const QList<T> &a, const QList<T> &b);

bool same(const ContourLabel &a, const ContourLabel &b)
{
    return a.isPolygon == b.isPolygon && same(a.labeled, b.labeled) && same(a.points, b.points)
           && same(a.boundingBox, b.boundingBox) && same(a.center, b.center);
}

template<typename T>
bool same(const QList<T> &a, const QList<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

bool sameLayer(const LayerObject &a, const LayerObject &b)
{
    bool equal = true;
    // The visitors hand over member pointers, so one lambda serves fields of different types.
    // After the first difference the visits go on, but nothing more is compared.
    forEachStoredValue([&](auto member) { equal = equal && same(a.*member, b.*member); });
    forEachStoredList([&](auto member) { equal = equal && same(a.*member, b.*member); });
    return equal;
}

} // namespace

// Needs the frames sorted by index, without duplicates. A frame missing from the file, or given
// without a contour, counts as 0 vertices: with range 2..4 and a polygon of 4 points only in frame
// 2, it returns 3 with expected 4 and found 0.
int firstVertexCountMismatch(const CollectedLayer &layer, qsizetype *expected, qsizetype *found)
{
    // The frames are ascending: one pass beside the range.
    qsizetype next = 0;
    // The cursor only moves forward, so this must be called with rising f; frames ahead of the
    // range are passed over on the first call.
    const auto verticesAt = [&](int f) -> qsizetype {
        while (next < layer.frames.size() && layer.frames.at(next).index < f)
            ++next;
        if (next < layer.frames.size() && layer.frames.at(next).index == f
            && layer.frames.at(next).contour >= 0)
            return verticesOf(layer.contours.at(layer.frames.at(next).contour));
        return 0; // the default contour: a polygon without points
    };
    // A range without any frame in the file holds only empty polygons.
    if (layer.frames.isEmpty())
        return -1;
    return firstMismatch(layer.startFrame, layer.endFrame, verticesAt, expected, found);
}

int firstVertexCountMismatch(const LayerObject &layer, qsizetype *expected, qsizetype *found)
{
    return firstMismatch(
        layer.startFrame, layer.endFrame,
        [&layer](int f) { return verticesOf(layer.contourAt(f)); }, expected, found);
}

QString vertexCountReason(qint64 startFrame, qsizetype expected, int frame, qsizetype found)
{
    return QStringLiteral("has %1 vertices in frame %2 and %3 in frame %4")
        .arg(expected)
        .arg(startFrame)
        .arg(found)
        .arg(frame);
}

// Consumes the collected layer. The frame indexes must lie below numFrames and the span must have
// been checked, since both are used here as they are.
LayerObject buildLayer(CollectedLayer &&collected, int index)
{
    LayerObject layer;
    layer.initEmpty(int(collected.numFrames));
    layer.name = std::move(collected.name);
    layer.layerClass = std::move(collected.layerClass);
    // The position in the project picks the colour of a layer whose file gave none.
    layer.colour = collected.colour.value_or(defaultLayerColour(index));
    layer.startFrame = int(collected.startFrame);
    layer.endFrame = int(collected.endFrame);
    layer.createdFrame = int(collected.createdFrame);
    for (CollectedFrame &frame : collected.frames) {
        const int f = frame.index;
        // Only values present in the file are written; the others keep what initEmpty set.
        if (frame.depth)
            layer.depth[f] = *frame.depth;
        if (frame.globalLabel)
            layer.globalLabel[f] = *frame.globalLabel;
        if (frame.localLabel)
            layer.localLabel[f] = *frame.localLabel;
        if (frame.tracked)
            layer.tracked[f] = *frame.tracked;
        if (frame.depthLabel)
            layer.depthLabel[f] = *frame.depthLabel;
        if (frame.confidence)
            layer.confidence[f] = *frame.confidence;
        // Moving is sound because readFrame appends a separate contour for each frame that has
        // one, so no two frames share an entry.
        if (frame.contour >= 0)
            layer.contourAt(f) = std::move(collected.contours[frame.contour]);
    }
    // The caller's list keeps the emptied layer until all are built; releasing these lists now
    // avoids holding every layer's frames twice.
    collected.frames = {};
    collected.contours = {};
    layer.extendDepthOutsideRange();
    return layer;
}

// Accepts just # and six hex digits of either case, with blanks around them ignored. Colour names
// and short forms such as #fff give no value.
std::optional<QColor> parseLayerColour(QStringView text)
{
    text = text.trimmed();
    if (text.size() != 7 || text.front() != QLatin1Char('#'))
        return std::nullopt;
    uint rgb = 0;
    for (const QChar c : text.mid(1)) {
        const char16_t u = c.unicode();
        uint digit = 0;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "1a" gives 1 * 16 + 10 = 26.
        rgb = rgb * 16 + digit;
    }
    return QColor(QRgb(0xff000000u | rgb));
}

// Layers are compared by position, so the same layers in another order count as different. The
// sizes are compared first, which keeps the index valid for both lists.
bool identicalProjectData(const ProjectData &a, const ProjectData &b)
{
    if (a.folder != b.folder || a.fileList != b.fileList || a.numFrames != b.numFrames
        || a.currentFrame != b.currentFrame || a.classes != b.classes
        || a.layers.size() != b.layers.size())
        return false;
    for (qsizetype i = 0; i < a.layers.size(); ++i) {
        if (!sameLayer(a.layers.at(i), b.layers.at(i)))
            return false;
    }
    return true;
}
