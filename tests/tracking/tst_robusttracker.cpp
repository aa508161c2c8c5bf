/*
 * Runs the robust contour tracker over drawn image sequences and checks how far its vertices stray
 * from the known outline, how sure it says it is, and that odd input leaves it with finite
 * results. Helpers build a scene and drive a run in a fixed order: start on frame 0 with its
 * contour, give that frame's occluders, then for each later frame load the image, give its
 * occluders and step. Results are compared vertex by vertex, so the contour must keep its vertex
 * count and order. Images that the scene renderer does not provide are painted by the tests
 * themselves. The last test compares the classic mode with ContourTrackingRun.
 */
#include "robusttracker.h"
#include "syntheticsequence.h"
#include "trackerrun.h"
#include "trackingrun.h"
#include "trackingscenes.h"
#include "../common/warnings.h"

#include <QtTest>

#include <cmath>

using TrackingScenes::Body;
using TrackingScenes::Scene;

namespace {

// Puts one body over a fixed background, so scenes differ in the body and the length unless the
// caller changes them afterwards.
Scene sceneWith(const Body &body, int frames)
{
    Scene scene;
    scene.name = QStringLiteral("test");
    scene.frameCount = frames;
    scene.background = {7, 30, 225, 1};
    scene.bodies.append(body);
    return scene;
}

// Makes a body with a 24-vertex outline around its own origin. The pose gives, for a frame number,
// the transform that places shape and texture in the image.
Body blob(uint32_t seed, double radius, std::function<QTransform(int)> pose)
{
    Body body;
    body.shape = Synthetic::blobShape(24, radius);
    body.texture = {seed, 30, 225, 1.5};
    body.pose = std::move(pose);
    return body;
}

// One NaN or infinite coordinate is enough to fail. An empty list passes, so callers check the
// vertex count separately.
bool finite(const QList<QPointF> &points)
{
    for (const QPointF &p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

// Tracks the whole sequence from its true first contour; the worst per-frame mean vertex error.
double worstError(const TrackingScenes::Sequence &sequence, RobustTrackerRun *inspect = nullptr,
                  QList<double> *errors = nullptr)
{
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    RobustTrackerRun own;
    // A caller that passes inspect can look at the run's final state afterwards; otherwise a local
    // run is used and dropped on return.
    RobustTrackerRun &run = inspect ? *inspect : own;
    // Failure returns an error far above the tolerances used here, so the caller's comparison
    // fails without a separate check.
    if (!run.start(frame, sequence.contours[0]))
        return 1e9;
    run.updateVisibility(sequence.occluders[0], frame.width, frame.height);
    double worst = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        // The occluders of the new frame go in before the step that tracks into it; after the step
        // they would be one frame late.
        run.updateVisibility(sequence.occluders[f], frame.width, frame.height);
        // LowConfidence does not end the run here, so the error of such a frame still counts.
        if (run.step(frame) == TrackerRun::Step::Failed)
            return 1e9;
        // The mean is over the vertices of one frame and the maximum over the frames: means of
        // 0.4, 0.9 and 0.6 give 0.9.
        const double e = Synthetic::meanError(run.contour(), sequence.contours[f]);
        if (errors)
            errors->append(e);
        worst = std::max(worst, e);
    }
    return worst;
}

// The farthest any vertex gets from its true place over the run, in pixels.
double farthestVertex(const TrackingScenes::Sequence &sequence)
{
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    RobustTrackerRun run;
    if (!run.start(frame, sequence.contours[0]))
        return 1e9;
    run.updateVisibility(sequence.occluders[0], frame.width, frame.height);
    // Takes the maximum over single vertices, not a mean. If one of 24 vertices is 12 px off and
    // the others are exact, the mean is 0.5 px, but this returns 12.
    double worst = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        run.updateVisibility(sequence.occluders[f], frame.width, frame.height);
        if (run.step(frame) == TrackerRun::Step::Failed)
            return 1e9;
        // Vertex i of the run is matched with vertex i of the truth, so a contour that slides
        // along the outline counts as error as well.
        for (int i = 0; i < sequence.contours[f].size(); ++i) {
            const QPointF d = run.contour().at(i) - sequence.contours[f].at(i);
            worst = std::max(worst, std::hypot(d.x(), d.y()));
        }
    }
    return worst;
}

// A textured box with a dark band painted 6 px inside its outline, turning slowly.
TrackingScenes::Sequence innerEdgeScene()
{
    Body body;
    body.shape = TrackingScenes::rectangleShape(40, 160, 110);
    body.texture = {31, 90, 170, 1.5};
    // By frame 29 the box has moved 87 px to the right, turned 0.348 radians, about 20 degrees,
    // and grown to 1.116 times its size.
    body.pose = [](int f) {
        return TrackingScenes::similarity(QPointF(250 + 3.0 * f, 240 + 10 * std::sin(f / 6.0)),
                                          0.012 * f, 1 + 0.004 * f);
    };
    Scene scene = sceneWith(body, 30);
    scene.background = {7, 30, 225, 1};
    // The band is painted over finished frames, so the true contours still describe the outline of
    // the box.
    TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    for (int f = 0; f < scene.frameCount; ++f) {
        QPainter painter(&sequence.frames[f]);
        painter.setRenderHint(QPainter::Antialiasing);
        // Contours have pixel centres at whole coordinates, while QPainter has them at halves, so
        // the drawing is shifted by half a pixel to line up.
        painter.translate(0.5, 0.5);
        // The second argument combines the pose with the shift above; without it the pose would
        // replace the shift.
        painter.setTransform(body.pose(f), true);
        painter.setPen(QPen(QColor(10, 10, 10), 3));
        painter.setBrush(Qt::NoBrush);
        // In the box's own coordinates the line runs from -74 to 74 and from -49 to 49. With a pen
        // 3 wide, the band lies 4.5 to 7.5 px inside the outline at scale 1.
        painter.drawRect(QRectF(-80 + 6, -55 + 6, 160 - 12, 110 - 12));
    }
    return sequence;
}

// A still textured blob while a bar of white and black, in the background, sweeps past it.
TrackingScenes::Sequence passingBarScene()
{
    // The blob moves a little, 1 px and 0.01 radians a frame, while the bar moves 9 px a frame.
    Body body = blob(32, 70, [](int f) {
        return TrackingScenes::similarity(QPointF(300 + 1.0 * f, 240), 0.01 * f, 1);
    });
    body.texture = {32, 60, 200, 1.5};
    Scene scene = sceneWith(body, 30);
    scene.background = {9, 100, 160, 1};
    TrackingScenes::Sequence sequence;
    // The background is rendered once and copied for each frame, so nothing but the bar and the
    // blob changes.
    const QImage background = TrackingScenes::renderBackground(scene, QPointF(0, 0));
    for (int f = 0; f < scene.frameCount; ++f) {
        QImage image = background.copy();
        {
            // The inner block ends this painter, so the image has no active painter left when
            // paintBody gets it.
            QPainter painter(&image);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(250, 250, 250));
            // The white strip starts at x = 140 and reaches 401 at frame 29. With the black strip
            // beside it, the bar goes from left of the blob to its right.
            painter.drawRect(QRectF(140 + 9.0 * f, 100, 14, 300));
            painter.setBrush(QColor(5, 5, 5));
            painter.drawRect(QRectF(154 + 9.0 * f, 100, 10, 300));
        }
        // The body is painted after the bar, which puts the bar behind it.
        TrackingScenes::paintBody(image, body, f);
        sequence.frames.append(image);
        sequence.contours.append(body.contour(f));
        sequence.outlines.append(body.outline(f));
        // The bar is background and hides nothing, so the list is empty. It is still appended
        // because the helpers index occluders by frame.
        sequence.occluders.append(QVector<QList<QPointF>>());
    }
    return sequence;
}

} // namespace

