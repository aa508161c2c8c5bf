// Tests of hitTest: which layer, vertex, edge or box handle lies under a
// position, and that asking changes nothing.
#include "hittest.h"
#include "../common/warnings.h"

#include <QTest>

namespace {

// Builds a layer over frames 0 to frames - 1. initNew creates it in frame 0, setPoints swaps in
// the real outline there, and replicateTo copies that outline forwards. The outline must be set
// before the copying, since the tests query frames 1 and 2.
LayerObject polygon(const QList<QPointF> &points, int frames = 3)
{
    LayerObject layer;
    layer.initNew(frames, 0, points.first(), 0);
    layer.contours[0].setPoints(points);
    layer.replicateTo(frames - 1);
    return layer;
}

// As polygon(), but for a box layer given by two opposite corners. Bounding box and centre are
// written by hand next to the points, and all of it before replicateTo, so that the frame the
// tests ask about carries it too.
LayerObject box(const QRectF &rect, int frames = 3)
{
    LayerObject layer;
    layer.initNew(frames, 0, rect.topLeft(), 0);
    ContourLabel &contour = layer.contours[0];
    contour.setPoints({rect.topLeft(), rect.bottomRight()});
    contour.isPolygon = false;
    contour.boundingBox = rect;
    contour.center = rect.center();
    layer.replicateTo(frames - 1);
    return layer;
}

// The order of the corners fixes the indices expected below: vertex 0 is the top left corner, and
// edge 0 runs along the top from vertex 0 to vertex 1.
QList<QPointF> square(double x, double y, double side)
{
    return {QPointF(x, y), QPointF(x + side, y), QPointF(x + side, y + side), QPointF(x, y + side)};
}

} // namespace

Q_DECLARE_METATYPE(LayerHit)

class tst_HitTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before every test function and again before each row of its data table.
    void init() { failOnUnexpectedWarnings(); }
    void hit_data();
    void hit();
    void hiddenAndOutOfRangeLayersAreMissed();
    void insideTheNearestInFrontWins_data();
    void insideTheNearestInFrontWins();
    void transformHandles_data();
    void transformHandles();
};

// An index of -1 means that nothing of that kind was hit; a row with layer -1 is a complete miss.
void tst_HitTest::hit_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("layer");
    QTest::addColumn<int>("vertex");
    QTest::addColumn<int>("edge");
    QTest::addColumn<int>("handle");
    QTest::addColumn<bool>("center");
    QTest::addColumn<bool>("inside");
    // Layer 0: square 10..50; layer 1: square 40..80 (over layer 0's corner);
    // layer 2: box 100..140 x 100..130.
    QTest::newRow("empty space") << QPointF(5, 90) << 1.0 << -1 << -1 << -1 << -1 << false << false;
    // The position is 2.2 pixels from vertex 0 but only 1 pixel from the left edge, and the vertex
    // still wins.
    QTest::newRow("a vertex") << QPointF(11, 12) << 1.0 << 0 << 0 << -1 << -1 << false << false;
    QTest::newRow("an edge") << QPointF(30, 12) << 1.0 << 0 << -1 << 0 << -1 << false << false;
    // The position is 2.5 image pixels above the top edge, which zoom 4 turns into 10 screen
    // pixels. Tolerances shrink in image pixels as the zoom grows.
    QTest::newRow("edge too far at zoom 4")
        << QPointF(30, 7.5) << 4.0 << -1 << -1 << -1 << -1 << false << false;
    QTest::newRow("the nearer of two vertices")
        << QPointF(42, 42) << 1.0 << 1 << 0 << -1 << -1 << false << false;
    // Vertex 0 of layer 1 is 5.4 pixels away and its top edge only 2, so the kind of target counts
    // before the distance.
    QTest::newRow("a vertex before a nearer edge")
        << QPointF(45, 42) << 1.0 << 1 << 0 << -1 << -1 << false << false;
    QTest::newRow("a box's centre") << QPointF(120, 115) << 1.0 << 2 << -1 << -1 << -1 << true << false;
    QTest::newRow("a box's corner") << QPointF(140, 130) << 1.0 << 2 << -1 << -1 << 2 << false << false;
    QTest::newRow("a box's side") << QPointF(120, 100) << 1.0 << 2 << -1 << -1 << 4 << false << false;
    // Inside is reported only when no vertex, edge, handle or centre is in reach; here the nearest
    // outline is 15 pixels away.
    QTest::newRow("inside a polygon") << QPointF(25, 25) << 1.0 << 0 << -1 << -1 << -1 << false
                                      << true;
    QTest::newRow("inside a box") << QPointF(110, 122) << 1.0 << 2 << -1 << -1 << -1 << false
                                  << true;
}

