// The folder scan decides which files form the video; a wrong choice silently
// annotates the wrong frames.
#include "../common/warnings.h"
#include "framefolder.h"
#include "splitpath.h"
#include "videosequence.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Computes the checksum that ends every PNG chunk, one bit at a time: the register starts as all
// ones and is inverted at the end. Without a right checksum a PNG reader may reject the header
// before its size is looked at.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast matters where char is signed: the byte 0x90, found in a width of 400, would
        // otherwise widen to 0xFFFFFF90 and disturb the upper 24 bits.
        crc ^= uchar(byte);
        // Subtracting the lowest bit from 0 gives a mask of all ones or all zeros, so the constant
        // is mixed in only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its numbers with the highest byte first: 400 becomes 00 00 01 90. The shift is signed
// so that the loop can end below zero.
void putBigEndian(QByteArray &out, quint32 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// The first four bytes of typeAndData are the chunk type, so there must be at least four. The
// length leaves the type out, while the checksum covers type and data but not the length: "IEND"
// alone has length 0.
void putChunk(QByteArray &png, const QByteArray &typeAndData)
{
    putBigEndian(png, quint32(typeAndData.size() - 4));
    png += typeAndData;
    putBigEndian(png, crc32(typeAndData));
}

// A PNG file whose header claims width x height pixels, with no pixel data.
QByteArray pngHeader(quint32 width, quint32 height)
{
    QByteArray header("IHDR");
    putBigEndian(header, width);
    putBigEndian(header, height);
    // The explicit 5 is needed because the bytes include zeros, at which a plain C string would
    // end. With the two sizes the header data comes to 4 + 4 + 5 = 13 bytes.
    header.append("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    putChunk(png, header);
    putChunk(png, QByteArray("IDAT"));
    putChunk(png, QByteArray("IEND"));
    return png;
}

} // namespace

// The tests build small folders on disk and pass them through the stages a clip goes through:
// scanFrameFolder() picks the files, allFilesExist() and firstMissingFile() check a list of names,
// and openFrameFile(), readFrameSize() and decodeFrame() read a single frame. Several free
// functions share their name with a test slot and are called with a leading :: because the slot
// would hide them.
class TestFrameFolder : public QObject
{
    Q_OBJECT

private:
    // The files stay empty, so the tests using them show that scanning and existence checks go by
    // name and file type, not by content. A failed QVERIFY here leaves only this helper, not the
    // calling test, though the test is still marked as failed.
    static void touch(const QString &path)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // Keeps the order of the scan, so comparing the result checks the sorting too.
    static QStringList names(const QList<QFileInfo> &infos)
    {
        QStringList out;
        for (const QFileInfo &i : infos)
            out << i.fileName();
        return out;
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void scan_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("most numerous kind wins")
            << QStringList{"a.png", "b.png", "c.jpg", "d.jpg", "e.jpg"}
            << QStringList{"c.jpg", "d.jpg", "e.jpg"};
        // The png files are listed first yet lose at two against two: the order of the patterns
        // decides, not that of the files.
        QTest::newRow("tie goes to the earlier pattern")
            << QStringList{"1.png", "2.png", "1.jpg", "2.jpg"} << QStringList{"1.jpg", "2.jpg"};
        QTest::newRow("bmp first on a tie")
            << QStringList{"x.gif", "y.bmp"} << QStringList{"y.bmp"};
        QTest::newRow("jpg and jpeg count apart")
            << QStringList{"a.jpg", "b.jpeg", "c.jpeg"} << QStringList{"b.jpeg", "c.jpeg"};
        QTest::newRow("patterns ignore case")
            << QStringList{"A.PNG", "b.Png", "c.jpg"} << QStringList{"A.PNG", "b.Png"};
        // Names compare character by character. After "frame1" comes a dot (46) or a digit (48 and
        // up), so frame1.png precedes frame10.png, and both precede frame2.png.
        QTest::newRow("plain name order, no numeric order")
            << QStringList{"frame1.png", "frame2.png", "frame10.png", "frame11.png"}
            << QStringList{"frame1.png", "frame10.png", "frame11.png", "frame2.png"};
        // B is 66 and a is 97. The row needs a file system that tells b.png from B.png.
        QTest::newRow("upper case sorts before lower case")
            << QStringList{"b.png", "B.png", "a.png"} << QStringList{"B.png", "a.png", "b.png"};
        QTest::newRow("hidden files count")
            << QStringList{".hidden.png", "shown.png"} << QStringList{".hidden.png", "shown.png"};
        QTest::newRow("other files ignored")
            << QStringList{"notes.txt", "a.tif", "b.gif"} << QStringList{"b.gif"};
        QTest::newRow("nothing matches") << QStringList{"notes.txt"} << QStringList{};
    }

    void scan()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &f : files)
            touch(dir.filePath(f));
        // The folder's name fits the png pattern, so counting it would turn the tie of two png and
        // two jpg files into a win for png.
        QDir(dir.path()).mkdir(QStringLiteral("sub.png")); // folders never count
        QCOMPARE(names(scanFrameFolder(dir.path())), expected);
        QCOMPARE(names(scanFrameFolder(dir.path() + QLatin1Char('/'))), expected);
    }

    void symbolicLinksAreLeftOut()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.png")));
        // The link leads to an existing regular file, so it can be left out only for being a link.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("a.png")),
                            dir.filePath(QStringLiteral("b.png"))));
        QCOMPARE(names(scanFrameFolder(dir.path())), QStringList{QStringLiteral("a.png")});
    }

    void missingFolderGivesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(scanFrameFolder(dir.filePath(QStringLiteral("gone"))).isEmpty());
    }

    void emptyNameMeansWorkingDirectory()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("w.bmp")));
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        const QStringList found = names(scanFrameFolder(QString()));
        // The working directory belongs to the whole process. It is put back before the
        // comparison, so a mismatch cannot leave later tests in a folder that is about to be
        // deleted.
        QVERIFY(QDir::setCurrent(old));
        QCOMPARE(found, QStringList{QStringLiteral("w.bmp")});
    }

    void allFilesExist_data()
    {
        QTest::addColumn<bool>("trailingSlash");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("expected");
        QTest::newRow("all present") << false << QStringList{"a.png", "b.png"} << true;
        QTest::newRow("all present, folder ends in /") << true << QStringList{"a.png"} << true;
        QTest::newRow("one missing") << false << QStringList{"a.png", "c.png"} << false;
        // With no names nothing can be missing, so true does not mean that there are frames.
        QTest::newRow("no names") << false << QStringList{} << true;
    }

    void allFilesExist()
    {
        QFETCH(bool, trailingSlash);
        QFETCH(QStringList, names);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.png")));
        touch(dir.filePath(QStringLiteral("b.png")));
        const QString folder = dir.path() + (trailingSlash ? QStringLiteral("/") : QString());
        QCOMPARE(::allFilesExist(folder, names), expected);
    }

    // A FIFO passes an existence check, and opening it waits for a writer
    // for ever: only regular files are frames.
    void fifoIsNoFrame()
    {
        QTemporaryDir dir;
        touch(dir.filePath(QStringLiteral("a.png")));
        const QString fifo = dir.filePath(QStringLiteral("b.png"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!::allFilesExist(dir.path(), {QStringLiteral("a.png"), QStringLiteral("b.png")}));
        // The result is an index into the list, counted from 0: a.png is present, so the FIFO at 1
        // is the first one missing.
        QCOMPARE(firstMissingFile(dir.path(), {QStringLiteral("a.png"), QStringLiteral("b.png")}), 1);

        // The clock covers all three ways of reading a frame file, since each has to turn the FIFO
        // away by itself instead of waiting on it.
        QElapsedTimer clock;
        clock.start();
        QFile file;
        QString reason;
        QVERIFY(!openFrameFile(fifo, file, &reason));
        QVERIFY2(reason.contains(QStringLiteral("not a regular file")), qPrintable(reason));
        QSize size;
        QVERIFY(!readFrameSize(fifo, size));
        QVERIFY(VideoSequence::decodeFrame(fifo).isNull());
        QVERIFY(clock.elapsed() < 5000);
    }

    void folderIsNoFrame()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a.png")));
        QVERIFY(!::allFilesExist(dir.path(), {QStringLiteral("a.png")}));
        QFile file;
        QVERIFY(!openFrameFile(dir.filePath(QStringLiteral("a.png")), file));
    }

    // The size comes from the header, and a header claiming more pixels than
    // a frame may have is refused before any buffer is made.
    void frameSizeFromTheHeader_data()
    {
        QTest::addColumn<quint32>("width");
        QTest::addColumn<quint32>("height");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("400 x 300") << 400u << 300u << true;
        // This is 67108864 pixels. The next row adds a single column, so the two rows together fix
        // the limit as inclusive.
        QTest::newRow("8192 x 8192, the most") << 8192u << 8192u << true;
        QTest::newRow("8193 x 8192") << 8193u << 8192u << false;
        // The product, 2500000000, does not fit a signed 32-bit integer. Wrapped to a negative
        // number it would pass a "too large" test, so the count needs a wider type.
        QTest::newRow("50000 x 50000") << 50000u << 50000u << false;
    }

    void frameSizeFromTheHeader()
    {
        QFETCH(quint32, width);
        QFETCH(quint32, height);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frame.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngHeader(width, height));
        // Closing writes out what QFile still buffers; the functions below open the file anew by
        // its path.
        file.close();
        QSize size;
        QString reason;
        QCOMPARE(readFrameSize(path, size, &reason), accepted);
        // An accepted header is not decoded, as the file has no pixels to give. A refused one must
        // also be refused by decodeFrame(), and the reason must quote the size claimed.
        if (accepted) {
            QCOMPARE(size, QSize(int(width), int(height)));
        } else {
            QVERIFY2(reason.contains(QStringLiteral("%1 x %2 pixels").arg(width).arg(height)),
                     qPrintable(reason));
            QVERIFY(VideoSequence::decodeFrame(path).isNull());
        }
    }

    void wholeFrameDecodes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("frame.png"));
        // Unequal sides reveal a swap of width and height, and PNG is lossless, so the colour can
        // be compared exactly.
        QImage image(7, 5, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path));
        QSize size;
        QVERIFY(readFrameSize(path, size));
        QCOMPARE(size, QSize(7, 5));
        const QImage decoded = VideoSequence::decodeFrame(path);
        QCOMPARE(decoded.size(), QSize(7, 5));
        QCOMPARE(decoded.pixel(3, 2), QColor(Qt::red).rgb());
    }

    void splitPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/home/u/clip"
                               << "/home/u"
                               << "clip";
        QTest::newRow("trailing slash") << "C:/data/clip/"
                                        << "C:/data"
                                        << "clip";
        QTest::newRow("no slash") << "clip"
                                  << ""
                                  << "clip";
        // The slash that splits the path is dropped, so a child of the root gives the same result
        // as the bare name "clip" above.
        QTest::newRow("root child") << "/clip"
                                    << ""
                                    << "clip";
        // One trailing slash is removed, leaving "/a/b/". The split at its last slash then gives
        // the folder "/a/b" and an empty name.
        QTest::newRow("only one trailing slash ignored") << "/a/b//"
                                                         << "/a/b"
                                                         << "";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }

    void splitPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(QString, name);
        // Starting with other text shows that the folder is really overwritten, even where the
        // expected result is empty.
        QString gotFolder = QStringLiteral("stale");
        QString gotName;
        ::splitPath(path, gotFolder, gotName);
        QCOMPARE(gotFolder, folder);
        QCOMPARE(gotName, name);
    }
};

QTEST_GUILESS_MAIN(TestFrameFolder)
#include "tst_framefolder.moc"
