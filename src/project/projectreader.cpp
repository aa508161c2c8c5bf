#include "projectreader.h"

#include "framefolder.h"
#include "splitpath.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// Whether `text` is an integer in decimal notation, whatever its size.
bool looksLikeInteger(QStringView text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-')))
        text = text.mid(1);
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

bool isBlank(QStringView text)
{
    return text.trimmed().isEmpty();
}

// Streams the document once, element by element, and keeps only the project
// data; the file is never held whole in memory. Every refusal goes through
// refuse(), which stops the stream reader so that all loops end at once.
class ProjectReader
{
public:
    ProjectReader(QIODevice *device, const QString &projectPath, qint64 maxEntries)
        : xml(device)
        , projectFileName(projectPath)
        , maxFrameEntries(maxEntries)
    {
        // As a DOM parse without namespace processing: "a:name" is just a name.
        xml.setNamespaceProcessing(false);
    }

    ProjectReadResult read();

private:
    struct Position
    {
        qint64 line = 0;
        qint64 column = 0;
    };

    Position position() const { return {xml.lineNumber(), xml.columnNumber()}; }
    void refuse(const QString &reason) { refuseAt(position(), reason); }
    void refuseAt(Position where, const QString &reason);
    bool isElement(const char *name) const { return xml.qualifiedName() == QLatin1String(name); }

    void readTextInto(QString &out);
    QString readString();
    qint64 readInteger();
    double readReal();
    bool readFlag() { return readInteger() != 0; }
    QPointF readCorner(bool *labeled);

    void readRoot();
    void readFileList();
    void readObject();
    void readFrame(LayerObject &layer, QList<Position> &framePositions);
    ContourLabel readPolygon();
    ContourLabel readBoundingBox();
    void finish();

    QXmlStreamReader xml;
    QString projectFileName;
    qint64 maxFrameEntries;
    ProjectReadResult result;
    QString text; // reused for every element text

    bool refused = false;
    QString refusal;
    Position refusedAt;

    qint64 declaredFrames = 0; // NumFrames; 0 when not given
    Position declaredFramesAt;
    bool fileListSeen = false;
    Position folderAt;
    qint64 currentFrame = 0;
    qint64 frameEntries = 0; // per-frame entries of all layers so far
};

void ProjectReader::refuseAt(Position where, const QString &reason)
{
    if (refused || xml.hasError())
        return;
    refused = true;
    refusal = reason;
    refusedAt = where;
    xml.raiseError(reason);
}

// The element's text as QDomElement::text() gives it after a DOM parse: the
// character data of the element and all its descendants, where text nodes of
// only white space (outside CDATA) are dropped as the DOM parser drops them.
void ProjectReader::readTextInto(QString &out)
{
    out.resize(0);
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::Characters:
            if (xml.isCDATA() || !isBlank(xml.text()))
                out.append(xml.text());
            break;
        default:
            break;
        }
    }
}

QString ProjectReader::readString()
{
    readTextInto(text);
    return text;
}

// Texts that are not numbers read as 0, as they always have; numbers beyond
// the range of the type are refused rather than read as 0.
qint64 ProjectReader::readInteger()
{
    readTextInto(text);
    bool ok = false;
    const qint64 value = QStringView(text).toLongLong(&ok);
    if (ok)
        return value;
    if (looksLikeInteger(text))
        refuse(QStringLiteral("The number %1 is out of range").arg(text.trimmed()));
    return 0;
}

double ProjectReader::readReal()
{
    readTextInto(text);
    bool ok = false;
    const double value = QStringView(text).toDouble(&ok);
    // toDouble gives infinity with ok false on overflow, and accepts "nan"
    // and "inf" as numbers: none of them may reach the model.
    if (!std::isfinite(value)) {
        refuse(QStringLiteral("\"%1\" is not a finite number").arg(text.trimmed()));
        return 0;
    }
    return ok ? value : 0;
}