// Asks in frame 1, a replicated frame in the middle of the range, and checks isHit() against the
// layer index.
void tst_HitTest::hit()
{
    QFETCH(QPointF, pos);
    QFETCH(double, zoom);
    const QList<LayerObject> layers = {polygon(square(10, 10, 40)), polygon(square(40, 40, 40)),
                                       box(QRectF(100, 100, 40, 30))};
    const LayerHit hit = hitTest(layers, 1, pos, zoom);
    QTEST(hit.layer, "layer");
    QTEST(hit.vertex, "vertex");
    QTEST(hit.edge, "edge");
    QTEST(hit.handle, "handle");
    QTEST(hit.center, "center");
    QTEST(hit.inside, "inside");
    QCOMPARE(hit.isHit(), hit.layer >= 0);
}

void tst_HitTest::hiddenAndOutOfRangeLayersAreMissed()
{
    QList<LayerObject> layers = {polygon(square(10, 10, 40)), box(QRectF(100, 100, 40, 30))};
    // Both layers are hit in frame 2 at first, so the misses below come from the two changes
    // alone.
    QVERIFY(hitTest(layers, 2, QPointF(10, 10), 1.0).isHit());
    QVERIFY(hitTest(layers, 2, QPointF(120, 115), 1.0).isHit());
    // The layer was created in frame 0, so the cut ends its range at frame 1. Frame 2 is then
    // missed, while the last check still hits in frame 1.
    layers[0].cutAt(1);
    layers[1].hidden = true;
    QVERIFY(!hitTest(layers, 2, QPointF(10, 10), 1.0).isHit());
    QVERIFY(!hitTest(layers, 2, QPointF(120, 115), 1.0).isHit());
    QVERIFY(hitTest(layers, 1, QPointF(10, 10), 1.0).isHit());
}

void tst_HitTest::insideTheNearestInFrontWins_data()
{
    QTest::addColumn<double>("depth0");
    QTest::addColumn<double>("depth1");
    QTest::addColumn<int>("layer");
    // At one depth the layer listed first is drawn last, in front.
    QTest::newRow("same depth") << 20.0 << 20.0 << 0;
    // The smaller depth is the nearer one: 10 lies in front of 20.
    QTest::newRow("the second nearer") << 20.0 << 10.0 << 1;
    QTest::newRow("the first nearer") << 5.0 << 10.0 << 0;
}

// (45, 45) lies inside both squares, beyond every tolerance of their outlines.
void tst_HitTest::insideTheNearestInFrontWins()
{
    QFETCH(double, depth0);
    QFETCH(double, depth1);
    QList<LayerObject> layers = {polygon(square(10, 10, 40)), polygon(square(40, 40, 40))};
    layers[0].depth.fill(depth0);
    layers[1].depth.fill(depth1);
    const LayerHit hit = hitTest(layers, 1, QPointF(45, 45), 1.0);
    QTEST(hit.layer, "layer");
    QVERIFY(hit.inside);
    // With the winner hidden, the other square must be found behind it. There are just two layers,
    // so its index is 1 - hit.layer.
    layers[hit.layer].hidden = true;
    QCOMPARE(hitTest(layers, 1, QPointF(45, 45), 1.0).layer, 1 - hit.layer);
}

void tst_HitTest::transformHandles_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("handle");
    // Box 20..60 by 20..80: the knob 20 screen pixels above the top's middle.
    QTest::newRow("the knob at zoom 1") << QPointF(40, 0) << 1.0 << int(RotateKnob);
    QTest::newRow("the knob at zoom 2, 10 image pixels up") << QPointF(40, 10) << 2.0
                                                              << int(RotateKnob);
    QTest::newRow("top middle") << QPointF(40, 20) << 1.0 << int(ScaleTop);
    QTest::newRow("right middle, 6.9 away") << QPointF(66.9, 50) << 1.0 << int(ScaleRight);
    QTest::newRow("right middle, exactly 7 away is no hit") << QPointF(67, 50) << 1.0 << -1;
    // The reach is 7 screen pixels, so 7 / 4 = 1.75 image pixels at zoom 4: 1.5 is a hit, and 2 in
    // the next row is not.
    QTest::newRow("bottom middle at zoom 4, 1.5 away") << QPointF(40, 81.5) << 4.0
                                                         << int(ScaleBottom);
    QTest::newRow("bottom middle at zoom 4, 2 away is no hit") << QPointF(40, 82) << 4.0 << -1;
    QTest::newRow("left middle") << QPointF(20, 50) << 1.0 << int(ScaleLeft);
    QTest::newRow("a corner is none of them") << QPointF(20, 20) << 1.0 << -1;
    QTest::newRow("the centre is none of them") << QPointF(40, 50) << 1.0 << -1;
}

void tst_HitTest::transformHandles()
{
    QFETCH(QPointF, pos);
    QFETCH(double, zoom);
    const QRectF box(QPointF(20, 20), QPointF(60, 80));
    QTEST(transformHandleAt(box, pos, zoom), "handle");
    // A null box has no handles, whatever the position and zoom of the row.
    QCOMPARE(transformHandleAt(QRectF(), pos, zoom), -1);
}

QTEST_GUILESS_MAIN(tst_HitTest)
#include "tst_hittest.moc"
