// A box layer tracked through the one tracking run of a layer: each frame stored as a box that
// follows the object's motion and scale, a stopped run keeping the frames done, and a box among
// layers tracked together as tracked on its own.
#include "../common/movingboxclip.h"
#include "../common/warnings.h"
#include "layertracking.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

LayerObject boxLayer(int frameCount, const QRectF &box)
{
    LayerObject layer;
    layer.initEmpty(frameCount);
    layer.startFrame = layer.endFrame = layer.createdFrame = 0;
    ContourLabel &contour = layer.contours[0];
    contour.appendPoint(box.topLeft(), true);
    contour.appendPoint(box.bottomRight(), true);
    contour.updateBoundingBox();
    contour.isPolygon = false;
    layer.globalLabel[0] = true;
    return layer;
}

} // namespace

class TestBoxLayerTracking : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        clip = movingBoxClip(frameCount);
        for (int f = 0; f < frameCount; ++f) {
            const QString path = dir.filePath(QStringLiteral("frame%1.png").arg(f));
            QVERIFY(clip.frames.at(f).save(path));
            paths << path;
        }
    }

    void followsTheObject_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("robust") << int(TrackingMode::Robust);
        QTest::newRow("classic") << int(TrackingMode::Classic);
    }

    // Every frame a box within 2 px of the object's on each side, marked tracked; the classic
    // mode's frames are key frames, the robust mode's are not.
    void followsTheObject()
    {
        QFETCH(int, mode);
        const auto trackingMode = TrackingMode(mode);
        QList<LayerObject> layers{boxLayer(frameCount, clip.boxes.first())};
        const LayerTrackingResult r =
            trackLayer(layers, 0, paths, 0, true, frameCount - 1, trackingMode, {});
        QVERIFY2(r.ok, qPrintable(r.stopReason));
        QCOMPARE(r.framesTracked, frameCount - 1);
        const LayerObject &layer = layers.first();
        QCOMPARE(layer.endFrame, frameCount - 1);
        for (int f = 1; f < frameCount; ++f) {
            const ContourLabel &contour = layer.contours.at(f);
            QVERIFY(!contour.isPolygon);
            QCOMPARE(contour.center, contour.boundingBox.center());
            const double error = boxSideError(contour.boundingBox, clip.boxes.at(f));
            QVERIFY2(error < 2.0, qPrintable(QStringLiteral("frame %1: %2 px").arg(f).arg(error)));
            QVERIFY(layer.tracked.at(f));
            QCOMPARE(layer.globalLabel.at(f), trackingMode == TrackingMode::Classic);
        }
        // The object grew by a fifth: a box that only moved would be far off.
        QVERIFY(clip.boxes.last().width() > 1.15 * clip.boxes.first().width());
    }

    // Stopping after the third frame leaves those three, as a run of three frames stores.
    void stoppingKeepsTheFramesDone()
    {
        QList<LayerObject> stopped{boxLayer(frameCount, clip.boxes.first())};
        const LayerTrackingResult r = trackLayer(stopped, 0, paths, 0, true, frameCount - 1,
                                                 TrackingMode::Robust,
                                                 [](int, int done, int) { return done < 3; });
        QVERIFY(r.stopped);
        QCOMPARE(r.framesTracked, 3);
        QList<LayerObject> short3{boxLayer(frameCount, clip.boxes.first())};
        QVERIFY(trackLayer(short3, 0, paths, 0, true, 3, TrackingMode::Robust, {}).ok);
        QCOMPARE(stopped.first().endFrame, 3);
        for (int f = 0; f < frameCount; ++f) {
            QCOMPARE(stopped.first().contours.at(f).boundingBox,
                     short3.first().contours.at(f).boundingBox);
            QCOMPARE(stopped.first().tracked.at(f), short3.first().tracked.at(f));
        }
    }

    // A box in front of a polygon, tracked together, ends as tracking them one at a time.
    void trackedTogetherAsOneAtATime()
    {
        LayerObject box = boxLayer(frameCount, clip.boxes.first());
        LayerObject polygon;
        polygon.initEmpty(frameCount);
        polygon.startFrame = polygon.endFrame = polygon.createdFrame = 0;
        const QRectF r = clip.boxes.first().adjusted(10, 10, -10, -10);
        for (const QPointF &p : {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()})
            polygon.contours[0].appendPoint(p, true);
        polygon.contours[0].updateBoundingBox();
        for (int f = 0; f < frameCount; ++f) {
            box.depth[f] = 1;
            polygon.depth[f] = 5;
        }
        const QList<LayerObject> before{polygon, box};
        QList<LayerObject> together = before;
        const QList<LayerTrackingResult> results = trackLayersTogether(
            together, {0, 1}, paths, true, 0, TrackingMode::Robust, 2, {});
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(1).framesTracked, frameCount - 1);
        QList<LayerObject> oneByOne = before;
        for (int i : nearestFirst(oneByOne, {0, 1}, true)) {
            const RunSpan span = spanToVideoEnd(oneByOne.at(i), true);
            trackLayer(oneByOne, i, paths, span.start, true, span.count, TrackingMode::Robust,
                       {});
        }
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(together.at(i).endFrame, oneByOne.at(i).endFrame);
            QCOMPARE(together.at(i).confidence, oneByOne.at(i).confidence);
            for (int f = 0; f < frameCount; ++f) {
                QCOMPARE(together.at(i).contours.at(f).points, oneByOne.at(i).contours.at(f).points);
                QCOMPARE(together.at(i).contours.at(f).boundingBox,
                         oneByOne.at(i).contours.at(f).boundingBox);
                QCOMPARE(together.at(i).contours.at(f).isPolygon,
                         oneByOne.at(i).contours.at(f).isPolygon);
            }
        }
    }

private:
    static constexpr int frameCount = 8;
    QTemporaryDir dir;
    MovingBoxClip clip;
    QStringList paths;
};

QTEST_GUILESS_MAIN(TestBoxLayerTracking)
#include "tst_boxlayertracking.moc"
