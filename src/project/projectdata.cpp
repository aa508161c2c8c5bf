#include "projectdata.h"

#include <cmath>

namespace {

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// Whether XML 1.0 can carry `text`: no control characters other than tab,
// line feed and carriage return, no unpaired surrogates, no U+FFFE or U+FFFF.
// The XML parser refuses the others even as character references.
bool isXmlText(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x20) {
            if (c != 0x9 && c != 0xA && c != 0xD)
                return false;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

bool checkLayer(const LayerObject &layer, int numFrames, QString *reason)
{
    const QString name = QStringLiteral("Layer \"%1\": ").arg(layer.name);
    if (!isXmlText(layer.name))
        return fail(reason, name + QStringLiteral("the name holds a character a file cannot keep"));
    if (layer.numFrames != numFrames)
        return fail(reason, name
                                + QStringLiteral("it spans %1 frames, the video has %2")
                                      .arg(layer.numFrames)
                                      .arg(numFrames));
    if (layer.contours.size() != numFrames || layer.depth.size() != numFrames
        || layer.globalLabel.size() != numFrames || layer.localLabel.size() != numFrames
        || layer.tracked.size() != numFrames || layer.depthLabel.size() != numFrames
        || layer.confidence.size() != numFrames)
        return fail(reason, name + QStringLiteral("its per-frame lists do not span the video"));
    if (layer.startFrame < 0 || layer.endFrame >= numFrames || layer.startFrame > layer.endFrame)
        return fail(reason, name
                                + QStringLiteral("its range %1..%2 does not lie in the video")
                                      .arg(layer.startFrame)
                                      .arg(layer.endFrame));
    if (layer.createdFrame < 0 || layer.createdFrame >= numFrames)
        return fail(reason, name
                                + QStringLiteral("its created frame %1 lies outside the video")
                                      .arg(layer.createdFrame));

    qsizetype vertexCount = -1;
    for (int f = layer.startFrame; f <= layer.endFrame; ++f) {
        const QString at = name + QStringLiteral("frame %1: ").arg(f);
        if (!std::isfinite(layer.depth.at(f)))
            return fail(reason, at + QStringLiteral("the depth is not a finite number"));
        // A frame without a tracking confidence holds a negative value and is written without
        // one; any value written must lie in 0..1.
        const double confidence = layer.confidence.at(f);
        if (confidence >= 0 && !(confidence <= 1))
            return fail(reason, at + QStringLiteral("the tracking confidence lies outside 0..1"));
        const ContourLabel &contour = layer.contours.at(f);
        if (!contour.isPolygon) {
            const QRectF &box = contour.boundingBox;
            if (!isFinite(box.topLeft()) || !isFinite(box.bottomRight()))
                return fail(reason, at + QStringLiteral("the box is not finite"));
            continue;
        }
        if (contour.labeled.size() != contour.points.size())
            return fail(reason, at + QStringLiteral("points and flags differ in number"));
        for (QPointF p : contour.points) {
            if (!isFinite(p))
                return fail(reason, at + QStringLiteral("a point is not finite"));
        }
        // Propagating an edit maps vertex k of one frame to vertex k of
        // another, so every polygon of the range needs the same vertex count.
        if (vertexCount < 0)
            vertexCount = contour.points.size();
        else if (contour.points.size() != vertexCount)
            return fail(reason, at
                                    + QStringLiteral("%1 vertices where the layer's other "
                                                     "frames have %2")
                                          .arg(contour.points.size())
                                          .arg(vertexCount));
    }
    return true;
}

} // namespace

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool checkProjectData(const ProjectData &data, QString *reason)
{
    if (data.numFrames != data.fileList.size())
        return fail(reason, QStringLiteral("The video has %1 frames but %2 file names")
                                .arg(data.numFrames)
                                .arg(data.fileList.size()));
    if (!isXmlText(data.folder))
        return fail(reason, QStringLiteral("The folder holds a character a file cannot keep"));
    for (const QString &name : data.fileList) {
        if (!isPlainFileName(name))
            return fail(reason, QStringLiteral("\"%1\" is not a plain file name").arg(name));
        if (!isXmlText(name))
            return fail(reason,
                        QStringLiteral("The file name \"%1\" holds a character a file cannot keep")
                            .arg(name));
    }
    for (const LayerObject &layer : data.layers) {
        if (!checkLayer(layer, data.numFrames, reason))
            return false;
    }
    return true;
}
