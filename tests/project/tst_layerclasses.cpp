// The optional elements of a layer's class and colour and of the project's
// classes: written only when used, so that other files stay byte for byte as
// they were; read back by both readers alike; a file without them reads as
// before, its layers taking the colours of their positions; malformed values
// refused where they stand.
#include "../common/warnings.h"
#include "layerchecks.h"
#include "layerstyle.h"
#include "projectfixtures.h"
#include "projectreader.h"
#include "projectscanner.h"
#include "projectwriter.h"
#include "xmltextwriter.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

// The data tables of the tests below carry whole projects. QTest::addColumn and QFETCH pass them
// through QVariant, for which the type has to be known to Qt's meta-type system.
Q_DECLARE_METATYPE(ProjectData)

namespace {

// Writes into memory through writeProjectXml, so the text can be compared, or edited and read
// again, without a file on disk. It does not go through writeProject, which the last test checks
// for refusals.
QByteArray written(const ProjectData &data)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlTextWriter writer(&buffer);
    // The comparisons are byte for byte, so this setting has to match the one the expected text
    // and the golden files assume.
    writer.newLineAfterTag = true;
    writeProjectXml(writer, data);
    // Flushed before the buffer's bytes are taken, so that nothing the writer may still hold is
    // missing from the result.
    writer.flush();
    return buffer.data();
}

// A one-frame layer with a one-point polygon.
LayerObject pointLayer(const QString &name, const QString &layerClass, const QColor &colour)
{
    LayerObject layer;
    // Sized for the two frames of classesProject(). The start, end and created frames are left as
    // they are here; the expected file shows all three as 0, which is why just frame 0 appears
    // under its labels.
    layer.initEmpty(2);
    layer.name = name;
    layer.layerClass = layerClass;
    layer.colour = colour;
    layer.contourAt(0).appendPoint(QPointF(1, 2), true);
    // As the readers give a polygon back.
    layer.contourAt(0).updateBoundingBox();
    // Sets the depth of both frames, although the expected file records a depth for frame 0 alone.
    layer.depth.fill(10);
    return layer;
}

// The expected file of classesProject(), with DATE for the dates.
const QString classesFile = uR"(<annotation>
    <version>1.00</version>
    <videoType>frames</videoType>
    <folder>/clips/</folder>
    <NumFrames>2</NumFrames>
    <currentFrame>0</currentFrame>
    <fileList>
        <fileName>a.png</fileName>
        <fileName>b.png</fileName>
    </fileList>
    <source>
        <sourceImage>Frames of a video, one image file per frame</sourceImage>
        <sourceAnnotation>Annotated with Movarin, 2025</sourceAnnotation>
    </source>
    <classes>
        <class>car</class>
        <class>A &amp; B</class>
    </classes>
    <object>
        <name>Bob</name>
        <class>person</class>
        <deleted>0</deleted>
        <verified>0</verified>
        <date>DATE</date>
        <id>0</id>
        <username>anonymous</username>
        <numFrames>2</numFrames>
        <startFrame>0</startFrame>
        <endFrame>0</endFrame>
        <createdFrame>0</createdFrame>
        <labels>
            <frame>
                <index>0</index>
                <depth>10</depth>
                <globalLabel>0</globalLabel>
                <localLabel>0</localLabel>
                <tracked>0</tracked>
                <depthLabel>0</depthLabel>
                <isPolygon>1</isPolygon>
                <polygon>
                    <pt>
                        <x>1</x>
                        <y>2</y>
                        <labeled>1</labeled>
                    </pt>
                </polygon>
            </frame>
        </labels>
    </object>
    <object>
        <name>tree</name>
        <displayColour>#12ab3c</displayColour>
        <deleted>0</deleted>
        <verified>0</verified>
        <date>DATE</date>
        <id>1</id>
        <username>anonymous</username>
        <numFrames>2</numFrames>
        <startFrame>0</startFrame>
        <endFrame>0</endFrame>
        <createdFrame>0</createdFrame>
        <labels>
            <frame>
                <index>0</index>
                <depth>10</depth>
                <globalLabel>0</globalLabel>
                <localLabel>0</localLabel>
                <tracked>0</tracked>
                <depthLabel>0</depthLabel>
                <isPolygon>1</isPolygon>
                <polygon>
                    <pt>
                        <x>1</x>
                        <y>2</y>
                        <labeled>1</labeled>
                    </pt>
                </polygon>
            </frame>
        </labels>
    </object>
