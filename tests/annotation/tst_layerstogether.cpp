// Several layers tracked together: whatever the threads and the order the layers
// are given in, the result is that of tracking them one at a time, nearest
// first, where the layers in front hide the ones behind with their new outlines.
#include "../common/warnings.h"
#include "blobclip.h"
#include "layertracking.h"

#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {

// Renders a blob crossed by a bar, builds three layers on it and runs trackLayersTogether with
// different threads, modes and layer orders. The reference result comes from calling trackLayer
// layer by layer in nearestFirst order, and the two must agree in every stored field that
// compareLayers checks. Further tests count frame reads, stop a run early and prove that the front
// layer's outlines matter at all. The tests share the layers and paths built once in initTestCase,
// and each works on its own copy of the layers so that none changes another's start.
constexpr int frameCount = 10;

} // namespace

// Lets TrackingMode be the type of a test data column; the macro has to stand outside the unnamed
// namespace and before the first use of the type in addColumn.
Q_DECLARE_METATYPE(TrackingMode)

class TestLayersTogether : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<LayerObject> layers; // in front first: the occluder, a copy of the object, the object

private slots:
    // QTest calls this before each test function and again before each data row, so every row
    // starts with the warning check in place.
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // A blob drifting right and a bar crossing it from the right, in front.
        Synthetic::Layer object;
        object.shape = Synthetic::blobShape(24, 30);
        object.start = QPointF(70, 90);
        object.velocity = QPointF(2, 0.5);
        Synthetic::Layer bar;
        bar.shape = {QPointF(-12, -40), QPointF(12, -40), QPointF(12, 40), QPointF(-12, 40)};
        bar.start = QPointF(125, 90);
        bar.velocity = QPointF(-5, 0);
        bar.textureSeed = 5;
        // The two start 55 pixels apart in x and close by 2 + 5 = 7 per step of the velocities, so
        // they meet near the eighth step (bar at 125 - 40 = 85, blob at 70 + 16 = 86), within the
        // ten frames.
        const Synthetic::Sequence sequence = Synthetic::render(220, 180, frameCount, object, &bar);
        for (int f = 0; f < frameCount; ++f) {
            paths << dir.filePath(QStringLiteral("frame%1.png").arg(f));
            QVERIFY(sequence.frames.at(f).save(paths.last()));
        }
        LayerObject front = startingLayer(frameCount, sequence.occluderContours.at(0));
        front.depth.fill(0);
        LayerObject middle = startingLayer(frameCount, sequence.objectContours.at(0));
        middle.depth.fill(1);
        LayerObject back = startingLayer(frameCount, sequence.objectContours.at(0));
        back.depth.fill(2);
        // Given back to front, so that the order of the run is not the list's.
        layers = {back, middle, front};
    }

    void sameAsOneAtATimeNearestFirst_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QList<int>>("given");
        QTest::newRow("robust, 3 threads") << TrackingMode::Robust << 3 << QList<int>{0, 1, 2};
        QTest::newRow("robust, 2 threads") << TrackingMode::Robust << 2 << QList<int>{2, 0, 1};
        QTest::newRow("robust, 1 thread") << TrackingMode::Robust << 1 << QList<int>{0, 1, 2};
        QTest::newRow("classic, 3 threads") << TrackingMode::Classic << 3 << QList<int>{1, 2, 0};
        // Layer 1 is left out here, which lets the final comparison also check that a layer not
        // given stays exactly as it was.
        QTest::newRow("two of three") << TrackingMode::Robust << 2 << QList<int>{0, 2};
    }

    void sameAsOneAtATimeNearestFirst()
    {
        QFETCH(TrackingMode, mode);
        QFETCH(int, threads);
        QFETCH(QList<int>, given);
        // Index 2 is the front layer with depth 0, so it must come first however the row orders
        // the indices; a smaller depth is nearer.
        const QList<int> order = nearestFirst(layers, given, true);
        QCOMPARE(order.first(), given.contains(2) ? 2 : 1);

        QList<LayerObject> oneAtATime = layers;
        QList<int> framesTracked(layers.size(), 0);
        // The order matters: each layer is tracked with the finished outlines of the nearer ones
        // already in the list, which is what the joint run has to reproduce.
        for (int i : order) {
            const RunSpan span = spanToVideoEnd(oneAtATime.at(i), true);
            const LayerTrackingResult r =
                trackLayer(oneAtATime, i, paths, span.start, true, span.count, mode, {});
            QVERIFY2(r.ok, qPrintable(r.stopReason));
            framesTracked[i] = r.framesTracked;
        }

        QList<LayerObject> together = layers;
        int lastDone = 0;
        int calls = 0;
        const QList<LayerTrackingResult> results = trackLayersTogether(
            together, given, paths, true, 0, mode, threads, [&](int done, int total) {
                ++calls;
                lastDone = done;
                return done <= total;
            });
        QCOMPARE(results.size(), given.size());
        int sum = 0;
        // Results come back in the order of the given list, not in the order of the run: for given
        // {2, 0, 1}, results.at(0) belongs to layer 2.
        for (int k = 0; k < given.size(); ++k) {
            QVERIFY2(results.at(k).ok, qPrintable(results.at(k).stopReason));
            QCOMPARE(results.at(k).framesTracked, framesTracked.at(given.at(k)));
            sum += results.at(k).framesTracked;
        }
        QVERIFY(sum > 0);
        // The callback comes once for each stored frame of all layers together, and its last call
        // carries the full sum.
        QCOMPARE(calls, sum);
        QCOMPARE(lastDone, sum);
        for (int i = 0; i < layers.size(); ++i)
            compareLayers(together.at(i), given.contains(i) ? oneAtATime.at(i) : layers.at(i));
    }

    // A run that goes on from a tracked frame makes that frame a key frame, as
    // the one-at-a-time run does; the listener hears of each start and frame.
    void goingOnFromATrackedFrameMarksIt()
    {
        // Each layer first gets one robust frame, leaving frame 1 tracked but not a key frame;
        // going on from there is what must turn it into one.
        QList<LayerObject> tracked = layers;
        for (int i : {0, 1, 2})
            QVERIFY(trackLayer(tracked, i, paths, 0, true, 1, TrackingMode::Robust, {}).ok);
        QVERIFY(!tracked.at(0).globalLabel.at(1));

        QList<LayerObject> oneAtATime = tracked;
        // Starting at frame 1, frameCount - 2 = 8 frames remain, 2 to 9, which takes each run to
        // the end of the clip as the joint run does.
        for (int i : nearestFirst(tracked, {0, 1, 2}, true))
            trackLayer(oneAtATime, i, paths, 1, true, frameCount - 2, TrackingMode::Robust, {});
        QList<LayerObject> together = tracked;
        QList<int> started;
        int stored = 0;
        LayersRunListener listener;
        // A failing QCOMPARE in here returns from the lambda only; the failure is recorded while
        // the run goes on.
        listener.started = [&](int layer, int frame) {
            QCOMPARE(frame, 1);
            started << layer;
        };
        listener.stored = [&](int, const TrackedFrame &, int done, int) {
            stored = done;
            return true;
        };
        const QList<LayerTrackingResult> results =
            trackLayersTogether(together, {0, 1, 2}, frameCount, frameFileReader(paths), true, 0,
                                TrackingMode::Robust, 3, listener);
        // With three threads the layers may start in any order, so only the set of started layers
        // is compared.
        std::sort(started.begin(), started.end());
        QCOMPARE(started, QList<int>({0, 1, 2}));
        QCOMPARE(stored, results.at(0).framesTracked + results.at(1).framesTracked
                             + results.at(2).framesTracked);
        for (int i = 0; i < layers.size(); ++i) {
            QVERIFY(together.at(i).globalLabel.at(1));
            compareLayers(together.at(i), oneAtATime.at(i));
        }
    }

    void theLayerBehindIsHiddenByTheNewOutline()
    {
        // Without the front layer's tracked outlines the layer behind tracks
        // differently: the comparison above could not pass by chance.
        QList<LayerObject> behindAlone = layers;
        // In this run the front layer exists in frame 0 alone, so it has no outline to hide the
        // back layer with in later frames.
        const RunSpan span = spanToVideoEnd(behindAlone.at(0), true);
        trackLayer(behindAlone, 0, paths, span.start, true, span.count, TrackingMode::Robust, {});
        QList<LayerObject> together = layers;
        trackLayersTogether(together, {0, 2}, paths, true, 0, TrackingMode::Robust, 2, {});
        bool differs = false;
        for (int f = 0; f < frameCount; ++f)
            differs = differs
                      || behindAlone.at(0).contours[f].points != together.at(0).contours[f].points;
        QVERIFY(differs);
    }

    void eachFrameIsDecodedOnce()
    {
        QList<LayerObject> together = layers;
        const FrameReader files = frameFileReader(paths);
        // Guards the counters, as the reader may be called from several worker threads; the lock
        // is released before the image is loaded, so it does not hold up other reads.
        std::mutex mutex;
        QList<int> decodes(frameCount, 0);
        const QList<LayerTrackingResult> results =
            trackLayersTogether(together, {0, 1, 2}, frameCount,
                                [&](int f, QImage &image) {
                                    {
                                        std::lock_guard<std::mutex> lock(mutex);
                                        ++decodes[f];
                                    }
                                    return files(f, image);
                                },
                                true, 0, TrackingMode::Robust, 3, {});
        // The run that got furthest sets the range: each frame up to there was needed, and must
        // have been read once for all layers rather than once for each.
        int reached = 0;
        for (const LayerTrackingResult &r : results)
            reached = std::max(reached, r.lastFrame);
        for (int f = 0; f <= reached; ++f)
            QCOMPARE(decodes.at(f), 1);
        // The frame just after the last one reached is left unchecked, since it may have been read
        // before the runs ended; nothing beyond it may be.
        for (int f = reached + 2; f < frameCount; ++f)
            QCOMPARE(decodes.at(f), 0);
    }

    void stoppingEndsEveryRun()
    {
        QList<LayerObject> together = layers;
        const QList<LayerTrackingResult> results =
            trackLayersTogether(together, {0, 1, 2}, paths, true, 0, TrackingMode::Robust, 3,
                                [](int done, int) { return done < 2; });
        int sum = 0;
        for (const LayerTrackingResult &r : results)
            sum += r.framesTracked;
        // Each run ends after the frame it is tracking when the stop comes.
        QVERIFY(sum >= 2);
        // The second stored frame brings the stop, and the other two runs may each still finish
        // the frame in hand, which gives at most 2 + 2 = 4.
        QVERIFY(sum <= 2 + 2);
    }
};

QTEST_MAIN(TestLayersTogether)
#include "tst_layerstogether.moc"