// A function with a _data partner runs once for each of its rows. The tests create their own runs,
// so no tracking state passes from one to the next.
class TestRobustTracker : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void followsKnownMotion_data();
    void followsKnownMotion();
    void uncoveredVerticesLockOnAgain();
    void trailingEdgeDoesNotStick();
    void faceTurningIntoViewJoinsTheOutline();
    void textureSpinningInAStillOutlineLeavesItStill();
    void strongEdgesBesideTheOutlineDoNotTakeVertices_data();
    void strongEdgesBesideTheOutlineDoNotTakeVertices();
    void degenerateInputStaysFinite_data();
    void degenerateInputStaysFinite();
    void lowConfidenceWithoutTheObject_data();
    void lowConfidenceWithoutTheObject();
    void unsureFramesStopOrAreMarked_data();
    void unsureFramesStopOrAreMarked();
    void vertexConfidenceFollowsTheVertices();
    void classicModeIsTheContourTrackingRun();
};

void TestRobustTracker::followsKnownMotion_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("translation") << 0 << 1.0;
    QTest::newRow("rotation") << 1 << 1.5;
    QTest::newRow("scaling") << 2 << 1.5;
    QTest::newRow("perspective") << 3 << 1.5;
}

// Each frame's mean vertex error stays within the tolerance (pixels) over the whole run.
void TestRobustTracker::followsKnownMotion()
{
    QFETCH(int, kind);
    QFETCH(double, tolerance);
    Body body;
    switch (kind) {
    case 0:
        // Ten steps add up to 50 px to the right and 20 px down.
        body = blob(11, 60, [](int f) {
            return TrackingScenes::similarity(QPointF(250 + 5.0 * f, 220 + 2.0 * f), 0, 1);
        });
        break;
    case 1:
        // 30 degrees in 10 frames.
        body = blob(12, 60, [](int f) {
            return TrackingScenes::similarity(QPointF(320, 240), M_PI / 60 * f, 1);
        });
        break;
    case 2:
        // Grows by 3 percent of the first size a frame, up to 1.3 times at frame 10.
        body = blob(13, 60, [](int f) {
            return TrackingScenes::similarity(QPointF(320, 240), 0, 1 + 0.03 * f);
        });
        break;
    default:
        body.shape = TrackingScenes::rectangleShape(24, 150, 110);
        body.texture = {14, 40, 220, 2};
        body.pose = [](int f) {
            return TrackingScenes::tiltedPlane(QPointF(320, 240), 0.05 * f, 0.03 * f, 700, 700);
        };
    }
    // Eleven frames make ten steps, as frame 0 is where the run starts.
    const TrackingScenes::Sequence sequence = TrackingScenes::render(sceneWith(body, 11));
    QList<double> errors;
    const double worst = worstError(sequence, nullptr, &errors);
    QVERIFY2(worst < tolerance, qPrintable(QStringLiteral("worst %1 px").arg(worst)));
}

