// The tracking evaluation's measures on tiny clips built in code: the simulated annotator's
// counts of corrections, looks and false alarms, its confidence bins, and the silhouette
// scores of outlines against masks.
#include "annotator.h"
#include "trackingscenes.h"
#include "../../tests/common/warnings.h"

#include <QTest>

using namespace Evaluation;

namespace {

// Returns, for frame f, the true contour shifted right by offsets[f] with the given marks;
// ignores where it was started.
class ScriptedTracker final : public Tracker
{
public:
    struct Frame
    {
        double offset;
        bool stopped;
        bool unsure;
        double confidence;
    };
    ScriptedTracker(const Clip &c, QList<Frame> s) : clip(c), script(std::move(s)) {}
    void start(const FrameImages &, const QList<QPointF> &, const QVector<QList<QPointF>> &) override
    {
        ++starts;
    }
    Outcome step(const FrameImages &, const QVector<QList<QPointF>> &) override
    {
        ++frame;
        const Frame &s = script[frame];
        Outcome outcome;
        for (const QPointF &p : clip.truth[frame].contour)
            outcome.contour.append(p + QPointF(s.offset, 0));
        outcome.stopped = s.stopped;
        outcome.unsure = s.unsure;
        outcome.confidence = s.confidence;
        return outcome;
    }
    int starts = 0;

private:
    const Clip &clip;
    QList<Frame> script;
    int frame = 0;
};

Clip squareClip(int frames)
{
    Clip clip;
    clip.name = QStringLiteral("square");
    for (int f = 0; f < frames; ++f) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::gray);
        clip.frames.append(image);
        FrameTruth t;
        t.contour = {QPointF(4 + f, 4), QPointF(10 + f, 4), QPointF(10 + f, 10),
                     QPointF(4 + f, 10)};
        clip.truth.append(t);
    }
    return clip;
}

cv::Mat rectangleMask(int width, int height, cv::Rect r)
{
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8U);
    mask(r).setTo(1);
    return mask;
}

} // namespace

class TestAnnotator : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }
    void counts_data();
    void counts();
    void confidenceBins();
    void silhouetteScores_data();
    void silhouetteScores();
    void polygonOfSilhouette();
    void emptyOutline();
    void unsureMarks();
    void trackersOnScene();
};

void TestAnnotator::counts_data()
{
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("flagged");
    QTest::addColumn<int>("silent");
    QTest::addColumn<int>("looks");
    QTest::addColumn<int>("falseAlarms");
    QTest::addColumn<int>("starts");
    // Frames 1..5: fine; off by 3 unmarked; fine but stopped; off by 3 and stopped; fine but
    // marked unsure.
    QTest::newRow("2 px") << 2.0 << 1 << 1 << 1 << 2 << 4;
    QTest::newRow("4 px: every frame within") << 4.0 << 0 << 0 << 2 << 3 << 3;
}

void TestAnnotator::counts()
{
    QFETCH(double, tolerance);
    const Clip clip = squareClip(6);
    ScriptedTracker tracker(clip, {{0, false, false, 1},
                                   {0.5, false, false, 0.9},
                                   {3, false, false, 0.9},
                                   {0.5, true, false, 0.2},
                                   {3, true, false, 0.1},
                                   {0.5, false, true, 0.45}});
    const AnnotatorResult result = annotate(tracker, clip, convertFrames(clip), tolerance);
    QCOMPARE(result.frames, 5);
    QTEST(result.flagged, "flagged");
    QTEST(result.silent, "silent");
    QTEST(result.looks, "looks");
    QTEST(result.falseAlarms, "falseAlarms");
    // The first start, one per look and one per correction.
    QTEST(tracker.starts, "starts");
    QCOMPARE(result.error.size(), 5);
    // A corrected frame ends up on the truth.
    if (tolerance < 3)
        QCOMPARE(result.error[1], 0.0);
    QCOMPARE(result.per100(result.corrections()), 100.0 * (result.flagged + result.silent) / 5);
}

void TestAnnotator::confidenceBins()
{
    const Clip clip = squareClip(5);
    ScriptedTracker tracker(clip, {{0, false, false, 1},
                                   {0.5, false, false, 1.0},
                                   {3, false, false, 0.95},
                                   {0.5, false, false, 0.0},
                                   {0.5, false, false, -1}});
    const AnnotatorResult result = annotate(tracker, clip, convertFrames(clip), 2);
    QCOMPARE(result.binFrames[9], 2);
    QCOMPARE(result.binWithin[9], 1);
    QCOMPARE(result.binFrames[0], 1);
    QCOMPARE(result.binWithin[0], 1);
    int total = 0;
    for (int n : result.binFrames)
        total += n;
    QCOMPARE(total, 3); // no confidence: no bin
}

void TestAnnotator::silhouetteScores_data()
{
    QTest::addColumn<double>("shift");
    QTest::addColumn<double>("lowestIou");
    QTest::addColumn<double>("highestIou");
    QTest::addColumn<double>("lowestF");
    QTest::addColumn<double>("highestF");
    QTest::addColumn<double>("lowestDistance");
    QTest::addColumn<double>("highestDistance");
    // A 40 x 30 rectangle of pixels 20..59 x 20..49; its outline through the pixel centres of
    // its edge pixels.
    QTest::newRow("on the silhouette") << 0.0 << 0.99 << 1.0 << 1.0 << 1.0 << 0.0 << 0.01;
    QTest::newRow("1 px off") << 1.0 << 0.9 << 0.99 << 1.0 << 1.0 << 0.3 << 1.0;
    // Half the boundary (the vertical sides) 6 px off, the horizontal sides overlap but for
    // 6 px at their ends.
    QTest::newRow("6 px off") << 6.0 << 0.6 << 0.8 << 0.3 << 0.7 << 2.0 << 4.0;
}

