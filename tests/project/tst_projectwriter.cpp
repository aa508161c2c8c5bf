// The project file writer: the exact file format, and that a save either
// reaches the disk whole or fails without harming the previous file.
#include "../common/warnings.h"
#include "blockfilewriter.h"
#include "projectfixtures.h"
#include "projectwriter.h"
#include "xmltextwriter.h"

#include <QBuffer>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Checks the project writer in two ways: the exact text it produces, and what is left on disk when
// a save succeeds, is refused or breaks off midway. Format tests write a fixture into memory
// through saveToBytes and look at the bytes, while disk tests call writeProject on a path in a
// temporary directory and read the file back. Dates are blanked with withoutDates before whole
// texts are compared, because two saves may fall in different seconds. ProjectData is declared as
// a meta type so that it can be a column of the data-driven tests.
Q_DECLARE_METATYPE(ProjectData)

namespace {

// A project whose file is a few hundred kilobytes.
ProjectData largeProject()
{
    ProjectData data;
    data.folder = u"/frames/"_s;
    for (int i = 0; i < 50; ++i)
        data.fileList << u"f%1.png"_s.arg(i, 3, 10, QLatin1Char('0'));
    // Has to equal the number of names in fileList, since writeProject refuses a project where the
    // two disagree.
    data.numFrames = 50;
    for (int l = 0; l < 10; ++l)
        data.layers << makeLayer(u"layer %1"_s.arg(l), 50, 0, 49);
    return data;
}

// A project whose file spans several of the save's blocks (about 10 MB), the
// last one partial.
ProjectData multiBlockProject()
{
    ProjectData data;
    data.folder = u"/frames/"_s;
    // Names are zero-padded to four digits, so i = 7 gives f0007.png.
    for (int i = 0; i < 1000; ++i)
        data.fileList << u"f%1.png"_s.arg(i, 4, 10, QLatin1Char('0'));
    data.numFrames = 1000;
    for (int l = 0; l < 20; ++l)
        data.layers << makeLayer(u"layer %1"_s.arg(l), 1000, l, 999);
    return data;
}

// Writes the project into memory with writeProjectXml, giving the bytes that files from
// writeProject are compared with. The default leaves the number of formatting threads to the
// writer; passing 0 gives the single-threaded text used as the reference.
QByteArray saveToBytes(const ProjectData &data, int formatThreads = automaticFormatThreads)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    XmlTextWriter writer(&buffer);
    writer.newLineAfterTag = true;
    writeProjectXml(writer, data, formatThreads);
    // Must come before the buffer is read, so that text the writer still holds is not missing from
    // the end.
    writer.flush();
    return buffer.data();
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data first fills the table for the
// slot of the same name, which then runs once per row. The class has no fields, so tests share
// nothing and each builds its own project and directory.
class TestProjectWriter : public QObject
{
    Q_OBJECT

private slots:
    void realTextAsQtWritesIt_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("edges") << QList<double>{
            0.0,       -0.0, 1e-5,     1e-4,      123456.0, 1234567.0, 999999.5,
            9999995.0, 0.5,  542.8125, -102.3125, 1e300,    5e-324,    2.2250738585072014e-308,
            1e21,      1e-7, 100000.0, 1000000.0, 127.5,    1.0 / 3};
        // Random values of every magnitude, and pixel coordinates with few
        // binary digits, among which lie the values exactly halfway between
        // two 6-digit decimals.
        QRandomGenerator random(7);
        // The fixed seed gives the same values on every run, so a failure can be repeated.
        QList<double> wide, pixels;
        for (int i = 0; i < 20000; ++i) {
            wide << (random.generateDouble() * 2 - 1) * std::pow(10.0, random.bounded(-30, 30));
            // The divisor is a power of two from 1 to 2048, so the quotient is exact in binary.
            // For example 8001 / 8 = 1000.125 lies exactly between 1000.12 and 1000.13, where the
            // tie must go the way Qt sends it.
            pixels << double(random.bounded(4000000)) / (1 << random.bounded(12));
        }
        QTest::newRow("random magnitudes") << wide;
        QTest::newRow("pixel fractions") << pixels;
        // Each side of every power of ten and of values that round to a
        // seventh digit, and random values where no exponent is written.
        QList<double> edges, plain;
        for (int e = -6; e <= 7; ++e) {
            // With e = 6 the second value is 999999.5, the point where six digits stop being
            // enough and the text moves on to 1e+06.
            for (const double v : {std::pow(10.0, e), 999999.5 * std::pow(10.0, e - 6),
                                   999995.0 * std::pow(10.0, e - 6)}) {
                double below = v, above = v;
                // Takes the four nearest doubles on either side of v, with both signs, so a
                // threshold that is off by a single representable value is noticed.
                for (int step = 0; step < 4; ++step) {
                    below = std::nextafter(below, 0.0);
                    above = std::nextafter(above, 1e300);
                    edges << below << above << -below << -above;
                }
                edges << v << -v;
            }
        }
        for (int i = 0; i < 50000; ++i)
            plain << (random.generateDouble() * 2 - 1) * std::pow(10.0, random.bounded(-4, 6));
        QTest::newRow("around powers of ten") << edges;
        QTest::newRow("without exponent") << plain;
    }

