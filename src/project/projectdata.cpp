/*
 * Checks a whole project against the rules of what a file can hold, stopping at the first broken
 * one and describing it in `reason`. checkProjectData goes from the frame count through the
 * folder, file names and classes to the layers, handing each layer to checkLayer together with the
 * video's frame count. The order matters: sizes and spans are settled before frames are looked up
 * by index. The text tests are shared, so names, classes and folders meet the same limits.
 */
#include "projectdata.h"

#include "layerchecks.h"

#include <QSet>

#include <cmath>

namespace {

// Returns false in every case, so a check can store its text and refuse in one return statement. A
// null `reason` is allowed and drops the text.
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
            // The size test comes first, so a high surrogate at the very end is refused without
            // reading past the text.
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            // Steps over the low half of a valid pair. U+1F600 is stored as D83D DE00; without
            // this step the next round would meet DE00 alone and refuse it.
            ++i;
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

bool isCoordinatePoint(QPointF p)
{
    return isCoordinate(p.x()) && isCoordinate(p.y());
}

// Checks one layer against a video of `numFrames` frames. Values outside the layer's range are not
// looked at, only the length of the lists that hold them.
bool checkLayer(const LayerObject &layer, int numFrames, QString *reason)
{
    // The name is cut to 64 characters to keep messages short. The later texts are formatted
    // before they are appended to it, so a "%1" inside a layer name is never taken for a
    // placeholder.
    const QString name = QStringLiteral("The layer \"%1\" ").arg(layer.name.left(64));
    if (layer.name.size() > maxTextLength)
        return fail(reason, name + QStringLiteral("has a name longer than %1 characters")
                                       .arg(maxTextLength));
    if (!isXmlText(layer.name))
        return fail(reason, name + QStringLiteral("has a name with a character a file cannot keep"));
    if (layer.layerClass.size() > maxTextLength)
        return fail(reason, name + QStringLiteral("has a class longer than %1 characters")
                                       .arg(maxTextLength));
    if (!isXmlText(layer.layerClass))
        return fail(reason,
                    name + QStringLiteral("has a class with a character a file cannot keep"));
    // An invalid colour means the layer has none and passes. The stored text has only red, green
    // and blue, so any transparency would be lost on saving.
    if (layer.colour.isValid() && layer.colour.alpha() != 255)
        return fail(reason, name + QStringLiteral("has a colour that is not opaque"));
    QString why;
    // Must come before the frame loop, which uses startFrame and endFrame as list positions. `why`
    // starts with a verb and so continues the sentence begun by `name`.
    if (!checkLayerSpan(layer.numFrames, numFrames, layer.startFrame, layer.endFrame,
                        layer.createdFrame, &why))
        return fail(reason, name + why);
    bool listsSpan = true;
    // Compares every stored list with the video's length, not with the layer's range: a layer over
    // frames 2 to 4 of a 10-frame video still needs 10 entries in each list. The .at(f) calls
    // below rely on this.
    forEachStoredList([&](auto member) { listsSpan = listsSpan && (layer.*member).size() == numFrames; });
    if (!listsSpan)
        return fail(reason, name + QStringLiteral("has per-frame lists that do not span the video"));

    // Both ends belong to the range, so a layer with equal start and end still has one frame
    // checked.
    for (int f = layer.startFrame; f <= layer.endFrame; ++f) {
        // Built only for a refusal: a long clip's layers have millions of frames.
        const auto at = [&] { return name + QStringLiteral("in frame %1: ").arg(f); };
        if (!std::isfinite(layer.depth.at(f)))
            return fail(reason, at() + QStringLiteral("the depth is not a finite number"));
        // A frame without a tracking confidence holds a negative value and is written without
        // one; any value written must lie in 0..1.
        const double confidence = layer.confidence.at(f);
        // With -1 the frame counts as having no confidence and passes, 0.5 passes as a stored
        // value, and 1.2 is refused.
        if (confidence >= 0 && !isStoredConfidence(confidence))
            return fail(reason, at() + QStringLiteral("the tracking confidence lies outside 0..1"));
        const ContourLabel &contour = layer.contourAt(f);
        // A box is judged by two opposite corners, which fix the other two. The continue skips the
        // point checks, which concern polygons only.
        if (!contour.isPolygon) {
            const QRectF &box = contour.boundingBox;
            if (!isCoordinatePoint(box.topLeft()) || !isCoordinatePoint(box.bottomRight()))
                return fail(reason, at()
                                        + QStringLiteral("a box corner is not a finite number "
                                                         "within %1 of the origin")
                                              .arg(maxCoordinate));
            continue;
        }
        // The flags run parallel to the points, one flag for each point at the same position.
        if (contour.labeled.size() != contour.points.size())
            return fail(reason, at() + QStringLiteral("points and flags differ in number"));
        for (QPointF p : contour.points) {
            if (!isCoordinatePoint(p))
                return fail(reason, at()
                                        + QStringLiteral("a point is not a finite number within "
                                                         "%1 of the origin")
                                              .arg(maxCoordinate));
        }
    }
    qsizetype expected = 0, found = 0;
    // Compares frames with each other, so it runs after the loop has accepted every frame by
    // itself. A negative result means that no polygon disagrees.
    const int mismatch = firstVertexCountMismatch(layer, &expected, &found);
    if (mismatch >= 0)
        return fail(reason, name + vertexCountReason(layer.startFrame, expected, mismatch, found));
    return true;
}

} // namespace

