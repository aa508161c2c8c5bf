// The tracking job: the run on a worker thread yields exactly what the run in
// the calling thread stores, hands every frame to the job's thread in order,
// lets that thread's event loop run between frames, stops after the frame
// under way, refuses as the run does, and can be destroyed mid-run.
#include "../common/warnings.h"
#include "blobclip.h"
#include "trackingjob.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

constexpr int frameCount = 8;

} // namespace

Q_DECLARE_METATYPE(TrackingMode)

class TestTrackingJob : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QImage first;
    QList<QPointF> outline;

    // Runs a job to its end, storing each frame in `layers` as the controller does.
    LayerTrackingResult runJob(QList<LayerObject> &layers, TrackingMode mode, int count,
                               int stopAfter, QList<int> &frames, bool &onOwnThread)
    {
        TrackingJob job;
        onOwnThread = true;
        QObject::connect(&job, &TrackingJob::frameTracked, &job, [&](const TrackedFrame &f) {
            onOwnThread = onOwnThread && QThread::currentThread() == thread();
            storeTrackedFrame(layers[0], f);
            frames << f.frame;
            if (f.done == stopAfter)
                job.stop();
        });
        QSignalSpy finished(&job, &TrackingJob::finished);
        if (!job.start(layers, 0, 0, first, true, count, mode, paths))
            return job.result();
        if (!finished.wait(120000))
            return {};
        return job.result();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QList<QList<QPointF>> truth;
        QVERIFY(writeBlobClip(QDir(dir.path()), frameCount, paths, truth));
        QVERIFY(first.load(paths.first()));
        outline = truth.first();
    }

    void init() { failOnUnexpectedWarnings(); }

    void sameAsTheRunInThisThread_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("classic, whole run") << TrackingMode::Classic << 0;
        QTest::newRow("robust, whole run") << TrackingMode::Robust << 0;
        QTest::newRow("classic, stopped after 2") << TrackingMode::Classic << 2;
        QTest::newRow("robust, stopped after 3") << TrackingMode::Robust << 3;
    }

    // Bit for bit the layers, the frames in order, each on the job's thread;
    // a stop after frame k ends the run there, as the loop's stop does.
    void sameAsTheRunInThisThread()
    {
        QFETCH(TrackingMode, mode);
        QFETCH(int, stopAfter);
        const int count = frameCount - 1;
        QList<LayerObject> byJob{startingLayer(frameCount, outline)};
        QList<int> frames;
        bool onOwnThread = false;
        const LayerTrackingResult j = runJob(byJob, mode, count, stopAfter, frames, onOwnThread);

        QList<LayerObject> byLoop{startingLayer(frameCount, outline)};
        const LayerTrackingResult l =
            trackLayer(byLoop, 0, paths, 0, true, count, mode,
                       [stopAfter](int, int done, int) { return done != stopAfter; });
        QVERIFY(l.framesTracked >= 1);
        QCOMPARE(j.framesTracked, l.framesTracked);
        QCOMPARE(j.lastFrame, l.lastFrame);
        QCOMPARE(j.stopReason, l.stopReason);
        QCOMPARE(j.ok, l.ok);
        QCOMPARE(j.stopped, l.stopped);
        QCOMPARE(j.stopped, stopAfter > 0);
        QVERIFY(onOwnThread);
        QList<int> expected;
        for (int f = 1; f <= l.lastFrame; ++f)
            expected << f;
        QCOMPARE(frames, expected);
        compareLayers(byJob.first(), byLoop.first());
    }

    // Between two frames the job's thread serves its events.
    void eventLoopRunsDuringTheRun()
    {
        QList<LayerObject> layers{startingLayer(frameCount, outline)};
        TrackingJob job;
        int ticks = 0;
        int ticksBetweenFrames = 0;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        QObject::connect(&job, &TrackingJob::frameTracked, [&](const TrackedFrame &f) {
            if (f.done == 1)
                ticks = 0;
            else
                ticksBetweenFrames = ticks;
        });
        QSignalSpy finished(&job, &TrackingJob::finished);
        timer.start();
        QVERIFY(job.start(layers, 0, 0, first, true, frameCount - 1, TrackingMode::Classic, paths));
        QVERIFY(job.isRunning());
        QVERIFY(finished.wait(120000));
        QVERIFY(!job.isRunning());
        QVERIFY(ticksBetweenFrames > 0);
    }

    void refusedRunEmitsNothing()
    {
        QList<LayerObject> layers{startingLayer(frameCount, outline)};
        TrackingJob job;
        QSignalSpy frames(&job, &TrackingJob::frameTracked);
        QSignalSpy finished(&job, &TrackingJob::finished);
        QVERIFY(!job.start(layers, 0, 0, QImage(), true, 3, TrackingMode::Classic, paths));
        QVERIFY(!job.start(layers, 0, 0, first, true, 0, TrackingMode::Classic, paths));
        QVERIFY(!job.start(layers, 1, 0, first, true, 3, TrackingMode::Classic, paths));
        QVERIFY(!job.isRunning());
        QVERIFY(!job.result().ok);
        QVERIFY(!job.result().stopReason.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(frames.size(), 0);
        QCOMPARE(finished.size(), 0);
    }

    // Destroyed while the worker tracks: it waits for that frame, emits nothing more.
    void destroyedDuringARun()
    {
        QList<LayerObject> layers{startingLayer(frameCount, outline)};
        int frames = 0;
        {
            TrackingJob job;
            QObject::connect(&job, &TrackingJob::frameTracked, [&frames] { ++frames; });
            QVERIFY(
                job.start(layers, 0, 0, first, true, frameCount - 1, TrackingMode::Robust, paths));
            QTRY_VERIFY_WITH_TIMEOUT(frames >= 1, 120000);
        }
        const int seen = frames;
        QCoreApplication::processEvents();
        QCOMPARE(frames, seen);
    }
};

QTEST_GUILESS_MAIN(TestTrackingJob)
#include "tst_trackingjob.moc"