    void realTextAsQtWritesIt()
    {
        QFETCH(QList<double>, values);
        for (double value : values) {
            char text[realTextCapacity];
            const int length = formatRealText(value, text);
            // The view is built from the returned length, so the text needs no terminating zero.
            // QString::number with 'g' and 6 digits is the reference.
            QCOMPARE(QLatin1StringView(text, length), QString::number(value, 'g', 6));
        }
    }

    // Qt Test calls this before every test function and every data row, so the warning check is
    // set up anew for each of them.
    void init() { failOnUnexpectedWarnings(); }

    // Golden files compared whole, with each object's date as DATE.
    void writtenExactlyAsTheGoldenFile_data()
    {
        QTest::addColumn<ProjectData>("data");
        QTest::addColumn<QString>("golden");
        QTest::newRow("skeleton") << skeletonProject() << u"golden/skeleton.xml"_s;
        QTest::newRow("every branch of the layout") << richProject() << u"golden/rich.xml"_s;
    }

    void writtenExactlyAsTheGoldenFile()
    {
        QFETCH(ProjectData, data);
        QFETCH(QString, golden);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString fileName = dir.filePath(u"car.xml"_s);
        QString error;
        QVERIFY2(writeProject(fileName, data, &error), qPrintable(error));

        const QByteArray written = readAll(fileName);
        const QRegularExpression date(
            u"<date>\\d\\d-[A-Z][a-z][a-z]-\\d{4} \\d\\d:\\d\\d:\\d\\d</date>\\n"_s);
        // Counts the dates in the raw text first, one per layer and in the exact day-month-year
        // form, because the comparison below no longer sees them.
        QCOMPARE(QString::fromUtf8(written).count(date), data.layers.size());

        const QByteArray expected = readAll(QFINDTESTDATA(golden));
        // Stops an empty golden text from being taken as the expected result.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(withoutDates(written), expected);
        // The same bytes reach any device, however many threads format the frames.
        QCOMPARE(withoutDates(saveToBytes(data)), expected);
        QCOMPARE(withoutDates(saveToBytes(data, 3)), expected);
    }

    // Frames formatted on helper threads, in stretches that end within a
    // layer, at its end, or hold a single frame of many vertices, come out
    // as one thread writes them.
    void formatThreadsGiveTheSameText_data()
    {
        QTest::addColumn<ProjectData>("data");
        QTest::addColumn<int>("threads");

        QTest::newRow("several blocks, one helper") << multiBlockProject() << 1;
        QTest::newRow("several blocks, three helpers") << multiBlockProject() << 3;
        QTest::newRow("boxes and polygons, two helpers") << richProject() << 2;
        ProjectData many = largeProject();
        // Layer 3 is rebuilt and its frames 40 to 49 each get 12000 vertices, far more than the
        // other layers' frames. The count is the same in all ten, as vertex counts may not differ
        // within a layer's range.
        many.layers[3] = makeLayer(u"many vertices"_s, 50, 40, 49);
        for (int f = 40; f < 50; ++f) {
            QList<QPointF> outline;
            for (int v = 0; v < 12000; ++v)
                outline << QPointF(v * 0.25, f + v % 7);
            many.layers[3].contourAt(f).setPoints(outline);
            many.layers[3].contourAt(f).setAllLabeled(false);
        }
        QTest::newRow("a stretch per frame, two helpers") << many << 2;
    }

    void formatThreadsGiveTheSameText()
    {
        QFETCH(ProjectData, data);
        QFETCH(int, threads);
        // Zero helper threads gives the reference text; each row then has to match it with its own
        // number of helpers.
        const QByteArray alone = withoutDates(saveToBytes(data, 0));
        QCOMPARE(withoutDates(saveToBytes(data, threads)), alone);
    }

