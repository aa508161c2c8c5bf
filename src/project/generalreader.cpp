// The general project reader, first part: tokens with the nesting counted,
// texts as the DOM gives them, numbers, points, contours and frames.
#include "generalreader.h"

#include <cmath>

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

// The deepest element nesting a project may have. The writer's files nest 7
// levels; elements that later versions or hand edits add have room.
constexpr int maxElementDepth = 64;

} // namespace

// A text in a refusal: quoted, and cut short when long.
QString quotedForRefusal(QStringView text)
{
    text = text.trimmed();
    if (text.size() > 40)
        return QLatin1Char('"') + text.left(40).toString() + QStringLiteral("...\"");
    return QLatin1Char('"') + text.toString() + QLatin1Char('"');
}

void GeneralProjectReader::refuseAt(Position where, const QString &reason)
{
    if (refused || xml.hasError())
        return;
    refused = true;
    refusal = reason;
    refusedAt = where;
    xml.raiseError(reason);
}

QXmlStreamReader::TokenType GeneralProjectReader::next()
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

bool GeneralProjectReader::nextStartElement()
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

void GeneralProjectReader::skipElement()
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
void GeneralProjectReader::readTextInto(QString &out, const char *what)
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

QString GeneralProjectReader::readString(const char *what)
{
    readTextInto(text, what);
    return text;
}

// A number's text must be a number: "twenty", "1,5" or an empty element
// would otherwise read as 0 and put the point at the origin unnoticed.
qint64 GeneralProjectReader::readInteger()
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
        refuseAt(at, QStringLiteral("%1 is not a whole number").arg(quotedForRefusal(text)));
    return 0;
}

double GeneralProjectReader::readReal()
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
        refuseAt(at, QStringLiteral("%1 is not a finite number").arg(quotedForRefusal(text)));
        return 0;
    }
    if (!ok) {
        refuseAt(at, QStringLiteral("%1 is not a number").arg(quotedForRefusal(text)));
        return 0;
    }
    return value;
}

double GeneralProjectReader::readCoordinate()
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
QPointF GeneralProjectReader::readCorner(bool *labeled)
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

ContourLabel GeneralProjectReader::readPolygon()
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
ContourLabel GeneralProjectReader::readBoundingBox()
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
void GeneralProjectReader::readFrame(CollectedLayer &layer)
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

