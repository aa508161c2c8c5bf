// The scanner for project files in the writer's own layout. It reads the file
// line by line in large blocks and matches each line against the one line the
// writer puts there; numbers must be in the writer's formats and texts free of
// anything but the five entities the writer escapes. Any other line, and any
// value the general reader would refuse, ends the scan without a result.
#include "projectscanner.h"

#include "layerchecks.h"
#include "linesource.h"

#include <QIODevice>
#include <QSet>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace {

using Text = std::string_view;

// One element on a line of its own: indentation, opening tag, text, closing tag.
struct ElementLine
{
    // The strings are built once per pattern, so matching a line only compares bytes. With indent
    // 4 and name "version" they are "    <version>" and "</version>".
    ElementLine(int indent, const char *name)
        : open(std::string(size_t(indent), ' ') + '<' + name + '>')
        , close(std::string("</") + name + '>')
    {}

    // The text between the tags when `line` is this element.
    bool match(Text line, Text &text) const
    {
        // The length test comes first: it keeps `line.size() - close.size()` from wrapping around
        // on a short line, and keeps the two tags from sharing characters. An element with nothing
        // between its tags still matches and gives an empty text.
        if (line.size() < open.size() + close.size() || line.compare(0, open.size(), open) != 0
            || line.compare(line.size() - close.size(), close.size(), close) != 0)
            return false;
        // This is a view into `line`, not a copy, so callers parse it before they read the next
        // line.
        text = line.substr(open.size(), line.size() - open.size() - close.size());
        return true;
    }

    std::string open;
    std::string close;
};

// A line holding only a tag, e.g. "        <labels>".
std::string tagLine(int indent, const char *tag)
{
    return std::string(size_t(indent), ' ') + tag;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// An integer as QString::number writes it, within qint64.
bool parseInteger(Text text, qint64 &value)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        i = 1;
    const size_t digits = text.size() - i;
    // Eighteen digits reach at most 10^18 - 1, well inside qint64, so the loop below cannot
    // overflow and needs no check per step. Longer numbers are refused even where they would fit.
    // A lone "-" has no digits and fails here too.
    if (digits == 0 || digits > 18)
        return false;
    qint64 v = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return false;
        // For "-42", `v` goes 0, 4, 42, and the sign is applied after the loop.
        v = v * 10 + (text[i] - '0');
    }
    value = negative ? -v : v;
    return true;
}

bool parseFlag(Text text, bool &value)
{
    if (text.size() != 1 || (text[0] != '0' && text[0] != '1'))
        return false;
    value = text[0] == '1';
    return true;
}

