// The job that tracks several layers together for the window: each layer's start and frames
// come to the job's thread in order, and making the same changes there gives what the runs
// give; it refuses when no layer has a frame to track, and it can be destroyed mid-run.
#include "../common/warnings.h"
#include "blobclip.h"
#include "layerstrackingjob.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

// Runs a LayersTrackingJob on two overlapping layers and replays its signals onto a separate copy
// of them: layerStarted through markRunStart, frameTracked through storeTrackedFrame. The copy
// must end equal to what trackLayersTogether makes of the same layers, so the signals have to
// carry everything a run changes. The signals are received while the finished spy waits in the
// event loop. Other tests cover refused starts and a job destroyed while its run is going.
constexpr int frameCount = 8;

} // namespace

class TestLayersTrackingJob : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<LayerObject> layers;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QList<QList<QPointF>> truth;
        QVERIFY(writeBlobClip(QDir(dir.path()), frameCount, paths, truth));
        LayerObject front = startingLayer(frameCount, truth.first());
        front.depth.fill(0);
        QList<QPointF> shifted = truth.first();
        for (QPointF &p : shifted)
            p += QPointF(20, 10);
        // The same outline moved by (20, 10) overlaps the front one, so the back layer is partly
        // hidden and its result depends on the front layer's frames.
        LayerObject back = startingLayer(frameCount, shifted);
        back.depth.fill(1);
        layers = {back, front};
    }

    void init() { failOnUnexpectedWarnings(); }

    void changesMadeAgainGiveTheRunsResult()
    {
        QList<LayerObject> mine = layers;
        LayersTrackingJob job;
        // Both layers start at frame 0, so the first frame expected of each is 1; a skipped,
        // repeated or swapped frame breaks the chain for that layer.
        QList<int> lastFrame(layers.size(), 0);
        bool inOrder = true;
        bool onOwnThread = true;
        connect(&job, &LayersTrackingJob::layerStarted, this, [&](int layer, int frame) {
            markRunStart(mine[layer], frame, TrackingMode::Robust);
        });
        connect(&job, &LayersTrackingJob::frameTracked, this,
                [&](int layer, const TrackedFrame &frame) {
                    onOwnThread = onOwnThread && QThread::currentThread() == thread();
                    inOrder = inOrder && frame.frame == lastFrame.at(layer) + 1;
                    lastFrame[layer] = frame.frame;
                    storeTrackedFrame(mine[layer], frame);
                });
        int shownBefore = -1;
        bool shownInOrder = true;
        connect(&job, &LayersTrackingJob::progressed, this,
                [&](const TrackedFrame &shown, int done, int total) {
                    // The shown frame may repeat while several layers pass it, but must not go
                    // back; starting from -1 accepts any first frame.
                    shownInOrder = shownInOrder && shown.frame >= shownBefore && done <= total;
                    shownBefore = shown.frame;
                });
        QSignalSpy finished(&job, &LayersTrackingJob::finished);
        QVERIFY(job.start(layers, {0, 1}, true, TrackingMode::Robust, paths, 2));
        QVERIFY(job.isRunning());
        // A second start during a run must be refused and must leave the first run undisturbed, as
        // the comparison below confirms.
        QVERIFY(!job.start(layers, {0, 1}, true, TrackingMode::Robust, paths, 2));
        QVERIFY(finished.wait(60000));
        QVERIFY(!job.isRunning());
        QVERIFY(inOrder);
        QVERIFY(onOwnThread);
        QVERIFY(shownInOrder);

        QList<LayerObject> together = layers;
        const QList<LayerTrackingResult> results =
            trackLayersTogether(together, {0, 1}, paths, true, 0, TrackingMode::Robust, 2, {});
        QCOMPARE(job.result().framesTracked,
                 results.at(0).framesTracked + results.at(1).framesTracked);
        QCOMPARE(shownBefore, job.result().lastFrame);
        for (int i = 0; i < layers.size(); ++i)
            compareLayers(mine.at(i), together.at(i));
    }

    void refusesWithNothingToTrack()
    {
        LayersTrackingJob job;
        QSignalSpy finished(&job, &LayersTrackingJob::finished);
        // Backward from frame 0 there is no frame to track, and in the next call index 5 names no
        // layer of the two; neither refusal may emit finished.
        QVERIFY(!job.start(layers, {0, 1}, false, TrackingMode::Robust, paths, 2));
        QVERIFY(!job.start(layers, {5}, true, TrackingMode::Robust, paths, 2));
        QVERIFY(!job.isRunning());
        QCOMPARE(finished.size(), 0);
    }

    void destroyedMidRun()
    {
        int frames = 0;
        {
            LayersTrackingJob job;
            connect(&job, &LayersTrackingJob::frameTracked, this, [&] { ++frames; });
            QVERIFY(job.start(layers, {0, 1}, true, TrackingMode::Robust, paths, 2));
        }
        // Nothing arrives after the job has gone.
        const int atDestruction = frames;
        // Calls already queued to this object would outlive the job that sent them, so the event
        // loop is run once to let any such call show up in the count.
        QCoreApplication::processEvents();
        QCOMPARE(frames, atDestruction);
    }
};

QTEST_MAIN(TestLayersTrackingJob)
#include "tst_layerstrackingjob.moc"
