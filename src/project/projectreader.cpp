#include "projectreader.h"

#include "framefolder.h"
#include "layerchecks.h"
#include "projectscanner.h"
#include "splitpath.h"
#include "utf8checkeddevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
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

// Why the frames of a project cannot be found, naming the first missing file
// of the folder that holds most of them.
QString missingFramesReason(const QString &storedFolder, const FrameFolderLookup &lookup)
{
    QString missing;
    if (!lookup.missingFile.isEmpty())
        missing = QStringLiteral(": \"%1\" is missing from \"%2\"")
                      .arg(lookup.missingFile, lookup.missingFrom);
    return QStringLiteral("The frame files are neither in \"%1\" nor in \"%2\"%3")
        .arg(storedFolder, lookup.candidate, missing);
}

// A text in a refusal: quoted, and cut short when long.
QString quoted(QStringView text)
{
    text = text.trimmed();
    if (text.size() > 40)
        return QLatin1Char('"') + text.left(40).toString() + QStringLiteral("...\"");
    return QLatin1Char('"') + text.toString() + QLatin1Char('"');
}

// The deepest element nesting a project may have. The writer's files nest 7
// levels; elements of later versions or comments written by hand have room.
constexpr int maxElementDepth = 64;

// Streams the document once, element by element, and keeps only the project
// data; the file is never held whole in memory. Layers are collected as the
// file gives them and built only after the whole file has been read and
// found whole (see layerchecks.h). Every refusal goes through refuse(),
// which stops the stream reader so that all loops end at once.
class ProjectReader
{
public:
    ProjectReader(QIODevice *device, const QString &projectPath, qint64 maxEntries)
        : input(device)
        , xml(&input)
        , projectFileName(projectPath)
        , maxFrameEntries(maxEntries)
    {
        // As a DOM parse without namespace processing: "a:name" is just a name.
        xml.setNamespaceProcessing(false);
        // The budget needs the file's size; a sequential device shows it only at its end.
        if (!device->isSequential())
            frameBudget = frameEntryBudget(device->size() - device->pos(), maxFrameEntries);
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

    // Token reading that keeps count of the nesting and refuses it beyond maxElementDepth.
    QXmlStreamReader::TokenType next();
    bool nextStartElement(); // as QXmlStreamReader::readNextStartElement
    void skipElement();      // as QXmlStreamReader::skipCurrentElement

    void readTextInto(QString &out, const char *what);
    QString readString(const char *what);
    qint64 readInteger();
    double readReal();
    double readCoordinate();
    bool readFlag() { return readInteger() != 0; }
    QPointF readCorner(bool *labeled);

    void readRoot();
    bool locateFramesBeforeLayers(Position objectAt);
    void readFileList();
    void readObject();
    void readFrame(CollectedLayer &layer);
    ContourLabel readPolygon();
    ContourLabel readBoundingBox();
    void sortFrames(CollectedLayer &layer);
    void finish();

    Utf8CheckedDevice input;
    QXmlStreamReader xml;
    QString projectFileName;
    qint64 maxFrameEntries;
    qint64 frameBudget = -1; // -1 until the file's size is known
    ProjectReadResult result;
    QList<CollectedLayer> layers;
    QString text; // reused for every element text
    int depth = 0;

    bool refused = false;
    QString refusal;
    Position refusedAt;

    qint64 declaredFrames = 0; // NumFrames; 0 when not given
    Position declaredFramesAt;
    bool fileListSeen = false;
    bool folderSeen = false;
    Position folderAt;
    // The frames found before the first layer asked for its per-frame lists,
    // and the stored folder they were looked up for.
    std::optional<FrameFolderLookup> frames;
    QString framesLookedUpFor;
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

QXmlStreamReader::TokenType ProjectReader::next()
{
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
        // The stream reader keeps every open element: a file of nothing but
        // opening tags would cost about 170 bytes of memory per level.
        if (++depth > maxElementDepth)
            refuse(QStringLiteral("Elements nested deeper than %1 levels").arg(maxElementDepth));
    } else if (token == QXmlStreamReader::EndElement) {
        --depth;
    }
    return token;
}

bool ProjectReader::nextStartElement()
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = next();
        if (token == QXmlStreamReader::StartElement)
            return !xml.hasError();
        if (token == QXmlStreamReader::EndElement)
            return false;
    }
    return false;
}

void ProjectReader::skipElement()
{
    int open = 1;
    while (open > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = next();
        if (token == QXmlStreamReader::StartElement)
            ++open;
        else if (token == QXmlStreamReader::EndElement)
            --open;
    }
}