// A real number as QString::number(v, 'g', 6) writes it: [-]d[.ddd][e(+|-)dd].
// Both this and the general reader round correctly, so they give the same
// double; values that overflow or fall into the subnormal range are left to
// the general reader.
bool parseReal(Text text, double &value)
{
    // The syntax is checked by hand before the conversion because std::from_chars is more lenient:
    // it also takes "inf", "nan" and ".5", and it stops quietly at the first character it cannot
    // use.
    size_t i = 0;
    if (i < text.size() && text[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (digits == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        size_t fraction = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++fraction;
        }
        if (fraction == 0)
            return false;
        // Zeros count as digits here, including leading ones: "0.0001234" has 1 + 7 = 8. The limit
        // of 17 below applies to this sum, not to the significant digits.
        digits += fraction;
    }
    if (digits > 17)
        return false;
    if (i < text.size() && text[i] == 'e') {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        size_t exponent = 0;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++exponent;
        }
        if (exponent == 0 || exponent > 3)
            return false;
    }
    if (i != text.size())
        return false;
    const auto [last, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // An out-of-range value sets `error`. Comparing `last` with the end makes sure that the number
    // spans the whole text, as the check above found it to.
    if (error != std::errc() || last != text.data() + text.size() || !std::isfinite(value))
        return false;
    // Zero, also written "-0", is let through by the first test; without it the comparison with
    // DBL_MIN would refuse it along with the subnormal values.
    return value == 0 || std::abs(value) >= DBL_MIN;
}

// The text of an element as the general reader takes it: the five entities
// the writer writes are replaced, and a text of only white space reads as
// empty (the DOM's rule). Line breaks, character references and characters
// XML cannot carry are left to the general reader.
bool parseText(Text raw, QString &out)
{
    // One pass sorts the text into cases, so that plain ASCII without entities, which needs
    // neither decoding step, takes the short way. A tab is the one control character below 0x20
    // that is let through, and a bare '<' or '>' ends the scan.
    bool ascii = true;
    bool entities = false;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80)
            ascii = false;
        else if (u == '&')
            entities = true;
        else if ((u < 0x20 && u != '\t') || u == '<' || u == '>')
            return false;
    }
    QByteArray decoded;
    if (entities) {
        // Each entity shrinks to one character, so the decoded text is never longer than the raw
        // one and this single reservation is enough.
        decoded.reserve(qsizetype(raw.size()));
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] != '&') {
                decoded.append(raw[i]);
                continue;
            }
            const Text rest = raw.substr(i);
            static constexpr struct
            {
                Text entity;
                char character;
            } known[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool matched = false;
            for (const auto &k : known) {
                if (rest.compare(0, k.entity.size(), k.entity) == 0) {
                    decoded.append(k.character);
                    // The loop's own ++i takes the last step. In "a&lt;b" the match is at i = 1;
                    // adding 3 lands on the ';' at 4, and the loop goes on with 'b' at 5. Decoded
                    // characters are not looked at again, so "&amp;lt;" becomes "&lt;" and not
                    // "<".
                    i += k.entity.size() - 1;
                    matched = true;
                    break;
                }
            }
            // An '&' that starts none of the five entities, such as the one in "&#10;", ends the
            // scan.
            if (!matched)
                return false;
        }
        // From here `raw` points into `decoded`, which is therefore declared outside this block:
        // it has to live until the conversion to QString below.
        raw = Text(decoded.constData(), size_t(decoded.size()));
    }
    if (ascii) {
        // The flag still holds after decoding, since the replaced characters are ASCII themselves.
        // For ASCII, Latin-1 and UTF-8 give the same string.
        out = QString::fromLatin1(raw.data(), qsizetype(raw.size()));
    } else {
        out = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
        // Undecodable bytes come back as U+FFFD; U+FFFE and U+FFFF are no XML.
        for (const QChar c : std::as_const(out)) {
            // A genuine U+FFFD in the file cannot be told from a decoding error here, so it is
            // refused as well. The surrogates of characters beyond U+FFFF lie below this bound and
            // pass.
            if (c.unicode() >= 0xFFFD)
                return false;
        }
    }
    // The length counts UTF-16 units after the entities are replaced, and is tested before a
    // white-space text is emptied, so an overlong run of blanks is refused rather than read as
    // empty.
    if (out.size() > maxTextLength)
        return false;
    if (!out.isEmpty() && QStringView(out).trimmed().isEmpty())
        out.clear();
    return true;
}

// A forward-only matcher: scan() walks the file from the first line to the last and calls
// scanObject() per layer, which calls scanFrame() per frame. Every step takes its lines from the
// shared `lines`, so the order of the calls is the order of the file. A false from any step ends
// the whole scan, and `result` may then be partly filled.
class WriterLayoutScanner
{
public:
    WriterLayoutScanner(QIODevice *device, const QString &projectPath, qint64 maxEntries)
        : lines(device)
        , projectFileName(projectPath)
        , maxFrameEntries(frameEntryBudget(device->size() - device->pos(), maxEntries))
    {}