// A layer in front crosses the object and leaves: the vertices it hid are visible again and
// back on the object.
void TestRobustTracker::uncoveredVerticesLockOnAgain()
{
    Scene scene = sceneWith(
        blob(15, 60,
             [](int f) { return TrackingScenes::similarity(QPointF(260 + 2.0 * f, 240), 0, 1); }),
        24);
    // The centres are 220 - 16 f px apart across. At frame 8 that is 92, less than the two nominal
    // radii of 35 and 60 together, so the layer starts to cover the object. At frame 23 it is
    // -148, and the layer is past it.
    Body front = blob(23, 35, [](int f) {
        return TrackingScenes::similarity(QPointF(480 - 14.0 * f, 230), 0, 1);
    });
    front.texture.scale = 1;
    // Appended after the object, so it lies in front.
    scene.bodies.append(front);
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);

    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    RobustTrackerRun run;
    QVERIFY(run.start(frame, sequence.contours[0]));
    run.updateVisibility(sequence.occluders[0], frame.width, frame.height);
    // Remembers whether any vertex was hidden. Without this check, the test would also pass for a
    // layer that missed the object.
    bool someHidden = false;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        run.updateVisibility(sequence.occluders[f], frame.width, frame.height);
        someHidden = someHidden || run.visibility().contains(false);
        QVERIFY(run.step(frame) != TrackerRun::Step::Failed);
    }
    QVERIFY(someHidden);
    // The layer has left the object by the last frame.
    QVERIFY(!run.visibility().contains(false));
    const QList<QPointF> &truth = sequence.contours.last();
    // Every vertex is checked on its own, so one that stayed behind with the layer cannot vanish
    // in a mean.
    for (int i = 0; i < truth.size(); ++i) {
        const QPointF d = run.contour()[i] - truth[i];
        QVERIFY2(std::hypot(d.x(), d.y()) < 2.5, qPrintable(QStringLiteral("vertex %1").arg(i)));
    }
}