    void projectWithoutLayersEndsAfterSource()
    {
        ProjectData data = skeletonProject();
        // With no layers, the closing source tag must be followed directly by the end of the
        // document.
        data.layers.clear();
        const QByteArray text = saveToBytes(data);
        QVERIFY2(text.endsWith("    </source>\n</annotation>\n"), text.constData());
    }

    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("one third to 6 digits") << 1.0 / 3 << u"0.333333"_s;
        QTest::newRow("127.5 exact") << 127.5 << u"127.5"_s;
        QTest::newRow("100 without decimals") << 100.0 << u"100"_s;
        QTest::newRow("large in exponent form") << 2.5e6 << u"2.5e+06"_s;
        QTest::newRow("small in exponent form") << 2.5e-5 << u"2.5e-05"_s;
        QTest::newRow("rounded to 6 digits") << 1234.5678 << u"1234.57"_s;
        QTest::newRow("negative") << -0.75 << u"-0.75"_s;
    }

    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        ProjectData data = skeletonProject();
        // Frame 1 lies inside the skeleton layer's range, so its depth is written. The search
        // includes both tags, so extra digits such as 0.3333333 would not match.
        data.layers[0].depth[1] = value;
        const QByteArray written = saveToBytes(data);
        QVERIFY2(written.contains(("<depth>" + text + "</depth>").toUtf8()), written.constData());
    }

    void emptyPolygonKeepsBothTags()
    {
        ProjectData data = skeletonProject();
        // Shortens the range to frame 1 alone, so that no other frame in it has a different vertex
        // count from the emptied contour.
        data.layers[0].endFrame = 1;
        data.layers[0].contourAt(1) = ContourLabel();
        QVERIFY(saveToBytes(data).contains("                <polygon>\n"
                                           "                </polygon>\n"));
    }

    void textsAreEscaped()
    {
        ProjectData data = skeletonProject();
        data.layers[0].name = u"A & B <\"x\">"_s;
        QVERIFY(saveToBytes(data).contains("<name>A &amp; B &lt;&quot;x&quot;&gt;</name>"));
    }

    void framesOutsideEveryLayerOnlyInFileList()
    {
        const QByteArray text = saveToBytes(skeletonProject());
        // The skeleton layer covers frames 1 and 2 of three, hence two index elements and none for
        // frame 0.
        QCOMPARE(text.count("<index>"), 2);
        QVERIFY(!text.contains("<index>0</index>"));
        QVERIFY(text.contains("<fileName>car0001.jpg</fileName>"));
    }

    void idIsTheListPosition()
    {
        ProjectData data = skeletonProject();
        // The three layers are identical copies, so differing ids can only come from their
        // positions in the list.
        data.layers.append(data.layers.first());
        data.layers.append(data.layers.first());
        const QByteArray text = saveToBytes(data);
        QVERIFY(text.indexOf("<id>0</id>") < text.indexOf("<id>1</id>"));
        QVERIFY(text.indexOf("<id>1</id>") < text.indexOf("<id>2</id>"));
    }

    // A file that could not be loaded again is no save: the writer refuses
    // the data the reader would refuse, before touching the file.
    void incompleteDataIsNotWritten_data()
    {
        QTest::addColumn<ProjectData>("data");
        QTest::addColumn<QString>("reason");

        // Every row starts from a fresh skeleton and breaks one thing, so the expected words in
        // the error belong to that fault. Adding a row copies the project, which lets the variable
        // be reused.
        ProjectData data = skeletonProject();
        data.numFrames = 4;
        QTest::newRow("frame count disagrees with the file list") << data << u"4 frames"_s;

        data = skeletonProject();
        data.fileList[1] = u"../escape.jpg"_s;
        QTest::newRow("file name with a path") << data << u"plain file name"_s;

        data = skeletonProject();
        data.layers[0].depth[1] = qQNaN();
        QTest::newRow("depth not a number") << data << u"depth"_s;

        data = skeletonProject();
        data.layers[0].confidence[1] = 2;
        QTest::newRow("tracking confidence above 1") << data << u"confidence"_s;

        data = skeletonProject();
        data.layers[0].contourAt(1).points[0].setX(qInf());
        QTest::newRow("infinite point") << data << u"point"_s;

        data = skeletonProject();
        data.layers[0].contourAt(2) = data.layers[0].contourAt(1);
        // Frame 2 starts as a copy of frame 1 and gains one point, so the two differ by exactly
        // one vertex.
        data.layers[0].contourAt(2).appendPoint(QPointF(1, 1), true);
        QTest::newRow("vertex counts differ in the range") << data << u"vertices"_s;

        data = skeletonProject();
        // The end frame is inclusive and the skeleton has three frames, numbered 0 to 2, so 3 is
        // the first value past the end.
        data.layers[0].endFrame = 3;
        QTest::newRow("range beyond the video") << data << u"range"_s;

        data = skeletonProject();
        data.layers[0].name = u"bell \u0007"_s;
        QTest::newRow("name with a character XML cannot hold") << data << u"character"_s;
    }

    void incompleteDataIsNotWritten()
    {
        QFETCH(ProjectData, data);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(u"p.xml"_s);
        QString error;
        QVERIFY(!writeProject(fileName, data, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The refusal must come before the file is created, not leave an empty or partial one
        // behind.
        QVERIFY(!QFile::exists(fileName));
    }

    void unwritablePathFails()
    {
        QTemporaryDir dir;
        // A plain file used as a directory fails for every user, including root, whom missing
        // permissions would not stop.
        const QString notADir = dir.filePath(u"plain-file"_s);
        QFile file(notADir);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString error;
        QVERIFY(!writeProject(notADir + u"/p.xml"_s, skeletonProject(), &error));
        QVERIFY(!error.isEmpty());
    }

    // A file of several blocks reaches the disk as the same bytes as any
    // other device gets.
    void severalBlocksWrittenExactly()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(u"p.xml"_s);
        const ProjectData data = multiBlockProject();
        QVERIFY(writeProject(fileName, data));
        const QByteArray written = readAll(fileName);
        QVERIFY(written.size() > 2 * BlockFileWriter::blockSize);
        // Makes sure the fixture still ends in a piece that is not a multiple of the alignment; if
        // it changed to end evenly, this test would no longer cover such a tail.
        QVERIFY(written.size() % BlockFileWriter::alignment != 0);
        QCOMPARE(withoutDates(written), withoutDates(saveToBytes(data)));
    }

    // A full disk, without privileges: the file size limit makes every write
    // beyond it fail as a full disk would, in the first block of a small file
    // and deep in a large one.
    void fullDiskKeepsPreviousFile_data()
    {
        QTest::addColumn<ProjectData>("data");
        QTest::addColumn<qint64>("limit");

        QTest::newRow("small file") << largeProject() << qint64(32 * 1024);
        // Two whole blocks fit under this limit and the third fails 100 bytes in, when much of the
        // new file has already been written.
        QTest::newRow("several blocks, within the third")
            << multiBlockProject() << 2 * BlockFileWriter::blockSize + 100;
    }

    void fullDiskKeepsPreviousFile()
    {
        QFETCH(ProjectData, data);
        QFETCH(qint64, limit);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(u"p.xml"_s);
        QVERIFY(writeProject(fileName, skeletonProject()));
        const QByteArray previous = readAll(fileName);

        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write return an error that the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
        // again afterwards.
        small.rlim_cur = rlim_t(limit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool ok = writeProject(fileName, data, &error);
        // Limit and handler are restored before any check, since a failing QVERIFY leaves the
        // function at once and later tests would run under the small limit.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(fileName), previous);
        // Hidden files are listed too, so a temporary file left by the failed save would be found.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"p.xml"_s});
    }

    // The same on a real small file system, where the machine allows mounting one.
    void smallFileSystemKeepsPreviousFile()
    {
        if (geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        // 64 KB holds the skeleton project but not the few hundred kilobytes of the large one, so
        // the second save runs out of space.
        if (mount("tmpfs", dir.path().toLocal8Bit().constData(), "tmpfs", 0, "size=64k") != 0)
            QSKIP("cannot mount a tmpfs here");
        const QString fileName = dir.filePath(u"p.xml"_s);
        const bool firstOk = writeProject(fileName, skeletonProject());
        const QByteArray previous = readAll(fileName);
        QString error;
        const bool ok = writeProject(fileName, largeProject(), &error);
        const QByteArray after = readAll(fileName);
        // Both contents are read before this, as they vanish with the file system. The checks wait
        // until after it, because a failing one would return with the mount still in place.
        // MNT_DETACH detaches it even while something is still using it.
        umount2(dir.path().toLocal8Bit().constData(), MNT_DETACH);

        QVERIFY(firstOk);
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QCOMPARE(after, previous);
    }

    // A large old file is let go of after the new one is in place.
    void saveReplacesALargeFile()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(u"p.xml"_s);
        {
            QFile old(fileName);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // 80 << 20 is 83,886,080 bytes. The enclosing scope closes the file before the save
            // begins.
            QVERIFY(old.resize(qint64(80) << 20)); // sparse: no disk needed
        }
        QString error;
        QVERIFY2(writeProject(fileName, skeletonProject(), &error), qPrintable(error));
        QCOMPARE(withoutDates(readAll(fileName)), withoutDates(saveToBytes(skeletonProject())));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"p.xml"_s});
    }

    void successfulSaveReplacesTheFile()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(u"p.xml"_s);
        QVERIFY(writeProject(fileName, largeProject()));
        // The second project is much shorter than the first, so any remains of the old text after
        // the new end would show in the comparison.
        QVERIFY(writeProject(fileName, skeletonProject()));
        QCOMPARE(withoutDates(readAll(fileName)), withoutDates(saveToBytes(skeletonProject())));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestProjectWriter)
#include "tst_projectwriter.moc"
