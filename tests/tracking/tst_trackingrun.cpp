// Tests of a tracking run: the decisions that end a run (ends of the video, a start inside the
// layer's range, motion jumps, no visible point) and the accuracy of whole runs over synthetic
// sequences with known motion, with and without a layer passing in front.
#include "syntheticsequence.h"
#include "trackingrun.h"
#include "../common/warnings.h"

#include <QTest>

namespace {

// The three lists run in parallel: index i means the same tracked frame in each. The start frame
// is not recorded, nor is a step that failed.
struct RunRecord
{
    QList<QList<QPointF>> stored;             // contour stored per tracked frame
    QList<ContourTrackingRun::Step> outcomes; // outcome per tracked frame
    // Needed to find the truth for an entry, since a backward run counts down: from frame 2 it
    // holds 1, 0.
    QList<int> frames;                        // frame index per tracked frame
};

// Does per frame what the labeling controller's trackFrames does, on in-memory frames: a null
// QImage stands for a frame file that cannot be read.
RunRecord runLikeController(const QList<QImage> &frames, const QList<QList<QPointF>> &occluders,
                            int startFrame, const QList<QPointF> &contour, bool forward, int count)
{
    RunRecord record;
    const int numFrames = static_cast<int>(frames.size());
    int current = startFrame;
    // Asked before the run is made, so a start at the end of the video gives an empty record.
    if (!canTrackFurther(current, numFrames, forward))
        return record;
    // An empty outer list means that no layer passes in front, and must not be indexed. Otherwise
    // it holds one contour per frame of the video, looked up by the absolute frame index.
    auto occludersAt = [&](int f) {
        QVector<QList<QPointF>> list;
        if (!occluders.isEmpty())
            list.append(occluders[f]);
        return list;
    };
    Image<unsigned char> frame;
    frame.fromQImage(frames[current]);
    ContourTrackingRun run;
    if (!run.start(frame, contour))
        return record;
    // Points covered in the start frame must be known as hidden before the first step.
    run.updateVisibility(occludersAt(current), frame.width, frame.height);
    // The count is an upper limit. With 6 frames, start 3 and count 5, the loop tracks frames 4
    // and 5 and stops in its third pass.
    for (int i = 1; i <= count; ++i) {
        if (!canTrackFurther(current, numFrames, forward))
            break;
        current += forward ? 1 : -1;
        // Tested before the conversion, so an unreadable frame ends the run with nothing recorded
        // for it.
        if (frames[current].isNull())
            break;
        frame.fromQImage(frames[current]);
        run.updateVisibility(occludersAt(current), frame.width, frame.height);
        const ContourTrackingRun::Step outcome = run.step(frame);
        // A failed step leaves before anything is stored. The other outcomes that end a run are
        // stored first, so they appear as the last entry.
        if (outcome == ContourTrackingRun::Step::Failed)
            break;
        record.stored.append(run.contour());
        record.outcomes.append(outcome);
        record.frames.append(current);
        if (outcome != ContourTrackingRun::Step::Accepted)
            break;
    }
    return record;
}

// Averages the mean vertex error of each stored frame, so errors of 0.5 and 1.0 give 0.75. An
// empty record gives 0, which would pass an upper bound; callers therefore also check the outcomes
// or the number of stored frames.
double meanOverRun(const RunRecord &record, const QList<QList<QPointF>> &truth)
{
    double sum = 0;
    for (int i = 0; i < record.stored.size(); ++i)
        sum += Synthetic::meanError(record.stored[i], truth[record.frames[i]]);
    return record.stored.isEmpty() ? 0 : sum / record.stored.size();
}

} // namespace

class tst_TrackingRun : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void canTrackFurther_data();
    void canTrackFurther();
    void canStartTracking_data();
    void canStartTracking();
    void isMotionJump_data();
    void isMotionJump();

    void emptyContourDoesNothing();
    void predictionOutsideFrameStoresPrediction();
    void stepCountStopsAtVideoEnd_data();
    void stepCountStopsAtVideoEnd();
    void unreadableFrameEndsRun();
    void motionChangeEndsRun();
    void hiddenPointStaysHidden();

    void accuracy_data();
    void accuracy();
};