// The object moves one way while the textured background pans the other: the outline stays on
// the object instead of growing a tail over the background.
void TestRobustTracker::trailingEdgeDoesNotStick()
{
    Scene scene = sceneWith(
        blob(18, 70,
             [](int f) { return TrackingScenes::similarity(QPointF(220 + 6.0 * f, 240), 0, 1); }),
        16);
    // The object gains 6 px a frame one way and the pan 3 px the other, so they part by 9 px a
    // frame.
    scene.pan = [](int f) {
        return QPointF(-3.0 * f, 0);
    };
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    RobustTrackerRun run;
    // The run is passed in so that its last contour can be measured below.
    const double worst = worstError(sequence, &run);
    QVERIFY2(worst < 1.5, qPrintable(QStringLiteral("worst %1 px").arg(worst)));
    // The values compared are widths of bounding boxes in pixels. The object moves sideways, so a
    // tail behind it widens the box even when few vertices form it and the mean error stays low.
    const double area = std::abs(QPolygonF(run.contour()).boundingRect().width());
    const double trueArea = std::abs(QPolygonF(sequence.contours.last()).boundingRect().width());
    QVERIFY(std::abs(area - trueArea) < 3);
}

// A box turns and shows a face it did not show: the face appears beside the one that was
// tracked, in the box's colours, and moves with neither its texture nor the background. The
// outline takes it in.
void TestRobustTracker::faceTurningIntoViewJoinsTheOutline()
{
    // Twelve steps of 2 px widen the box by 24 px in all.
    const int frames = 13, widening = 2; // pixels a frame
    const QRect front(100, 80, 120, 120);
    // Blocks of 4 pixels of a palette, as texture: yellows on the box, dark blues around it.
    const auto texture = [](int x, int y, bool box) {
        // The hash depends on the position in the image alone, so the pattern stays in place while
        // the box widens over it.
        uint32_t h = uint32_t(x / 4) * 73856093u ^ uint32_t(y / 4) * 19349663u;
        h = (h ^ (h >> 13)) * 0x5bd1e995u;
        // The ranges do not overlap in any channel: the box has red 190 to 221, green 140 to 203
        // and blue 20 to 51, the surroundings red 10 to 41, green 20 to 51 and blue 60 to 123.
        const int a = int(h & 63), b = int((h >> 8) & 31);
        return box ? qRgb(190 + a / 2, 140 + a, 20 + b) : qRgb(10 + b, 20 + b, 60 + a);
    };
    const auto frameAt = [&](int f) {
        QImage image(360, 300, QImage::Format_RGB32);
        // Moves the right side alone; the other three stay where they were.
        const QRect object = front.adjusted(0, 0, widening * f, 0);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, texture(x, y, object.contains(x, y)));
        }
        Image<unsigned char> frame;
        frame.fromQImage(image);
        return frame;
    };
    // Pixel centres are at whole coordinates, so a box covering pixels 100 to 219 has its outline
    // at 99.5 and 219.5.
    const QRectF edges(front.left() - 0.5, front.top() - 0.5, front.width(), front.height());
    const QPointF corners[4] = {edges.topLeft(), edges.topRight(), edges.bottomRight(),
                                edges.bottomLeft()};
    QList<QPointF> contour;
    // Each side gives its first corner and nine points after it, but not the next corner, so no
    // point is repeated. Indices 0 to 9 are the top, 10 to 19 the right side, 20 to 29 the bottom
    // and 30 to 39 the left side.
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 10; ++k)
            contour.append(corners[c] + (corners[(c + 1) % 4] - corners[c]) * (k / 10.0));
    }
    RobustTrackerRun run;
    QVERIFY(run.start(frameAt(0), contour));
    run.updateVisibility({}, 360, 300);
    for (int f = 1; f < frames; ++f) {
        run.updateVisibility({}, 360, 300);
        QVERIFY(run.step(frameAt(f)) != TrackerRun::Step::Failed);
    }
    // At the last frame this is 219.5 + 24 = 243.5.
    const double right = edges.right() + widening * (frames - 1);
    // Vertices 11 to 19 lie within the right side. The corners, 10 and 20, are left out.
    for (int i = 11; i < 20; ++i) {
        const QPointF p = run.contour().at(i);
        QVERIFY2(std::abs(p.x() - right) < 2.5,
                 qPrintable(QStringLiteral("vertex %1 at x %2, the outline at %3")
                                .arg(i)
                                .arg(p.x())
                                .arg(right)));
    }
    // The face that was tracked stays where it is.
    for (int i = 31; i < 40; ++i)
        QVERIFY(std::abs(run.contour().at(i).x() - edges.left()) < 1.0);
}

