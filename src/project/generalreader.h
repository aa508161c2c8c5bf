// The general project reader's parts, shared by generalreader.cpp (tokens,
// texts, numbers, contours and frames) and generalreaderlayers.cpp (layers,
// the document and its checks). Internal to the project library; readers
// outside call readProject (projectreader.h).
#pragma once

#include "layerchecks.h"
#include "projectscanner.h"
#include "utf8checkeddevice.h"

#include <QSet>
#include <QXmlStreamReader>

#include <optional>

// A text in a refusal: quoted, and cut short when long.
QString quotedForRefusal(QStringView text);

// Streams the document once, element by element, and keeps only the project
// data; the file is never held whole in memory. Layers are collected as the
// file gives them and built only after the whole file has been read and
// found whole (see layerchecks.h). Every refusal goes through refuse(),
// which stops the stream reader so that all loops end at once.
class GeneralProjectReader
{
public:
    GeneralProjectReader(QIODevice *device, const QString &projectPath, qint64 maxEntries,
                         MissingFrames missing)
        : input(device)
        , xml(&input)
        , projectFileName(projectPath)
        , maxFrameEntries(maxEntries)
        , missingFrames(missing)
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
    bool readLayerColour(CollectedLayer &layer);
    void readClasses();
    bool readLayerFrameCount(CollectedLayer &layer, bool &sized, qint64 videoFrames);
    bool checkLayer(CollectedLayer &layer, bool sized, Position objectAt, qint64 videoFrames);
    void readFrame(CollectedLayer &layer);
    ContourLabel readPolygon();
    ContourLabel readBoundingBox();
    void sortFrames(CollectedLayer &layer);
    // The refusal of layers beyond `budget` entries.
    QString tooManyEntries(qint64 budget) const;
    void finish();

    Utf8CheckedDevice input;
    QXmlStreamReader xml;
    QString projectFileName;
    qint64 maxFrameEntries;
    MissingFrames missingFrames;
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
    bool classesSeen = false;
    QSet<QString> classNames; // the classes read so far
    bool folderSeen = false;
    Position folderAt;
    // The frames found before the first layer asked for its per-frame lists,
    // and the stored folder they were looked up for.
    std::optional<FrameFolderLookup> frames;
    QString framesLookedUpFor;
    qint64 currentFrame = 0;
    qint64 frameEntries = 0; // per-frame entries of all layers so far
};

