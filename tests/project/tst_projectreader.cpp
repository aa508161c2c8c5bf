// The project file reader: what the writer saves comes back, hand-edited and
// older files are read leniently, and a file that would leave the data
// unusable is refused with its position instead of crashing or half-loading.
#include "../common/warnings.h"
#include "layerchecks.h"
#include "projectfixtures.h"
#include "projectreader.h"
#include "projectscanner.h"
#include "projectwriter.h"
#include "xmltextwriter.h"

#include <QBuffer>
#include <QDomDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Checks how project files are read, by editing known documents as text, saving or buffering them
// and comparing the result with expected data, another reader's result or an expected refusal.
// Most cases start from one base document: edited() swaps pieces of it, load() fills in the frame
// folder, saves it and calls readProject(). Other cases build annotations in memory, send them
// through the writer and check that the quick scanner and the general reader agree on what comes
// out. Nearly all tests rely on the temporary folder with its clip1/ frames that initTestCase()
// makes, so that has to succeed first. Tests that need other frame files or another working
// directory make temporary folders of their own.
Q_DECLARE_METATYPE(ProjectData)

namespace {

// A 3-frame project in one line per element group; %FOLDER% is replaced by
// a folder holding the frames a.png, b.png and c.png.
const QString baseDocument = uR"(<annotation>
<folder>%FOLDER%</folder><NumFrames>3</NumFrames><currentFrame>1</currentFrame>
<fileList><fileName>a.png</fileName><fileName>b.png</fileName><fileName>c.png</fileName></fileList>
<object><name>car</name><numFrames>3</numFrames><startFrame>0</startFrame><endFrame>1</endFrame><createdFrame>0</createdFrame>
<labels>
<frame><index>0</index><depth>10</depth><globalLabel>1</globalLabel><polygon><pt><x>1</x><y>2</y><labeled>1</labeled></pt><pt><x>3</x><y>4</y><labeled>0</labeled></pt></polygon></frame>
<frame><index>1</index><depth>20</depth><tracked>1</tracked><boundingBox><topLeft><x>5</x><y>6</y></topLeft><bottomRight><x>7</x><y>9</y></bottomRight></boundingBox></frame>
</labels></object>
</annotation>
)"_s;

// This has to match the box of frame 1 in the base document character for character. The rows hand
// it to edited() as the text to look for, and edited() aborts the whole run when it finds nothing.
const QString boxFrame1 =
    u"<boundingBox><topLeft><x>5</x><y>6</y></topLeft><bottomRight><x>7</x><y>9</y></bottomRight></boundingBox>"_s;

// Hostile documents built in code: each would cost far more memory than its
// size if the reader took it at its word.

// A layer name that references an internal entity of 4,000 characters
// `references` times.
QString entityExpansionDocument(int references)
{
    // The entity is declared once with its 4,000 characters and afterwards costs three characters
    // per use. With 100,000 references the file stays near 300 kB while the layer name would
    // expand to 400 million characters.
    QString text = u"<!DOCTYPE annotation [<!ENTITY e \"%1\">]>\n"_s.arg(QString(4000, u'x'));
    text += u"<annotation><folder>%FOLDER%</folder><fileList><fileName>a.png</fileName>"
            u"</fileList><object><name>"_s;
    // Room for three characters per "&e;" plus the closing tags, so that the loop does not
    // reallocate the string again and again as it grows.
    text.reserve(text.size() + references * 3 + 200);
    for (int i = 0; i < references; ++i)
        text += u"&e;"_s;
    text += u"</name><numFrames>1</numFrames></object></annotation>\n"_s;
    return text;
}

// Ten levels of ten references each: 10^10 characters from a tiny file.
QString billionLaughsDocument()
{
    QString text = u"<!DOCTYPE annotation [\n<!ENTITY l0 \"lol\">\n"_s;
    // Each level names the level below it ten times, so l1 stands for ten copies of l0, l2 for a
    // hundred, and l10 for 10^10 copies. The folder element needs just the single reference to l10
    // to ask for all of them.
    for (int level = 1; level <= 10; ++level) {
        text += u"<!ENTITY l%1 \""_s.arg(level);
        for (int i = 0; i < 10; ++i)
            text += u"&l%1;"_s.arg(level - 1);
        text += u"\">\n"_s;
    }
    text += u"]>\n<annotation><folder>&l10;</folder></annotation>\n"_s;
    return text;
}

// `frames` frames that do not exist and `layers` layers spanning them: under
// the cap on frame entries, yet every layer would hold an entry per frame.
QString missingFramesDocument(int frames, int layers)
{
    // The folder exists neither at this path nor, by its last part clip9, beside the project file
    // in the temporary folder. With 100,000 frames and 160 layers the per-frame lists would hold
    // 16 million entries, for a project that is refused anyway because its frames are missing.
    QString text = u"<annotation><folder>/no/such/place/clip9/</folder><fileList>\n"_s;
    for (int f = 0; f < frames; ++f)
        text += u"<fileName>%1.png</fileName>\n"_s.arg(f);
    text += u"</fileList>\n"_s;
    for (int l = 0; l < layers; ++l)
        text += u"<object><numFrames>%1</numFrames><startFrame>0</startFrame><endFrame>0"
                u"</endFrame></object>\n"_s.arg(frames);
    text += u"</annotation>\n"_s;
    return text;
}

double rounded(double value)
{
    // Passes the value through text with six significant digits, the precision that survives a
    // save. For example 1234567.8 becomes "1.23457e+06" and returns as 1234570. Tests compare
    // against this value and not against the original double.
    return QString::number(value, 'g', 6).toDouble();
}

QPointF rounded(QPointF p)
{
    // The coordinates are rounded one by one, since the file stores x and y as separate numbers.
    return QPointF(rounded(p.x()), rounded(p.y()));
}

} // namespace

// QtTest runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name, which then runs once per row and takes its columns with QFETCH. The
// column names and types in the two have to match.
class TestProjectReader : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests and removed with everything in it when the test object goes away. Tests
    // overwrite each other's p.xml here, so none may count on one left by an earlier test.
    QTemporaryDir dir;
    // Kept with its trailing slash, because the reader returns folders in that form and the tests
    // compare the two strings directly.
    QString frames; // holds a.png, b.png, c.png

    // `text` with %FOLDER% filled in, saved as `name` in the temporary folder
    // and read back.
    ProjectReadResult load(QString text, const QString &name = u"p.xml"_s)
    {
        // The text was taken by value, so filling in the folder leaves the caller's copy with its
        // placeholder. A caller that needs the filled text as well has to replace it again, as
        // textAsTheDomGivesIt() does.
        text.replace(u"%FOLDER%"_s, frames);
        const QString fileName = dir.filePath(name);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text.toUtf8());
        // Closing writes out what QFile still holds in its buffer. Without it readProject(), which
        // opens the file by name, could find it empty or cut short.
        file.close();
        return readProject(fileName);
    }

    static QString edited(QString text, const QStringList &replacements)
    {
        // The list is read as pairs of old text and new text, applied in order. Each pair replaces
        // every occurrence and works on the result of the pairs before it, so a row can swap two
        // names by way of a third. An empty list returns the text unchanged, and a last entry
        // without a partner is ignored.
        for (qsizetype i = 0; i + 1 < replacements.size(); i += 2) {
            // A row whose search text no longer occurs would quietly test the unedited document.
            // Stopping the run makes such a row show up as soon as the base document or the
            // writer's layout changes.
            if (!text.contains(replacements.at(i)))
                qFatal("the base document has no \"%s\"", qPrintable(replacements.at(i)));
            text.replace(replacements.at(i), replacements.at(i + 1));
        }
        return text;
    }