// A ball spins in place: its texture turns, its outline stays. The vertices stay with the
// outline (within 1.5 px of where they started) instead of turning with the texture, which
// carries them about 10 px along it by the last frame.
void TestRobustTracker::textureSpinningInAStillOutlineLeavesItStill()
{
    const int frames = 12, n = 36;
    const QPointF centre(320, 240);
    const double radius = 70;
    // The empty body is not drawn; the scene serves to render the background.
    Scene scene = sceneWith(Body(), frames);
    const QImage background = TrackingScenes::renderBackground(scene, QPointF(0, 0));
    const TrackingScenes::Texture texture{33, 30, 225, 1.5};
    QList<QPointF> contour;
    for (int k = 0; k < n; ++k)
        contour.append(centre + radius * QPointF(std::cos(2 * M_PI * k / n),
                                                 std::sin(2 * M_PI * k / n)));
    const auto frameAt = [&](int f) {
        QImage image = background.copy();
        // At frame 11 the turn is 0.132 radians, which is 9.24 px along a circle of radius 70.
        const double turn = 0.012 * f;
        // Two pixels more on each side leave room for the soft edge.
        for (int y = int(centre.y() - radius) - 2; y <= int(centre.y() + radius) + 2; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = int(centre.x() - radius) - 2; x <= int(centre.x() + radius) + 2; ++x) {
                const double dx = x - centre.x(), dy = y - centre.y();
                // Coverage falls from 1 to 0 across one pixel: it is 1 up to 69.5 px from the
                // centre, 0.5 at 70 and 0 from 70.5. It depends on the distance alone, so the
                // outline is the same in every frame.
                const double alpha = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
                if (alpha <= 0)
                    continue;
                double rgb[3];
                // The offset is turned back by the angle before the texture is read, which makes
                // the pattern appear turned forward.
                TrackingScenes::sampleTexture(texture,
                                              std::cos(turn) * dx + std::sin(turn) * dy,
                                              -std::sin(turn) * dx + std::cos(turn) * dy, rgb);
                const QRgb old = line[x];
                // Mixes texture and background by coverage. Adding 0.5 before the cut to int
                // rounds to the nearest value.
                line[x] = qRgb(int(alpha * rgb[0] + (1 - alpha) * qRed(old) + 0.5),
                               int(alpha * rgb[1] + (1 - alpha) * qGreen(old) + 0.5),
                               int(alpha * rgb[2] + (1 - alpha) * qBlue(old) + 0.5));
            }
        }
        Image<unsigned char> frame;
        frame.fromQImage(image);
        return frame;
    };
    RobustTrackerRun run;
    QVERIFY(run.start(frameAt(0), contour));
    run.updateVisibility({}, 640, 480);
    double worst = 0;
    for (int f = 1; f < frames; ++f) {
        run.updateVisibility({}, 640, 480);
        QVERIFY(run.step(frameAt(f)) != TrackerRun::Step::Failed);
        for (int i = 0; i < n; ++i) {
            // Compared with the starting contour, which is also the true one in every frame here.
            const QPointF d = run.contour().at(i) - contour.at(i);
            worst = std::max(worst, std::hypot(d.x(), d.y()));
        }
    }
    QVERIFY2(worst < 1.5, qPrintable(QStringLiteral("a vertex moved %1 px").arg(worst)));
}