void tst_TrackingRun::canTrackFurther_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("expected");
    // A video of 10 frames.
    QTest::newRow("forward from first") << 0 << true << true;
    QTest::newRow("backward from first") << 0 << false << false;
    QTest::newRow("forward from last") << 9 << true << false;
    QTest::newRow("backward from last") << 9 << false << true;
    QTest::newRow("forward from second last") << 8 << true << true;
}

void tst_TrackingRun::canTrackFurther()
{
    QFETCH(int, current);
    QFETCH(bool, forward);
    QFETCH(bool, expected);
    // The leading :: is needed because the slot of the same name hides the free function. The 10
    // is the frame count that the data rows assume, with indices 0 to 9.
    QCOMPARE(::canTrackFurther(current, 10, forward), expected);
}

void tst_TrackingRun::canStartTracking_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("expected");
    // A layer spanning frames 3 to 7.
    QTest::newRow("first frame of the layer") << 3 << true;
    QTest::newRow("last frame of the layer") << 7 << true;
    // Both ends of the range are allowed and only frames strictly between them are refused, so 4
    // fails where 3 passes.
    QTest::newRow("inside the range") << 5 << false;
    QTest::newRow("just inside the start") << 4 << false;
    QTest::newRow("before the range") << 1 << true;
    QTest::newRow("after the range") << 9 << true;
}

void tst_TrackingRun::canStartTracking()
{
    QFETCH(int, current);
    QFETCH(bool, expected);
    QCOMPARE(::canStartTracking(current, 3, 7), expected);
}

void tst_TrackingRun::isMotionJump_data()
{
    QTest::addColumn<QList<QPointF>>("history");
    QTest::addColumn<QPointF>("displacement");
    QTest::addColumn<bool>("expected");
    // Without a history the length of the step itself is limited: 40 still passes, 41 does not.
    QTest::newRow("first step of 40 pixels") << QList<QPointF>{} << QPointF(40, 0) << false;
    QTest::newRow("first step of 41 pixels") << QList<QPointF>{} << QPointF(41, 0) << true;
    // The length is about 42.4 although neither coordinate exceeds 40, so a check per axis would
    // miss this jump.
    QTest::newRow("first step diagonal 30,30") << QList<QPointF>{} << QPointF(30, 30) << true;
    QTest::newRow("change of 15 after 10")
        << QList<QPointF>{QPointF(10, 0)} << QPointF(25, 0) << false;
    // The change counts from the latest step: 46 - 25 = 21, just over the limit of 20.
    QTest::newRow("change of 21 after 10 and 25")
        << QList<QPointF>{QPointF(10, 0), QPointF(25, 0)} << QPointF(46, 0) << true;
    // The difference is (0, 20), exactly 20 long, and the limit itself still passes.
    QTest::newRow("change of 20 exactly")
        << QList<QPointF>{QPointF(10, 0)} << QPointF(10, 20) << false;
    // A step of 62 is over the first-step limit of 40, but with a history only the change of 2
    // counts.
    QTest::newRow("large but steady motion")
        << QList<QPointF>{QPointF(60, 0)} << QPointF(62, 0) << false;
}

void tst_TrackingRun::isMotionJump()
{
    QFETCH(QList<QPointF>, history);
    QFETCH(QPointF, displacement);
    QFETCH(bool, expected);
    QCOMPARE(::isMotionJump(history, displacement), expected);
}

void tst_TrackingRun::emptyContourDoesNothing()
{
    Image<unsigned char> frame(40, 30, 3);
    ContourTrackingRun run;
    // A refused start must leave the run usable: the calls below still return, with a failed step
    // and an empty contour.
    QVERIFY(!run.start(frame, {}));
    run.updateVisibility({}, 40, 30);
    QCOMPARE(run.step(frame), ContourTrackingRun::Step::Failed);
    QVERIFY(run.contour().isEmpty());
}