void TestAnnotator::silhouetteScores()
{
    QFETCH(double, shift);
    FrameTruth truth;
    truth.silhouette = rectangleMask(80, 70, cv::Rect(20, 20, 40, 30));
    truth.boundary = boundaryOf(truth.silhouette);
    truth.distanceToBoundary = distanceTo(truth.boundary);
    const QList<QPointF> outline = {QPointF(20 + shift, 20), QPointF(59 + shift, 20),
                                    QPointF(59 + shift, 49), QPointF(20 + shift, 49)};
    const SilhouetteScore s = silhouetteScore(outline, truth);
    QFETCH(double, lowestIou);
    QFETCH(double, highestIou);
    QFETCH(double, lowestF);
    QFETCH(double, highestF);
    QFETCH(double, lowestDistance);
    QFETCH(double, highestDistance);
    QVERIFY2(s.iou >= lowestIou && s.iou <= highestIou, qPrintable(QString::number(s.iou)));
    QVERIFY2(s.fMeasure >= lowestF && s.fMeasure <= highestF,
             qPrintable(QString::number(s.fMeasure)));
    QVERIFY2(s.distance >= lowestDistance && s.distance <= highestDistance,
             qPrintable(QString::number(s.distance)));
}

void TestAnnotator::polygonOfSilhouette()
{
    Clip clip;
    clip.vertexBudget = 24;
    clip.frames.append(QImage(80, 70, QImage::Format_RGB32));
    FrameTruth t;
    t.silhouette = rectangleMask(80, 70, cv::Rect(20, 20, 40, 30));
    clip.truth.append(t);
    prepare(clip);
    const QList<QPointF> &polygon = clip.annotation(0);
    QCOMPARE(polygon.size(), 24);
    QCOMPARE(polygon.first(), QPointF(20, 20)); // the top-most, left-most pixel
    // Clockwise on screen: the second vertex lies to the right of the first.
    QVERIFY(polygon[1].x() > polygon[0].x());
    for (const QPointF &p : polygon)
        QVERIFY(clip.truth[0].distanceToBoundary.at<float>(int(std::lround(p.y())),
                                                           int(std::lround(p.x())))
                < 0.5f);
    // The corners are cut where no vertex falls on them.
    QVERIFY(frameError(clip, 0, polygon) < 0.5);
}

void TestAnnotator::emptyOutline()
{
    FrameTruth truth;
    truth.silhouette = rectangleMask(32, 32, cv::Rect(8, 8, 10, 10));
    truth.boundary = boundaryOf(truth.silhouette);
    truth.distanceToBoundary = distanceTo(truth.boundary);
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    for (const QList<QPointF> &outline :
         {QList<QPointF>{}, QList<QPointF>{QPointF(nan, nan), QPointF(nan, 1), QPointF(3, nan)}}) {
        const SilhouetteScore s = silhouetteScore(outline, truth);
        QCOMPARE(s.iou, 0.0);
        QCOMPARE(s.fMeasure, 0.0);
        QVERIFY(std::isfinite(s.distance) && s.distance > 10);
    }
    QVERIFY(meanVertexError({QPointF(nan, 0)}, {QPointF(0, 0)}) >= 1e9);
}

namespace {
enum class StepsWithUnsure { Accepted, Unsure };
struct RunWithMark
{
    bool unsure() const { return true; }
};
struct RunWithoutMark
{
};
} // namespace

void TestAnnotator::unsureMarks()
{
    QVERIFY(isUnsureStep(StepsWithUnsure::Unsure));
    QVERIFY(!isUnsureStep(StepsWithUnsure::Accepted));
    QVERIFY(!isUnsureStep(TrackerRun::Step::LowConfidence));
    QVERIFY(markedUnsure(RunWithMark()));
    QVERIFY(!markedUnsure(RunWithoutMark()));
}

// Every tracker on a small textured blob moving 6 px a frame: copying the outline on needs a
// correction in every frame at 2 px, the tracking modes need none, and a silhouette clip made
// from the same frames agrees.
void TestAnnotator::trackersOnScene()
{
    TrackingScenes::Scene scene;
    scene.width = 160;
    scene.height = 120;
    scene.frameCount = 6;
    scene.background = {7, 30, 225, 1};
    TrackingScenes::Body body;
    body.shape = Synthetic::blobShape(16, 25);
    body.texture = {11, 30, 225, 1};
    body.pose = [](int f) {
        return TrackingScenes::similarity(QPointF(50 + 6.0 * f, 60), 0, 1);
    };
    scene.bodies.append(body);
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    Clip vertices, silhouettes;
    for (int f = 0; f < scene.frameCount; ++f) {
        FrameTruth t;
        t.contour = sequence.contours[f];
        vertices.truth.append(t);
        FrameTruth s;
        s.silhouette = polygonMask(sequence.outlines[f], scene.width, scene.height);
        silhouettes.truth.append(s);
    }
    vertices.frames = silhouettes.frames = sequence.frames;
    prepare(silhouettes);
    const std::vector<FrameImages> frames = convertFrames(vertices);
    for (Clip *clip : {&vertices, &silhouettes}) {
        CopyTracker copy;
        QCOMPARE(annotate(copy, *clip, frames, 2).silent, 5);
        for (const TrackingMode mode : {TrackingMode::Classic, TrackingMode::Robust}) {
            ModeTracker tracker(mode);
            const AnnotatorResult result = annotate(tracker, *clip, frames, 2);
            QCOMPARE(result.frames, 5);
            QCOMPARE(result.corrections(), 0);
            QCOMPARE(result.looks, 0);
        }
    }
}

QTEST_GUILESS_MAIN(TestAnnotator)
#include "tst_annotator.moc"