void TestRobustTracker::strongEdgesBesideTheOutlineDoNotTakeVertices_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("an inner edge parallel to the outline") << 0 << 10.0;
    QTest::newRow("a bar passing behind") << 1 << 10.0;
}

// No single vertex leaves the outline for a strong edge near it: none gets farther than the
// tolerance (pixels) from its true place over the run.
void TestRobustTracker::strongEdgesBesideTheOutlineDoNotTakeVertices()
{
    QFETCH(int, kind);
    QFETCH(double, tolerance);
    const TrackingScenes::Sequence sequence = kind == 0 ? innerEdgeScene() : passingBarScene();
    const double worst = farthestVertex(sequence);
    QVERIFY2(worst < tolerance, qPrintable(QStringLiteral("a vertex %1 px off").arg(worst)));
}

void TestRobustTracker::degenerateInputStaysFinite_data()
{
    QTest::addColumn<QList<QPointF>>("contour");
    QTest::addColumn<bool>("blank");
    const QList<QPointF> one{QPointF(100, 100)};
    const QList<QPointF> two{QPointF(100, 100), QPointF(140, 120)};
    // Six equal points give a contour without length or area.
    const QList<QPointF> same(6, QPointF(90.5, 70.25));
    const QList<QPointF> line{QPointF(50, 50), QPointF(70, 60), QPointF(90, 70), QPointF(110, 80)};
    const QList<QPointF> blobContour = Synthetic::blobShape(12, 30);
    QList<QPointF> placed;
    for (const QPointF &p : blobContour)
        placed.append(p + QPointF(100, 90));
    QTest::newRow("one point") << one << false;
    QTest::newRow("two points") << two << false;
    QTest::newRow("all points equal") << same << false;
    QTest::newRow("collinear") << line << false;
    // All three vertices lie outside the 200 x 160 frame, while the triangle itself encloses the
    // whole frame.
    QTest::newRow("outside the frame")
        << QList<QPointF>{QPointF(-500, -500), QPointF(900, 10), QPointF(10, 900)} << false;
    QTest::newRow("blob, blank frames") << placed << true;
    QTest::newRow("one point, blank frames") << one << true;
}

void TestRobustTracker::degenerateInputStaysFinite()
{
    QFETCH(QList<QPointF>, contour);
    QFETCH(bool, blank);
    QImage image(200, 160, QImage::Format_RGB32);
    image.fill(Qt::black);
    if (!blank) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                double rgb[3];
                Synthetic::texture(5, x, y, rgb);
                image.setPixel(x, y, qRgb(int(rgb[0]), int(rgb[1]), int(rgb[2])));
            }
    }
    Image<unsigned char> frame;
    frame.fromQImage(image);
    RobustTrackerRun run;
    // The start has to succeed on a single point and on a blank image too.
    QVERIFY(run.start(frame, contour));
    run.updateVisibility({}, frame.width, frame.height);
    // The picture moves by 2 px across and 1 px down, and the uncovered left columns and top row
    // stay black.
    QImage shifted(image.size(), QImage::Format_RGB32);
    shifted.fill(Qt::black);
    if (!blank) {
        QPainter painter(&shifted);
        painter.drawImage(QPoint(2, 1), image);
    }
    // The same shifted image is used three times, so the first step sees a motion and the next two
    // see none.
    for (int f = 0; f < 3; ++f) {
        frame.fromQImage(shifted);
        run.updateVisibility({}, frame.width, frame.height);
        QVERIFY(run.step(frame) != TrackerRun::Step::Failed);
        // Needed besides the finiteness checks, which an emptied contour would pass.
        QCOMPARE(run.contour().size(), contour.size());
        QVERIFY(finite(run.contour()));
        QVERIFY(finite(run.predicted()));
        QVERIFY(std::isfinite(run.confidence()));
        QVERIFY(run.confidence() >= 0 && run.confidence() <= 1);
        QCOMPARE(run.vertexConfidence().size(), contour.size());
        for (const double c : run.vertexConfidence())
            QVERIFY(c >= 0 && c <= 1);
    }
}