// The element's text as QDomElement::text() gives it after a DOM parse: the
// character data of the element and all its descendants, where text nodes of
// only white space (outside CDATA) are dropped as the DOM parser drops them.
// A text longer than maxTextLength is refused before it is copied.
void ProjectReader::readTextInto(QString &out, const char *what)
{
    out.resize(0);
    const Position start = position();
    int open = 1;
    while (open > 0 && !xml.atEnd()) {
        switch (next()) {
        case QXmlStreamReader::StartElement:
            ++open;
            break;
        case QXmlStreamReader::EndElement:
            --open;
            break;
        case QXmlStreamReader::Characters:
            if (xml.isCDATA() || !isBlank(xml.text())) {
                if (out.size() + xml.text().size() > maxTextLength) {
                    refuseAt(start, QStringLiteral("%1 longer than %2 characters")
                                        .arg(QLatin1String(what))
                                        .arg(maxTextLength));
                    out.resize(0);
                    return;
                }
                out.append(xml.text());
            }
            break;
        default:
            break;
        }
    }
}

QString ProjectReader::readString(const char *what)
{
    readTextInto(text, what);
    return text;
}

// A number's text must be a number: "twenty", "1,5" or an empty element
// would otherwise read as 0 and put the point at the origin unnoticed.
qint64 ProjectReader::readInteger()
{
    const Position at = position();
    readTextInto(text, "A number");
    if (xml.hasError())
        return 0;
    bool ok = false;
    const qint64 value = QStringView(text).toLongLong(&ok);
    if (ok)
        return value;
    if (looksLikeInteger(text))
        refuseAt(at, QStringLiteral("The number %1 is out of range").arg(text.trimmed()));
    else
        refuseAt(at, QStringLiteral("%1 is not a whole number").arg(quoted(text)));
    return 0;
}

double ProjectReader::readReal()
{
    const Position at = position();
    readTextInto(text, "A number");
    if (xml.hasError())
        return 0;
    bool ok = false;
    const double value = QStringView(text).toDouble(&ok);
    // toDouble gives infinity with ok false on overflow, and accepts "nan"
    // and "inf" as numbers: none of them may reach the model.
    if (!std::isfinite(value)) {
        refuseAt(at, QStringLiteral("%1 is not a finite number").arg(quoted(text)));
        return 0;
    }
    if (!ok) {
        refuseAt(at, QStringLiteral("%1 is not a number").arg(quoted(text)));
        return 0;
    }
    return value;
}

double ProjectReader::readCoordinate()
{
    const Position at = position();
    const double value = readReal();
    if (!xml.hasError() && !isCoordinate(value))
        refuseAt(at, QStringLiteral("The coordinate %1 lies more than %2 pixels from the origin")
                         .arg(value)
                         .arg(maxCoordinate));
    return value;
}

// x, y and (for polygon points) labeled of a point element; a point without
// `labeled` counts as placed by the user.
QPointF ProjectReader::readCorner(bool *labeled)
{
    QPointF point(0, 0);
    while (nextStartElement()) {
        if (isElement("x"))
            point.setX(readCoordinate());
        else if (isElement("y"))
            point.setY(readCoordinate());
        else if (labeled && isElement("labeled"))
            *labeled = readFlag();
        else
            skipElement();
    }
    return point;
}

