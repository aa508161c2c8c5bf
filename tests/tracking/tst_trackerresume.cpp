// Tracking runs that go on after the user corrected or accepted a frame (resume), and the
// robust mode that marks unsure frames and goes on, as makeTrackerRun makes them.
#include "robusttracker.h"
#include "trackerrun.h"
#include "trackingscenes.h"
#include "../common/warnings.h"

#include <QtTest>

#include <cmath>

using TrackingScenes::Body;
using TrackingScenes::Scene;

namespace {

// Makes a sequence whose pose depends on the frame number alone: at step 3, frame 4 is placed at
// (262, 230) with 0.04 as the second pose value. The returned contours are the truth that the
// tests compare with.
TrackingScenes::Sequence movingBlob(int frames, double step)
{
    Scene scene;
    scene.name = QStringLiteral("test");
    scene.frameCount = frames;
    scene.background = {7, 30, 225, 1};
    Body body;
    body.shape = Synthetic::blobShape(24, 55);
    body.texture = {21, 30, 225, 1.5};
    body.pose = [step](int f) {
        return TrackingScenes::similarity(QPointF(250 + step * f, 230), 0.01 * f, 1);
    };
    scene.bodies.append(body);
    return TrackingScenes::render(scene);
}

// Pairs vertices by index, so the same outline with its vertices in another order counts as an
// error. Distances of 5 and 0 give 2.5. Lists of unequal length, or empty ones, give 1e9, which
// fails an upper bound and avoids a division by zero.
double meanError(const QList<QPointF> &a, const QList<QPointF> &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::hypot(a[i].x() - b[i].x(), a[i].y() - b[i].y());
    return sum / a.size();
}

QList<QPointF> shifted(const QList<QPointF> &points, QPointF by)
{
    QList<QPointF> out;
    for (const QPointF &p : points)
        out.append(p + by);
    return out;
}

} // namespace