bool checkClassList(const QStringList &classes, QString *reason)
{
    QSet<QString> seen;
    for (const QString &c : classes) {
        const QString quoted = QStringLiteral("\"%1\"").arg(c.left(64));
        // Trimming serves this test only: "  " is refused as blank, while " car" is kept as it
        // stands and differs from "car".
        if (QStringView(c).trimmed().isEmpty())
            return fail(reason, QStringLiteral("An empty class in the classes"));
        if (c.size() > maxTextLength)
            return fail(reason, QStringLiteral("A class is longer than %1 characters")
                                    .arg(maxTextLength));
        if (!isXmlText(c))
            return fail(reason, QStringLiteral("The class %1 holds a character a file cannot keep")
                                    .arg(quoted));
        // The comparison is exact, so "Car" and "car" are two classes.
        if (seen.contains(c))
            return fail(reason, QStringLiteral("The class %1 is listed twice").arg(quoted));
        seen.insert(c);
    }
    return true;
}

bool isStorableText(const QString &text)
{
    // The limit itself is allowed: 4096 characters pass, 4097 do not. Length counts UTF-16 units,
    // so a character stored as a surrogate pair counts twice.
    return text.size() <= maxTextLength && isXmlText(text);
}

bool isPlainFileName(const QString &name)
{
    // Both separators are refused on every platform, so a name cannot lead out of the frame folder
    // it is appended to.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

bool checkProjectData(const ProjectData &data, QString *reason)
{
    // Comes first because numFrames is then the length that every layer is measured against.
    if (data.numFrames != data.fileList.size())
        return fail(reason, QStringLiteral("The video has %1 frames but %2 file names")
                                .arg(data.numFrames)
                                .arg(data.fileList.size()));
    if (!isXmlText(data.folder))
        return fail(reason, QStringLiteral("The folder holds a character a file cannot keep"));
    if (data.folder.size() > maxTextLength)
        return fail(reason,
                    QStringLiteral("The folder is longer than %1 characters").arg(maxTextLength));
    for (const QString &name : data.fileList) {
        if (name.size() > maxTextLength)
            return fail(reason, QStringLiteral("A file name is longer than %1 characters")
                                    .arg(maxTextLength));
        // The name is quoted in full here; the length check above has already bounded it.
        if (!isPlainFileName(name))
            return fail(reason, QStringLiteral("\"%1\" is not a plain file name").arg(name));
        if (!isXmlText(name))
            return fail(reason,
                        QStringLiteral("The file name \"%1\" holds a character a file cannot keep")
                            .arg(name));
    }
    if (!checkClassList(data.classes, reason))
        return false;
    // A layer's class is not looked up in data.classes, so an unlisted class is accepted.
    for (const LayerObject &layer : data.layers) {
        if (!checkLayer(layer, data.numFrames, reason))
            return false;
    }
    return true;
}
