/*
 * Checks trackBox on a pair of synthetic frames: the bounding box of the object's contour in frame
 * 0 goes in, and the returned box, tracked flag and confidence are compared with the motion that
 * was rendered. One test gives the object a known shift, scale or turn and expects the box to
 * follow. The other spoils one input at a time and expects the tracker to give up cleanly. Each
 * `_data` slot fills the rows its namesake fetches, and every row renders its scene afresh.
 */
#include "boxtracking.h"
#include "trackingscenes.h"
#include "../common/warnings.h"

#include <QtTest>

#include <cmath>

using TrackingScenes::Body;
using TrackingScenes::Scene;

namespace {

// A textured square object over a textured background, posed by `pose` in frames 0 and 1.
TrackingScenes::Sequence squareScene(std::function<QTransform(int)> pose)
{
    Scene scene;
    scene.name = QStringLiteral("box");
    scene.frameCount = 2;
    scene.background = {7, 30, 225, 1};
    Body body;
    body.shape = TrackingScenes::rectangleShape(16, 120, 90);
    body.texture = {21, 30, 225, 1.5};
    body.pose = std::move(pose);
    scene.bodies.append(body);
    return TrackingScenes::render(scene);
}

QRectF boxOf(const QList<QPointF> &points)
{
    return QPolygonF(points).boundingRect();
}

Image<unsigned char> imageOf(const QImage &image)
{
    Image<unsigned char> frame;
    frame.fromQImage(image);
    return frame;
}

// A rectangle counts as finite only if position and size both are: one infinite x is enough to
// fail it.
bool finite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width())
           && std::isfinite(r.height());
}

} // namespace

class TestBoxTracking : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }
    void followsTheObject_data();
    void followsTheObject();
    void leavesWhatItCannotTrack_data();
    void leavesWhatItCannotTrack();
};

void TestBoxTracking::followsTheObject_data()
{
    QTest::addColumn<QPointF>("shift");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("angle");
    QTest::newRow("still") << QPointF(0, 0) << 1.0 << 0.0;
    QTest::newRow("shift of 6, 3") << QPointF(6, 3) << 1.0 << 0.0;
    QTest::newRow("shift of 25, larger than the window") << QPointF(25, -4) << 1.0 << 0.0;
    QTest::newRow("grows by 8 %") << QPointF(2, 1) << 1.08 << 0.0;
    QTest::newRow("shrinks by 8 %") << QPointF(-3, 2) << 0.92 << 0.0;
    // The expected ratio is the scale, 1, not that of the turned contour's upright bounds, which
    // would be larger.
    QTest::newRow("turns a little: the box keeps its size") << QPointF(3, 0) << 1.0 << 0.03;
}

// The centre lands within 1 px of where the object's centre went, each side within 2 % of the
// object's stretch (a turn stretches no side).
void TestBoxTracking::followsTheObject()
{
    QFETCH(QPointF, shift);
    QFETCH(double, scale);
    QFETCH(double, angle);
    const TrackingScenes::Sequence sequence = squareScene([=](int f) {
        // Only `shift` may move the centre, since the expected centre below is the old one plus
        // `shift`, whatever the scale or angle.
        return f == 0 ? TrackingScenes::similarity(QPointF(300, 220), 0, 1)
                      : TrackingScenes::similarity(QPointF(300, 220) + shift, angle, scale);
    });
    const QRectF box = boxOf(sequence.contours[0]);
    const BoxTrackResult result =
        trackBox(imageOf(sequence.frames[0]), imageOf(sequence.frames[1]), box);
    QVERIFY(result.tracked);
    QVERIFY(result.confidence > 0.5);
    const QPointF expectedCentre = box.center() + shift;
    const QPointF d = result.box.center() - expectedCentre;
    // The limit is on the straight distance, so an error of 0.8 px on both axes (1.13 px) fails.
    QVERIFY2(std::hypot(d.x(), d.y()) < 1.0,
             qPrintable(QStringLiteral("centre %1 px off").arg(std::hypot(d.x(), d.y()))));
    // The tolerance is on the ratio: with scale 1.08 the width must come out between 1.06 and 1.10
    // times the old one.
    QVERIFY(std::abs(result.box.width() / box.width() - scale) < 0.02);
    QVERIFY(std::abs(result.box.height() / box.height() - scale) < 0.02);
}

void TestBoxTracking::leavesWhatItCannotTrack_data()
{
    // The numbers select the cases of the switch in leavesWhatItCannotTrack; 5 falls to its
    // default.
    QTest::addColumn<int>("kind");
    QTest::newRow("flat frames") << 0;
    QTest::newRow("box outside the frame") << 1;
    QTest::newRow("empty box") << 2;
    QTest::newRow("box at infinity") << 3;
    QTest::newRow("frames of different sizes") << 4;
    QTest::newRow("no frame") << 5;
}

// Nothing to follow: not tracked, the box as it was (or empty when it was not finite), never
// a non-finite coordinate.
void TestBoxTracking::leavesWhatItCannotTrack()
{
    QFETCH(int, kind);
    // A plain shift of 4 px, less than followsTheObject demands, so only what the switch spoils
    // can stop the tracking.
    const TrackingScenes::Sequence sequence = squareScene([](int f) {
        return TrackingScenes::similarity(QPointF(300 + 4.0 * f, 220), 0, 1);
    });
    Image<unsigned char> a = imageOf(sequence.frames[0]), b = imageOf(sequence.frames[1]);
    QRectF box = boxOf(sequence.contours[0]);
    switch (kind) {
    case 0: {
        QImage flat(640, 480, QImage::Format_RGB32);
        flat.fill(Qt::gray);
        a = imageOf(flat);
        b = imageOf(flat);
        break;
    }
    case 1:
        box = QRectF(-500, -400, 100, 80);
        break;
    case 2:
        box = QRectF(300, 200, 0, 0);
        break;
    case 3:
        box = QRectF(std::numeric_limits<double>::infinity(), 10, 40, 40);
        break;
    case 4:
        b = imageOf(sequence.frames[1].copy(0, 0, 320, 240));
        break;
    default:
        // Only the first frame is missing; the second and the box stay usable.
        a = Image<unsigned char>();
    }
    const BoxTrackResult result = trackBox(a, b, box);
    QVERIFY(!result.tracked);
    QVERIFY(finite(result.box));
    QCOMPARE(result.confidence, 0.0);
    // An infinite box cannot be handed back under the finite check above, so a null one is
    // expected. isNull looks at width and height only; the finite check covers the position.
    if (finite(box))
        QCOMPARE(result.box, box);
    else
        QVERIFY(result.box.isNull());
}

QTEST_GUILESS_MAIN(TestBoxTracking)
#include "tst_boxtracking.moc"
