// The project file reader: what the writer saves comes back, hand-edited and
// older files are read leniently, and a file that would leave the data
// unusable is refused with its position instead of crashing or half-loading.
#include "../common/warnings.h"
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
#include <optional>

using namespace Qt::StringLiterals;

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

const QString boxFrame1 =
    u"<boundingBox><topLeft><x>5</x><y>6</y></topLeft><bottomRight><x>7</x><y>9</y></bottomRight></boundingBox>"_s;

// Hostile documents built in code: each would cost far more memory than its
// size if the reader took it at its word.

// A layer name that references an internal entity of 4,000 characters
// `references` times.
QString entityExpansionDocument(int references)
{
    QString text = u"<!DOCTYPE annotation [<!ENTITY e \"%1\">]>\n"_s.arg(QString(4000, u'x'));
    text += u"<annotation><folder>%FOLDER%</folder><fileList><fileName>a.png</fileName>"
            u"</fileList><object><name>"_s;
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
    return QString::number(value, 'g', 6).toDouble();
}

QPointF rounded(QPointF p)
{
    return QPointF(rounded(p.x()), rounded(p.y()));
}

} // namespace

class TestProjectReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString frames; // holds a.png, b.png, c.png

    // `text` with %FOLDER% filled in, saved as `name` in the temporary folder
    // and read back.
    ProjectReadResult load(QString text, const QString &name = u"p.xml"_s)
    {
        text.replace(u"%FOLDER%"_s, frames);
        const QString fileName = dir.filePath(name);
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text.toUtf8());
        file.close();
        return readProject(fileName);
    }

    static QString edited(QString text, const QStringList &replacements)
    {
        for (qsizetype i = 0; i + 1 < replacements.size(); i += 2) {
            if (!text.contains(replacements.at(i)))
                qFatal("the base document has no \"%s\"", qPrintable(replacements.at(i)));
            text.replace(replacements.at(i), replacements.at(i + 1));
        }
        return text;
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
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
        QCOMPARE(car.depth, (QList<double>{10, 20, 20}));
        QCOMPARE(car.globalLabel, (QList<bool>{true, false, false}));
        QCOMPARE(car.tracked, (QList<bool>{false, true, false}));
        QCOMPARE(car.localLabel, (QList<bool>{false, false, false}));
        // A file without tracking confidences reads as "none computed".
        QCOMPARE(car.confidence, (QList<double>{-1, -1, -1}));

        const ContourLabel &polygon = car.contourAt(0);
        QVERIFY(polygon.isPolygon);
        QCOMPARE(polygon.points, (QList<QPointF>{{1, 2}, {3, 4}}));
        QCOMPARE(polygon.labeled, (QList<bool>{true, false}));
        // The box and center of a polygon follow its points.
        QCOMPARE(polygon.boundingBox, QRectF(1, 2, 2, 2));
        QCOMPARE(polygon.center, QPointF(2, 3));

        const ContourLabel &box = car.contourAt(1);
        QVERIFY(!box.isPolygon);
        QCOMPARE(box.boundingBox, QRectF(5, 6, 2, 3));
        QCOMPARE(box.center, QPointF(6, 7.5));
        QVERIFY(car.contourAt(2).points.isEmpty());
    }

    void roundTrip_data()
    {
        QTest::addColumn<quint32>("seed");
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
            const double magnitude = std::pow(10.0, random.bounded(-7, 8));
            return (random.generateDouble() * 2 - 1) * magnitude;
        };

        ProjectData data;
        data.folder = frames;
        data.fileList = QStringList{u"a.png"_s, u"b.png"_s, u"c.png"_s};
        data.numFrames = 3;
        data.currentFrame = random.bounded(3);
        const QStringList names{u"car"_s, u"A & B <\"c\" 'd'>"_s, u"Stra\u00dfe \u6c7d\u8eca"_s,
                                u"tab\there"_s, QString()};
        const int layerCount = random.bounded(0, 5);
        for (int l = 0; l < layerCount; ++l) {
            LayerObject layer;
            layer.initEmpty(3);
            layer.name = names.at(random.bounded(names.size()));
            layer.startFrame = random.bounded(3);
            layer.endFrame = random.bounded(layer.startFrame, 3);
            layer.createdFrame = random.bounded(3);
            const int vertices = random.bounded(0, 7);
            for (int f = 0; f < 3; ++f) {
                layer.depth[f] = real();
                layer.globalLabel[f] = random.bounded(2);
                layer.localLabel[f] = random.bounded(2);
                layer.tracked[f] = random.bounded(2);
                layer.depthLabel[f] = random.bounded(2);
                if (random.bounded(2))
                    layer.setConfidence(f, random.generateDouble());
                if (f < layer.startFrame || f > layer.endFrame)
                    continue;
                ContourLabel &contour = layer.contourAt(f);
                if (random.bounded(4) == 0) {
                    contour.isPolygon = false;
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
                const int source = qBound(in.startFrame, f, in.endFrame);
                QCOMPARE(out.depth.at(f), rounded(in.depth.at(source)));
                QCOMPARE(out.globalLabel.at(f), inRange && in.globalLabel.at(f));
                QCOMPARE(out.localLabel.at(f), inRange && in.localLabel.at(f));
                QCOMPARE(out.tracked.at(f), inRange && in.tracked.at(f));
                QCOMPARE(out.depthLabel.at(f), inRange && in.depthLabel.at(f));
                QCOMPARE(out.confidence.at(f), inRange ? rounded(in.confidence.at(f)) : -1.0);

                const ContourLabel &a = in.contourAt(f);
                const ContourLabel &b = out.contourAt(f);
                QCOMPARE(b.isPolygon, a.isPolygon);
                if (!a.isPolygon) {
                    QCOMPARE(b.boundingBox.topLeft(), rounded(a.boundingBox.topLeft()));
                    QCOMPARE(b.boundingBox.bottomRight(), rounded(a.boundingBox.bottomRight()));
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
        QVERIFY(written.seek(0));
        const ProjectReadResult general = readProjectGeneral(&written, fileName, 1000);
        QVERIFY(scanned.has_value());
        QVERIFY2(general.ok, qPrintable(general.errorString));
        QVERIFY(identicalProjectData(scanned->data, general.data));
        QVERIFY(identicalProjectData(r.data, general.data));

        // Once rounded, a second save gives the same file.
        const QString again = dir.filePath(u"again.xml"_s);
        QVERIFY(writeProject(again, r.data));
        QCOMPARE(withoutDates(readAll(again)), withoutDates(readAll(fileName)));
    }

    void lenientReading_data()
    {
        QTest::addColumn<QStringList>("replacements");

        QTest::newRow("NumFrames missing: the file list counts")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, QString()};
        QTest::newRow("NumFrames 0: the file list counts")
            << QStringList{u"<NumFrames>3</NumFrames>"_s, u"<NumFrames>0</NumFrames>"_s};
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
        QTest::newRow("index last in its frame") << QStringList{
            u"<frame><index>1</index><depth>20</depth>"_s, u"<frame><depth>20</depth>"_s,
            u"</boundingBox></frame>"_s, u"</boundingBox><index>1</index></frame>"_s};
        QTest::newRow("object children in another order") << QStringList{
            u"<object><name>car</name><numFrames>3</numFrames><startFrame>0</startFrame><endFrame>1</endFrame><createdFrame>0</createdFrame>"_s,
            u"<object><numFrames>3</numFrames><createdFrame>0</createdFrame>"_s,
            u"</labels></object>"_s,
            u"</labels><endFrame>1</endFrame><name>car</name><startFrame>0</startFrame></object>"_s};
        QTest::newRow("box corners reversed") << QStringList{
            boxFrame1,
            u"<boundingBox><bottomRight><x>7</x><y>9</y></bottomRight><topLeft><x>5</x><y>6</y></topLeft></boundingBox>"_s};
        QTest::newRow("isPolygon 1 with a box: the box decides") << QStringList{
            u"<tracked>1</tracked>"_s, u"<tracked>1</tracked><isPolygon>1</isPolygon>"_s};
        QTest::newRow("another root name")
            << QStringList{u"<annotation>"_s, u"<project>"_s, u"</annotation>"_s, u"</project>"_s};
        QTest::newRow("XML declaration, comments, CDATA and character references") << QStringList{
            u"<annotation>"_s,
            u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- saved by hand -->\n<annotation>"_s,
            u"<name>car</name>"_s,
            u"<name><![CDATA[c]]>a<!-- x -->&#114;</name>"_s,
            u"<depth>20</depth>"_s,
            u"<depth>\n  2<!-- -->0 </depth>"_s};
        QTest::newRow("namespace-like prefixes are plain names")
            << QStringList{u"</folder>"_s, u"</folder><a:folder>/elsewhere/</a:folder>"_s};
    }

    // Each row edits the base document in a way the reader tolerates; the
    // result must equal that of the base document.
    void lenientReading()
    {
        QFETCH(QStringList, replacements);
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
        QVERIFY(contour.points.isEmpty());
    }

    void textThatIsNoNumberReadsAsZero()
    {
        const ProjectReadResult r = load(
            edited(baseDocument, {u"<depth>10</depth>"_s, u"<depth>deep</depth>"_s, u"<x>1</x>"_s,
                                  u"<x>1,5</x>"_s, u"<globalLabel>1</globalLabel>"_s,
                                  u"<globalLabel>yes</globalLabel>"_s}));
        QVERIFY2(r.ok, qPrintable(r.errorString));
        const LayerObject &layer = r.data.layers.first();
        QCOMPARE(layer.depth.at(0), 0.0);
        QCOMPARE(layer.contourAt(0).points.at(0).x(), 0.0);
        QCOMPARE(layer.globalLabel.at(0), false);
    }

    void currentFrameIsClampedToTheVideo_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("before the first frame") << u"-4"_s << 0;
        QTest::newRow("after the last frame") << u"99"_s << 2;
        QTest::newRow("far beyond any int") << u"9000000000"_s << 2;
        QTest::newRow("missing") << QString() << 0;
    }

    void currentFrameIsClampedToTheVideo()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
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
        QTest::newRow("other machine's path") << u"D:/old/clip1/"_s;
        QTest::newRow("without trailing slash") << u"/no/such/place/clip1"_s;
    }

    void movedProjectFindsItsFrames()
    {
        QFETCH(QString, storedFolder);
        const ProjectReadResult r =
            load(edited(baseDocument, {u"%FOLDER%"_s, storedFolder}), u"moved.xml"_s);
        QVERIFY2(r.ok, qPrintable(r.errorString));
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
        QTest::newRow("real with a capital exponent")
            << QStringList{u"<x>12.5</x>"_s, u"<x>1.25E1</x>"_s} << false;
        QTest::newRow("real overflows")
            << QStringList{u"<x>12.5</x>"_s, u"<x>1e999</x>"_s} << false;
        QTest::newRow("real in the subnormal range")
            << QStringList{u"<x>12.5</x>"_s, u"<x>4.9e-324</x>"_s} << false;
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
        data.folder = u"%FOLDER%"_s;
        data.fileList = QStringList{u"a.png"_s, u"b.png"_s, u"c.png"_s};
        QBuffer written;
        QVERIFY(written.open(QIODevice::WriteOnly));
        XmlTextWriter writer(&written);
        writer.newLineAfterTag = true;
        writeProjectXml(writer, data);
        QVERIFY(writer.flush());
        QString text = edited(QString::fromUtf8(written.data()), replacements);
        text.replace(u"%FOLDER%"_s, frames);

        const QString fileName = dir.filePath(u"scan.xml"_s);
        QBuffer input;
        input.setData(text.toUtf8());
        QVERIFY(input.open(QIODevice::ReadOnly));
        const std::optional<ProjectReadResult> fast = scanWriterLayout(&input, fileName, 1000);
        QVERIFY(input.seek(0));
        const ProjectReadResult general = readProjectGeneral(&input, fileName, 1000);
        QVERIFY(input.seek(0));
        const ProjectReadResult chosen = readProject(&input, fileName, 1000);

        QCOMPARE(fast.has_value(), scanned);
        if (fast) {
            QVERIFY2(general.ok, qPrintable(general.errorString));
            QVERIFY(identicalProjectData(fast->data, general.data));
        }
        QCOMPARE(chosen.ok, general.ok);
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
        QTest::newRow("vertex counts differ in the range")
            << QStringList{boxFrame1, u"<polygon><pt/><pt/><pt/></polygon>"_s}
            << u"has 2 vertices in frame 0 and 3 in frame 1"_s;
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
        const ProjectReadResult r = readProject(&buffer, dir.filePath(u"p.xml"_s), 5);
        QVERIFY(!r.ok);
        QVERIFY2(r.errorString.contains(u"more than 5 frame entries"_s), qPrintable(r.errorString));

        buffer.seek(0);
        QVERIFY(readProject(&buffer, dir.filePath(u"p.xml"_s), 6).ok);
    }

    void missingFileIsRefused()
    {
        const ProjectReadResult r = readProject(dir.filePath(u"absent.xml"_s));
        QVERIFY(!r.ok);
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
        filled.replace(u"%FOLDER%"_s, frames);
        QDomDocument dom;
        QVERIFY(dom.setContent(filled));
        const QString expected = dom.documentElement()
                                     .firstChildElement(u"object"_s)
                                     .firstChildElement(u"name"_s)
                                     .text();
        QCOMPARE(r.data.layers.first().name, expected);
    }
};

QTEST_GUILESS_MAIN(TestProjectReader)
#include "tst_projectreader.moc"