    bool scan();
    ProjectReadResult result;

private:
    // The line is used up whether it matches or not, and there is no way to put it back. Where an
    // element is optional, the callers therefore read the line themselves and try it against
    // several patterns.
    bool line(const std::string &expected)
    {
        Text l;
        return lines.next(l) && l == expected;
    }
    bool element(const ElementLine &pattern, Text &text)
    {
        Text l;
        return lines.next(l) && pattern.match(l, text);
    }
    bool textElement(const ElementLine &pattern, QString &out)
    {
        Text text;
        return element(pattern, text) && parseText(text, out);
    }
    bool integerElement(const ElementLine &pattern, qint64 &value)
    {
        Text text;
        return element(pattern, text) && parseInteger(text, value);
    }
    bool realElement(const ElementLine &pattern, double &value)
    {
        Text text;
        return element(pattern, text) && parseReal(text, value);
    }
    bool flagElement(const ElementLine &pattern, bool &value)
    {
        Text text;
        return element(pattern, text) && parseFlag(text, value);
    }

    bool scanClassAndColour(CollectedLayer &layer);
    bool scanClasses(Text &l);
    bool scanObject();
    bool scanFrame(CollectedLayer &layer, CollectedFrame &frame, int f);
    bool scanPoint(QPointF &point); // x and y of a point or box corner

    LineSource lines;
    QString projectFileName;
    qint64 maxFrameEntries;
    // The running sum over the layers scanned so far, held against maxFrameEntries, which bounds
    // the file as a whole and not each layer.
    qint64 frameEntries = 0;
    QList<CollectedLayer> layers; // built once the whole file has been read
    // Takes the texts that must be present and well formed but are not kept. Each use overwrites
    // the last.
    QString ignored;

    // Lines of the file in the order the writer writes them.
    const std::string annotationOpen = tagLine(0, "<annotation>");
    const std::string annotationClose = tagLine(0, "</annotation>");
    const ElementLine version{4, "version"};
    const ElementLine videoType{4, "videoType"};
    const ElementLine folder{4, "folder"};
    // Spelled with a capital N, unlike the numFrames of a layer; the match is case-sensitive.
    const ElementLine numFramesOfVideo{4, "NumFrames"};
    const ElementLine currentFrame{4, "currentFrame"};
    const std::string fileListOpen = tagLine(4, "<fileList>");
    const std::string fileListClose = tagLine(4, "</fileList>");
    const ElementLine fileName{8, "fileName"};
    const std::string sourceOpen = tagLine(4, "<source>");
    const std::string sourceClose = tagLine(4, "</source>");
    const ElementLine sourceImage{8, "sourceImage"};
    const ElementLine sourceAnnotation{8, "sourceAnnotation"};
    const std::string classesOpen = tagLine(4, "<classes>");
    const std::string classesClose = tagLine(4, "</classes>");
    const ElementLine listedClass{8, "class"};

    const std::string objectOpen = tagLine(4, "<object>");
    const std::string objectClose = tagLine(4, "</object>");
    const ElementLine name{8, "name"};
    // The same pattern as listedClass. The two are told apart only by where the scan stands:
    // inside the classes block or after a layer's name.
    const ElementLine layerClass{8, "class"};
    const ElementLine displayColour{8, "displayColour"};
    const ElementLine deleted{8, "deleted"};
    const ElementLine verified{8, "verified"};
    const ElementLine date{8, "date"};
    const ElementLine id{8, "id"};
    const ElementLine username{8, "username"};
    const ElementLine numFrames{8, "numFrames"};
    const ElementLine startFrame{8, "startFrame"};
    const ElementLine endFrame{8, "endFrame"};
    const ElementLine createdFrame{8, "createdFrame"};
    const std::string labelsOpen = tagLine(8, "<labels>");
    const std::string labelsClose = tagLine(8, "</labels>");

