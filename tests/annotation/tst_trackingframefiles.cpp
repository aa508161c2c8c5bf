// A tracking run reads its frame files as every frame file is read: a FIFO
// in a frame's place (opening it for reading would wait for ever), a header
// claiming a picture far larger than its file, or a damaged file ends the
// run at that frame with the file named, at once and without a buffer of the
// claimed size; the frames before it keep what the run stored.
#include "../common/hostileframes.h"
#include "../common/warnings.h"
#include "blobclip.h"
#include "layertracking.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

class TestTrackingFrameFiles : public QObject
{
    Q_OBJECT

    static void spoil(const QString &path, const QString &kind)
    {
        if (kind == "fifo")
            QVERIFY(hostileframes::makeFifo(path));
        else if (kind == "huge")
            QVERIFY(hostileframes::writeFrameBytes(path, hostileframes::pngClaiming(50000, 50000)));
        else
            QVERIFY(hostileframes::writeFrameBytes(path, "not an image"));
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void hostileFrame_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("spoilt"); // the frame made hostile
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo into") << "fifo" << 2 << "not a regular file";
        QTest::newRow("huge header into") << "huge" << 2 << "50000 x 50000 pixels";
        QTest::newRow("damaged into") << "damaged" << 2 << "Cannot read the frame";
        QTest::newRow("fifo at the start") << "fifo" << 0 << "not a regular file";
        QTest::newRow("huge header at the start") << "huge" << 0 << "50000 x 50000 pixels";
    }

    // trackLayer: the run fails with the frame and its file named.
    void hostileFrame()
    {
        QFETCH(QString, kind);
        QFETCH(int, spoilt);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QStringList paths;
        QList<QList<QPointF>> truth;
        QVERIFY(writeBlobClip(QDir(dir.path()), 4, paths, truth));
        spoil(paths.at(spoilt), kind);
        QList<LayerObject> layers{startingLayer(4, truth.at(0))};

        QElapsedTimer clock;
        clock.start();
        const LayerTrackingResult r =
            trackLayer(layers, 0, paths, 0, true, 3, TrackingMode::Robust, {});
        QVERIFY(clock.elapsed() < 30000);
        QVERIFY(!r.ok);
        QCOMPARE(r.framesTracked, spoilt == 0 ? 0 : spoilt - 1);
        QVERIFY2(r.stopReason.contains(QStringLiteral("Frame %1 cannot be read").arg(spoilt + 1)),
                 qPrintable(r.stopReason));
        QVERIFY2(r.stopReason.contains(reason), qPrintable(r.stopReason));
        QVERIFY2(r.stopReason.contains(QFileInfo(paths.at(spoilt)).fileName()),
                 qPrintable(r.stopReason));
        QCOMPARE(layers.at(0).endFrame, spoilt == 0 ? 0 : spoilt - 1);
        QFile::remove(paths.at(spoilt));
    }

    // The reader every run is given (the window's and the one over several
    // layers) refuses the same files.
    void frameFileReaderRefuses_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("huge header") << "huge";
        QTest::newRow("damaged") << "damaged";
    }

    void frameFileReaderRefuses()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QStringList paths;
        QList<QList<QPointF>> truth;
        QVERIFY(writeBlobClip(QDir(dir.path()), 3, paths, truth));
        spoil(paths.at(1), kind);
        const FrameReader read = frameFileReader(paths);
        QImage image;
        QVERIFY(read(0, image));
        const QImage first = image;
        QVERIFY(!read(1, image));
        QCOMPARE(image, first); // left as it was
        QVERIFY(read(2, image));
        QVERIFY(!read(3, image));

        QList<LayerObject> layers{startingLayer(3, truth.at(0))};
        const QList<LayerTrackingResult> together =
            trackLayersTogether(layers, {0}, paths, true, 2, TrackingMode::Robust, 2, {});
        QCOMPARE(together.size(), 1);
        QVERIFY(!together.at(0).ok);
        QCOMPARE(together.at(0).framesTracked, 0);
        QFile::remove(paths.at(1));
    }
};

QTEST_GUILESS_MAIN(TestTrackingFrameFiles)
#include "tst_trackingframefiles.moc"
