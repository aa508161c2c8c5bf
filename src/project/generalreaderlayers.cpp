// The general project reader, second part: layers, the file list, the
// document's root and the checks that need the whole document.
#include "generalreader.h"

#include <algorithm>
#include <limits>

QString GeneralProjectReader::tooManyEntries(qint64 budget) const
{
    const QString reason = QStringLiteral("The layers need more than %1 frame entries").arg(budget);
    return budget < maxFrameEntries
               ? reason + QStringLiteral(", more than a file of this size may ask for")
               : reason;
}

// The frames in index order, as the layer is built and checked; a second
// frame with an index already given is refused where it stands.
void GeneralProjectReader::sortFrames(CollectedLayer &layer)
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

void GeneralProjectReader::readObject()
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
        } else if (isElement("class")) {
            layer.layerClass = readString("A layer class");
        } else if (isElement("displayColour")) {
            if (!readLayerColour(layer))
                return;
        } else if (isElement("numFrames")) {
            if (!readLayerFrameCount(layer, sized, videoFrames))
                return;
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

    if (checkLayer(layer, sized, objectAt, videoFrames))
        layers.append(std::move(layer));
}

// The colour of a layer; false when refused.
bool GeneralProjectReader::readLayerColour(CollectedLayer &layer)
{
    const Position at = position();
    const QString colourText = readString("A layer colour");
    if (xml.hasError())
        return false;
    layer.colour = parseLayerColour(colourText);
    if (!layer.colour)
        refuseAt(at, QStringLiteral("The layer colour %1 is not of the form #rrggbb")
                         .arg(quotedForRefusal(colourText)));
    return bool(layer.colour);
}

// The project's classes; each must be new and not blank.
void GeneralProjectReader::readClasses()
{
    if (classesSeen) {
        refuse(QStringLiteral("A second classes"));
        return;
    }
    classesSeen = true;
    QStringList &classes = result.data.classes;
    while (nextStartElement()) {
        if (!isElement("class")) {
            skipElement();
            continue;
        }
        const Position at = position();
        const QString c = readString("A class");
        if (xml.hasError())
            return;
        // Blank texts read as empty.
        if (c.isEmpty()) {
            refuseAt(at, QStringLiteral("An empty class in the classes"));
            return;
        }
        if (classNames.contains(c)) {
            refuseAt(at, QStringLiteral("The class %1 is listed twice").arg(quotedForRefusal(c)));
            return;
        }
        classNames.insert(c);
        classes.append(c);
    }
}

// The numFrames of a layer, which must be the video's; the first one of a
// layer counts its entries against the file's budget. False when refused.
bool GeneralProjectReader::readLayerFrameCount(CollectedLayer &layer, bool &sized,
                                               qint64 videoFrames)
{
    const Position at = position();
    const qint64 n = readInteger();
    if (xml.hasError())
        return false;
    if (n != videoFrames) {
        refuseAt(at, QStringLiteral("The layer spans %1 frames, the video has %2")
                         .arg(n)
                         .arg(videoFrames));
        return false;
    }
    if (!sized) {
        frameEntries += frameEntriesOf(n);
        if (frameBudget >= 0 && frameEntries > frameBudget) {
            refuseAt(at, tooManyEntries(frameBudget));
            return false;
        }
    }
    layer.numFrames = n;
    sized = true;
    return true;
}

