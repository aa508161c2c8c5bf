// The clip information beside a frame folder's frames: written and read
// back, and whatever a folder may hold in its place (no file, a FIFO, a huge
// or broken file, a rate that is no video's) reads as no known rate.
#include "../common/hostileframes.h"
#include "../common/warnings.h"
#include "clipinfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

// Each test works in a temporary folder of its own and goes through writeClipInfo() and
// readClipInfo(), which share one file name, clipInfoFileName. The reader has no error result: a
// rate of 0 stands for "not known", so every unusable content must end there.
class TestClipInfo : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void roundTrip_data()
    {
        QTest::addColumn<double>("fps");
        QTest::newRow("25") << 25.0;
        // This rate, about 29.97003, has no finite decimal form, so it checks that enough digits
        // are stored. QCOMPARE allows doubles a relative difference of about one in 10^12.
        QTest::newRow("30000/1001") << 30000.0 / 1001;
        // The limit itself is still a valid rate.
        QTest::newRow("the highest") << maxClipFramesPerSecond;
    }

    void roundTrip()
    {
        QFETCH(double, fps);
        QTemporaryDir dir;
        QString reason;
        QVERIFY2(writeClipInfo(dir.path(), {fps, QStringLiteral("walk.mp4")}, &reason),
                 qPrintable(reason));
        const ClipInfo info = readClipInfo(dir.path());
        QCOMPARE(info.framesPerSecond, fps);
        QCOMPARE(info.source, QStringLiteral("walk.mp4"));
    }

    void unusableInfoHasNoRate_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no file") << "none" << QByteArray();
        QTest::newRow("fifo") << "fifo" << QByteArray();
        QTest::newRow("not JSON") << "file" << QByteArray("frames per second: 25");
        // This is well-formed JSON with a usable rate of 25, so only its size, over 70000 bytes
        // against 65536, can be the reason to refuse it.
        QTest::newRow("larger than 64 KiB") << "file"
                                            << QByteArray("{\"framesPerSecond\": 25, \"x\": \"")
                                                   + QByteArray(70000, 'a') + QByteArray("\"}");
        QTest::newRow("a text") << "file" << QByteArray("{\"framesPerSecond\": \"25\"}");
        QTest::newRow("zero") << "file" << QByteArray("{\"framesPerSecond\": 0}");
        QTest::newRow("negative") << "file" << QByteArray("{\"framesPerSecond\": -25}");
        QTest::newRow("above the highest") << "file" << QByteArray("{\"framesPerSecond\": 1e9}");
        QTest::newRow("an array") << "file" << QByteArray("[25]");
    }

    void unusableInfoHasNoRate()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QLatin1String(clipInfoFileName));
        // The kind "none" matches neither branch and leaves the folder empty.
        if (kind == "fifo")
            QVERIFY(hostileframes::makeFifo(path));
        else if (kind == "file")
            QVERIFY(hostileframes::writeFrameBytes(path, content));
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(readClipInfo(dir.path()).framesPerSecond, 0.0);
        QVERIFY(clock.elapsed() < 5000);
    }

    void unwritableFolderFails()
    {
        QString reason;
        // The rate is valid, so only the folder can make this fail, and the reason must name the
        // file that could not be written.
        QVERIFY(!writeClipInfo(QStringLiteral("/nonexistent/folder"), {25, {}}, &reason));
        QVERIFY2(reason.contains(QLatin1String(clipInfoFileName)), qPrintable(reason));
    }
};

QTEST_GUILESS_MAIN(TestClipInfo)
#include "tst_clipinfo.moc"