private slots:
    // QtTest calls init() before every test function and again before every data row, so the call
    // is made afresh for each of them.
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The folder lies directly beside the project files that load() writes.
        // movedProjectFindsItsFrames() depends on that, as it expects clip1/ to be found next to
        // the project.
        frames = dir.filePath(u"clip1/"_s);
        QVERIFY(createFrameFiles(frames, {u"a.png"_s, u"b.png"_s, u"c.png"_s}));
    }

    void readsEveryField()
    {
        const ProjectReadResult r = load(baseDocument);
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QVERIFY(!r.folderRelocated);
        QCOMPARE(r.data.folder, frames);
        QCOMPARE(r.data.fileList, (QStringList{u"a.png"_s, u"b.png"_s, u"c.png"_s}));
        QCOMPARE(r.data.numFrames, 3);
        QCOMPARE(r.data.currentFrame, 1);
        QCOMPARE(r.data.layers.size(), 1);

        const LayerObject &car = r.data.layers.first();
        QCOMPARE(car.name, u"car"_s);
        QCOMPARE(car.numFrames, 3);
        QCOMPARE(car.startFrame, 0);
        QCOMPARE(car.endFrame, 1);
        QCOMPARE(car.createdFrame, 0);
        // Frame 2 has no entry in the file and lies after the layer's last frame 1, so it takes
        // the depth of that frame: 10, 20 and again 20. The flags below are not carried on in this
        // way; outside the range they read as false.
        QCOMPARE(car.depth, (QList<double>{10, 20, 20}));
        QCOMPARE(car.globalLabel, (QList<bool>{true, false, false}));
        QCOMPARE(car.tracked, (QList<bool>{false, true, false}));
        // The base document has no localLabel element at all, so this also covers the value of a
        // flag that is absent.
        QCOMPARE(car.localLabel, (QList<bool>{false, false, false}));
        // A file without tracking confidences reads as "none computed".
        QCOMPARE(car.confidence, (QList<double>{-1, -1, -1}));

        const ContourLabel &polygon = car.contourAt(0);
        QVERIFY(polygon.isPolygon);
        QCOMPARE(polygon.points, (QList<QPointF>{{1, 2}, {3, 4}}));
        QCOMPARE(polygon.labeled, (QList<bool>{true, false}));
        // The box and center of a polygon follow its points.
        QCOMPARE(polygon.boundingBox, QRectF(1, 2, 2, 2));
        // The points (1, 2) and (3, 4) span a box at (1, 2) of width 2 and height 2, whose middle
        // is (2, 3). The file stores neither box nor center for this frame.
        QCOMPARE(polygon.center, QPointF(2, 3));

        const ContourLabel &box = car.contourAt(1);
        // Frame 1 carries no isPolygon element; the boundingBox alone makes it a box. Its corners
        // (5, 6) and (7, 9) give width 2, height 3 and the center (6, 7.5).
        QVERIFY(!box.isPolygon);
        QCOMPARE(box.boundingBox, QRectF(5, 6, 2, 3));
        QCOMPARE(box.center, QPointF(6, 7.5));
        // No frame element exists for index 2, yet the layer still has an entry for it, since a
        // layer covers all frames of the video.
        QVERIFY(car.contourAt(2).points.isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<quint32>("seed");
        // The seeds are fixed and stand in the row names, so a failing project can be produced
        // again by running that one row.
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
            QTest::newRow(qPrintable(u"random project %1"_s.arg(seed))) << seed;
    }

    // Random annotations come back equal up to the 6-digit rounding, except
    // that the depth outside a layer's range follows the range's ends and a
    // polygon's box is the tight box of its points.
    void roundTrip()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        const auto real = [&random]() {
            // The upper bound of bounded() is excluded, so the exponent runs from -7 to 7 and a
            // drawn value lies between -1e7 and 1e7. Spreading the magnitudes makes the writer use
            // both plain and exponent notation. Coordinates more than 1e7 from the origin are
            // refused, so a larger exponent would break the round trip.
            const double magnitude = std::pow(10.0, random.bounded(-7, 8));
            return (random.generateDouble() * 2 - 1) * magnitude;
        };

        ProjectData data;
        data.folder = frames;
        data.fileList = QStringList{u"a.png"_s, u"b.png"_s, u"c.png"_s};
        data.numFrames = 3;
        data.currentFrame = random.bounded(3);
        // The names cover the characters XML has to escape, letters beyond ASCII, a tab and the
        // empty name.
        const QStringList names{u"car"_s, u"A & B <\"c\" 'd'>"_s, u"Stra\u00dfe \u6c7d\u8eca"_s,
                                u"tab\there"_s, QString()};
        const int layerCount = random.bounded(0, 5);
        for (int l = 0; l < layerCount; ++l) {
            LayerObject layer;
            layer.initEmpty(3);
            layer.name = names.at(random.bounded(names.size()));
            layer.startFrame = random.bounded(3);
            // The lower bound is the start frame, so the range is never reversed. With a start of
            // 2 the only possible end is 2.
            layer.endFrame = random.bounded(layer.startFrame, 3);
            layer.createdFrame = random.bounded(3);
            // Drawn once per layer and not per frame, because the reader refuses a layer whose
            // polygons have different vertex counts within its range. Zero is possible and gives a
            // layer of empty polygons.
            const int vertices = random.bounded(0, 7);
            for (int f = 0; f < 3; ++f) {
                // Depth and flags are set for all three frames, also those outside the layer's
                // range. The comparison below needs such values to show that they do not come
                // back.
                layer.depth[f] = real();
                layer.globalLabel[f] = random.bounded(2);
                layer.localLabel[f] = random.bounded(2);
                layer.tracked[f] = random.bounded(2);
                layer.depthLabel[f] = random.bounded(2);
                if (random.bounded(2))
                    layer.setConfidence(f, random.generateDouble());
                // Contours outside the range keep their default state. The check below compares
                // contours for every frame, and a contour set out here would not match what is
                // read.
                if (f < layer.startFrame || f > layer.endFrame)
                    continue;
                ContourLabel &contour = layer.contourAt(f);
                if (random.bounded(4) == 0) {
                    contour.isPolygon = false;
                    // Width and height are made positive, so the top left corner really is the
                    // smaller one in both directions.
                    contour.boundingBox =
                        QRectF(real(), real(), std::abs(real()), std::abs(real()));
                    contour.center = contour.boundingBox.center();
                } else {
                    for (int v = 0; v < vertices; ++v)
                        contour.appendPoint(QPointF(real(), real()), random.bounded(2));
                }
            }
            data.layers << layer;
        }

        const QString fileName = dir.filePath(u"round.xml"_s);
        QString error;
        QVERIFY2(writeProject(fileName, data, &error), qPrintable(error));
        const ProjectReadResult r = readProject(fileName);
        QVERIFY2(r.ok, qPrintable(r.errorString));

        QCOMPARE(r.data.folder, data.folder);
        QCOMPARE(r.data.fileList, data.fileList);
        QCOMPARE(r.data.numFrames, data.numFrames);
        QCOMPARE(r.data.currentFrame, data.currentFrame);
        QCOMPARE(r.data.layers.size(), data.layers.size());
        for (int l = 0; l < layerCount; ++l) {
            const LayerObject &in = data.layers.at(l);
            const LayerObject &out = r.data.layers.at(l);
            QCOMPARE(out.name, in.name);
            QCOMPARE(out.numFrames, in.numFrames);
            QCOMPARE(out.startFrame, in.startFrame);
            QCOMPARE(out.endFrame, in.endFrame);
            QCOMPARE(out.createdFrame, in.createdFrame);
            for (int f = 0; f < 3; ++f) {
                const bool inRange = f >= in.startFrame && f <= in.endFrame;
                // Depth outside the range is taken from the nearer end of it. For a layer with the
                // range 1..1, frames 0 and 2 both map to frame 1; inside the range the frame maps
                // to itself.
                const int source = qBound(in.startFrame, f, in.endFrame);
                QCOMPARE(out.depth.at(f), rounded(in.depth.at(source)));
                // A flag that was set at random outside the range is expected to be lost, so the
                // expected value is true only where the frame is in range and the flag was set.
                QCOMPARE(out.globalLabel.at(f), inRange && in.globalLabel.at(f));
                QCOMPARE(out.localLabel.at(f), inRange && in.localLabel.at(f));
                QCOMPARE(out.tracked.at(f), inRange && in.tracked.at(f));
                QCOMPARE(out.depthLabel.at(f), inRange && in.depthLabel.at(f));
                // Outside the range the value is -1, the mark for "none computed". Inside it a
                // frame for which none was set should come back as -1 too, and rounding leaves
                // that number as it is.
                QCOMPARE(out.confidence.at(f), inRange ? rounded(in.confidence.at(f)) : -1.0);

                const ContourLabel &a = in.contourAt(f);
                const ContourLabel &b = out.contourAt(f);
                QCOMPARE(b.isPolygon, a.isPolygon);
                if (!a.isPolygon) {
                    // The file holds the two corners and not width and height, so the corners are
                    // what gets rounded. Comparing rounded sizes instead could differ in the last
                    // digit.
                    QCOMPARE(b.boundingBox.topLeft(), rounded(a.boundingBox.topLeft()));
                    QCOMPARE(b.boundingBox.bottomRight(), rounded(a.boundingBox.bottomRight()));
                    // The center is compared with the box that was read, not with the original
                    // center, because it is worked out again from the rounded corners.
                    QCOMPARE(b.center, b.boundingBox.center());
                    continue;
                }
                QCOMPARE(b.points.size(), a.points.size());
                for (qsizetype v = 0; v < a.points.size(); ++v)
                    QCOMPARE(b.points.at(v), rounded(a.points.at(v)));
                QCOMPARE(b.labeled, a.labeled);
            }
        }

        // The file is in the writer's layout: the scanner takes it and gives
        // what the general reader gives.
        QFile written(fileName);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const std::optional<ProjectReadResult> scanned = scanWriterLayout(&written, fileName, 1000);
        // The scanner has moved the device on, and the general reader starts from wherever the
        // device stands. Without going back it would see only the rest of the file or nothing.
        QVERIFY(written.seek(0));
        const ProjectReadResult general = readProjectGeneral(&written, fileName, 1000);
        QVERIFY(scanned.has_value());
        QVERIFY2(general.ok, qPrintable(general.errorString));
        QVERIFY(identicalProjectData(scanned->data, general.data));
        // Compares what readProject() returned earlier with the general reader's data as well, so
        // the path it chose for itself is covered too.
        QVERIFY(identicalProjectData(r.data, general.data));

        // Once rounded, a second save gives the same file.
        const QString again = dir.filePath(u"again.xml"_s);
        // This saves the data that was read, not the original. Six digits rounded to six digits
        // again do not change, so 1234570 is written once more as 1.23457e+06 and the two files
        // can be compared as bytes, apart from their dates.
        QVERIFY(writeProject(again, r.data));
        QCOMPARE(withoutDates(readAll(again)), withoutDates(readAll(fileName)));
    }

    void lenientReading_data()
    {
        QTest::addColumn<QStringList>("replacements");

        // Leaving NumFrames out and giving 0 both mean "not stated", and the three names in the
        // fileList decide. Any other number has to agree with the list, as the rows of
        // refused_data() show.
        QTest::newRow("NumFrames missing: the file list counts")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, QString()};
        QTest::newRow("NumFrames 0: the file list counts")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, u"<NumFrames>0</NumFrames>"_s};
        // An unknown element is put into each kind of parent: the root, the file list, the object,
        // the labels, a frame, a point, a polygon and a box corner. Some carry text such as x.png
        // or 9, which must not leak into the neighbouring fields.
        QTest::newRow("unknown elements everywhere")
            << QStringList{u"<folder>"_s,
                           u"<future>1</future><folder>"_s,
                           u"<fileName>b.png</fileName>"_s,
                           u"<fileName>b.png</fileName><other>x.png</other>"_s,
                           u"<createdFrame>"_s,
                           u"<colour>red</colour><createdFrame>"_s,
                           u"<labels>"_s,
                           u"<labels><note/>"_s,
                           u"<index>0</index>"_s,
                           u"<index>0</index><quality>9</quality>"_s,
                           u"<pt><x>1</x>"_s,
                           u"<pt><z>7</z><x>1</x>"_s,
                           u"<polygon>"_s,
                           u"<polygon><comment>hi</comment>"_s,
                           u"<topLeft>"_s,
                           u"<topLeft><w>1</w>"_s};
        // The depth and the box arrive before the reader knows which frame they belong to, so they
        // have to be kept until the frame element ends.
        QTest::newRow("index last in its frame") << QStringList{
            u"<frame><index>1</index><depth>20</depth>"_s, u"<frame><depth>20</depth>"_s,
            u"</boundingBox></frame>"_s, u"</boundingBox><index>1</index></frame>"_s};
        // numFrames stays ahead of the labels in this row on purpose, since labels that come
        // before it are refused. The other children of an object may stand in any order, even
        // after the labels.
        QTest::newRow("object children in another order") << QStringList{
            u"<object><name>car</name><numFrames>3</numFrames><startFrame>0</startFrame><endFrame>1</endFrame><createdFrame>0</createdFrame>"_s,
            u"<object><numFrames>3</numFrames><createdFrame>0</createdFrame>"_s,
            u"</labels></object>"_s,
            u"</labels><endFrame>1</endFrame><name>car</name><startFrame>0</startFrame></object>"_s};
        // Only the order of the two corner elements changes here; each keeps its own coordinates,
        // so the box stays the same.
        QTest::newRow("box corners reversed") << QStringList{
            boxFrame1,
            u"<boundingBox><bottomRight><x>7</x><y>9</y></bottomRight><topLeft><x>5</x><y>6</y></topLeft></boundingBox>"_s};
        QTest::newRow("isPolygon 1 with a box: the box decides") << QStringList{
            u"<tracked>1</tracked>"_s, u"<tracked>1</tracked><isPolygon>1</isPolygon>"_s};
        QTest::newRow("another root name")
            << QStringList{u"<annotation>"_s, u"<project>"_s, u"</annotation>"_s, u"</project>"_s};
        // The name is put together from a CDATA section, plain text, a comment and a character
        // reference: "c", "a", nothing and "r" give "car". The depth has white space around it and
        // a comment between its digits, and still reads as 20.
        QTest::newRow("XML declaration, comments, CDATA and character references") << QStringList{
            u"<annotation>"_s,
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved by hand -->\n<annotation>"_s,
            u"<name>car</name>"_s,
            u"<name><![CDATA[c]]>a<!-- x -->&#114;</name>"_s,
            u"<depth>20</depth>"_s,
            u"<depth>\n  2<!-- -->0 </depth>"_s};
        // The added element comes after the real folder, so a reader that dropped the prefix would
        // take /elsewhere/ as the folder.
        QTest::newRow("namespace-like prefixes are plain names")
            << QStringList{u"</folder>"_s, u"</folder><a:folder>/elsewhere/</a:folder>"_s};
    }

    // Each row edits the base document in a way the reader tolerates; the
    // result must equal that of the base document.
    void lenientReading()
    {
        QFETCH(QStringList, replacements);
        // The unedited document is saved under a name of its own and read in every row. The
        // expected values therefore come from the reader itself, and readsEveryField() is what
        // ties them to fixed numbers.
        const ProjectReadResult expected = load(baseDocument, u"base.xml"_s);
        QVERIFY(expected.ok);
        const ProjectReadResult r = load(edited(baseDocument, replacements));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QCOMPARE(r.data.folder, expected.data.folder);
        QCOMPARE(r.data.fileList, expected.data.fileList);
        QCOMPARE(r.data.numFrames, expected.data.numFrames);
        QCOMPARE(r.data.currentFrame, expected.data.currentFrame);
        QCOMPARE(r.data.layers.size(), 1);
        const LayerObject &a = expected.data.layers.first();
        const LayerObject &b = r.data.layers.first();
        QCOMPARE(b.name, a.name);
        QCOMPARE(b.startFrame, a.startFrame);
        QCOMPARE(b.endFrame, a.endFrame);
        QCOMPARE(b.createdFrame, a.createdFrame);
        QCOMPARE(b.depth, a.depth);
        QCOMPARE(b.globalLabel, a.globalLabel);
        QCOMPARE(b.tracked, a.tracked);
        for (int f = 0; f < 3; ++f) {
            // All three frames are compared, including frame 2, for which the file has no entry,
            // so an edit that puts data into the wrong frame is noticed.
            QCOMPARE(b.contourAt(f).isPolygon, a.contourAt(f).isPolygon);
            QCOMPARE(b.contourAt(f).points, a.contourAt(f).points);
            QCOMPARE(b.contourAt(f).labeled, a.contourAt(f).labeled);
            QCOMPARE(b.contourAt(f).boundingBox, a.contourAt(f).boundingBox);
        }
    }

    void pointWithoutLabeledIsLabeled()
    {
        const ProjectReadResult r =
            load(edited(baseDocument, {u"<labeled>0</labeled>"_s, QString()}));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        // The base document marks the second point with 0. With that element gone it turns to
        // true, unlike a frame's flags, which read as false when absent.
        QCOMPARE(r.data.layers.first().contourAt(0).labeled, (QList<bool>{true, true}));
    }

    void frameWithoutContourKeepsTheDefault()
    {
        // Alone in its layer's range: no other polygon to disagree with.
        const ProjectReadResult r =
            load(edited(baseDocument, {boxFrame1, QString(), u"<startFrame>0</startFrame>"_s,
                                       u"<startFrame>1</startFrame>"_s}));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        const ContourLabel &contour = r.data.layers.first().contourAt(1);
        QVERIFY(contour.isPolygon);
        // The range is narrowed to frame 1 alone. Frame 0 still has its two points in the file,
        // but it lies outside the range and takes no part in the check of vertex counts.
        QVERIFY(contour.points.isEmpty());
    }

    void currentFrameIsClampedToTheVideo_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("before the first frame") << u"-4"_s << 0;
        QTest::newRow("after the last frame") << u"99"_s << 2;
        // The number does not fit into an int, so it has to be clamped before it is narrowed.
        // Narrowed first, 9000000000 would become 410065408, which happens to clamp to the same
        // frame, while other large numbers would turn negative and end at 0.
        QTest::newRow("far beyond any int") << u"9000000000"_s << 2;
        QTest::newRow("missing") << QString() << 0;
    }

    void currentFrameIsClampedToTheVideo()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        // A null string means that the whole element is left out, which is different from an
        // element with empty text. The "missing" row uses QString() for this.
        const QString element =
            stored.isNull() ? QString() : u"<currentFrame>%1</currentFrame>"_s.arg(stored);
        const ProjectReadResult r =
            load(edited(baseDocument, {u"<currentFrame>1</currentFrame>"_s, element}));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QCOMPARE(r.data.currentFrame, expected);
    }

    // The project and its frame folder were moved together: the folder of the
    // same name beside the project file is taken.
    void movedProjectFindsItsFrames_data()
    {
        QTest::addColumn<QString>("storedFolder");
        // Only the last part of the stored path, clip1, matters for the search, so a path from
        // another system with a drive letter works as well.
        QTest::newRow("other machine's path") << u"D:/old/clip1/"_s;
        QTest::newRow("without trailing slash") << u"/no/such/place/clip1"_s;
    }

    void movedProjectFindsItsFrames()
    {
        QFETCH(QString, storedFolder);
        const ProjectReadResult r =
            load(edited(baseDocument, {u"%FOLDER%"_s, storedFolder}), u"moved.xml"_s);
        QVERIFY2(r.ok, qPrintable(r.errorString));
        // The flag tells the caller that the folder in use is not the stored one. It must not be
        // set when just a slash is added, as the next test checks.
        QVERIFY(r.folderRelocated);
        QCOMPARE(r.data.folder, frames);
    }

    void folderGetsItsTrailingSlash()
    {
        QString folder = frames;
        folder.chop(1);
        const ProjectReadResult r = load(edited(baseDocument, {u"%FOLDER%"_s, folder}));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QVERIFY(!r.folderRelocated);
        QCOMPARE(r.data.folder, frames);
    }

    void missingFolderMeansBesideTheProject()
    {
        QTemporaryDir other;
        // The frames lie directly in this folder and not in a clip1/ below it. load() cannot be
        // used here, since it saves into the shared folder, which has no frame files at its top
        // level.
        QVERIFY(createFrameFiles(other.path(), {u"a.png"_s, u"b.png"_s, u"c.png"_s}));
        QString text = edited(baseDocument, {u"<folder>%FOLDER%</folder>"_s, QString()});
        const QString fileName = other.filePath(u"p.xml"_s);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        const ProjectReadResult r = readProject(fileName);
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QCOMPARE(r.data.folder, other.path() + u"/"_s);
    }

    // Files the writer wrote and then edited in ways the format allows: the
    // scanner takes only the writer's own layout, and whichever way a file is
    // read, it reads as the general reader reads it.
    void scannerAgreesWithTheGeneralReader_data()
    {
        QTest::addColumn<QStringList>("replacements");
        // This column says whether scanWriterLayout() is expected to take the file. False does not
        // mean that the file is bad: many of these rows are valid XML that the general reader
        // accepts.
        QTest::addColumn<bool>("scanned");

        QTest::newRow("as written") << QStringList() << true;
        QTest::newRow("escaped name")
            << QStringList{u"<name>car</name>"_s, u"<name>A &amp; B &lt;&quot;&apos;&gt;</name>"_s}
            << true;
        QTest::newRow("name of white space")
            << QStringList{u"<name>car</name>"_s, u"<name> \t </name>"_s} << true;
        QTest::newRow("name in UTF-8")
            << QStringList{u"<name>car</name>"_s, u"<name>Stra\u00dfe \u6c7d\u8eca</name>"_s}
            << true;
        // The added line carries the indentation the writer would give it, because the scanner
        // takes the layout as it is written and not just any equivalent XML.
        QTest::newRow("tracking confidence")
            << QStringList{u"<depthLabel>0</depthLabel>\n"_s,
                           u"<depthLabel>0</depthLabel>\n                <confidence>0.87</confidence>\n"_s}
            << true;
        QTest::newRow("tracking confidence above one")
            << QStringList{u"<depthLabel>0</depthLabel>\n"_s,
                           u"<depthLabel>0</depthLabel>\n                <confidence>1.5</confidence>\n"_s}
            << false;
        QTest::newRow("character reference")
            << QStringList{u"<name>car</name>"_s, u"<name>c&#97;r</name>"_s} << false;
        QTest::newRow("line feed in a name")
            << QStringList{u"<name>car</name>"_s, u"<name>c\nar</name>"_s} << false;
        QTest::newRow("carriage returns") << QStringList{u"\n"_s, u"\r\n"_s} << false;
        QTest::newRow("XML declaration")
            << QStringList{u"<annotation>"_s, u"<?xml version=\"1.0\"?>\n<annotation>"_s} << false;
        QTest::newRow("comment") << QStringList{u"</source>"_s, u"</source><!-- c -->"_s} << false;
        QTest::newRow("tab indentation")
            << QStringList{u"    <version>"_s, u"\t<version>"_s} << false;
        QTest::newRow("number with a plus")
            << QStringList{u"<index>1</index>"_s, u"<index>+1</index>"_s} << false;
        // 1.25E1 is the same number as 12.5, but not the way the writer spells it. The scanner
        // leaves it alone even though the value is fine.
        QTest::newRow("real with a capital exponent")
            << QStringList{u"<x>12.5</x>"_s, u"<x>1.25E1</x>"_s} << false;
        QTest::newRow("real overflows")
            << QStringList{u"<x>12.5</x>"_s, u"<x>1e999</x>"_s} << false;
        QTest::newRow("real in the subnormal range")
            << QStringList{u"<x>12.5</x>"_s, u"<x>4.9e-324</x>"_s} << false;
        // The six pairs swap the two corner names by way of bottomLeft: topLeft becomes
        // bottomLeft, bottomRight becomes topLeft, and bottomLeft then becomes bottomRight.
        // Exchanging them directly would turn both into the same name, since each pair works on
        // the result of the one before.
        QTest::newRow("box corners reversed")
            << QStringList{u"<topLeft>"_s,      u"<bottomLeft>"_s,  u"</topLeft>"_s,
                           u"</bottomLeft>"_s,  u"<bottomRight>"_s, u"<topLeft>"_s,
                           u"</bottomRight>"_s, u"</topLeft>"_s,    u"<bottomLeft>"_s,
                           u"<bottomRight>"_s,  u"</bottomLeft>"_s, u"</bottomRight>"_s}
            << false;
        QTest::newRow("trailing white space")
            << QStringList{u"</annotation>\n"_s, u"</annotation>\n\n"_s} << false;
        QTest::newRow("trailing garbage")
            << QStringList{u"</annotation>\n"_s, u"</annotation>\n<x/>\n"_s} << false;
        QTest::newRow("truncated") << QStringList{u"</annotation>\n"_s, u"</annotation"_s} << false;
        QTest::newRow("unknown element")
            << QStringList{u"</createdFrame>\n"_s, u"</createdFrame>\n<colour>red</colour>\n"_s}
            << false;
        QTest::newRow("isPolygon disagrees with the contour")
            << QStringList{u"<isPolygon>0</isPolygon>"_s, u"<isPolygon>1</isPolygon>"_s} << false;
        QTest::newRow("frames found nowhere")
            << QStringList{u"%FOLDER%"_s, u"/no/such/place/clip9/"_s} << false;
        QTest::newRow("vertex counts differ")
            << QStringList{u"</polygon>"_s,
                           u"<pt>\n<x>1</x>\n<y>1</y>\n<labeled>1</labeled>\n</pt>\n</polygon>"_s}
            << false;
        QTest::newRow("document type")
            << QStringList{u"<annotation>"_s, u"<!DOCTYPE annotation>\n<annotation>"_s} << false;
    }

    void scannerAgreesWithTheGeneralReader()
    {
        QFETCH(QStringList, replacements);
        QFETCH(bool, scanned);

        ProjectData data = skeletonProject();
        // The placeholder is written out as the folder and is still there when the row's edits are
        // applied. That lets the "frames found nowhere" row replace it; for all others it becomes
        // the real folder afterwards.
        data.folder = u"%FOLDER%"_s;
        data.fileList = QStringList{u"a.png"_s, u"b.png"_s, u"c.png"_s};
        QBuffer written;
        QVERIFY(written.open(QIODevice::WriteOnly));
        XmlTextWriter writer(&written);
        // The scanner expects the writer's line layout, so this setting is part of what the rows
        // with true depend on.
        writer.newLineAfterTag = true;
        writeProjectXml(writer, data);
        // The writer has to be flushed before the buffer's bytes are taken below, or the end of
        // the document could be missing from them.
        QVERIFY(writer.flush());
        QString text = edited(QString::fromUtf8(written.data()), replacements);
        text.replace(u"%FOLDER%"_s, frames);

        // Nothing is saved under this name. The readers get the document from the buffer, and the
        // name tells them which folder the project counts as lying in.
        const QString fileName = dir.filePath(u"scan.xml"_s);
        QBuffer input;
        input.setData(text.toUtf8());
        QVERIFY(input.open(QIODevice::ReadOnly));
        const std::optional<ProjectReadResult> fast = scanWriterLayout(&input, fileName, 1000);
        QVERIFY(input.seek(0));
        const ProjectReadResult general = readProjectGeneral(&input, fileName, 1000);
        // Three readings share one buffer, and each starts where the device stands, so it goes
        // back to the beginning before the second and the third.
        QVERIFY(input.seek(0));
        const ProjectReadResult chosen = readProject(&input, fileName, 1000);

        QCOMPARE(fast.has_value(), scanned);
        if (fast) {
            // When the scanner returns a result, the general reader must accept the file too. A
            // file the scanner took and the general reader refused would open or fail depending on
            // the path chosen.
            QVERIFY2(general.ok, qPrintable(general.errorString));
            QVERIFY(identicalProjectData(fast->data, general.data));
        }
        QCOMPARE(chosen.ok, general.ok);
        // The error text is compared even when reading fails, so a scanner that gives up halfway
        // may not change the message or the position the user sees.
        QCOMPARE(chosen.errorString, general.errorString);
        if (general.ok)
            QVERIFY(identicalProjectData(chosen.data, general.data));
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("replacements");
        QTest::addColumn<QString>("reason");

        // Documents given whole (first replacement of the whole text).
        const QString all = u"%ALL%"_s;

        QTest::newRow("empty file") << QStringList{all, QString()} << u"Premature end"_s;
        QTest::newRow("not well-formed")
            << QStringList{u"</annotation>"_s, u"</annotatio>"_s} << u"Opening and ending tag"_s;
        QTest::newRow("truncated")
            << QStringList{u"</labels></object>\n</annotation>\n"_s, u"</lab"_s}
            << u"Premature end"_s;
        QTest::newRow("trailing garbage")
            << QStringList{u"</annotation>\n"_s, u"</annotation><x/>"_s} << u"Extra content"_s;
        QTest::newRow("NumFrames negative")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, u"<NumFrames>-1</NumFrames>"_s}
            << u"NumFrames is -1"_s;
        // 3000000000 is beyond a 32-bit int, yet the message has to name it exactly, so it must be
        // read into something wider first. The next row has 23 digits, too many even for 64 bits,
        // and can only be reported as out of range.
        QTest::newRow("NumFrames beyond int")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, u"<NumFrames>3000000000</NumFrames>"_s}
            << u"NumFrames is 3000000000"_s;
        QTest::newRow("NumFrames beyond any integer")
            << QStringList{u"<NumFrames>3</NumFrames>"_s,
                           u"<NumFrames>99999999999999999999999</NumFrames>"_s}
            << u"out of range"_s;
        QTest::newRow("NumFrames disagrees with the file list")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, u"<NumFrames>4</NumFrames>"_s}
            << u"NumFrames says 4 frames, the fileList names 3"_s;
        // The number is taken out of its usual place and put after the list, so the check must
        // work whichever of the two comes first.
        QTest::newRow("NumFrames after the file list disagrees")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, QString(), u"</fileList>"_s,
                           u"</fileList><NumFrames>2</NumFrames>"_s}
            << u"NumFrames says 2 frames"_s;
        QTest::newRow("NumFrames without a file list")
            << QStringList{all, u"<annotation><NumFrames>3</NumFrames></annotation>"_s}
            << u"there is no fileList"_s;
        QTest::newRow("second file list")
            << QStringList{u"</fileList>"_s, u"</fileList><fileList></fileList>"_s}
            << u"second fileList"_s;
        QTest::newRow("layer numFrames negative")
            << QStringList{u"<numFrames>3</numFrames>"_s, u"<numFrames>-1</numFrames>"_s}
            << u"spans -1 frames"_s;
        QTest::newRow("layer numFrames absurdly large")
            << QStringList{u"<numFrames>3</numFrames>"_s, u"<numFrames>2000000000</numFrames>"_s}
            << u"spans 2000000000 frames"_s;
        QTest::newRow("layer numFrames disagrees with the file list")
            << QStringList{u"<numFrames>3</numFrames>"_s, u"<numFrames>4</numFrames>"_s}
            << u"spans 4 frames, the video has 3"_s;
        QTest::newRow("layer without numFrames")
            << QStringList{u"</annotation>"_s, u"<object><name>x</name></object></annotation>"_s}
            << u"has no numFrames"_s;
        // The first pair removes numFrames from the front of the object and the second puts it
        // back after the labels. The per-frame lists cannot be sized while the number is unknown.
        QTest::newRow("labels before numFrames")
            << QStringList{u"<numFrames>3</numFrames><startFrame>"_s, u"<startFrame>"_s,
                           u"</labels></object>"_s, u"</labels><numFrames>3</numFrames></object>"_s}
            << u"labels of a layer before its numFrames"_s;
        QTest::newRow("object before the file list")
            << QStringList{u"<fileList>"_s,
                           u"<object><numFrames>3</numFrames></object><fileList>"_s}
            << u"object before the fileList"_s;
        QTest::newRow("frame without index")
            << QStringList{u"<index>1</index>"_s, QString()} << u"frame without index"_s;
        QTest::newRow("frame with two indexes")
            << QStringList{u"<index>1</index>"_s, u"<index>1</index><index>2</index>"_s}
            << u"more than one index"_s;
        QTest::newRow("index negative")
            << QStringList{u"<index>1</index>"_s, u"<index>-1</index>"_s}
            << u"index -1 lies outside"_s;
        // The video has three frames, so the valid indexes are 0 to 2 and 3 is the first one
        // outside.
        QTest::newRow("index beyond the video")
            << QStringList{u"<index>1</index>"_s, u"<index>3</index>"_s}
            << u"index 3 lies outside"_s;
        QTest::newRow("start frame negative")
            << QStringList{u"<startFrame>0</startFrame>"_s, u"<startFrame>-1</startFrame>"_s}
            << u"range -1..1"_s;
        QTest::newRow("end frame beyond the video")
            << QStringList{u"<endFrame>1</endFrame>"_s, u"<endFrame>3</endFrame>"_s}
            << u"range 0..3"_s;
        QTest::newRow("start after end")
            << QStringList{u"<startFrame>0</startFrame>"_s, u"<startFrame>2</startFrame>"_s}
            << u"range 2..1"_s;
        QTest::newRow("created frame beyond the video")
            << QStringList{u"<createdFrame>0</createdFrame>"_s, u"<createdFrame>3</createdFrame>"_s}
            << u"created in frame 3"_s;
        QTest::newRow("created frame negative") << QStringList{u"<createdFrame>0</createdFrame>"_s,
                                                               u"<createdFrame>-2</createdFrame>"_s}
                                                << u"created in frame -2"_s;
        // Common number parsers accept "nan" and "inf" as numbers, so these need a check of their
        // own apart from the one for text that is no number. The row for 1e999 reaches the same
        // refusal through overflow.
        QTest::newRow("depth nan") << QStringList{u"<depth>10</depth>"_s, u"<depth>nan</depth>"_s}
                                   << u"\"nan\" is not a finite number"_s;
        QTest::newRow("depth infinite")
            << QStringList{u"<depth>10</depth>"_s, u"<depth>-inf</depth>"_s}
            << u"not a finite number"_s;
        QTest::newRow("coordinate overflows")
            << QStringList{u"<x>1</x>"_s, u"<x>1e999</x>"_s} << u"\"1e999\" is not a finite"_s;
        QTest::newRow("box corner not finite")
            << QStringList{u"<y>9</y>"_s, u"<y>inf</y>"_s} << u"not a finite number"_s;
        QTest::newRow("flag beyond any integer")
            << QStringList{u"<labeled>1</labeled>"_s,
                           u"<labeled>123456789012345678901234</labeled>"_s}
            << u"out of range"_s;
        // The three empty points have no coordinates and still count as vertices, which gives 3
        // against the 2 of frame 0.
        QTest::newRow("vertex counts differ in the range")
            << QStringList{boxFrame1, u"<polygon><pt/><pt/><pt/></polygon>"_s}
            << u"has 2 vertices in frame 0 and 3 in frame 1"_s;
        // Without its box, frame 1 falls back to an empty polygon, and its 0 vertices disagree
        // with the 2 of frame 0. A box in the same place is fine, as the base document shows.
        QTest::newRow("frame without contour among polygons")
            << QStringList{boxFrame1, QString()} << u"has 2 vertices in frame 0 and 0 in frame 1"_s;
        QTest::newRow("empty file name")
            << QStringList{u"<fileName>b.png</fileName>"_s, u"<fileName></fileName>"_s}
            << u"not a plain file name"_s;
        QTest::newRow("file name dot")
            << QStringList{u"<fileName>b.png</fileName>"_s, u"<fileName>.</fileName>"_s}
            << u"not a plain file name"_s;
        QTest::newRow("file name dot dot")
            << QStringList{u"<fileName>b.png</fileName>"_s, u"<fileName>..</fileName>"_s}
            << u"not a plain file name"_s;
        QTest::newRow("file name with a parent path")
            << QStringList{u"<fileName>b.png</fileName>"_s, u"<fileName>../b.png</fileName>"_s}
            << u"not a plain file name"_s;
        QTest::newRow("file name with an absolute path")
            << QStringList{u"<fileName>b.png</fileName>"_s, u"<fileName>/tmp/b.png</fileName>"_s}
            << u"not a plain file name"_s;
        QTest::newRow("file name with a backslash")
            << QStringList{u"<fileName>b.png</fileName>"_s, u"<fileName>..\\b.png</fileName>"_s}
            << u"not a plain file name"_s;
        QTest::newRow("depth in words")
            << QStringList{u"<depth>10</depth>"_s, u"<depth>deep</depth>"_s}
            << u"\"deep\" is not a number"_s;
        QTest::newRow("coordinate in words")
            << QStringList{u"<x>1</x>"_s, u"<x>twenty</x>"_s} << u"\"twenty\" is not a number"_s;
        // The line break within the number appears as a space in the message. Refusals have to
        // stay on one line, which refused() checks for every row.
        QTest::newRow("number over two lines")
            << QStringList{u"<x>1</x>"_s, u"<x>1\n2</x>"_s} << u"\"1 2\" is not a number"_s;
        // Two edits work together here: the name gets its line breaks, and the end frame of 3
        // causes the refusal that quotes the name.
        QTest::newRow("layer name over two lines in a refusal")
            << QStringList{u"<name>car</name>"_s, u"<name>c\na\rr</name>"_s, u"<endFrame>1</endFrame>"_s,
                           u"<endFrame>3</endFrame>"_s}
            << u"The layer \"c a r\" has the range 0..3"_s;
        QTest::newRow("coordinate with a decimal comma")
            << QStringList{u"<x>1</x>"_s, u"<x>1,5</x>"_s} << u"\"1,5\" is not a number"_s;
        QTest::newRow("empty coordinate")
            << QStringList{u"<y>2</y>"_s, u"<y></y>"_s} << u"\"\" is not a number"_s;
        QTest::newRow("flag in words")
            << QStringList{u"<globalLabel>1</globalLabel>"_s, u"<globalLabel>yes</globalLabel>"_s}
            << u"\"yes\" is not a whole number"_s;
        QTest::newRow("index with a fraction")
            << QStringList{u"<index>1</index>"_s, u"<index>1.5</index>"_s}
            << u"\"1.5\" is not a whole number"_s;
        QTest::newRow("coordinate beyond the pixel grid")
            << QStringList{u"<x>1</x>"_s, u"<x>1.5e7</x>"_s}
            << u"The coordinate 1.5e+07 lies more than 1e+07 pixels from the origin"_s;
        QTest::newRow("box corner beyond the pixel grid")
            << QStringList{u"<y>9</y>"_s, u"<y>-1e300</y>"_s} << u"lies more than 1e+07 pixels"_s;
        // The second frame's index is changed to that of the first. In the next row the first
        // frame takes the index of the second, so the duplicate is found whichever of the two was
        // edited.
        QTest::newRow("frame index twice")
            << QStringList{u"<index>1</index>"_s, u"<index>0</index>"_s}
            << u"A second frame with the index 0"_s;
        QTest::newRow("frame index twice, the second first in the file")
            << QStringList{u"<index>0</index>"_s, u"<index>1</index>"_s}
            << u"A second frame with the index 1"_s;
        // One character more than the 4096 that are allowed, so the row fails if the limit is
        // raised or becomes exclusive in the wrong direction.
        QTest::newRow("layer name of 4,097 characters")
            << QStringList{u"<name>car</name>"_s, u"<name>%1</name>"_s.arg(QString(4097, u'n'))}
            << u"A layer name longer than 4096 characters"_s;
        QTest::newRow("file name of 4,097 characters")
            << QStringList{u"<fileName>b.png</fileName>"_s,
                           u"<fileName>%1</fileName>"_s.arg(QString(4097, u'f'))}
            << u"A file name longer than 4096 characters"_s;
        // The 64 nested elements stand inside the root, which makes 65 levels, one more than
        // allowed.
        QTest::newRow("elements nested 65 deep")
            << QStringList{u"</annotation>"_s,
                           u"<n>"_s.repeated(64) + u"</n>"_s.repeated(64) + u"</annotation>"_s}
            << u"Elements nested deeper than 64 levels"_s;
        QTest::newRow("confidence above one")
            << QStringList{u"<tracked>1</tracked>"_s,
                           u"<tracked>1</tracked><confidence>1.5</confidence>"_s}
            << u"confidence outside 0..1"_s;
        QTest::newRow("confidence negative")
            << QStringList{u"<tracked>1</tracked>"_s,
                           u"<tracked>1</tracked><confidence>-0.5</confidence>"_s}
            << u"confidence outside 0..1"_s;
        QTest::newRow("frames found nowhere")
            << QStringList{u"%FOLDER%"_s, u"/no/such/place/clip9/"_s} << u"neither in"_s;
        // Two of the three files are there, so the folder itself counts as found and the message
        // names the missing file instead of the two folders.
        QTest::newRow("one frame file missing")
            << QStringList{u"<fileName>b.png</fileName>"_s, u"<fileName>b2.png</fileName>"_s}
            << u"\"b2.png\" is missing from"_s;
        // The declaration alone is enough for the refusal, whether or not it defines entities. The
        // rows after it therefore have to fail at the declaration, before anything is expanded.
        QTest::newRow("document type without entities")
            << QStringList{u"<annotation>"_s, u"<!DOCTYPE annotation>\n<annotation>"_s}
            << u"document type declaration"_s;
        QTest::newRow("entity of 4,000 characters referenced 100,000 times")
            << QStringList{all, entityExpansionDocument(100000)} << u"document type declaration"_s;
        QTest::newRow("entity of 4,000 characters referenced 200,000 times")
            << QStringList{all, entityExpansionDocument(200000)} << u"document type declaration"_s;
        QTest::newRow("billion laughs")
            << QStringList{all, billionLaughsDocument()} << u"document type declaration"_s;
        QTest::newRow("100,000 missing frames in 160 layers")
            << QStringList{all, missingFramesDocument(100000, 160)} << u"neither in"_s;
        // The layer is read before the folder is known. The missing frames must still be found
        // when the folder only comes at the end of the document.
        QTest::newRow("object before a folder whose frames are missing")
            << QStringList{u"<folder>%FOLDER%</folder>"_s, QString(), u"</labels></object>"_s,
                           u"</labels></object><folder>/no/such/place/clip9/</folder>"_s}
            << u"neither in"_s;
    }

    void refused()
    {
        QFETCH(QStringList, replacements);
        QFETCH(QString, reason);
        QString text;
        if (replacements.first() == u"%ALL%"_s)
            text = replacements.at(1);
        else
            text = edited(baseDocument, replacements);
        const ProjectReadResult r = load(text);
        QVERIFY(!r.ok);
        QVERIFY2(r.errorString.contains(reason), qPrintable(r.errorString));
        // The text from the file can hold line breaks, and a message quoting it as it stands would
        // spread over several lines where it is shown.
        QVERIFY2(!r.errorString.contains(u'\n') && !r.errorString.contains(u'\r'),
                 qPrintable(r.errorString));
        // An empty document has no place to point at, so the position is not checked for it. For
        // all others the message must start with the same line and column that the result gives as
        // numbers.
        if (!text.isEmpty()) {
            QVERIFY2(r.errorLine > 0, qPrintable(r.errorString));
            QVERIFY(r.errorString.startsWith(
                u"Line %1, column %2: "_s.arg(r.errorLine).arg(r.errorColumn)));
        }
    }

    void refusalPointsAtTheFault()
    {
        const ProjectReadResult r =
            load(edited(baseDocument, {u"<depth>20</depth>"_s, u"<depth>nan</depth>"_s}));
        QVERIFY(!r.ok);
        QCOMPARE(r.errorLine, 7);
    }

    // The XML reader decodes in blocks and would name the block's start:
    // the character that is not UTF-8 is named where it stands.
    void invalidUtf8IsRefusedWhereItStands_data()
    {
        QTest::addColumn<QByteArray>("name"); // the layer name's bytes; "!" marks the fault
        // The letter after the escape has to be one that is no hex digit. With "r" the escape ends
        // at \xFF, while a letter from a to f would be read as part of the number.
        QTest::newRow("byte 0xFF") << QByteArray("c!\xFFr");
        QTest::newRow("lone continuation byte") << QByteArray("c!\x80r");
        QTest::newRow("overlong slash") << QByteArray("c!\xC0\xAFr");
        QTest::newRow("surrogate") << QByteArray("c!\xED\xA0\x80r");
        QTest::newRow("beyond U+10FFFF") << QByteArray("c!\xF4\x90\x80\x80r");
        QTest::newRow("sequence cut short") << QByteArray("c!\xE6\xB1r");
        // Here the column shows what is counted. "Stra", the two-byte letter and the four-byte
        // character make 10 bytes but 7 UTF-16 units, and the expected column follows the units.
        QTest::newRow("after characters beyond ASCII") << QByteArray("Stra\xC3\x9F\xF0\x9F\x9A\x97!\xFF");
    }

    void invalidUtf8IsRefusedWhereItStands()
    {
        QFETCH(QByteArray, name);
        QString text = baseDocument;
        text.replace(u"%FOLDER%"_s, frames);
        // Enough lines before the fault that it lies well past the reader's first block.
        text.replace(u"<annotation>\n"_s, u"<annotation>\n"_s + u"<!-- padding of some length -->\n"_s.repeated(400));
        QByteArray bytes = text.toUtf8();
        // The 6 skips the opening <name> tag, so this is the offset of "car", whose three bytes
        // are replaced by the row's bytes without the "!" mark.
        const qsizetype at = bytes.indexOf("<name>car</name>") + 6;
        const qsizetype mark = name.indexOf('!');
        const QByteArray before = name.left(mark);
        bytes.replace(at, 3, before + name.mid(mark + 1));
        const qint64 line = bytes.left(at).count('\n') + 1;
        const qsizetype lineStart = bytes.lastIndexOf('\n', at) + 1;
        // Decodes the good bytes between the start of the line and the fault and counts their
        // characters. For "c!\xFFr" that is 14 for <object><name> and 1 for the "c", so the fault
        // stands in column 16.
        const qint64 column =
            QString::fromUtf8(bytes.mid(lineStart, at - lineStart) + before).size() + 1;

        const QString fileName = dir.filePath(u"utf8.xml"_s);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        const ProjectReadResult r = readProject(fileName);
        QVERIFY(!r.ok);
        QVERIFY2(r.errorString.contains(u"not UTF-8"_s), qPrintable(r.errorString));
        QCOMPARE(r.errorLine, line);
        QCOMPARE(r.errorColumn, column);
    }

    // A declared encoding other than UTF-8 is the XML reader's to decode.
    void declaredLatin1IsReadAsSuch()
    {
        QString text = baseDocument;
        text.replace(u"%FOLDER%"_s, frames);
        QByteArray bytes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + text.toLatin1();
        // The single byte 0xE9 is a letter in ISO-8859-1 but not valid UTF-8 before "<". The file
        // can be read only if the declared encoding is respected and the UTF-8 check stays out of
        // the way.
        bytes.replace("<name>car</name>", "<name>caf\xE9</name>");
        QBuffer buffer;
        buffer.setData(bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const ProjectReadResult r = readProject(&buffer, dir.filePath(u"p.xml"_s));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QCOMPARE(r.data.layers.first().name, u"caf\u00e9"_s);
    }

    // Every layer holds an entry for every frame of the video, however few
    // frames the file lists for it: the layers' total is weighed against the
    // file's size before any per-frame list is built.
    void frameEntriesAreWeighedAgainstTheFileSize_data()
    {
        QTest::addColumn<int>("layers");
        QTest::addColumn<bool>("sequential");
        QTest::addColumn<bool>("accepted");
        // A layer takes 93 bytes in this file and asks for 8192 entries. With 2,048 layers that
        // makes 16,777,216 entries, while 100 layers come to 819,200.
        QTest::newRow("2,048 tiny layers over 8,192 frames") << 2048 << false << false;
        QTest::newRow("the same from a sequential device") << 2048 << true << false;
        QTest::newRow("100 tiny layers over 8,192 frames") << 100 << false << true;
        QTest::newRow("100 from a sequential device") << 100 << true << true;
    }

    void frameEntriesAreWeighedAgainstTheFileSize()
    {
        QFETCH(int, layers);
        QFETCH(bool, sequential);
        QFETCH(bool, accepted);
        constexpr int videoFrames = 8192;
        QByteArray text = "<annotation><folder>" + frames.toUtf8() + "</folder><fileList>\n";
        // The same name is listed for every frame, so the one a.png in the shared folder is enough
        // for a video of 8192 frames. The reader does not mind repeated names.
        for (int f = 0; f < videoFrames; ++f)
            text += "<fileName>a.png</fileName>\n";
        text += "</fileList>\n";
        for (int l = 0; l < layers; ++l)
            text += "<object><numFrames>8192</numFrames><startFrame>0</startFrame>"
                    "<endFrame>0</endFrame></object>\n";
        text += "</annotation>\n";

        // Bytes handed out once, as a pipe would: no size, no seeking.
        struct Stream : QIODevice
        {
            QByteArray bytes;
            qsizetype offset = 0;
            bool isSequential() const override { return true; }
            qint64 bytesAvailable() const override
            {
                // QIODevice keeps a read buffer of its own, and bytes waiting there no longer
                // count in `offset`. Adding the base class's number reports both parts.
                return bytes.size() - offset + QIODevice::bytesAvailable();
            }
            qint64 readData(char *data, qint64 maxSize) override
            {
                // Never hands out more than is left, and gives 0 once all bytes are read, so the
                // copy below stays within the array.
                const qint64 n = qMin(maxSize, qint64(bytes.size() - offset));
                memcpy(data, bytes.constData() + offset, size_t(n));
                offset += n;
                return n;
            }
            qint64 writeData(const char *, qint64) override { return -1; }
        };
        Stream streamed;
        streamed.bytes = text;
        QBuffer plain;
        plain.setData(text);
        // The cast gives both branches a common type. Stream and QBuffer do not convert to each
        // other, so the conditional would not compile without it.
        QIODevice &input = sequential ? static_cast<QIODevice &>(streamed) : plain;
        QVERIFY(input.open(QIODevice::ReadOnly));
        const ProjectReadResult r = readProject(&input, dir.filePath(u"p.xml"_s));
        QCOMPARE(r.ok, accepted);
        if (accepted) {
            QCOMPARE(r.data.layers.size(), layers);
            return;
        }
        QVERIFY2(r.errorString.contains(u"frame entries, more than a file of this size"_s),
                 qPrintable(r.errorString));
        // The refusal has to come without layers attached, not with those that still fitted into
        // the budget.
        QVERIFY(r.data.layers.isEmpty());
        if (!sequential) {
            // At the first layer beyond the budget, which lies within the file.
            const qint64 budget = frameEntryBudget(text.size(), maxProjectFrameEntries);
            QCOMPARE(r.errorLine, videoFrames + 2 + budget / videoFrames + 1);
        }
    }

    // A relative folder is relative to the project file, not to wherever the
    // program was started: another clip1/ with the same names in the working
    // directory is not taken.
    void relativeFolderIsRelativeToTheProject_data()
    {
        QTest::addColumn<bool>("decoyInWorkingDirectory");
        QTest::newRow("decoy in the working directory") << true;
        QTest::newRow("nothing in the working directory") << false;
    }

    void relativeFolderIsRelativeToTheProject()
    {
        QFETCH(bool, decoyInWorkingDirectory);
        QTemporaryDir projectDir, workingDir;
        const QStringList names{u"a.png"_s, u"b.png"_s, u"c.png"_s};
        QVERIFY(createFrameFiles(projectDir.filePath(u"clips/clip1"_s), names));
        // The decoy has the same relative path and the same file names, so a reader that looked in
        // the working directory would succeed with the wrong frames. Only the folder compared at
        // the end tells the two apart.
        if (decoyInWorkingDirectory)
            QVERIFY(createFrameFiles(workingDir.filePath(u"clips/clip1"_s), names));
        const QString fileName = projectDir.filePath(u"p.xml"_s);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(edited(baseDocument, {u"%FOLDER%"_s, u"clips/clip1/"_s}).toUtf8());
        file.close();

        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(workingDir.path()));
        const ProjectReadResult r = readProject(fileName);
        // The old directory is restored before the result is checked. A failing check returns from
        // the function at once, and the tests after it would otherwise run in a folder that has
        // been deleted.
        QVERIFY(QDir::setCurrent(old));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QVERIFY(!r.folderRelocated);
        QCOMPARE(r.data.folder, projectDir.filePath(u"clips/clip1/"_s));
    }

    // Read with MissingFrames::Accept, a project whose frames are not all
    // there opens from the folder that holds most of them, naming the others.
    void missingFramesCanBeAccepted_data()
    {
        QTest::addColumn<bool>("storedElsewhere");
        QTest::newRow("in the stored folder") << false;
        QTest::newRow("in the folder beside the project") << true;
    }

    void missingFramesCanBeAccepted()
    {
        QFETCH(bool, storedElsewhere);
        QTemporaryDir other;
        // b.png is left out, so the folder holds two of the three frames. The project file is
        // placed beside clip1, which lets the same folder serve as the stored one and as the one
        // found next to the project.
        QVERIFY(createFrameFiles(other.filePath(u"clip1"_s), {u"a.png"_s, u"c.png"_s}));
        const QString folder = other.filePath(u"clip1/"_s);
        const QString fileName = other.filePath(u"p.xml"_s);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(edited(baseDocument, {u"%FOLDER%"_s,
                                         storedElsewhere ? u"/no/such/place/clip1/"_s : folder})
                       .toUtf8());
        file.close();

        const ProjectReadResult refused = readProject(fileName);
        QVERIFY(!refused.ok);
        // The default way of reading refuses the same file, and gives the name of the missing
        // frame as a field of its own, so that a caller need not search the message for it.
        QCOMPARE(refused.missingFrame, u"b.png"_s);

        const ProjectReadResult r = readProject(fileName, MissingFrames::Accept);
        QVERIFY2(r.ok, qPrintable(r.errorString));
        QCOMPARE(r.missingFrames, QStringList{u"b.png"_s});
        QCOMPARE(r.data.folder, folder);
        QCOMPARE(r.folderRelocated, storedElsewhere);
        QCOMPARE(r.data.layers.size(), 1);

        // All there: nothing listed.
        QVERIFY(load(baseDocument).ok); // saved as p.xml
        const ProjectReadResult whole = readProject(dir.filePath(u"p.xml"_s), MissingFrames::Accept);
        QVERIFY2(whole.ok, qPrintable(whole.errorString));
        QVERIFY(whole.missingFrames.isEmpty());
    }

    // A FIFO in a frame's place would make loading the frame wait for ever.
    void fifoIsNoFrame()
    {
        QTemporaryDir other;
        QVERIFY(createFrameFiles(other.filePath(u"clip1"_s), {u"a.png"_s, u"c.png"_s}));
        // The FIFO has the right name and exists, so a test for mere existence would count it as
        // the frame b.png. Only a check for a regular file reports it as missing.
        QCOMPARE(::mkfifo(QFile::encodeName(other.filePath(u"clip1/b.png"_s)).constData(), 0600), 0);
        const QString fileName = other.filePath(u"p.xml"_s);
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(edited(baseDocument, {u"%FOLDER%"_s, other.filePath(u"clip1/"_s)}).toUtf8());
        file.close();
        const ProjectReadResult r = readProject(fileName);
        QVERIFY(!r.ok);
        QCOMPARE(r.missingFrame, u"b.png"_s);
        QVERIFY2(r.errorString.contains(u"\"b.png\" is missing from"_s), qPrintable(r.errorString));
    }

    // The comparison the fuzz target relies on sees a difference in every
    // field the file stores.
    void identicalProjectDataSeesEveryStoredField_data()
    {
        // QtTest stores column values as metatypes, which is why ProjectData is declared as one at
        // the top.
        QTest::addColumn<ProjectData>("changed");
        const ProjectData base = skeletonProject();
        // Each row gets its own copy of the skeleton project with one field of the first layer
        // changed. The new value has to differ from the one in the skeleton, or the test would
        // compare equal data and fail.
        const auto row = [&base](const char *name, const std::function<void(LayerObject &)> &edit) {
            ProjectData data = base;
            edit(data.layers[0]);
            QTest::newRow(name) << data;
        };
        row("name", [](LayerObject &l) { l.name = u"bus"_s; });
        row("start frame", [](LayerObject &l) { l.startFrame = 2; });
        row("end frame", [](LayerObject &l) { l.endFrame = 1; });
        row("created frame", [](LayerObject &l) { l.createdFrame = 2; });
        row("depth", [](LayerObject &l) { l.depth[1] = 101; });
        row("global label", [](LayerObject &l) { l.globalLabel[2] = true; });
        row("local label", [](LayerObject &l) { l.localLabel[2] = true; });
        row("tracked", [](LayerObject &l) { l.tracked[1] = true; });
        row("depth label", [](LayerObject &l) { l.depthLabel[2] = true; });
        row("tracking confidence", [](LayerObject &l) { l.confidence[2] = 0.5; });
        row("point", [](LayerObject &l) { l.contourAt(1).points[1].setY(55.5); });
        row("point flag", [](LayerObject &l) { l.contourAt(1).labeled[1] = true; });
        row("box", [](LayerObject &l) { l.contourAt(2).boundingBox.setWidth(31); });
    }

    void identicalProjectDataSeesEveryStoredField()
    {
        QFETCH(ProjectData, changed);
        const ProjectData base = skeletonProject();
        QVERIFY(identicalProjectData(base, base));
        QVERIFY(!identicalProjectData(base, changed));
        // Asked in both directions, so that a comparison which walks only over the first
        // argument's data cannot miss a difference.
        QVERIFY(!identicalProjectData(changed, base));
    }

    void tooManyFrameEntriesAreRefused()
    {
        QString text = baseDocument;
        text.replace(u"%FOLDER%"_s, frames);
        const QString second = u"<object><numFrames>3</numFrames><startFrame>0</startFrame>"
                               u"<endFrame>0</endFrame></object></annotation>"_s;
        text.replace(u"</annotation>"_s, second);
        QBuffer buffer;
        buffer.setData(text.toUtf8());
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        // Two layers over three frames make 6 entries, one more than the limit of 5 given here.
        // The limit covers the sum over all layers, as each alone needs only 3.
        const ProjectReadResult r = readProject(&buffer, dir.filePath(u"p.xml"_s), 5);
        QVERIFY(!r.ok);
        QVERIFY2(r.errorString.contains(u"more than 5 frame entries"_s), qPrintable(r.errorString));

        buffer.seek(0);
        // The limit itself is still allowed: the same 6 entries pass with a limit of 6. The buffer
        // has to go back to its start, since the refused reading left it somewhere in the middle.
        QVERIFY(readProject(&buffer, dir.filePath(u"p.xml"_s), 6).ok);
    }

    void missingFileIsRefused()
    {
        const ProjectReadResult r = readProject(dir.filePath(u"absent.xml"_s));
        QVERIFY(!r.ok);
        // The message must name the file, as there is no line or column to point at when nothing
        // could be read.
        QVERIFY(r.errorString.contains(u"absent.xml"_s));
    }

    // Texts are taken as a DOM parse gives them (QDomElement::text()), which
    // the project files were always read with.
    void textAsTheDomGivesIt_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("plain") << u"car"_s;
        QTest::newRow("white space only") << u"  \n\t "_s;
        QTest::newRow("surrounding white space kept") << u" car "_s;
        QTest::newRow("CDATA of white space") << u"<![CDATA[  ]]>"_s;
        QTest::newRow("entities") << u"A &amp; B &lt;&gt;&quot;&apos;&#x263A;"_s;
        QTest::newRow("no-break space only") << u"&#160;"_s;
        QTest::newRow("comment inside") << u"c<!-- x -->ar"_s;
        // Text before, inside, between and after child elements, with a single space between two
        // of them. Whether that space survives is decided by the DOM, and the reader has to agree.
        QTest::newRow("nested elements") << u"a<b>b<c>c</c></b> <d/>d"_s;
        QTest::newRow("processing instruction") << u"a<?pi data?>b"_s;
    }

    void textAsTheDomGivesIt()
    {
        QFETCH(QString, content);
        const QString text =
            edited(baseDocument, {u"<name>car</name>"_s, u"<name>%1</name>"_s.arg(content)});
        const ProjectReadResult r = load(text);
        QVERIFY2(r.ok, qPrintable(r.errorString));

        QString filled = text;
        // load() filled in the folder only in its own copy, so it is done again to give the DOM
        // parser the same document.
        filled.replace(u"%FOLDER%"_s, frames);
        QDomDocument dom;
        QVERIFY(dom.setContent(filled));
        // The expected name is taken from the DOM at run time and not written out in the rows, so
        // the comparison follows whatever the Qt in use does with white space and nested elements.
        const QString expected = dom.documentElement()
                                     .firstChildElement(u"object"_s)
                                     .firstChildElement(u"name"_s)
                                     .text();
        QCOMPARE(r.data.layers.first().name, expected);
    }
};

// Runs the tests with a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestProjectReader)
#include "tst_projectreader.moc"