// x, y and (for polygon points) labeled of a point element; a point without
// `labeled` counts as placed by the user.
QPointF ProjectReader::readCorner(bool *labeled)
{
    QPointF point(0, 0);
    while (xml.readNextStartElement()) {
        if (isElement("x"))
            point.setX(readReal());
        else if (isElement("y"))
            point.setY(readReal());
        else if (labeled && isElement("labeled"))
            *labeled = readFlag();
        else
            xml.skipCurrentElement();
    }
    return point;
}

ContourLabel ProjectReader::readPolygon()
{
    ContourLabel contour;
    while (xml.readNextStartElement()) {
        if (isElement("pt")) {
            bool labeled = true;
            const QPointF point = readCorner(&labeled);
            contour.appendPoint(point, labeled);
        } else {
            xml.skipCurrentElement();
        }
    }
    // The file keeps no box for a polygon; without one the name and the
    // center cross would sit at the image origin until the contour is edited.
    contour.updateBoundingBox();
    return contour;
}

// The box from its two corners; either may come first, a missing one is (0, 0).
ContourLabel ProjectReader::readBoundingBox()
{
    QPointF topLeft(0, 0);
    QPointF bottomRight(0, 0);
    while (xml.readNextStartElement()) {
        if (isElement("topLeft"))
            topLeft = readCorner(nullptr);
        else if (isElement("bottomRight"))
            bottomRight = readCorner(nullptr);
        else
            xml.skipCurrentElement();
    }
    ContourLabel contour;
    contour.isPolygon = false;
    contour.boundingBox = QRectF(topLeft, bottomRight);
    contour.center = contour.boundingBox.center();
    return contour;
}