    const std::string frameOpen = tagLine(12, "<frame>");
    const std::string frameClose = tagLine(12, "</frame>");
    const ElementLine index{16, "index"};
    const ElementLine depth{16, "depth"};
    const ElementLine globalLabel{16, "globalLabel"};
    const ElementLine localLabel{16, "localLabel"};
    const ElementLine tracked{16, "tracked"};
    const ElementLine depthLabel{16, "depthLabel"};
    const ElementLine confidence{16, "confidence"};
    const ElementLine isPolygon{16, "isPolygon"};
    const std::string polygonOpen = tagLine(16, "<polygon>");
    const std::string polygonClose = tagLine(16, "</polygon>");
    const std::string ptOpen = tagLine(20, "<pt>");
    const std::string ptClose = tagLine(20, "</pt>");
    const ElementLine ptX{24, "x"};
    const ElementLine ptY{24, "y"};
    const ElementLine ptLabeled{24, "labeled"};
    const std::string boxOpen = tagLine(16, "<boundingBox>");
    const std::string boxClose = tagLine(16, "</boundingBox>");
    const std::string topLeftOpen = tagLine(20, "<topLeft>");
    const std::string topLeftClose = tagLine(20, "</topLeft>");
    const std::string bottomRightOpen = tagLine(20, "<bottomRight>");
    const std::string bottomRightClose = tagLine(20, "</bottomRight>");
};

bool WriterLayoutScanner::scanPoint(QPointF &point)
{
    double vx = 0, vy = 0;
    // The && and || chains in this class read lines as they are evaluated, so their order must
    // stay that of the file: x is read before y. `point` is set only once both values have passed.
    if (!realElement(ptX, vx) || !realElement(ptY, vy) || !isCoordinate(vx) || !isCoordinate(vy))
        return false;
    point = QPointF(vx, vy);
    return true;
}

bool WriterLayoutScanner::scanFrame(CollectedLayer &layer, CollectedFrame &frame, int f)
{
    qint64 i = 0;
    double d = 0;
    bool global = false, local = false, wasTracked = false, depthSet = false, polygon = false;
    // The stored index must equal the frame the caller expects, so a gap, a repeated frame or a
    // different order ends the scan.
    if (!integerElement(index, i) || i != f || !realElement(depth, d)
        || !flagElement(globalLabel, global) || !flagElement(localLabel, local)
        || !flagElement(tracked, wasTracked) || !flagElement(depthLabel, depthSet))
        return false;
    frame.index = f;
    // The confidence is written only for the frames the tracker scored.
    Text l, text;
    if (!lines.next(l))
        return false;
    // `l` holds either the confidence or already the isPolygon line. When the confidence is there,
    // one more line is read, so that `l` is the isPolygon line in both cases.
    if (confidence.match(l, text)) {
        double c = 0;
        if (!parseReal(text, c) || !isStoredConfidence(c))
            return false;
        frame.confidence = c;
        if (!lines.next(l))
            return false;
    }
    // Matched against `l` directly, because flagElement() would read a further line and skip this
    // one.
    if (!isPolygon.match(l, text) || !parseFlag(text, polygon))
        return false;
    frame.depth = d;
    frame.globalLabel = global;
    frame.localLabel = local;
    frame.tracked = wasTracked;
    frame.depthLabel = depthSet;

    // The size before the append is the index of the contour added next: 0 for a layer's first
    // frame, 1 for its second. These two lines must stay in this order.
    frame.contour = int(layer.contours.size());
    ContourLabel &contour = layer.contours.emplace_back();
    if (polygon) {
        if (!line(polygonOpen))
            return false;
        // Each turn reads either the closing tag or a whole point of five lines. A polygon without
        // points ends on the first turn.
        for (;;) {
            if (!lines.next(l))
                return false;
            if (l == polygonClose)
                break;
            QPointF point;
            bool labeled = false;
            if (l != ptOpen || !scanPoint(point) || !flagElement(ptLabeled, labeled)
                || !line(ptClose))
                return false;
            contour.appendPoint(point, labeled);
        }
        // The file has no box for a polygon, so this is done once, after the last point.
        contour.updateBoundingBox();
    } else {
        QPointF topLeft, bottomRight;
        if (!line(boxOpen) || !line(topLeftOpen) || !scanPoint(topLeft) || !line(topLeftClose)
            || !line(bottomRightOpen) || !scanPoint(bottomRight) || !line(bottomRightClose)
            || !line(boxClose))
            return false;
        contour.isPolygon = false;
        contour.boundingBox = QRectF(topLeft, bottomRight);
        // The centre is not stored either. Corners (2, 4) and (10, 8) give (6, 6).
        contour.center = contour.boundingBox.center();
    }
    return line(frameClose);
}

