// Tests of the contour tracker: edge weights, the identity case, the mismatch messages, points
// leaving the level image, degenerate contours, known shifts of a synthetic frame, and runs on
// 3840 x 2160 frames against the contours recorded from the tracker before its pyramid was
// built row by row.
#include "contourtracker.h"
#include "stdoutcapture.h"
#include "syntheticsequence.h"
#include "trackingrun.h"
#include "../common/warnings.h"

#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Vertices in order around the square; the side from the last vertex back to the first is implied.
// All four sides are 10 long, so the mean edge is 10 too, which the expected edge weights rely on.
const QList<QPointF> square10 = {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)};

// Stops at the first coordinate that is NaN or infinite. An empty list counts as finite, so
// callers that care about the number of points check it separately.
bool allFinite(const QList<QPointF> &points)
{
    for (const QPointF &p : points)
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    return true;
}

// The bytes end up interleaved with three channels per pixel in blue, green, red order, whatever
// the format of the QImage.
Image<unsigned char> toFrame(const QImage &image)
{
    Image<unsigned char> frame;
    frame.fromQImage(image);
    return frame;
}

} // namespace

class tst_ContourTracker : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and again for each data row, so the warning
    // check is set up afresh for each row.
    void init() { failOnUnexpectedWarnings(); }

    void edgeWeights_data();
    void edgeWeights();
    void identity();
    void mismatch_data();
    void mismatch();
    void pointLeavingLevelImage_data();
    void pointLeavingLevelImage();
    void degenerateContours_data();
    void degenerateContours();
    void knownShift_data();
    void knownShift();
    void fourKFrames_data();
    void fourKFrames();
    void windowedPyramid_data();
    void windowedPyramid();
};

void tst_ContourTracker::edgeWeights_data()
{
    QTest::addColumn<QList<QPointF>>("positions");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QList<double>>("expected");
    // With mean m and c = 0.002 m, an edge of length d gets c / (d + m). Here m = 10 and c = 0.02,
    // so each side gets 0.02 / 20 = 0.001.
    QTest::newRow("square of side 10, level 0")
        << square10 << 1.0 << QList<double>{0.001, 0.001, 0.001, 0.001};
    QList<QPointF> half;
    for (const QPointF &p : square10)
        half.append(p * 0.5);
    // The halved square has sides of 5, and the formula alone would give 0.01 / 10 = 0.001 again.
    // Dividing by the scale 0.5 doubles it to 0.002, so the scale must reach the weights and not
    // just the positions.
    QTest::newRow("square of side 10, level 1")
        << half << 0.5 << QList<double>{0.002, 0.002, 0.002, 0.002};
    // Edges 3, 4, 5: mean 4, c = 0.008; short edges tie more strongly.
    QTest::newRow("3-4-5 triangle") << QList<QPointF>{QPointF(0, 0), QPointF(3, 0), QPointF(3, 4)}
                                    << 1.0 << QList<double>{0.008 / 7, 0.008 / 8, 0.008 / 9};
    // All lengths and their mean are 0 here, so the plain formula would be 0 / 0. The weight has
    // to be 0 and not NaN, which would spread into the whole solve.
    QTest::newRow("coincident points")
        << QList<QPointF>{QPointF(2, 2), QPointF(2, 2)} << 1.0 << QList<double>{0, 0};
    // A single point is its own neighbour: one closing edge of length 0, and so one weight rather
    // than an empty list.
    QTest::newRow("one point") << QList<QPointF>{QPointF(2, 2)} << 1.0 << QList<double>{0};
}

void tst_ContourTracker::edgeWeights()
{
    QFETCH(QList<QPointF>, positions);
    QFETCH(double, scale);
    QFETCH(QList<double>, expected);
    QVector<double> weights;
    computeEdgeWeights(positions, 0.002, scale, weights);
    QCOMPARE(weights.size(), expected.size());
    // The tolerance is absolute because some expected weights are 0, where a relative comparison
    // has no slack. A NaN weight fails as well, since any comparison with NaN is false.
    for (int i = 0; i < weights.size(); ++i)
        QVERIFY2(std::abs(weights[i] - expected[i]) < 1e-15,
                 qPrintable(QString::number(weights[i])));
}