</annotation>
)"_s;

// Two classes listed; layer 0 with a class and the colour of its position,
// layer 1 without a class and with a colour of its own.
ProjectData classesProject(const QString &folder = u"/clips/"_s)
{
    ProjectData data;
    data.folder = folder;
    data.fileList = QStringList{u"a.png"_s, u"b.png"_s};
    data.numFrames = 2;
    // Layer 0 has the class "person", which is not in this list: the round trip depends on the
    // readers accepting a layer class the project does not list. "A & B" makes the writer escape
    // the ampersand.
    data.classes = QStringList{u"car"_s, u"A & B"_s};
    // Layer 0 has the default colour of index 0, its own position, so the expected file has no
    // displayColour for it. Layer 1 has the bytes 0x12, 0xab, 0x3c, which are written as #12ab3c.
    data.layers << pointLayer(u"Bob"_s, u"person"_s, defaultLayerColour(0))
                << pointLayer(u"tree"_s, QString(), QColor(0x12, 0xab, 0x3c));
    return data;
}

} // namespace

// Most tests start from classesProject(), write it to memory with written(), and either compare
// the text or alter it and pass it to readAllWays(), whose three results are then held against
// each other. Projects that are to be read back carry the folder %FOLDER%, which readAllWays()
// replaces with the real one. The temporary folder and its two frame files are set up once and
// shared by the tests.
class TestLayerClasses : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the run, so a file left here by one data row would be seen by the
    // next.
    QTemporaryDir dir;
    QString frames; // holds a.png and b.png

    // The three ways of reading `text` (%FOLDER% filled in): the scanner, the
    // general reader and readProject.
    struct Reads
    {
        // Empty when the scanner declines the text. That is not an error report: the reason for a
        // refusal is looked up in the other results.
        std::optional<ProjectReadResult> scanned;
        ProjectReadResult general;
        ProjectReadResult chosen;
    };
    // Gives the same bytes, file name and limit to each reader, so that any difference between the
    // results comes from the readers themselves. The text is taken by value because the
    // placeholder is replaced in it.
    Reads readAllWays(QString text)
    {
        // The path goes into the XML as it is, without escaping, so it must not contain characters
        // such as & or <.
        text.replace(u"%FOLDER%"_s, frames);
        const QString fileName = dir.filePath(u"p.xml"_s);
        QBuffer input;
        // The data has to be set before the buffer is opened, since QBuffer ignores setData()
        // while it is open. The name p.xml is just passed along; the bytes come from this buffer.
        input.setData(text.toUtf8());
        input.open(QIODevice::ReadOnly);
        Reads reads;
        reads.scanned = scanWriterLayout(&input, fileName, 1000);
        // Reading moves the position of the device, so it goes back to the start before the next
        // reader gets it. Without this the general reader would begin wherever the scanner
        // stopped.
        input.seek(0);
        reads.general = readProjectGeneral(&input, fileName, 1000);
        input.seek(0);
        reads.chosen = readProject(&input, fileName, 1000);
        return reads;
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    // QTest calls this once before the other tests. The frame files have to exist before any
    // project is read, and the names must match the fileList of classesProject().
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        frames = dir.filePath(u"clip/"_s);
        QVERIFY(createFrameFiles(frames, {u"a.png"_s, u"b.png"_s}));
    }

    // The default folder /clips/ need not exist, as nothing is read back here. Comparing as
    // QString makes a mismatch show up as text.
    void writtenWithTheNewElements()
    {
        QCOMPARE(QString::fromUtf8(withoutDates(written(classesProject()))), classesFile);
    }

    // Layers with the colours of their positions, or none, and no classes:
    // the golden files of the format before classes and colours.
    void filesWithoutTheNewElementsStayAsTheyWere_data()
    {
        QTest::addColumn<ProjectData>("data");
        QTest::addColumn<QString>("golden");
        QTest::addColumn<bool>("coloured");
        QTest::newRow("skeleton, no colours") << skeletonProject() << u"golden/skeleton.xml"_s
                                              << false;
        QTest::newRow("skeleton, colours of the positions")
            << skeletonProject() << u"golden/skeleton.xml"_s << true;
        QTest::newRow("rich, colours of the positions")
            << richProject() << u"golden/rich.xml"_s << true;
    }

    // Position colours are given to the layers just for the rows that ask for them. The skeleton
    // has to yield the same golden file with and without them, which shows that a colour equal to
    // its position's default leaves no trace in the file.
    void filesWithoutTheNewElementsStayAsTheyWere()
    {
        QFETCH(ProjectData, data);
        QFETCH(QString, golden);
        QFETCH(bool, coloured);
        for (int i = 0; coloured && i < data.layers.size(); ++i)
            data.layers[i].colour = defaultLayerColour(i);
        // readAll() returns an empty array if the file cannot be opened, so the check below
        // reports a missing golden file as such and not as a difference in content. The golden
        // files must already have DATE in their date elements, because just the written side goes
        // through withoutDates().
        const QByteArray expected = readAll(QFINDTESTDATA(golden));
        QVERIFY(!expected.isEmpty());
        QCOMPARE(withoutDates(written(data)), expected);
    }

    void roundTrip_data()
    {
        QTest::addColumn<ProjectData>("data");
        QTest::newRow("classes, a class, a colour of its own") << classesProject(u"%FOLDER%"_s);
        // With a layer put in front, Bob moves from position 0 to 1 but keeps the default colour
        // of position 0. That colour now has to be written out, or reading would give Bob the
        // default of position 1. The list of classes is emptied as well, while two layers still
        // have a class.
        ProjectData moved = classesProject(u"%FOLDER%"_s);
        moved.classes.clear();
        // The layer of position 0 went: the colours stay with their layers.
        moved.layers.prepend(pointLayer(u"first"_s, u"car"_s, layerPaletteColour(4)));
        moved.layers[1].colour = defaultLayerColour(0);
        QTest::newRow("colours that are not their positions'") << moved;
        ProjectData unicode = classesProject(u"%FOLDER%"_s);
        unicode.classes = QStringList{u"Stra\u00dfe"_s, u"\u6c7d\u8eca"_s};
        // Quotes and angle brackets in a layer class test that escaping on writing and unescaping
        // on reading cancel out.
        unicode.layers[0].layerClass = u"<\"'>"_s;
        QTest::newRow("classes beyond ASCII and escaped") << unicode;
    }

    // The scanner must accept whatever the writer produces from these projects, so an empty
    // scanned result fails the test even if the general reader copes.
    void roundTrip()
    {
        QFETCH(ProjectData, data);
        const Reads reads = readAllWays(QString::fromUtf8(written(data)));
        QVERIFY(reads.scanned);
        QVERIFY2(reads.general.ok, qPrintable(reads.general.errorString));
        QVERIFY(reads.chosen.ok);
        // The project was written with the placeholder as its folder, while the readers saw the
        // real path, so the expected data needs that path before the comparison.
        data.folder = frames;
        QVERIFY(identicalProjectData(reads.scanned->data, data));
        QVERIFY(identicalProjectData(reads.general.data, data));
        QVERIFY(identicalProjectData(reads.chosen.data, data));
    }

    // A file of the format before classes and colours: no classes, and each
    // layer in the colour of its position.
    void olderFilesTakeTheColoursOfTheirPositions()
    {
        ProjectData data = classesProject(u"%FOLDER%"_s);
        data.classes.clear();
        // Copies Bob to position 2 to get a third position to check. The two layers then share a
        // name, which the readers have to accept.
        data.layers << data.layers.first();
        for (LayerObject &layer : data.layers) {
            layer.layerClass.clear();
            // An invalid QColor stands for no colour, so no displayColour is written and the
            // readers have to fill in the default of each position.
            layer.colour = QColor();
        }
        const QString text = QString::fromUtf8(written(data));
        // Checked while the text still has %FOLDER%. The real temporary path is usually derived
        // from the application's name and could itself contain "class".
        QVERIFY(!text.contains(u"class"_s) && !text.contains(u"Colour"_s));
        const Reads reads = readAllWays(text);
        QVERIFY(reads.scanned && reads.general.ok);
        QVERIFY(identicalProjectData(reads.scanned->data, reads.general.data));
        const ProjectData &read = reads.general.data;
        QVERIFY(read.classes.isEmpty());
        QCOMPARE(read.layers.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(read.layers.at(i).layerClass.isEmpty());
            QCOMPARE(read.layers.at(i).colour, defaultLayerColour(i));
        }
        // Three layers, three colours.
        QVERIFY(read.layers.at(0).colour != read.layers.at(1).colour);
        QVERIFY(read.layers.at(1).colour != read.layers.at(2).colour);
        QVERIFY(read.layers.at(0).colour != read.layers.at(2).colour);
    }

    // Files other than the writer's: the general reader decides, the scanner
    // takes exactly what it would and nothing it refuses.
    void readersAgree_data()
    {
        // Pairs of texts: each first one replaced by the second, in turn.
        QTest::addColumn<QStringList>("replacements");
        // Whether the scanner takes the text, and in the next column whether the general reader
        // does. A row with false and true is a valid file that the scanner leaves to the general
        // reader.
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("colour in capitals") << QStringList{u"#12ab3c"_s, u"#12AB3C"_s} << true
                                            << true;
        QTest::newRow("colour with blanks around")
            << QStringList{u"#12ab3c"_s, u" #12ab3c "_s} << true << true;
        QTest::newRow("colour named") << QStringList{u"#12ab3c"_s, u"red"_s} << false << false;
        QTest::newRow("colour of five digits")
            << QStringList{u"#12ab3c"_s, u"#12ab3"_s} << false << false;
        // A blank class is accepted on a layer, whereas the next row shows that a blank entry in
        // the project's list is refused.
        QTest::newRow("class of blanks")
            << QStringList{u"<class>person</class>"_s, u"<class> </class>"_s} << true << true;
        QTest::newRow("listed class of blanks")
            << QStringList{u"<class>car</class>"_s, u"<class> </class>"_s} << false << false;
        // Puts the second entry's text in place of "car", so the list has "A & B" twice.
        QTest::newRow("listed class twice")
            << QStringList{u"<class>car</class>"_s, u"<class>A &amp; B</class>"_s} << false
            << false;
        // Has to match the writer's output exactly, including the indentation and line ends, or
        // the search in the test does not find it.
        const QString classes = u"    <classes>\n        <class>car</class>\n        <class>A "
                                u"&amp; B</class>\n    </classes>\n"_s;
        // Two replacements in turn: the first removes the block from its usual place, the second
        // inserts it before the closing tag. The list must still be read in full, as the test
        // compares it with the original.
        QTest::newRow("classes after the objects")
            << QStringList{classes, QString(), u"</annotation>"_s, classes + u"</annotation>"_s}
            << false << true;
    }

    void readersAgree()
    {
        QFETCH(QStringList, replacements);
        QFETCH(bool, scanned);
        QFETCH(bool, accepted);
        QString text = QString::fromUtf8(written(classesProject(u"%FOLDER%"_s)));
        for (qsizetype i = 0; i + 1 < replacements.size(); i += 2) {
            // Just the first occurrence is replaced. The check that it was found keeps a row from
            // passing on an unaltered text when the writer's layout changes.
            const qsizetype at = text.indexOf(replacements.at(i));
            QVERIFY(at >= 0);
            text.replace(at, replacements.at(i).size(), replacements.at(i + 1));
        }
        const Reads reads = readAllWays(text);
        QCOMPARE(reads.general.ok, accepted);
        QCOMPARE(reads.scanned.has_value(), scanned);
        if (reads.scanned)
            QVERIFY(identicalProjectData(reads.scanned->data, reads.general.data));
        // readProject must agree with the general reader on refusals too, down to the error text,
        // whether or not the scanner took the file.
        QCOMPARE(reads.chosen.ok, reads.general.ok);
        QCOMPARE(reads.chosen.errorString, reads.general.errorString);
        if (accepted) {
            QVERIFY(identicalProjectData(reads.chosen.data, reads.general.data));
            QCOMPARE(reads.general.data.classes, classesProject().classes);
        }
    }

    void refusedWhereTheValueStands_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QString colour = u"<displayColour>#12ab3c</displayColour>"_s;
        // Each value breaks the form in its own way: a name, five digits, seven digits, a letter
        // beyond f, a sign, no hash, nothing. "#+12ab3" has the right length of seven characters
        // and would pass if the digits were parsed by a function that allows a sign.
        for (const QString &bad : {u"red"_s, u"#12ab3"_s, u"#12ab3c0"_s, u"#12ab3g"_s,
                                   u"#+12ab3"_s, u"12ab3c"_s, QString()})
            QTest::newRow(qPrintable(u"colour \"%1\""_s.arg(bad)))
                << colour << u"<displayColour>%1</displayColour>"_s.arg(bad) << 52
                << u"is not of the form #rrggbb"_s;
        QTest::newRow("empty class in the classes")
            << u"<class>car</class>"_s << u"<class></class>"_s << 16
            << u"An empty class in the classes"_s;
        QTest::newRow("class listed twice")
            << u"<class>A &amp; B</class>"_s << u"<class>car</class>"_s << 17
            << u"The class \"car\" is listed twice"_s;
        QTest::newRow("second classes")
            << u"    </classes>\n"_s << u"    </classes>\n    <classes>\n    </classes>\n"_s << 19
            << u"A second classes"_s;
        // One character more than maxTextLength, the shortest text that goes over the limit.
        QTest::newRow("class too long")
            << u"<class>person</class>"_s
            << u"<class>%1</class>"_s.arg(QString(maxTextLength + 1, u'x')) << 21
            << u"A layer class longer than"_s;
    }

    // The scanner has to decline the malformed text, and readProject has to report the reason
    // together with the exact position.
    void refusedWhereTheValueStands()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, line);
        QFETCH(QString, reason);
        QString text = QString::fromUtf8(written(classesProject(u"%FOLDER%"_s)));
        QVERIFY(text.contains(from));
        text.replace(text.indexOf(from), from.size(), to);
        const Reads reads = readAllWays(text);
        QVERIFY(!reads.scanned);
        const ProjectReadResult &r = reads.chosen;
        QVERIFY(!r.ok);
        QVERIFY2(r.errorString.contains(reason), qPrintable(r.errorString));
        QCOMPARE(r.errorLine, line);
        // The column just after the element's opening tag.
        const QString lineText = text.split(u'\n').at(line - 1);
        // The expected column is the number of characters up to and including the first > of the
        // line. For a listed class that is 8 blanks and the 7 characters of <class>, so 15; for
        // displayColour it is 8 + 15 = 23.
        const qsizetype tagEnd = lineText.indexOf(u'>') + 1;
        QCOMPARE(r.errorColumn, tagEnd);
        QVERIFY(r.errorString.startsWith(u"Line %1, column %2: "_s.arg(line).arg(tagEnd)));
    }

    // What the readers refuse, the writer does not write.
    void writerRefusesWhatCannotBeRead_data()
    {
        QTest::addColumn<ProjectData>("data");
        QTest::addColumn<QString>("reason");
        ProjectData twice = classesProject();
        twice.classes << u"car"_s;
        QTest::newRow("class listed twice") << twice << u"The class \"car\" is listed twice"_s;
        ProjectData blank = classesProject();
        // Not an empty string, but made of white space alone, which has to count as empty just as
        // it does on reading.
        blank.classes << u" \t"_s;
        QTest::newRow("blank class listed") << blank << u"An empty class in the classes"_s;
        ProjectData control = classesProject();
        // XML 1.0 does not allow the character U+0001 in a document, even as a character
        // reference, so escaping cannot save it.
        control.layers[1].layerClass = u"a\u0001b"_s;
        QTest::newRow("class with a control character")
            << control << u"has a class with a character a file cannot keep"_s;
        ProjectData translucent = classesProject();
        // The form #rrggbb has no place for the alpha of 128, so writing this colour would lose
        // it.
        translucent.layers[1].colour = QColor(10, 20, 30, 128);
        QTest::newRow("translucent colour") << translucent << u"has a colour that is not opaque"_s;
    }

    // checkProjectData gives the reason, and writeProject must refuse with the same text and leave
    // no file behind. As the folder is shared between rows, a refused.xml written by one row would
    // make the later ones fail too.
    void writerRefusesWhatCannotBeRead()
    {
        QFETCH(ProjectData, data);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!checkProjectData(data, &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
        QString error;
        QVERIFY(!writeProject(dir.filePath(u"refused.xml"_s), data, &error));
        QCOMPARE(error, why);
        QVERIFY(!QFile::exists(dir.filePath(u"refused.xml"_s)));
    }
};

QTEST_MAIN(TestLayerClasses)
#include "tst_layerclasses.moc"