// The optional class and colour after a layer's name, and the `deleted`
// line that follows them.
bool WriterLayoutScanner::scanClassAndColour(CollectedLayer &layer)
{
    // `l` is always the next line not yet accounted for: each optional element that matches reads
    // its successor. With neither present, the first line read must already be `deleted`; a colour
    // before a class fails.
    Text l, text;
    if (!lines.next(l))
        return false;
    if (layerClass.match(l, text)) {
        if (!parseText(text, layer.layerClass) || !lines.next(l))
            return false;
    }
    if (displayColour.match(l, text)) {
        QString colourText;
        if (!parseText(text, colourText))
            return false;
        layer.colour = parseLayerColour(colourText);
        // A text that gives no colour ends the scan. A layer without the element leaves `colour`
        // unset and goes on.
        if (!layer.colour || !lines.next(l))
            return false;
    }
    return deleted.match(l, text) && parseText(text, ignored);
}

// The project's classes, when the line after the source opens them; `l`
// is left at the line after them.
bool WriterLayoutScanner::scanClasses(Text &l)
{
    // Without the block nothing is read, and `l` stays the line the caller has to look at next.
    if (l != classesOpen)
        return true;
    QSet<QString> seen;
    for (;;) {
        Text text;
        QString c;
        if (!lines.next(l))
            return false;
        if (l == classesClose)
            break;
        // Empty and repeated names end the scan. The set makes the test for repeats quick, while
        // the list in `result` keeps the order of the file.
        if (!listedClass.match(l, text) || !parseText(text, c) || c.isEmpty() || seen.contains(c))
            return false;
        seen.insert(c);
        result.data.classes.append(c);
    }
    // Reads past the closing tag, so that the caller finds the next unexamined line in `l` whether
    // there was a block or not.
    return lines.next(l);
}

bool WriterLayoutScanner::scanObject()
{
    // Relies on scan() having read the file list in full before the first object.
    const qint64 videoFrames = result.data.fileList.size();
    CollectedLayer layer;
    if (!textElement(name, layer.name) || !scanClassAndColour(layer)
        || !textElement(verified, ignored) || !textElement(date, ignored)
        || !textElement(id, ignored) || !textElement(username, ignored)
        || !integerElement(numFrames, layer.numFrames)
        || !integerElement(startFrame, layer.startFrame)
        || !integerElement(endFrame, layer.endFrame)
        || !integerElement(createdFrame, layer.createdFrame))
        return false;
    if (!checkLayerSpan(layer.numFrames, videoFrames, layer.startFrame, layer.endFrame,
                        layer.createdFrame, nullptr))
        return false;
    // Added up and compared before the reservations and the frame loop below, so a layer over the
    // budget is turned away before it takes memory for its frames.
    frameEntries += frameEntriesOf(layer.numFrames);
    if (frameEntries > maxFrameEntries || !line(labelsOpen))
        return false;

    // The writer writes every frame of the range once, in order.
    // Reserved only as far as a short file can show the frames to be there.
    const qsizetype reserved = qsizetype(qMin<qint64>(layer.endFrame - layer.startFrame + 1, 4096));
    // A range of 100000 frames reserves 4096 entries here, and the lists grow beyond that only as
    // frames are really read. A range of 10 reserves 10.
    layer.frames.reserve(reserved);
    layer.contours.reserve(reserved);
    for (qint64 f = layer.startFrame; f <= layer.endFrame; ++f) {
        // The frame is appended first and filled in place. If scanFrame() fails, the half-filled
        // entry goes away with the local `layer`, which joins `layers` only at the end.
        if (!line(frameOpen) || !scanFrame(layer, layer.frames.emplace_back(), int(f)))
            return false;
    }
    qsizetype expected = 0, found = 0;
    // A negative return means that no frame disagrees. The two counts are required by the call but
    // not used, since the scan gives no reasons.
    if (firstVertexCountMismatch(layer, &expected, &found) >= 0)
        return false;
    if (!line(labelsClose) || !line(objectClose))
        return false;
    layers.append(std::move(layer));
    return true;
}