// The checks of a layer read whole: its span, its frames in order, the same
// vertex count in every frame. False when refused (at the object's start, or
// at the frame at fault).
bool GeneralProjectReader::checkLayer(CollectedLayer &layer, bool sized, Position objectAt,
                                      qint64 videoFrames)
{
    const QString which = QStringLiteral("The layer \"%1\" ").arg(layer.name.left(64));
    if (!sized) {
        refuseAt(objectAt, which + QStringLiteral("has no numFrames"));
        return false;
    }
    QString why;
    if (!checkLayerSpan(layer.numFrames, videoFrames, layer.startFrame, layer.endFrame,
                        layer.createdFrame, &why)) {
        refuseAt(objectAt, which + why);
        return false;
    }
    sortFrames(layer);
    if (xml.hasError())
        return false;
    qsizetype expected = 0, found = 0;
    const int mismatch = firstVertexCountMismatch(layer, &expected, &found);
    if (mismatch >= 0) {
        Position where = objectAt;
        for (const CollectedFrame &frame : std::as_const(layer.frames)) {
            if (frame.index == mismatch && frame.line > 0)
                where = {frame.line, frame.column};
        }
        refuseAt(where, which + vertexCountReason(layer.startFrame, expected, mismatch, found));
        return false;
    }
    return true;
}

// Each layer holds entries for every frame of the video, so a few bytes of
// file can ask for megabytes: before the first layer is read the frames must be
// shown to exist, so that a file naming frames that are not there is refused
// before it costs more than its own size. A folder element after the layers
// cannot be waited for; the frames must then lie beside the project file.
bool GeneralProjectReader::locateFramesBeforeLayers(Position objectAt)
{
    if (frames)
        return true;
    const QString &folder = result.data.folder;
    FrameFolderLookup lookup = locateFrameFolder(folder, result.data.fileList, projectFileName);
    if (!lookup.found && missingFrames == MissingFrames::Accept)
        lookup = acceptMissingFrames(std::move(lookup), result.data.fileList, result.missingFrames);
    if (!lookup.found) {
        result.missingFrame = lookup.missingFile;
        refuseAt(folderSeen ? folderAt : objectAt, missingFramesReason(folder, lookup));
        return false;
    }
    frames = std::move(lookup);
    framesLookedUpFor = folder;
    return true;
}

void GeneralProjectReader::readFileList()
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
                refuse(QStringLiteral("%1 is not a plain file name").arg(quotedForRefusal(name)));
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

void GeneralProjectReader::readRoot()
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
        } else if (isElement("classes")) {
            readClasses();
        } else if (isElement("object")) {
            readObject();
        } else {
            // version, videoType, source and whatever later versions add.
            skipElement();
        }
    }
}

// Checks that need the whole document, and the frame folder; then the layers are built.
void GeneralProjectReader::finish()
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
            refuseAt(position(), tooManyEntries(budget));
            return;
        }
    }
    data.numFrames = int(data.fileList.size());
    data.currentFrame = int(qBound(qint64(0), currentFrame, qint64(qMax(0, data.numFrames - 1))));

    // Looked up again only when a folder element came after the layers.
    FrameFolderLookup lookup = frames && framesLookedUpFor == data.folder
                                   ? *frames
                                   : locateFrameFolder(data.folder, data.fileList, projectFileName);
    if (!lookup.found && missingFrames == MissingFrames::Accept) {
        result.missingFrames.clear();
        lookup = acceptMissingFrames(std::move(lookup), data.fileList, result.missingFrames);
    }
    if (!lookup.found) {
        result.missingFrame = lookup.missingFile;
        refuseAt(folderAt, missingFramesReason(data.folder, lookup));
        return;
    }
    data.folder = lookup.folder;
    result.folderRelocated = lookup.relocated;

    data.layers.reserve(layers.size());
    for (CollectedLayer &layer : layers)
        data.layers.append(buildLayer(std::move(layer), int(data.layers.size())));
    layers.clear();

    // Whatever the checks above let through must also satisfy the writer.
    QString reason;
    if (!checkProjectData(data, &reason))
        refuseAt(position(), reason);
}

ProjectReadResult GeneralProjectReader::read()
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

ProjectReadResult readProjectGeneral(QIODevice *device, const QString &projectFileName,
                                     qint64 maxFrameEntries, MissingFrames missing)
{
    return GeneralProjectReader(device, projectFileName, maxFrameEntries, missing).read();
}

