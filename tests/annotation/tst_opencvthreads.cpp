// OpenCV's own threads during tracking runs: one thread while a run of one layer (between
// key frames too) or of several layers tracks (they do not pay for one layer, and several layers
// have a thread each), whatever the process had set, which comes back when the run has ended.
#include "../common/warnings.h"
#include "blobclip.h"
#include "layertracking.h"
#include "trackbetween.h"
#include "trackingjob.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/core/utility.hpp>

namespace {

constexpr int frameCount = 5;
// Differs from the 1 expected during a run, so the test can tell a lowered count from an untouched
// one, and a restored count from one left at 1.
constexpr int setByTheProcess = 3;

enum class Run { OneLayer, SeveralLayers, Job, BetweenKeyFrames };

} // namespace

// Lets the enum travel through QTest's data columns and QFETCH; the macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Run)

class TestOpenCvThreads : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<QList<QPointF>> truth;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(writeBlobClip(QDir(dir.path()), frameCount, paths, truth));
    }

    // Runs before each data row, so a row that left another thread count behind cannot affect the
    // next one.
    void init()
    {
        failOnUnexpectedWarnings();
        cv::setNumThreads(setByTheProcess);
    }

    void oneThreadWhileTracking_data()
    {
        QTest::addColumn<Run>("run");
        QTest::newRow("one layer") << Run::OneLayer;
        QTest::newRow("several layers") << Run::SeveralLayers;
        QTest::newRow("one layer on the tracking job") << Run::Job;
        QTest::newRow("between key frames") << Run::BetweenKeyFrames;
    }

    void oneThreadWhileTracking()
    {
        QFETCH(Run, run);
        QList<LayerObject> layers{startingLayer(frameCount, truth.first()),
                                  startingLayer(frameCount, truth.first())};
        layers[1].depth.fill(1);
        QList<int> during;
        switch (run) {
        case Run::OneLayer:
            trackLayer(layers, 0, paths, 0, true, frameCount - 1, TrackingMode::Robust,
                       [&](int, int, int) {
                           // Sampled from inside the run, once per reported frame; returning true
                           // lets the run go on.
                           during << cv::getNumThreads();
                           return true;
                       });
            break;
        case Run::SeveralLayers: {
            LayersRunListener listener;
            listener.stored = [&](int, const TrackedFrame &, int, int) {
                during << cv::getNumThreads();
                return true;
            };
            trackLayersTogether(layers, {0, 1}, frameCount, frameFileReader(paths), true, 0,
                                TrackingMode::Robust, 2, listener);
            break;
        }
        case Run::Job: {
            TrackingJob job;
            connect(&job, &TrackingJob::frameTracked, this,
                    [&](const TrackedFrame &) { during << cv::getNumThreads(); });
            // Set up before the start so that the signal cannot be missed.
            QSignalSpy finished(&job, &TrackingJob::finished);
            QImage first;
            QVERIFY(first.load(paths.first()));
            QVERIFY(
                job.start(layers, 0, 0, first, true, frameCount - 1, TrackingMode::Robust, paths));
            // Waiting runs this thread's event loop, in which the job's frames are delivered;
            // after 60 seconds without the signal the row fails.
            QVERIFY(finished.wait(60000));
            break;
        }
        case Run::BetweenKeyFrames:
            // Makes frame 4 a second key frame with frame 0's outline, which leaves frames 1 to 3
            // to track. The outline need not fit the picture there, as only thread counts are
            // checked.
            layers[0].endFrame = frameCount - 1;
            layers[0].contours[frameCount - 1] = layers[0].contours[0];
            layers[0].globalLabel[frameCount - 1] = true;
            QVERIFY(trackBetweenKeyFrames(layers, 0, 0, frameCount - 1, TrackingMode::Robust,
                                          frameFileReader(paths),
                                          [&](int, int) {
                                              during << cv::getNumThreads();
                                              return true;
                                          })
                        .ok);
            break;
        }
        // Without a sample the loop below would pass having checked nothing.
        QVERIFY(!during.isEmpty());
        for (int threads : std::as_const(during))
            QCOMPARE(threads, 1);
        // Read after the switch, when each run has returned and the job, local to its case, has
        // been destroyed.
        QCOMPARE(cv::getNumThreads(), setByTheProcess);
    }
};

QTEST_MAIN(TestOpenCvThreads)
#include "tst_opencvthreads.moc"