void tst_ContourTracker::identity()
{
    // The very pyramid the templates were made from, and B = A: nothing to correct at any
    // level, every level stops after one Gauss-Newton step, and the result is A exactly.
    const Synthetic::Layer object = Synthetic::movingObject(24, 160, 120);
    const Synthetic::Sequence sequence = Synthetic::render(160, 120, 1, object);
    ImPyramid pyramid;
    // Five levels, each half the size of the one before. The same count is assumed by the loop
    // further down, which visits the levels with scales 1, 1/2, 1/4, 1/8 and 1/16.
    pyramid.build(toFrame(sequence.frames[0]), 5);
    const QList<QPointF> contour = sequence.objectContours[0];
    ContourPatchPyramid templates;
    templates.build(pyramid, contour);

    // The result list gets its size before the call, one entry per vertex. The contour then serves
    // as both the previous and the predicted position, with every vertex marked as usable.
    QList<QPointF> result(contour.size());
    QVERIFY(trackCoarseToFine(result, contour, contour, QList<bool>(contour.size(), true),
                              templates, pyramid, 0.002, 6));
    QCOMPARE(result, contour);

    // The run above shows only the final contour. Solving each level on its own makes sure no
    // level moves the points and leaves it to a finer one to move them back.
    for (int h = 0; h < 5; ++h) {
        const double s = std::pow(0.5, h);
        QList<QPointF> positions;
        for (const QPointF &p : contour)
            positions.append(p * s);
        // Default-constructed points are (0, 0), so the solver starts from no displacement, and
        // the same zero list is the expected outcome after the call.
        QList<QPointF> displacements(contour.size());
        QVector<double> weights;
        computeEdgeWeights(positions, 0.002, s, weights);
        // The return value is the number of steps taken. A result of 1 out of the 6 allowed means
        // the first step was small enough to end the loop; 6 would mean it never settled.
        QCOMPARE(solveLevel(positions, displacements, templates.levels[h], pyramid.levels[h],
                            pyramid.dxLevels[h], pyramid.dyLevels[h], weights,
                            QList<bool>(contour.size(), true), 6),
                 1);
        QCOMPARE(displacements, QList<QPointF>(contour.size()));
    }
}

// Each row breaks one precondition and keeps the other: 4 levels against templates with 5, then 3
// predicted points against a contour of 4.
void tst_ContourTracker::mismatch_data()
{
    QTest::addColumn<int>("pyramidLevels");
    QTest::addColumn<int>("predictedPoints");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("fewer pyramid levels")
        << 4 << 4
        << QByteArray(
               "The image pyramid and contour patch pyramid don't match in number of levels!");
    QTest::newRow("different point counts")
        << 5 << 3 << QByteArray("The contours have different dimensions!");
}

void tst_ContourTracker::mismatch()
{
    QFETCH(int, pyramidLevels);
    QFETCH(int, predictedPoints);
    QFETCH(QByteArray, message);
    // A blank frame is enough, because both rows must be refused before the image content matters.
    const Image<unsigned char> frame(64, 64, 3);
    ImPyramid pyramid;
    // The templates have to be made from the five-level pyramid before the same object is rebuilt
    // below with the row's level count. In the other order both sides would have equal counts and
    // nothing would be refused.
    pyramid.build(frame, 5);
    const QList<QPointF> contour = {QPointF(20, 20), QPointF(40, 20), QPointF(40, 40),
                                    QPointF(20, 40)};
    ContourPatchPyramid templates;
    templates.build(pyramid, contour);
    pyramid.build(frame, pyramidLevels);
    // Recognisable values, unlike any position in the contour, so that even a partial write to the
    // result before the refusal shows up.
    const QList<QPointF> previousContent = {QPointF(1, 2), QPointF(3, 4), QPointF(5, 6),
                                            QPointF(7, 8)};
    QList<QPointF> result = previousContent;
    // The capture has to exist before the call, since the message goes to standard output during
    // it. Comparing the full list of lines also rules out a second message.
    StdoutCapture capture;
    QVERIFY(!trackCoarseToFine(result, contour, contour.mid(0, predictedPoints),
                               QList<bool>(4, true), templates, pyramid, 0.002, 6));
    QCOMPARE(capture.lines(), QList<QByteArray>{message});
    QCOMPARE(result, previousContent);
}

void tst_ContourTracker::pointLeavingLevelImage_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<bool>("takesPart");
    // The level image is 40 pixels wide.
    QTest::newRow("on the last column") << 39.0 << true;
    QTest::newRow("half past the last column") << 39.5 << false;
    QTest::newRow("left of column 0") << -0.25 << false;
}