ContourLabel ProjectReader::readPolygon()
{
    ContourLabel contour;
    while (nextStartElement()) {
        if (isElement("pt")) {
            bool labeled = true;
            const QPointF point = readCorner(&labeled);
            contour.appendPoint(point, labeled);
        } else {
            skipElement();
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
    while (nextStartElement()) {
        if (isElement("topLeft"))
            topLeft = readCorner(nullptr);
        else if (isElement("bottomRight"))
            bottomRight = readCorner(nullptr);
        else
            skipElement();
    }
    ContourLabel contour;
    contour.isPolygon = false;
    contour.boundingBox = QRectF(topLeft, bottomRight);
    contour.center = contour.boundingBox.center();
    return contour;
}

// One `frame`: its values are collected and stored under its `index` once
// the layer is built, so the index applies to the whole frame wherever it stands.
void ProjectReader::readFrame(CollectedLayer &layer)
{
    const Position frameAt = position();
    CollectedFrame frame;
    frame.line = frameAt.line;
    frame.column = frameAt.column;
    qint64 index = -1;
    std::optional<ContourLabel> contour;

    while (nextStartElement()) {
        if (isElement("index")) {
            if (index >= 0) {
                refuse(QStringLiteral("A frame with more than one index"));
                return;
            }
            index = readInteger();
            if (xml.hasError())
                return;
            if (index < 0 || index >= layer.numFrames) {
                refuse(QStringLiteral("The frame index %1 lies outside the video of %2 frames")
                           .arg(index)
                           .arg(layer.numFrames));
                return;
            }
        } else if (isElement("depth")) {
            frame.depth = readReal();
        } else if (isElement("globalLabel")) {
            frame.globalLabel = readFlag();
        } else if (isElement("localLabel")) {
            frame.localLabel = readFlag();
        } else if (isElement("tracked")) {
            frame.tracked = readFlag();
        } else if (isElement("depthLabel")) {
            frame.depthLabel = readFlag();
        } else if (isElement("confidence")) {
            frame.confidence = readReal();
            if (!xml.hasError() && !isStoredConfidence(*frame.confidence)) {
                refuse(QStringLiteral("A tracking confidence outside 0..1"));
                return;
            }
        } else if (isElement("polygon")) {
            contour = readPolygon();
        } else if (isElement("boundingBox")) {
            contour = readBoundingBox();
        } else {
            // isPolygon among them: the kind follows from polygon or boundingBox.
            skipElement();
        }
    }
    if (xml.hasError())
        return;
    if (index < 0) {
        refuseAt(frameAt, QStringLiteral("A frame without index"));
        return;
    }
    frame.index = int(index);
    if (contour) {
        frame.contour = int(layer.contours.size());
        layer.contours.append(std::move(*contour));
    }
    layer.frames.append(std::move(frame));
}

// The frames in index order, as the layer is built and checked; a second
// frame with an index already given is refused where it stands.
void ProjectReader::sortFrames(CollectedLayer &layer)
{
    QList<CollectedFrame> &list = layer.frames;
    const auto byIndex = [](const CollectedFrame &a, const CollectedFrame &b) {
        return a.index < b.index;
    };
    if (std::is_sorted(list.cbegin(), list.cend(), byIndex)) {
        const auto twice = std::adjacent_find(
            list.cbegin(), list.cend(),
            [](const CollectedFrame &a, const CollectedFrame &b) { return a.index == b.index; });
        if (twice != list.cend())
            refuseAt({(twice + 1)->line, (twice + 1)->column},
                     QStringLiteral("A second frame with the index %1").arg(twice->index));
        return;
    }
    std::stable_sort(list.begin(), list.end(), byIndex);
    // Of two frames with one index, the later in the file is the second.
    const CollectedFrame *second = nullptr;
    for (qsizetype i = 1; i < list.size(); ++i) {
        const CollectedFrame &a = list.at(i - 1);
        const CollectedFrame &b = list.at(i);
        if (a.index != b.index)
            continue;
        const CollectedFrame &later =
            std::make_pair(a.line, a.column) > std::make_pair(b.line, b.column) ? a : b;
        if (!second || std::make_pair(later.line, later.column)
                           < std::make_pair(second->line, second->column))
            second = &later;
    }
    if (second)
        refuseAt({second->line, second->column},
                 QStringLiteral("A second frame with the index %1").arg(second->index));
}

void ProjectReader::readObject()
{
    const Position objectAt = position();
    if (!fileListSeen) {
        // A layer spans the video, so the file list must say how long it is.
        refuse(QStringLiteral("An object before the fileList"));
        return;
    }
    if (!locateFramesBeforeLayers(objectAt))
        return;
    const qint64 videoFrames = result.data.fileList.size();

    CollectedLayer layer;
    bool sized = false;

    while (nextStartElement()) {
        if (isElement("name")) {
            layer.name = readString("A layer name");
        } else if (isElement("numFrames")) {
            const Position at = position();
            const qint64 n = readInteger();
            if (xml.hasError())
                return;
            if (n != videoFrames) {
                refuseAt(at, QStringLiteral("The layer spans %1 frames, the video has %2")
                                 .arg(n)
                                 .arg(videoFrames));
                return;
            }
            if (!sized) {
                frameEntries += frameEntriesOf(n);
                if (frameBudget >= 0 && frameEntries > frameBudget) {
                    refuseAt(at, QStringLiteral("The layers need more than %1 frame entries, "
                                                "more than a file of this size may ask for")
                                     .arg(frameBudget));
                    return;
                }
            }
            layer.numFrames = n;
            sized = true;
        } else if (isElement("startFrame")) {
            layer.startFrame = readInteger();
        } else if (isElement("endFrame")) {
            layer.endFrame = readInteger();
        } else if (isElement("createdFrame")) {
            layer.createdFrame = readInteger();
        } else if (isElement("labels")) {
            if (!sized) {
                refuse(QStringLiteral("The labels of a layer before its numFrames"));
                return;
            }
            while (nextStartElement()) {
                if (isElement("frame"))
                    readFrame(layer);
                else
                    skipElement();
            }
        } else {
            // deleted, verified, date, id, username: written for other tools.
            skipElement();
        }
    }
    if (xml.hasError())
        return;

    const QString which = QStringLiteral("The layer \"%1\" ").arg(layer.name.left(64));
    if (!sized) {
        refuseAt(objectAt, which + QStringLiteral("has no numFrames"));
        return;
    }
    QString why;
    if (!checkLayerSpan(layer.numFrames, videoFrames, layer.startFrame, layer.endFrame,
                        layer.createdFrame, &why)) {
        refuseAt(objectAt, which + why);
        return;
    }
    sortFrames(layer);
    if (xml.hasError())
        return;
    qsizetype expected = 0, found = 0;
    const int mismatch = firstVertexCountMismatch(layer, &expected, &found);
    if (mismatch >= 0) {
        Position where = objectAt;
        for (const CollectedFrame &frame : std::as_const(layer.frames)) {
            if (frame.index == mismatch && frame.line > 0)
                where = {frame.line, frame.column};
        }
        refuseAt(where, which + vertexCountReason(layer.startFrame, expected, mismatch, found));
        return;
    }
    layers.append(std::move(layer));
}

// Each layer holds entries for every frame of the video, so a few bytes of
// file can ask for megabytes: before the first layer is read the frames must be
// shown to exist, so that a file naming frames that are not there is refused
// before it costs more than its own size. A folder element after the layers
// cannot be waited for; the frames must then lie beside the project file.
bool ProjectReader::locateFramesBeforeLayers(Position objectAt)
{
    if (frames)
        return true;
    const QString &folder = result.data.folder;
    FrameFolderLookup lookup = locateFrameFolder(folder, result.data.fileList, projectFileName);
    if (!lookup.found) {
        result.missingFrame = lookup.missingFile;
        refuseAt(folderSeen ? folderAt : objectAt, missingFramesReason(folder, lookup));
        return false;
    }
    frames = std::move(lookup);
    framesLookedUpFor = folder;
    return true;
}

void ProjectReader::readFileList()
{
    if (fileListSeen) {
        refuse(QStringLiteral("A second fileList"));
        return;
    }
    fileListSeen = true;
    while (nextStartElement()) {
        if (isElement("fileName")) {
            const QString name = readString("A file name");
            // Frame files are read from, and label images written to, the
            // frame folder: a path here would reach outside it.
            if (!xml.hasError() && !isPlainFileName(name)) {
                refuse(QStringLiteral("%1 is not a plain file name").arg(quoted(name)));
                return;
            }
            result.data.fileList.append(name);
        } else {
            skipElement();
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
    while (nextStartElement()) {
        if (isElement("folder")) {
            folderSeen = true;
            folderAt = position();
            result.data.folder = readString("The folder");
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
            skipElement();
        }
    }
}

// Checks that need the whole document, and the frame folder; then the layers are built.
void ProjectReader::finish()
{
    ProjectData &data = result.data;
    if (!fileListSeen && declaredFrames != 0) {
        refuseAt(
            declaredFramesAt,
            QStringLiteral("NumFrames says %1 frames, there is no fileList").arg(declaredFrames));
        return;
    }
    if (frameBudget < 0) {
        const qint64 budget = frameEntryBudget(input.bytesHandedOn(), maxFrameEntries);
        if (frameEntries > budget) {
            refuseAt(position(), QStringLiteral("The layers need more than %1 frame entries, "
                                                "more than a file of this size may ask for")
                                     .arg(budget));
            return;
        }
    }
    data.numFrames = int(data.fileList.size());
    data.currentFrame = int(qBound(qint64(0), currentFrame, qint64(qMax(0, data.numFrames - 1))));

    // Looked up again only when a folder element came after the layers.
    const FrameFolderLookup lookup =
        frames && framesLookedUpFor == data.folder
            ? *frames
            : locateFrameFolder(data.folder, data.fileList, projectFileName);
    if (!lookup.found) {
        result.missingFrame = lookup.missingFile;
        refuseAt(folderAt, missingFramesReason(data.folder, lookup));
        return;
    }
    data.folder = lookup.folder;
    result.folderRelocated = lookup.relocated;

    data.layers.reserve(layers.size());
    for (CollectedLayer &layer : layers)
        data.layers.append(buildLayer(std::move(layer)));
    layers.clear();

    // Whatever the checks above let through must also satisfy the writer.
    QString reason;
    if (!checkProjectData(data, &reason))
        refuseAt(position(), reason);
}

ProjectReadResult ProjectReader::read()
{
    // The writer never declares a document type. Refusing every declaration
    // leaves no entity to expand, so no text can grow beyond the file's size.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = next();
        if (token == QXmlStreamReader::DTD) {
            refuse(QStringLiteral("A document type declaration, which a project file never has"));
            break;
        }
        if (token == QXmlStreamReader::StartElement) {
            readRoot();
            break;
        }
    }
    // Read to the end even after the root closed: a document with trailing
    // garbage is not well-formed and is refused as a whole.
    while (!xml.atEnd())
        next();
    if (!xml.hasError() && !input.failed())
        finish();

    if (input.failed() || xml.hasError()) {
        Position where = refused ? refusedAt : position();
        QString reason = refused ? refusal : xml.errorString();
        // Whatever the XML reader made of the input cut short at a byte that
        // is not UTF-8, that byte is the fault.
        if (input.failed() && !(refused && refusedAt.line < input.faultLine())) {
            where = {input.faultLine(), input.faultColumn()};
            reason = QStringLiteral("A character that is not UTF-8");
        }
        // One line, whatever the file put into the names and texts quoted.
        for (QChar &c : reason) {
            if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        }
        result.ok = false;
        result.errorLine = where.line;
        result.errorColumn = where.column;
        result.errorString = QStringLiteral("Line %1, column %2: %3")
                                 .arg(where.line)
                                 .arg(where.column)
                                 .arg(reason);
        result.data.layers.clear();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace

FrameFolderLookup locateFrameFolder(const QString &storedFolder, const QStringList &fileList,
                                    const QString &projectFileName)
{
    FrameFolderLookup lookup;
    const QString projectFolder = QFileInfo(projectFileName).absolutePath();
    // A relative folder is relative to the project file, wherever the
    // program was started from.
    QString folder = storedFolder;
    if (!folder.isEmpty() && QDir::isRelativePath(folder)) {
        folder = QDir::cleanPath(projectFolder + QLatin1Char('/') + folder);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    }
    const qsizetype missingHere = folder.isEmpty() ? 0 : firstMissingFile(folder, fileList);
    if (missingHere >= 0) {
        QString trimmed = folder;
        if (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        QString parent, last;
        splitPath(trimmed, parent, last);
        QString candidate = projectFolder;
        if (!candidate.endsWith(QLatin1Char('/')))
            candidate += QLatin1Char('/');
        candidate += last;
        lookup.candidate = candidate;
        const qsizetype missingThere = firstMissingFile(candidate, fileList);
        if (missingThere >= 0) {
            // The folder that holds more of the frames is the one meant.
            const bool there = missingThere > missingHere || folder.isEmpty();
            lookup.missingFile = fileList.at(there ? missingThere : missingHere);
            lookup.missingFrom = there ? candidate : folder;
            lookup.folder = storedFolder;
            return lookup;
        }
        folder = candidate;
        lookup.relocated = true;
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    lookup.found = true;
    lookup.folder = folder;
    return lookup;
}

ProjectReadResult readProjectGeneral(QIODevice *device, const QString &projectFileName,
                                     qint64 maxFrameEntries)
{
    return ProjectReader(device, projectFileName, maxFrameEntries).read();
}

ProjectReadResult readProject(QIODevice *device, const QString &projectFileName,
                              qint64 maxFrameEntries)
{
    // The scanner needs to start over with the general reader when it meets
    // what it does not know, so it runs only on a device that can seek.
    if (!device->isSequential()) {
        const qint64 start = device->pos();
        if (std::optional<ProjectReadResult> scanned =
                scanWriterLayout(device, projectFileName, maxFrameEntries))
            return std::move(*scanned);
        if (!device->seek(start)) {
            ProjectReadResult result;
            result.errorString =
                QStringLiteral("Cannot read the file again: %1").arg(device->errorString());
            return result;
        }
    }
    return readProjectGeneral(device, projectFileName, maxFrameEntries);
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