// One `frame`: its values are collected first and stored under its `index`
// at the end, so the index applies to the whole frame wherever it stands.
void ProjectReader::readFrame(LayerObject &layer, QList<Position> &framePositions)
{
    const Position frameAt = position();
    qint64 index = -1;
    std::optional<double> depth, confidence;
    std::optional<bool> globalLabel, localLabel, tracked, depthLabel;
    std::optional<ContourLabel> contour;

    while (xml.readNextStartElement()) {
        if (isElement("index")) {
            if (index >= 0) {
                refuse(QStringLiteral("A frame with more than one index"));
                return;
            }
            index = readInteger();
            if (index < 0 || index >= layer.numFrames) {
                refuse(QStringLiteral("The frame index %1 lies outside the video of %2 frames")
                           .arg(index)
                           .arg(layer.numFrames));
                return;
            }
        } else if (isElement("depth")) {
            depth = readReal();
        } else if (isElement("globalLabel")) {
            globalLabel = readFlag();
        } else if (isElement("localLabel")) {
            localLabel = readFlag();
        } else if (isElement("tracked")) {
            tracked = readFlag();
        } else if (isElement("depthLabel")) {
            depthLabel = readFlag();
        } else if (isElement("confidence")) {
            confidence = readReal();
            if (!xml.hasError() && !(*confidence >= 0 && *confidence <= 1)) {
                refuse(QStringLiteral("A tracking confidence outside 0..1"));
                return;
            }
        } else if (isElement("polygon")) {
            contour = readPolygon();
        } else if (isElement("boundingBox")) {
            contour = readBoundingBox();
        } else {
            // isPolygon among them: the kind follows from polygon or boundingBox.
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        return;
    if (index < 0) {
        refuseAt(frameAt, QStringLiteral("A frame without index"));
        return;
    }

    const int f = int(index);
    framePositions[f] = frameAt;
    if (depth)
        layer.depth[f] = *depth;
    if (globalLabel)
        layer.globalLabel[f] = *globalLabel;
    if (localLabel)
        layer.localLabel[f] = *localLabel;
    if (tracked)
        layer.tracked[f] = *tracked;
    if (depthLabel)
        layer.depthLabel[f] = *depthLabel;
    if (confidence)
        layer.confidence[f] = *confidence;
    if (contour)
        layer.contourAt(f) = std::move(*contour);
}

void ProjectReader::readObject()
{
    const Position objectAt = position();
    if (!fileListSeen) {
        // A layer spans the video, so the file list must say how long it is.
        refuse(QStringLiteral("An object before the fileList"));
        return;
    }
    const qint64 videoFrames = result.data.fileList.size();

    LayerObject layer;
    bool sized = false;
    qint64 startFrame = 0, endFrame = 0, createdFrame = 0;
    QList<Position> framePositions;

    while (xml.readNextStartElement()) {
        if (isElement("name")) {
            layer.name = readString();
        } else if (isElement("numFrames")) {
            const qint64 n = readInteger();
            if (xml.hasError())
                return;
            if (n != videoFrames) {
                refuse(QStringLiteral("The layer spans %1 frames, the video has %2")
                           .arg(n)
                           .arg(videoFrames));
                return;
            }
            if (!sized) {
                frameEntries += n;
                if (frameEntries > maxFrameEntries) {
                    refuse(QStringLiteral("The layers need more than %1 frame entries")
                               .arg(maxFrameEntries));
                    return;
                }
            }
            layer.initEmpty(int(n));
            framePositions = QList<Position>(n);
            sized = true;
        } else if (isElement("startFrame")) {
            startFrame = readInteger();
        } else if (isElement("endFrame")) {
            endFrame = readInteger();
        } else if (isElement("createdFrame")) {
            createdFrame = readInteger();
        } else if (isElement("labels")) {
            if (!sized) {
                refuse(QStringLiteral("The labels of a layer before its numFrames"));
                return;
            }
            while (xml.readNextStartElement()) {
                if (isElement("frame"))
                    readFrame(layer, framePositions);
                else
                    xml.skipCurrentElement();
            }
        } else {
            // deleted, verified, date, id, username: written for other tools.
            xml.skipCurrentElement();
        }
    }
    if (xml.hasError())
        return;

    const QString which = QStringLiteral("The layer \"%1\" ").arg(layer.name);
    if (!sized) {
        refuseAt(objectAt, which + QStringLiteral("has no numFrames"));
        return;
    }
    if (startFrame < 0 || endFrame >= videoFrames || startFrame > endFrame) {
        refuseAt(objectAt, which
                               + QStringLiteral("has the range %1..%2 in a video of %3 frames")
                                     .arg(startFrame)
                                     .arg(endFrame)
                                     .arg(videoFrames));
        return;
    }
    if (createdFrame < 0 || createdFrame >= videoFrames) {
        refuseAt(objectAt, which
                               + QStringLiteral("was created in frame %1 of a video of %2 frames")
                                     .arg(createdFrame)
                                     .arg(videoFrames));
        return;
    }
    layer.startFrame = int(startFrame);
    layer.endFrame = int(endFrame);
    layer.createdFrame = int(createdFrame);

    // Edits are propagated vertex by vertex between the frames of the range.
    qsizetype vertexCount = -1;
    for (int f = layer.startFrame; f <= layer.endFrame; ++f) {
        const ContourLabel &contour = layer.contourAt(f);
        if (!contour.isPolygon)
            continue;
        if (vertexCount < 0) {
            vertexCount = contour.points.size();
        } else if (contour.points.size() != vertexCount) {
            const Position where = framePositions.at(f).line > 0 ? framePositions.at(f) : objectAt;
            refuseAt(where, which
                                + QStringLiteral("has %1 vertices in frame %2 and %3 in "
                                                 "frame %4")
                                      .arg(vertexCount)
                                      .arg(layer.startFrame)
                                      .arg(contour.points.size())
                                      .arg(f));
            return;
        }
    }

    layer.extendDepthOutsideRange();
    result.data.layers.append(layer);
}

void ProjectReader::readFileList()
{
    if (fileListSeen) {
        refuse(QStringLiteral("A second fileList"));
        return;
    }
    fileListSeen = true;
    while (xml.readNextStartElement()) {
        if (isElement("fileName")) {
            const QString name = readString();
            // Frame files are read from, and label images written to, the
            // frame folder: a path here would reach outside it.
            if (!xml.hasError() && !isPlainFileName(name)) {
                refuse(QStringLiteral("\"%1\" is not a plain file name").arg(name));
                return;
            }
            result.data.fileList.append(name);
        } else {
            xml.skipCurrentElement();
        }
    }
    if (!xml.hasError() && declaredFrames != 0 && declaredFrames != result.data.fileList.size())
        refuse(QStringLiteral("NumFrames says %1 frames, the fileList names %2")
                   .arg(declaredFrames)
                   .arg(result.data.fileList.size()));
}

void ProjectReader::readRoot()
{
    // The root's own name is not checked.
    while (xml.readNextStartElement()) {
        if (isElement("folder")) {
            folderAt = position();
            result.data.folder = readString();
        } else if (isElement("NumFrames")) {
            declaredFramesAt = position();
            const qint64 n = readInteger();
            if (xml.hasError())
                return;
            if (n < 0 || n > std::numeric_limits<int>::max()) {
                refuse(QStringLiteral("NumFrames is %1").arg(n));
                return;
            }
            // 0 means "not given": the file list tells the count then.
            declaredFrames = n;
            if (fileListSeen && n != 0 && n != result.data.fileList.size()) {
                refuse(QStringLiteral("NumFrames says %1 frames, the fileList names %2")
                           .arg(n)
                           .arg(result.data.fileList.size()));
                return;
            }
        } else if (isElement("currentFrame")) {
            currentFrame = readInteger();
        } else if (isElement("fileList")) {
            readFileList();
        } else if (isElement("object")) {
            readObject();
        } else {
            // version, videoType, source and whatever later versions add.
            xml.skipCurrentElement();
        }
    }
}

// Checks that need the whole document, and the frame folder.
void ProjectReader::finish()
{
    ProjectData &data = result.data;
    if (!fileListSeen && declaredFrames != 0) {
        refuseAt(
            declaredFramesAt,
            QStringLiteral("NumFrames says %1 frames, there is no fileList").arg(declaredFrames));
        return;
    }
    data.numFrames = int(data.fileList.size());
    data.currentFrame = int(qBound(qint64(0), currentFrame, qint64(qMax(0, data.numFrames - 1))));

    // A project moved together with its frame folder: look for a folder of
    // the same name beside the project file.
    QString folder = data.folder;
    if (folder.isEmpty() || !allFilesExist(folder, data.fileList)) {
        QString trimmed = folder;
        if (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        QString parent, last;
        splitPath(trimmed, parent, last);
        QString candidate = QFileInfo(projectFileName).absolutePath();
        if (!candidate.endsWith(QLatin1Char('/')))
            candidate += QLatin1Char('/');
        candidate += last;
        if (!allFilesExist(candidate, data.fileList)) {
            refuseAt(folderAt, QStringLiteral("The frame files are neither in \"%1\" nor in \"%2\"")
                                   .arg(folder, candidate));
            return;
        }
        folder = candidate;
        result.folderRelocated = true;
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    data.folder = folder;

    // Whatever the checks above let through must also satisfy the writer.
    QString reason;
    if (!checkProjectData(data, &reason))
        refuseAt(position(), reason);
}

ProjectReadResult ProjectReader::read()
{
    if (xml.readNextStartElement())
        readRoot();
    // Read to the end even after the root closed: a document with trailing
    // garbage is not well-formed and is refused as a whole.
    while (!xml.atEnd())
        xml.readNext();
    if (!xml.hasError())
        finish();

    if (xml.hasError()) {
        const Position where = refused ? refusedAt : position();
        result.ok = false;
        result.errorLine = where.line;
        result.errorColumn = where.column;
        result.errorString = QStringLiteral("Line %1, column %2: %3")
                                 .arg(where.line)
                                 .arg(where.column)
                                 .arg(refused ? refusal : xml.errorString());
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

ProjectReadResult readProject(QIODevice *device, const QString &projectFileName,
                              qint64 maxFrameEntries)
{
    return ProjectReader(device, projectFileName, maxFrameEntries).read();
}

ProjectReadResult readProject(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ProjectReadResult result;
        result.errorString = QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString());
        return result;
    }
    return readProject(&file, fileName);
}
