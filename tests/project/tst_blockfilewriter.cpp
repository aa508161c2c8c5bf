// The block writer behind a project save: the file holds exactly the bytes
// handed to it, in order, whatever the sizes of the writes and of the file,
// whole blocks bypass the page cache where the file system allows it, and a
// write the system cuts short fails with the system's reason.
#include "../common/warnings.h"
#include "blockfilewriter.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 block = BlockFileWriter::blockSize;

// Bytes that tell every position apart within a few megabytes, so that a block
// written at the wrong offset or twice shows.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((quint64(i) * 2654435761U >> 11) ^ quint64(i >> 20));
    return bytes;
}

QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether files in `folder` can be opened for direct I/O.
bool directIoAllowed(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder + u"/probe"_s);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_DIRECT, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(path.constData());
    return true;
}

} // namespace

class TestBlockFileWriter : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void fileHoldsExactlyWhatWasWritten_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("chunk");

        QTest::newRow("nothing") << qint64(0) << qint64(1);
        QTest::newRow("one byte") << qint64(1) << qint64(1);
        QTest::newRow("just under the alignment")
            << BlockFileWriter::alignment - 1 << qint64(1000);
        QTest::newRow("one whole block") << block << qint64(65536);
        QTest::newRow("a block and a byte") << block + 1 << qint64(65536);
        QTest::newRow("blocks and an unaligned tail, odd writes")
            << 3 * block + 12345 << qint64(100003);
        QTest::newRow("blocks and an aligned tail, one write")
            << 2 * block + 8 * BlockFileWriter::alignment << 2 * block + 8 * BlockFileWriter::alignment;
    }

    void fileHoldsExactlyWhatWasWritten()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, chunk);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(u"out.xml"_s);
        const QByteArray bytes = pattern(size);

        QSaveFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        qint64 direct = 0;
        {
            BlockFileWriter writer(file);
            for (qint64 at = 0; at < size; at += chunk)
                QCOMPARE(writer.write(bytes.constData() + at, std::min(chunk, size - at)),
                         std::min(chunk, size - at));
            QVERIFY(writer.finish());
            QCOMPARE(writer.systemError(), 0);
            direct = writer.directBytes();
        }
        QVERIFY(file.commit());
        QCOMPARE(readAll(fileName), bytes);

        // Whole blocks go around the page cache; the tail of the last one,
        // shorter than the alignment, cannot.
        const qint64 whole = size - size % BlockFileWriter::alignment;
        if (directIoAllowed(dir.path()))
            QCOMPARE(direct, whole);
        else
            QCOMPARE(direct, qint64(0));
    }

    // A full disk, without privileges: the file size limit stops the writes
    // within the stretch written with direct I/O, at a multiple of the
    // alignment and between two.
    void writeCutShortFails_data()
    {
        QTest::addColumn<qint64>("limit");

        QTest::newRow("in the first block") << qint64(4096);
        QTest::newRow("at a block's end") << block;
        QTest::newRow("within a later block, unaligned") << 2 * block + 100;
    }

    void writeCutShortFails()
    {
        QFETCH(qint64, limit);
        QTemporaryDir dir;
        const QByteArray bytes = pattern(4 * block + 5);

        QFile file(dir.filePath(u"out.xml"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = rlim_t(limit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool ok = true;
        int error = 0;
        {
            BlockFileWriter writer(file);
            for (qint64 at = 0; at < bytes.size(); at += 65536)
                writer.write(bytes.constData() + at, std::min(qint64(65536), bytes.size() - at));
            ok = writer.finish();
            error = writer.systemError();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!ok);
        QCOMPARE(error, EFBIG);
    }
};

QTEST_GUILESS_MAIN(TestBlockFileWriter)
#include "tst_blockfilewriter.moc"
