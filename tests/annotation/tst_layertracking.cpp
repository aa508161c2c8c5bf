// The window-free tracking run: stopping keeps exactly the frames done, as a
// shorter run would; each mode stores what it should (key frames, confidence);
// refusals change nothing; an unreadable frame ends the run honestly.
#include "../common/warnings.h"
#include "blobclip.h"
#include "layertracking.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr int frameCount = 8;

} // namespace

Q_DECLARE_METATYPE(TrackingMode)

class TestLayerTracking : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<QList<QPointF>> truth;

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(writeBlobClip(QDir(dir.path()), frameCount, paths, truth));
    }

    void stoppingKeepsTheFramesDone_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::addColumn<int>("stopAfter");
        for (int k : {1, 3}) {
            QTest::addRow("classic, stop after %d", k) << TrackingMode::Classic << k;
            QTest::addRow("robust, stop after %d", k) << TrackingMode::Robust << k;
        }
    }

    // A run stopped after k frames leaves the layer exactly as a run asked
    // for k frames does.
    void stoppingKeepsTheFramesDone()
    {
        QFETCH(TrackingMode, mode);
        QFETCH(int, stopAfter);

        QList<LayerObject> stopped{startingLayer(frameCount, truth.first())};
        QList<int> seen;
        const LayerTrackingResult r = trackLayer(stopped, 0, paths, 0, true, frameCount - 1, mode,
                                                 [&](int frame, int done, int total) {
                                                     seen << frame;
                                                     Q_UNUSED(total);
                                                     return done < stopAfter;
                                                 });
        QVERIFY(r.ok);
        QVERIFY(r.stopped);
        QCOMPARE(r.framesTracked, stopAfter);
        QCOMPARE(r.lastFrame, stopAfter);
        QCOMPARE(seen.size(), stopAfter);

        QList<LayerObject> shorter{startingLayer(frameCount, truth.first())};
        const LayerTrackingResult s = trackLayer(shorter, 0, paths, 0, true, stopAfter, mode, {});
        QVERIFY(s.ok);
        QCOMPARE(s.framesTracked, stopAfter);
        compareLayers(stopped.first(), shorter.first());
        QCOMPARE(stopped.first().endFrame, stopAfter);
    }

    void modesStoreTheirConfidence_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::newRow("classic") << TrackingMode::Classic;
        QTest::newRow("robust") << TrackingMode::Robust;
        QTest::newRow("robust, marking") << TrackingMode::RobustMarking;
    }

    void modesStoreTheirConfidence()
    {
        QFETCH(TrackingMode, mode);
        QList<LayerObject> layers{startingLayer(frameCount, truth.first())};
        const LayerTrackingResult r = trackLayer(layers, 0, paths, 0, true, 4, mode, {});
        QVERIFY(r.ok);
        QVERIFY(r.framesTracked >= 1);
        const LayerObject &layer = layers.first();
        QCOMPARE(layer.confidence.at(0), -1.0); // the starting frame is the user's
        for (int f = 1; f <= r.lastFrame; ++f) {
            QVERIFY(layer.tracked.at(f));
            if (mode == TrackingMode::Classic) {
                QCOMPARE(layer.confidence.at(f), -1.0);
            } else {
                QVERIFY2(layer.confidence.at(f) >= 0 && layer.confidence.at(f) <= 1,
                         qPrintable(QString::number(layer.confidence.at(f))));
                // A tracked frame is not a key frame: key frames are the ones the user set.
                QVERIFY(!layer.globalLabel.at(f));
            }
            for (const QPointF &p : layer.contours.at(f).points)
                QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
        }
    }

    // A robust run on from a tracked frame makes that frame a key frame (the
    // user chose to go on from it), every vertex placed; the frames it tracks
    // stay tracked frames. A classic run keeps the frames its tracker accepts
    // as key frames and leaves its start as it was.
    void keyFramesOfARunOnFromATrackedFrame_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::newRow("classic") << TrackingMode::Classic;
        QTest::newRow("robust") << TrackingMode::Robust;
        QTest::newRow("robust, marking") << TrackingMode::RobustMarking;
    }

    void keyFramesOfARunOnFromATrackedFrame()
    {
        QFETCH(TrackingMode, mode);
        QList<LayerObject> layers{startingLayer(frameCount, truth.first())};
        QCOMPARE(trackLayer(layers, 0, paths, 0, true, 2, mode, {}).lastFrame, 2);
        // Frame 2 as a tracker that did not trust it would have left it.
        layers.first().globalLabel[2] = false;
        const LayerTrackingResult r = trackLayer(layers, 0, paths, 2, true, 2, mode, {});
        QCOMPARE(r.lastFrame, 4);
        const LayerObject &layer = layers.first();
        QList<bool> allPlaced(layer.contours.at(2).points.size(), true);
        if (isRobust(mode)) {
            QVERIFY(layer.globalLabel.at(2));
            QCOMPARE(layer.contours.at(2).labeled, allPlaced);
            for (int f : {1, 3, 4})
                QVERIFY2(!layer.globalLabel.at(f) && layer.tracked.at(f),
                         qPrintable(QString::number(f)));
        } else {
            QVERIFY(!layer.globalLabel.at(2));
            QVERIFY(layer.contours.at(2).labeled != allPlaced);
            for (int f : {1, 3, 4})
                QCOMPARE(layer.globalLabel.at(f), !layer.isLowConfidence(f));
        }
    }

    void refusalsChangeNothing_data()
    {
        QTest::addColumn<int>("layerIndex");
        QTest::addColumn<int>("startFrame");
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("forward");
        QTest::newRow("no such layer") << 3 << 0 << false << true;
        QTest::newRow("negative layer") << -1 << 0 << false << true;
        QTest::newRow("inside the range") << 0 << 2 << false << true;
        QTest::newRow("a box without an area") << 0 << 0 << true << true;
        QTest::newRow("before the first frame") << 0 << 0 << false << false;
        QTest::newRow("start beyond the video") << 0 << frameCount << false << true;
    }

    void refusalsChangeNothing()
    {
        QFETCH(int, layerIndex);
        QFETCH(int, startFrame);
        QFETCH(bool, box);
        QFETCH(bool, forward);
        LayerObject layer = startingLayer(frameCount, truth.first());
        layer.endFrame = 4; // range 0..4, so frame 2 lies strictly inside
        for (int f = 1; f <= 4; ++f)
            layer.contours[f] = layer.contours[0];
        if (box) {
            layer.contours[0].isPolygon = false;
            layer.contours[0].boundingBox = QRectF(10, 10, 20, 0);
        }
        QList<LayerObject> layers{layer};
        const LayerTrackingResult r =
            trackLayer(layers, layerIndex, paths, startFrame, forward, 3, TrackingMode::Robust, {});
        QVERIFY(!r.ok);
        QVERIFY(!r.stopReason.isEmpty());
        QCOMPARE(r.framesTracked, 0);
        compareLayers(layers.first(), layer);
    }

    // A frame without the object: the robust run ends there for the user to check it; the
    // marking run marks it low-confidence, counts it and tracks on to the end.
    void unsureFrameEndsOrIsMarked_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::newRow("robust") << TrackingMode::Robust;
        QTest::newRow("robust, marking") << TrackingMode::RobustMarking;
    }

    void unsureFrameEndsOrIsMarked()
    {
        QFETCH(TrackingMode, mode);
        QImage blank(QImage(paths.at(0)).size(), QImage::Format_RGB32);
        blank.fill(Qt::black);
        const QString blankPath = dir.filePath(QStringLiteral("blank.png"));
        QVERIFY(blank.save(blankPath));
        QStringList withBlank = paths;
        withBlank[3] = blankPath;
        QList<LayerObject> layers{startingLayer(frameCount, truth.first())};
        const LayerTrackingResult r = trackLayer(layers, 0, withBlank, 0, true, 5, mode, {});
        QVERIFY(r.ok);
        QVERIFY(layers.first().isLowConfidence(3));
        if (mode == TrackingMode::Robust) {
            QCOMPARE(r.lastFrame, 3);
            QVERIFY(r.stopReason.contains(QStringLiteral("unsure")));
        } else {
            QCOMPARE(r.lastFrame, 5);
            QVERIFY2(r.stopReason.isEmpty(), qPrintable(r.stopReason));
            QVERIFY(r.unsureFrames >= 1);
            QCOMPARE(layers.first().endFrame, 5);
        }
    }

    void unreadableFrameEndsTheRun()
    {
        QStringList broken = paths;
        broken[3] = dir.filePath(QStringLiteral("missing.png"));
        QList<LayerObject> layers{startingLayer(frameCount, truth.first())};
        const LayerTrackingResult r =
            trackLayer(layers, 0, broken, 0, true, 6, TrackingMode::Classic, {});
        QVERIFY(!r.ok);
        QCOMPARE(r.framesTracked, 2);
        QCOMPARE(layers.first().endFrame, 2);
        QVERIFY(r.stopReason.contains(QStringLiteral("Frame 4")));
    }
};

QTEST_MAIN(TestLayerTracking)
#include "tst_layertracking.moc"