void TestRobustTracker::lowConfidenceWithoutTheObject_data()
{
    QTest::addColumn<int>("next");
    QTest::newRow("blank frame") << 0;
    QTest::newRow("unrelated frame") << 1;
    QTest::newRow("object fully covered") << 2;
}

// A step into a frame where the object cannot be seen is flagged; the same step into the true
// next frame is not.
void TestRobustTracker::lowConfidenceWithoutTheObject()
{
    QFETCH(int, next);
    const Scene scene = sceneWith(
        blob(16, 50,
             [](int f) { return TrackingScenes::similarity(QPointF(300 + 3.0 * f, 240), 0, 1); }),
        2);
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);

    // The control run: from the same start, the true next frame has to be accepted with a
    // confidence over 0.7. A low value in the second run then comes from the frame it is given.
    RobustTrackerRun tracked;
    QVERIFY(tracked.start(frame, sequence.contours[0]));
    tracked.updateVisibility({}, frame.width, frame.height);
    Image<unsigned char> truthFrame;
    truthFrame.fromQImage(sequence.frames[1]);
    tracked.updateVisibility({}, frame.width, frame.height);
    QCOMPARE(tracked.step(truthFrame), TrackerRun::Step::Accepted);
    QVERIFY(tracked.confidence() > 0.7);

    // A fresh run is needed because the first has already moved on to frame 1.
    RobustTrackerRun run;
    QVERIFY(run.start(frame, sequence.contours[0]));
    run.updateVisibility({}, frame.width, frame.height);
    QVector<QList<QPointF>> occluders;
    QImage image;
    if (next == 0) {
        image = QImage(640, 480, QImage::Format_RGB32);
        image.fill(Qt::black);
    } else if (next == 1) {
        // Another seed, another offset and no bodies, so neither the object nor the background
        // seen at the start is in this image.
        Scene other = scene;
        other.background.seed = 77;
        other.bodies.clear();
        image = TrackingScenes::renderBackground(other, QPointF(300, 200));
    } else {
        // This image does show the object. An occluder of nominal radius 200 around (300, 240)
        // covers the object of radius 50 at (303, 240), so the low confidence has to come from the
        // visibility.
        image = sequence.frames[1];
        QList<QPointF> cover;
        for (const QPointF &p : Synthetic::blobShape(16, 200))
            cover.append(p + QPointF(300, 240));
        occluders.append(cover);
    }
    Image<unsigned char> nextFrame;
    nextFrame.fromQImage(image);
    run.updateVisibility(occluders, frame.width, frame.height);
    // The expected step is LowConfidence, not Failed.
    QCOMPARE(run.step(nextFrame), TrackerRun::Step::LowConfidence);
    QVERIFY(run.confidence() < 0.5);
}

void TestRobustTracker::unsureFramesStopOrAreMarked_data()
{
    QTest::addColumn<bool>("markAndGoOn");
    QTest::newRow("stop") << false;
    QTest::newRow("mark and go on") << true;
}

// A step into a blank frame is unsure: the run either ends there, or marks the frame and goes
// on; a good step after it is neither.
void TestRobustTracker::unsureFramesStopOrAreMarked()
{
    QFETCH(bool, markAndGoOn);
    const Scene scene = sceneWith(
        blob(16, 50,
             [](int f) { return TrackingScenes::similarity(QPointF(300 + 3.0 * f, 240), 0, 1); }),
        3);
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    RobustTrackerRun run;
    // Stop is the mode of a new run, checked before the test sets another.
    QCOMPARE(run.unsureFrames(), RobustTrackerRun::UnsureFrames::Stop);
    if (markAndGoOn)
        run.setUnsureFrames(RobustTrackerRun::UnsureFrames::MarkAndGoOn);
    QVERIFY(run.start(frame, sequence.contours[0]));
    run.updateVisibility({}, frame.width, frame.height);
    // A successful start leaves the frame sure.
    QVERIFY(!run.unsure());
    QImage blank(640, 480, QImage::Format_RGB32);
    blank.fill(Qt::black);
    Image<unsigned char> next;
    next.fromQImage(blank);
    run.updateVisibility({}, frame.width, frame.height);
    // When marking, the step into the blank frame reports Accepted, so a caller has to ask
    // unsure() to learn of the doubt. When stopping, the step itself reports it.
    QCOMPARE(run.step(next), markAndGoOn ? TrackerRun::Step::Accepted
                                         : TrackerRun::Step::LowConfidence);
    QVERIFY(run.unsure());
    // The confidence is below the limit in both modes; the mode changes what step returns, not
    // this value.
    QVERIFY(run.confidence() < RobustTrackingSettings::stopConfidence);

    // Uses a new run, as the first one has already stepped into the blank frame.
    RobustTrackerRun good;
    good.setUnsureFrames(RobustTrackerRun::UnsureFrames::MarkAndGoOn);
    QVERIFY(good.start(frame, sequence.contours[0]));
    good.updateVisibility({}, frame.width, frame.height);
    next.fromQImage(sequence.frames[1]);
    good.updateVisibility({}, frame.width, frame.height);
    QCOMPARE(good.step(next), TrackerRun::Step::Accepted);
    QVERIFY(!good.unsure());
}