void tst_ContourTracker::pointLeavingLevelImage()
{
    // One point over a horizontal ramp whose template was taken 1 pixel further right: a point
    // that takes part moves; one outside the level image does not (it has no neighbours to
    // follow).
    QFETCH(double, x);
    QFETCH(bool, takesPart);
    // The values grow with the square of the column, so the patch around column 20 (about 4)
    // differs clearly from one at column 39 (about 15). A point that takes part therefore sees a
    // residual and a gradient that are not 0.
    Image<double> level(40, 30, 1);
    for (int y = 0; y < 30; ++y)
        for (int i = 0; i < 40; ++i)
            level.data[y * 40 + i] = 0.01 * i * i;
    // Selects the five-point derivative instead of the forward difference. It has to be set before
    // derivativeX() and derivativeY(), which read the flag.
    level.forwardDifference = false;
    Image<double> dx, dy;
    level.derivativeX(dx);
    level.derivativeY(dy);
    ContourPatchLevel templates;
    const QList<QPointF> reference = {QPointF(20, 15)};
    templates.extractPatches(level, reference, 2);
    // The weights are filled by hand: a radius of 2 gives 5 x 5 = 25 samples, each weighing 1/25,
    // so they sum to 1 and no sample is masked out.
    templates.weights.resize(1);
    templates.weights[0].create(5, 5, 1);
    std::fill(templates.weights[0].data, templates.weights[0].data + 25, 1.0 / 25);

    const QList<QPointF> positions = {QPointF(x, 15)};
    // Displacement towards the template's place would be 20 - x; start at 0.
    QList<QPointF> displacements = {QPointF(0, 0)};
    // The edge weight 0 removes the pull between neighbours and one step is allowed, so any
    // movement comes from the image term at the starting position.
    solveLevel(positions, displacements, templates, level, dx, dy, QVector<double>{0.0},
               QList<bool>{true}, 1);
    // An exact comparison with 0 is right here: a point left out must keep its starting value
    // untouched, not merely move very little.
    QCOMPARE(displacements.first().x() != 0, takesPart);
    // The image does not change along y, so the vertical gradient is 0 and the equations say
    // nothing about y. The solver must not turn that into NaN or infinity.
    QVERIFY(allFinite(displacements));
}

void tst_ContourTracker::degenerateContours_data()
{
    // The rows cover an edge from a point to itself, a contour that runs out and back along one
    // line, and edges of length 0.
    QTest::addColumn<QList<QPointF>>("contour");
    QTest::newRow("one point") << QList<QPointF>{QPointF(60, 50)};
    QTest::newRow("two points") << QList<QPointF>{QPointF(40, 50), QPointF(80, 50)};
    QTest::newRow("coincident points")
        << QList<QPointF>{QPointF(60, 50), QPointF(60, 50), QPointF(60, 50)};
}

void tst_ContourTracker::degenerateContours()
{
    QFETCH(QList<QPointF>, contour);
    const Synthetic::Layer object = Synthetic::movingObject(20, 160, 120);
    const Synthetic::Sequence sequence = Synthetic::render(160, 120, 2, object);
    const Image<unsigned char> first = toFrame(sequence.frames[0]);
    const Image<unsigned char> second = toFrame(sequence.frames[1]);
    ImPyramid pyramid;
    // The pyramid covers a crop of the frame, and the returned offset is the crop's origin in
    // frame coordinates. Templates are read from the pyramid, so the contour must be moved into
    // crop coordinates first.
    const QPointF offset = buildPyramidAroundContour(pyramid, first, contour, 5, 0);
    QList<QPointF> local = contour;
    for (QPointF &p : local)
        p -= offset;
    ContourPatchPyramid templates;
    templates.build(pyramid, local);
    QList<QPointF> result(contour.size());
    ContourPatchPyramid newTemplates;
    // Unlike templates.build(), trackContour() takes and returns frame coordinates. Old and new
    // templates are separate objects: the old ones are read for matching while the new ones are
    // filled for a following step.
    QVERIFY(trackContour(result, newTemplates, contour, contour, QList<bool>(contour.size(), true),
                         templates, second, 0.002, 6, 16));
    QVERIFY(allFinite(result));
    // Nothing encloses an area, so nothing pulls the points: they stay.
    QCOMPARE(result, contour);
}

void tst_ContourTracker::knownShift_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("tolerance"); // mean vertex error, pixels
    QTest::newRow("no motion") << QPointF(0, 0) << 0.0 << 0.05;
    QTest::newRow("3 pixels right") << QPointF(3, 0) << 0.0 << 0.4;
    QTest::newRow("diagonal 4.5, -2.5") << QPointF(4.5, -2.5) << 0.0 << 0.4;
    // The shift is about 16.6 pixels long, but at the coarsest level, scale 1/16, it shrinks to
    // about (0.88, 0.56). That is within reach of a small patch, and the finer levels then refine
    // it.
    QTest::newRow("shift larger than the patch") << QPointF(14, 9) << 0.0 << 0.8;
    // The rotation is in radians: 0.035 is about 2.0 degrees.
    QTest::newRow("shift and 2 degrees") << QPointF(2, 1) << 0.035 << 0.5;
}