void tst_TrackingRun::predictionOutsideFrameStoresPrediction()
{
    // The contour lies wholly right of a 60 x 40 frame: no point can be tested.
    const QList<QPointF> contour = {QPointF(70, 5), QPointF(90, 5), QPointF(90, 25),
                                    QPointF(70, 25)};
    Image<unsigned char> frame(60, 40, 3);
    ContourTrackingRun run;
    QVERIFY(run.start(frame, contour));
    run.updateVisibility({}, frame.width, frame.height);
    QCOMPARE(run.step(frame), ContourTrackingRun::Step::NoVisiblePoint);
    // No step has been tracked yet, so the prediction is the start contour unchanged, and the step
    // is not counted.
    QCOMPARE(run.contour(), contour);
    QCOMPARE(run.stepsTracked(), 0);
}

void tst_TrackingRun::stepCountStopsAtVideoEnd_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("expectedFrames");
    // A video of 6 frames.
    QTest::newRow("5 forward from third last") << 3 << true << 5 << QList<int>{4, 5};
    // The count of 5 is cut to two steps by frame 0.
    QTest::newRow("5 backward from frame 2") << 2 << false << 5 << QList<int>{1, 0};
    QTest::newRow("forward from the last frame") << 5 << true << 1 << QList<int>{};
    QTest::newRow("backward from frame 0") << 0 << false << 10 << QList<int>{};
    // Here the count ends the run, although frames 3 to 5 remain.
    QTest::newRow("1 forward") << 1 << true << 1 << QList<int>{2};
}

void tst_TrackingRun::stepCountStopsAtVideoEnd()
{
    QFETCH(int, start);
    QFETCH(bool, forward);
    QFETCH(int, count);
    QFETCH(QList<int>, expectedFrames);
    // The object is made to stand still, so the contour of the start frame is the truth for every
    // frame and no motion jump can end the run early.
    Synthetic::Layer still = Synthetic::movingObject(20, 120, 90);
    still.velocity = QPointF(0, 0);
    still.rotationRate = 0;
    const Synthetic::Sequence sequence = Synthetic::render(120, 90, 6, still);
    const RunRecord record = runLikeController(sequence.frames, {}, start,
                                               sequence.objectContours[start], forward, count);
    QCOMPARE(record.frames, expectedFrames);
    for (const QList<QPointF> &contour : record.stored)
        QVERIFY(Synthetic::meanError(contour, sequence.objectContours[start]) < 0.5);
}

void tst_TrackingRun::unreadableFrameEndsRun()
{
    Synthetic::Layer object = Synthetic::movingObject(20, 120, 90);
    Synthetic::Sequence sequence = Synthetic::render(120, 90, 5, object);
    // Frame 4 stays readable, so the expected list also shows that the run stops at the gap and
    // does not skip over it.
    sequence.frames[3] = QImage();
    const RunRecord record =
        runLikeController(sequence.frames, {}, 0, sequence.objectContours[0], true, 4);
    QCOMPARE(record.frames, (QList<int>{1, 2}));
}

void tst_TrackingRun::motionChangeEndsRun()
{
    // Steps of 10, 25 and 46 pixels: the change of 15 passes, the change of 21 ends the run
    // after the third frame has been stored.
    Synthetic::Layer object;
    object.shape = Synthetic::blobShape(30, 28);
    // One position per frame. The last one is never reached, because the run ends at the jump
    // before it.
    object.path = {QPointF(60, 90), QPointF(70, 90), QPointF(95, 90), QPointF(141, 90),
                   QPointF(150, 90)};
    object.textureSeed = 11;
    const Synthetic::Sequence sequence = Synthetic::render(260, 180, 5, object);
    const RunRecord record =
        runLikeController(sequence.frames, {}, 0, sequence.objectContours[0], true, 4);
    using Step = ContourTrackingRun::Step;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(record.outcomes, (QList<Step>{Step::Accepted, Step::Accepted, Step::MotionJump}));
    // The jump frame is part of the average, so its contour must fit as well. Left where another
    // step of 25 would put it, it would be 21 pixels off and raise the mean over three frames to
    // at least about 7.
    QVERIFY2(meanOverRun(record, sequence.objectContours) < 1.0,
             qPrintable(QString::number(meanOverRun(record, sequence.objectContours))));
}