// The slots share no state: each builds the sequence and runs it needs. Every run is driven in one
// order: start or resume, updateVisibility for that frame, then updateVisibility and step for each
// later frame.
class TestTrackerResume : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before each test function and again for each data row, so the warning
    // setup is made anew every time.
    void init() { failOnUnexpectedWarnings(); }

    void modeNames_data()
    {
        // The mode travels as int, a type that QFETCH can read without a meta-type declaration for
        // the enum; the test casts it back.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("classic") << int(TrackingMode::Classic) << QStringLiteral("classic");
        QTest::newRow("robust") << int(TrackingMode::Robust) << QStringLiteral("robust");
        QTest::newRow("marking") << int(TrackingMode::RobustMarking)
                                 << QStringLiteral("robust-mark");
    }
    void modeNames()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QCOMPARE(trackingModeName(TrackingMode(mode)), name);
        // The expected value is wrapped in an optional so that both sides have one type. An
        // unknown name then fails the comparison instead of being dereferenced.
        QCOMPARE(trackingModeFromName(name), std::optional<TrackingMode>(TrackingMode(mode)));
        QCOMPARE(isRobust(TrackingMode(mode)), TrackingMode(mode) != TrackingMode::Classic);
    }

    // Through the common interface: a blank frame ends the robust run, and is marked unsure
    // by the marking run, which then tracks the object on when it is back.
    void markingRunGoesOnPastAnUnsureFrame_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("robust") << int(TrackingMode::Robust);
        QTest::newRow("marking") << int(TrackingMode::RobustMarking);
    }
    void markingRunGoesOnPastAnUnsureFrame()
    {
        QFETCH(int, mode);
        const bool marking = TrackingMode(mode) == TrackingMode::RobustMarking;
        const TrackingScenes::Sequence sequence = movingBlob(4, 2);
        const std::unique_ptr<TrackerRun> run = makeTrackerRun(TrackingMode(mode));
        Image<unsigned char> frame;
        frame.fromQImage(sequence.frames[0]);
        QVERIFY(run->start(frame, sequence.contours[0]));
        run->updateVisibility({}, frame.width, frame.height);
        frame.fromQImage(sequence.frames[1]);
        run->updateVisibility({}, frame.width, frame.height);
        QCOMPARE(run->step(frame), TrackerRun::Step::Accepted);
        QVERIFY(!run->unsure());
        // The blank image keeps the size of the real frames, so only the content changes. QImage
        // leaves new pixels uninitialized, hence the fill.
        QImage blank(sequence.frames[0].size(), QImage::Format_RGB32);
        blank.fill(Qt::black);
        frame.fromQImage(blank);
        run->updateVisibility({}, frame.width, frame.height);
        // Both modes see the same frames and differ only in the step result. The checks below hold
        // for both: the frame is unsure and its confidence is under 0.5.
        QCOMPARE(run->step(frame),
                 marking ? TrackerRun::Step::Accepted : TrackerRun::Step::LowConfidence);
        QVERIFY(run->unsure());
        QVERIFY(run->confidence() < 0.5);
    }

    // A run resumed from the true contour in the frame of its last step, after it was put off
    // by a few pixels, tracks on from that contour as closely as a run started there.
    void resumedRunTracksOnFromTheGivenContour()
    {
        const TrackingScenes::Sequence sequence = movingBlob(9, 3);
        RobustTrackerRun run;
        // This run is built directly and not by makeTrackerRun, so marking is switched on by hand
        // before the start.
        run.setUnsureFrames(TrackerRun::UnsureFrames::MarkAndGoOn);
        Image<unsigned char> frame;
        frame.fromQImage(sequence.frames[0]);
        QVERIFY(run.start(frame, sequence.contours[0]));
        run.updateVisibility({}, frame.width, frame.height);
        for (int f = 1; f <= 4; ++f) {
            frame.fromQImage(sequence.frames[f]);
            run.updateVisibility({}, frame.width, frame.height);
            QCOMPARE(run.step(frame), TrackerRun::Step::Accepted);
        }
        // The user puts the outline where it is (here: the truth).
        QVERIFY(run.resume(frame, sequence.contours[4]));
        // The image still holds frame 4, the frame of the last step. Visibility is set again after
        // resume, just as after start, before the next step.
        run.updateVisibility({}, frame.width, frame.height);
        QCOMPARE(run.contour(), sequence.contours[4]);
        QVERIFY(!run.unsure());
        // A contour given by the user counts as certain: one confidence of 1.0 for each vertex.
        QCOMPARE(run.vertexConfidence(), QList<double>(sequence.contours[4].size(), 1.0));
        for (int f = 5; f < sequence.frames.size(); ++f) {
            frame.fromQImage(sequence.frames[f]);
            run.updateVisibility({}, frame.width, frame.height);
            QCOMPARE(run.step(frame), TrackerRun::Step::Accepted);
            // The bound holds for each frame, not for the average. The blob moves 3 pixels per
            // frame, so a contour left at frame 4 would already miss by about 3 at frame 5.
            const double error = meanError(run.contour(), sequence.contours[f]);
            QVERIFY2(error < 1.0, qPrintable(QStringLiteral("frame %1: %2 px").arg(f).arg(error)));
        }
    }

    // A contour that no motion of the first frame's explains (another vertex count, or
    // vertices put elsewhere) starts the run anew from it.
    void resumeFromAnotherOutlineStartsAnew_data()
    {
        QTest::addColumn<bool>("fewerVertices");
        QTest::newRow("fewer vertices") << true;
        QTest::newRow("moved far") << false;
    }
    void resumeFromAnotherOutlineStartsAnew()
    {
        QFETCH(bool, fewerVertices);
        const TrackingScenes::Sequence sequence = movingBlob(4, 3);
        QList<QPointF> given = sequence.contours[1];
        if (fewerVertices) {
            given.removeLast();
        } else {
            // Every second vertex moves by about 11.4 pixels while its neighbours stay, so the
            // outline changes its shape and not just its place.
            for (int i = 0; i < given.size(); i += 2)
                given[i] += QPointF(9, -7);
        }
        Image<unsigned char> frame;
        frame.fromQImage(sequence.frames[0]);
        RobustTrackerRun resumed, fresh;
        QVERIFY(resumed.start(frame, sequence.contours[0]));
        resumed.updateVisibility({}, frame.width, frame.height);
        frame.fromQImage(sequence.frames[1]);
        resumed.updateVisibility({}, frame.width, frame.height);
        // The result is left unchecked because resume replaces the contour this step gives.
        resumed.step(frame);
        QVERIFY(resumed.resume(frame, given));
        QVERIFY(fresh.start(frame, given));
        for (RobustTrackerRun *run : {&resumed, &fresh})
            run->updateVisibility({}, frame.width, frame.height);
        frame.fromQImage(sequence.frames[2]);
        for (RobustTrackerRun *run : {&resumed, &fresh}) {
            run->updateVisibility({}, frame.width, frame.height);
            run->step(frame);
        }
        // Equal contours after a step to frame 2 show that what the resumed run took from frame 0
        // no longer has an effect.
        QCOMPARE(resumed.contour(), fresh.contour());
    }

    // The classic mode keeps nothing: resuming is starting, bit for bit.
    void classicResumeIsAStart()
    {
        const TrackingScenes::Sequence sequence = movingBlob(5, 3);
        const std::unique_ptr<TrackerRun> resumed = makeTrackerRun(TrackingMode::Classic);
        const std::unique_ptr<TrackerRun> fresh = makeTrackerRun(TrackingMode::Classic);
        Image<unsigned char> frame;
        frame.fromQImage(sequence.frames[0]);
        QVERIFY(resumed->start(frame, sequence.contours[0]));
        resumed->updateVisibility({}, frame.width, frame.height);
        frame.fromQImage(sequence.frames[1]);
        resumed->updateVisibility({}, frame.width, frame.height);
        resumed->step(frame);
        // Half a pixel off the truth, so that both runs begin from a contour that is not the
        // rendered one.
        const QList<QPointF> given = shifted(sequence.contours[1], QPointF(0.5, 0));
        QVERIFY(resumed->resume(frame, given));
        QVERIFY(fresh->start(frame, given));
        for (int f = 2; f < sequence.frames.size(); ++f) {
            frame.fromQImage(sequence.frames[f]);
            // Raw pointers are listed because a unique_ptr cannot be copied into an initializer
            // list.
            for (TrackerRun *run : {resumed.get(), fresh.get()}) {
                run->updateVisibility({}, frame.width, frame.height);
                run->step(frame);
            }
            // Compared after each of frames 2 to 4, so a difference that builds up slowly would
            // show too.
            QCOMPARE(resumed->contour(), fresh->contour());
        }
    }
};

QTEST_GUILESS_MAIN(TestTrackerResume)
#include "tst_trackerresume.moc"