void tst_ContourTracker::knownShift()
{
    QFETCH(QPointF, shift);
    QFETCH(double, rotation);
    QFETCH(double, tolerance);
    Synthetic::Layer object = Synthetic::movingObject(40, 320, 240);
    // Motion is per frame and must be set before rendering, so that frame 1 and its reference
    // contour both show the object moved once.
    object.velocity = shift;
    object.rotationRate = rotation;
    const Synthetic::Sequence sequence = Synthetic::render(320, 240, 2, object);
    const QList<QPointF> &start = sequence.objectContours[0];

    ImPyramid pyramid;
    const QPointF offset =
        buildPyramidAroundContour(pyramid, toFrame(sequence.frames[0]), start, 5, 0);
    QList<QPointF> local = start;
    for (QPointF &p : local)
        p -= offset;
    ContourPatchPyramid templates;
    templates.build(pyramid, local);

    QList<QPointF> result(start.size());
    ContourPatchPyramid newTemplates;
    // The old contour is also passed as the prediction, so the tracker gets no hint of the motion
    // and has to find the whole shift in the images.
    QVERIFY(trackContour(result, newTemplates, start, start, QList<bool>(start.size(), true),
                         templates, toFrame(sequence.frames[1]), 0.002, 6, 16));
    // The renderer's own contour for frame 1 is the reference, so this measures the distance to
    // the true position and not to an earlier result of the tracker.
    const double error = Synthetic::meanError(result, sequence.objectContours[1]);
    QVERIFY2(error < tolerance, qPrintable(QString::number(error)));
    // The new templates must hold one patch per vertex, or the next step would be refused for lack
    // of a match.
    QCOMPARE(newTemplates.pointCount, start.size());
}

void tst_ContourTracker::fourKFrames_data()
{
    QTest::addColumn<QPointF>("centre");
    QTest::addColumn<double>("radius");
    QTest::addColumn<quint64>("hash");
    QTest::newRow("middle") << QPointF(1900, 1000) << 300.0 << quint64(0x1a4817f883b8d7b9ull);
    // The object reaches past the frame's edges; the crop around it is clipped there.
    QTest::newRow("crop clipped at the top-left")
        << QPointF(250, 230) << 300.0 << quint64(0xba4689e2d58e1a11ull);
    QTest::newRow("crop clipped at the bottom-right")
        << QPointF(3600, 1950) << 300.0 << quint64(0xb10b7f6c363bcecdull);
    // Crops of most of the frame, whose first levels are computed only around the contour.
    QTest::newRow("object across the frame")
        << QPointF(1920, 1080) << 900.0 << quint64(0xd77d6892273e5cb9ull);
    QTest::newRow("object across the frame, clipped")
        << QPointF(1500, 900) << 1000.0 << quint64(0xcae173d0849654dcull);
}

// A classic run of three steps over 4K frames: every stored contour and prediction, to the
// last bit, as recorded.
void tst_ContourTracker::fourKFrames()
{
    QFETCH(QPointF, centre);
    QFETCH(double, radius);
    QFETCH(quint64, hash);
    constexpr int width = 3840, height = 2160, frames = 4;
    Synthetic::Layer object = Synthetic::movingObject(60, width, height);
    // The shape and the starting point replace those movingObject() chose from the frame size.
    // Both must be in place before render(), which draws the frames and the reference contours
    // from them.
    object.shape = Synthetic::blobShape(60, radius);
    object.start = centre;
    const Synthetic::Sequence sequence = Synthetic::render(width, height, frames, object);

    uint64_t value = 1469598103934665603ull;
    // Mixes the raw bytes of each coordinate into the running value, so a change in the last bit,
    // or 0.0 turning into -0.0, gives another hash. The multiplication wraps modulo 2^64, and the
    // order of points and calls matters.
    const auto add = [&](const QList<QPointF> &points) {
        for (const QPointF &p : points) {
            const double xy[2] = {p.x(), p.y()};
            const auto *bytes = reinterpret_cast<const unsigned char *>(xy);
            for (size_t i = 0; i < sizeof xy; ++i) {
                value ^= bytes[i];
                value *= 1099511628211ull;
            }
        }
    };
    ContourTrackingRun run;
    Image<unsigned char> frame = toFrame(sequence.frames[0]);
    QVERIFY(run.start(frame, sequence.objectContours[0]));
    // Frame 0 only starts the run, so frames 1 to 3 give the three steps. A step that is not
    // accepted ends the test at once, before its contour could enter the hash.
    for (int f = 1; f < frames; ++f) {
        frame = toFrame(sequence.frames[f]);
        QCOMPARE(run.step(frame), ContourTrackingRun::Step::Accepted);
        add(run.contour());
        add(run.predicted());
    }
    // Printed before the comparison, because QCOMPARE leaves the function on a mismatch. The
    // hexadecimal form matches the way the rows above are written.
    if (value != hash)
        qInfo("hash 0x%llx", static_cast<unsigned long long>(value));
    QCOMPARE(value, hash);
}