void tst_TrackingRun::hiddenPointStaysHidden()
{
    const QList<QPointF> contour = {QPointF(10, 10), QPointF(30, 10), QPointF(30, 30),
                                    QPointF(10, 30)};
    Image<unsigned char> frame(60, 40, 3);
    ContourTrackingRun run;
    QVERIFY(run.start(frame, contour));
    // The square covers only the first vertex, (10, 10); the other three each have a coordinate of
    // 30 and lie outside.
    const QList<QPointF> cover = {QPointF(0, 0), QPointF(20, 0), QPointF(20, 20), QPointF(0, 20)};
    run.updateVisibility({cover}, 60, 40);
    QCOMPARE(run.visibility(), (QList<bool>{false, true, true, true}));
    // Taking the cover away does not bring the point back: a vertex once hidden stays out for the
    // rest of the run.
    run.updateVisibility({}, 60, 40);
    QCOMPARE(run.visibility(), (QList<bool>{false, true, true, true}));
}

void tst_TrackingRun::accuracy_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<bool>("withOccluder");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<double>("tolerance");
    // Tolerances: mean vertex error in pixels over a run of 15 steps of 2.7 pixels and 0.86
    // degrees each. The error grows by about 0.1 pixel per frame: the weight maps reach one to
    // two pixels past the outline into the still background, which holds each step back a
    // little, and the refreshed templates carry that lag on.
    QTest::newRow("40 vertices, translation and rotation") << 40 << false << true << 1.5;
    QTest::newRow("40 vertices, backward") << 40 << false << false << 1.5;
    QTest::newRow("12 vertices") << 12 << false << true << 2.5;
    QTest::newRow("40 vertices, layer passing in front") << 40 << true << true << 2.0;
}

void tst_TrackingRun::accuracy()
{
    QFETCH(int, vertices);
    QFETCH(bool, withOccluder);
    QFETCH(bool, forward);
    QFETCH(double, tolerance);
    const int width = 320;
    const int height = 240;
    // Sixteen frames give the 15 steps that the tolerances are meant for.
    const int frameCount = 16;
    const Synthetic::Layer object = Synthetic::movingObject(vertices, width, height);
    const Synthetic::Layer occluder = Synthetic::passingOccluder(width, height);
    // The occluder is built for every row but rendered only where the row asks for it; a null
    // pointer leaves it out.
    const Synthetic::Sequence sequence =
        Synthetic::render(width, height, frameCount, object, withOccluder ? &occluder : nullptr);
    const int start = forward ? 0 : frameCount - 1;
    const RunRecord record =
        runLikeController(sequence.frames, sequence.occluderContours, start,
                          sequence.objectContours[start], forward, frameCount - 1);
    // Checked before the error, since a run that ended early would be averaged over fewer frames
    // and could look better than it is.
    QCOMPARE(record.stored.size(), frameCount - 1);
    // This is the mean over the run, not the error at its end: growing by 0.1 per frame, the
    // errors 0.1 to 1.5 average 0.8.
    const double error = meanOverRun(record, sequence.objectContours);
    qInfo("mean vertex error %.3f px", error);
    QVERIFY2(error < tolerance, qPrintable(QString::number(error)));
}

// The guiless main creates a QCoreApplication, which is enough for drawing into QImage, so no
// display is needed. The moc include below it is required because the Q_OBJECT class is defined in
// a source file.
QTEST_GUILESS_MAIN(tst_TrackingRun)
#include "tst_trackingrun.moc"