bool WriterLayoutScanner::scan()
{
    ProjectData &data = result.data;
    qint64 declaredFrames = 0, current = 0;
    if (!line(annotationOpen) || !textElement(version, ignored) || !textElement(videoType, ignored)
        || !textElement(folder, data.folder) || !integerElement(numFramesOfVideo, declaredFrames)
        || !integerElement(currentFrame, current) || !line(fileListOpen))
        return false;

    Text l;
    for (;;) {
        if (!lines.next(l))
            return false;
        if (l == fileListClose)
            break;
        Text text;
        QString file;
        if (!fileName.match(l, text) || !parseText(text, file) || !isPlainFileName(file))
            return false;
        data.fileList.append(file);
    }
    // A declared count of 0 is taken with any list; otherwise the two must agree: 100 declared
    // with 120 names ends the scan.
    if (declaredFrames != 0 && declaredFrames != data.fileList.size())
        return false;
    // Before any layer takes memory for every frame, as the general reader does.
    const FrameFolderLookup frames = locateFrameFolder(data.folder, data.fileList, projectFileName);
    // `data.folder` still holds the text from the file at this point. It is replaced by the folder
    // found only after the last line has been matched.
    if (!frames.found)
        return false;

    if (!line(sourceOpen) || !textElement(sourceImage, ignored)
        || !textElement(sourceAnnotation, ignored) || !line(sourceClose))
        return false;

    // From here on `l` runs one line ahead: the loop below tests it first, and reads the next one
    // after each object. A project without layers goes straight to the closing tag.
    if (!lines.next(l) || !scanClasses(l))
        return false;
    for (;;) {
        if (l == annotationClose)
            break;
        if (l != objectOpen || !scanObject() || !lines.next(l))
            return false;
    }
    // Anything after the closing tag of the root ends the scan, even though the project itself was
    // complete.
    if (!lines.exhausted())
        return false;

    data.numFrames = int(data.fileList.size());
    // Bounded as qint64 before the narrowing to int. With 100 frames, 250 becomes 99 and -3
    // becomes 0; with no frames the upper bound is 0 rather than -1.
    data.currentFrame = int(qBound(qint64(0), current, qint64(qMax(0, data.numFrames - 1))));
    data.folder = frames.folder;
    result.folderRelocated = frames.relocated;
    data.layers.reserve(layers.size());
    // The size before the append is the layer's position, counted from 0 in file order; the id
    // stored in the file was skipped.
    for (CollectedLayer &layer : layers)
        data.layers.append(buildLayer(std::move(layer), int(data.layers.size())));
    layers.clear();
    // The same check that writeProject() makes before saving, run here on the finished project.
    // `ok` is set only after it has passed.
    if (!checkProjectData(data))
        return false;
    result.ok = true;
    return true;
}

} // namespace

std::optional<ProjectReadResult> scanWriterLayout(QIODevice *device, const QString &projectFileName,
                                                  qint64 maxFrameEntries)
{
    WriterLayoutScanner scanner(device, projectFileName, maxFrameEntries);
    if (!scanner.scan())
        return std::nullopt;
    // The move is spelled out because a member of a local object is not moved implicitly on
    // return; without it the whole project would be copied.
    return std::move(scanner.result);
}