void tst_ContourTracker::windowedPyramid_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("extraMargin");
    QTest::newRow("40 vertices") << 40 << 16;
    QTest::newRow("150 vertices, wide margin") << 150 << 60;
}

// Tracking on pyramids whose first levels are computed around the contour only gives the
// contours and template patches of stored pyramids, to the last bit, step after step.
void tst_ContourTracker::windowedPyramid()
{
    QFETCH(int, vertices);
    QFETCH(int, extraMargin);
    constexpr int width = 640, height = 480, frames = 5;
    const Synthetic::Layer object = Synthetic::movingObject(vertices, width, height);
    const Synthetic::Sequence sequence = Synthetic::render(width, height, frames, object);

    // Each run owns its pyramid and templates, and the pyramid is handed to trackContour() again
    // at each step, so its setting and its buffers carry over from frame to frame.
    struct Run
    {
        ImPyramid pyramid;
        ContourPatchPyramid templates;
        ContourPatchPyramid newTemplates;
        QList<QPointF> result;
    } stored, windowed;
    // A threshold of 0 pixels makes even these small crops use the windowed form. The other run
    // keeps the default, which they stay below.
    windowed.pyramid.windowAbovePixels = 0;
    const Image<unsigned char> first = toFrame(sequence.frames[0]);
    const QList<QPointF> &start = sequence.objectContours[0];
    for (Run *run : {&stored, &windowed}) {
        const QPoint offset = buildPyramidAroundContour(run->pyramid, first, start, 5, 0);
        QList<QPointF> local = start;
        for (QPointF &p : local)
            p -= offset;
        run->templates.build(run->pyramid, local);
    }
    QList<QPointF> previous = start;
    const QList<bool> visible(start.size(), true);
    for (int f = 1; f < frames; ++f) {
        const Image<unsigned char> frame = toFrame(sequence.frames[f]);
        // Both runs get the same previous contour, so a difference found below arose in this very
        // step and was not carried in through the input.
        for (Run *run : {&stored, &windowed})
            QVERIFY(trackContour(run->result, run->newTemplates, previous, previous, visible,
                                 run->templates, frame, 0.002, 6, extraMargin, run->pyramid));
        QCOMPARE(windowed.result.size(), stored.result.size());
        // Compares bytes because QPointF's == accepts tiny differences. The sizes are checked
        // first, since memcmp reads as many bytes from both lists as the stored one holds.
        QVERIFY(std::memcmp(windowed.result.constData(), stored.result.constData(),
                            sizeof(QPointF) * size_t(stored.result.size()))
                == 0);
        for (int h = 0; h < 5; ++h) {
            for (int k = 0; k < stored.newTemplates.pointCount; ++k) {
                // Templates are compared as well as contours: a wrong sample near the edge of a
                // window might not move a point now but would spoil the next step. The element
                // counts come first, so memcmp stays inside both buffers.
                const Image<double> &a = windowed.newTemplates.levels[h].patches[k];
                const Image<double> &b = stored.newTemplates.levels[h].patches[k];
                QVERIFY(a.elementCount == b.elementCount
                        && std::memcmp(a.data, b.data, sizeof(double) * size_t(a.elementCount))
                               == 0);
                const Image<double> &u = windowed.newTemplates.levels[h].weights[k];
                const Image<double> &v = stored.newTemplates.levels[h].weights[k];
                QVERIFY(u.elementCount == v.elementCount
                        && std::memcmp(u.data, v.data, sizeof(double) * size_t(u.elementCount))
                               == 0);
            }
        }
        // The new templates become the reference only after the comparison, and as copies, so the
        // next step can overwrite newTemplates without touching what it matches against.
        for (Run *run : {&stored, &windowed})
            run->templates = run->newTemplates;
        previous = stored.result;
    }
    // Proves that the two runs really took different paths. Had both used stored levels, every
    // comparison above would have passed without testing anything.
    QVERIFY(windowed.pyramid.isWindowed(0));
    QVERIFY(!stored.pyramid.isWindowed(0));
}

QTEST_GUILESS_MAIN(tst_ContourTracker)
#include "tst_contourtracker.moc"