// One confidence per vertex, 1 before the first step; on a known rigid motion every vertex is
// sure of itself.
void TestRobustTracker::vertexConfidenceFollowsTheVertices()
{
    const Scene scene = sceneWith(
        blob(11, 60,
             [](int f) { return TrackingScenes::similarity(QPointF(250 + 5.0 * f, 220), 0, 1); }),
        6);
    const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    RobustTrackerRun run;
    QVERIFY(run.start(frame, sequence.contours[0]));
    // The ones are there right after start, before any visibility is given.
    QCOMPARE(run.vertexConfidence(), QList<double>(sequence.contours[0].size(), 1.0));
    run.updateVisibility({}, frame.width, frame.height);
    for (int f = 1; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        run.updateVisibility({}, frame.width, frame.height);
        // Asks for Accepted, so a step of low confidence fails the test as well.
        QCOMPARE(run.step(frame), TrackerRun::Step::Accepted);
        for (const double c : run.vertexConfidence())
            QVERIFY2(c > 0.8, qPrintable(QStringLiteral("frame %1: %2").arg(f).arg(c)));
    }
}

// The classic mode through makeTrackerRun stores exactly what ContourTrackingRun stores.
void TestRobustTracker::classicModeIsTheContourTrackingRun()
{
    const Synthetic::Layer object = Synthetic::movingObject(30, 320, 240);
    const Synthetic::Layer occluder = Synthetic::passingOccluder(320, 240);
    const Synthetic::Sequence sequence = Synthetic::render(320, 240, 8, object, &occluder);
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    ContourTrackingRun direct;
    // The run is held through the TrackerRun base, so this also covers how the base interface
    // passes calls on.
    const std::unique_ptr<TrackerRun> run = makeTrackerRun(TrackingMode::Classic);
    QVERIFY(direct.start(frame, sequence.objectContours[0]));
    QVERIFY(run->start(frame, sequence.objectContours[0]));
    // -1 lies outside the 0 to 1 range that the robust run keeps to, so it cannot be mistaken for
    // a real confidence.
    QCOMPARE(run->confidence(), -1.0);
    // Begins at frame 0 to give both runs the visibility of the starting frame, and then skips the
    // step, since start has already taken that frame in.
    for (int f = 0; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        // The sequence holds one occluder outline per frame, and it is wrapped because
        // updateVisibility takes a list of them.
        const QVector<QList<QPointF>> occluders{sequence.occluderContours[f]};
        direct.updateVisibility(occluders, frame.width, frame.height);
        run->updateVisibility(occluders, frame.width, frame.height);
        if (f == 0)
            continue;
        const ContourTrackingRun::Step a = direct.step(frame);
        const TrackerRun::Step b = run->step(frame);
        // The two Step enums are separate types and are compared by number, so their enumerators
        // must keep matching values.
        QCOMPARE(int(a), int(b));
        QCOMPARE(run->contour(), direct.contour());
        QCOMPARE(run->predicted(), direct.predicted());
    }
}

// The painting goes to QImage, so the tests run without a window system.
QTEST_GUILESS_MAIN(TestRobustTracker)
#include "tst_robusttracker.moc"
