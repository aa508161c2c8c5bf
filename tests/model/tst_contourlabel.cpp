// Tests of ContourLabel: the hit tests with their strict tolerances, the box and
// polygon resize rules, local coordinates and the elementary edits.
#include "contourlabel.h"
#include "../common/warnings.h"

#include <QTest>

#include <cmath>

namespace {

// Appends the vertices unlabeled, then derives the box and center from them. The center is the
// middle of the box, not the mean of the vertices, so tests that expect a center must work it out
// from the extremes.
ContourLabel polygon(const QList<QPointF> &vertices)
{
    ContourLabel contour;
    for (const QPointF &p : vertices)
        contour.appendPoint(p, false);
    contour.updateBoundingBox();
    return contour;
}

// Axis-aligned square 0..10 x 0..10, vertices clockwise on screen from the origin.
ContourLabel square()
{
    return polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
}

// A default contour is a polygon, so the flag has to be cleared by hand. The fields are plain
// data: setting boundingBox does not move center, and the two are assigned together to keep them
// consistent.
ContourLabel box(const QRectF &rect)
{
    ContourLabel contour;
    contour.isPolygon = false;
    contour.boundingBox = rect;
    contour.center = rect.center();
    return contour;
}

// Compares each axis on its own with an inclusive, absolute tolerance, so the straight-line
// distance between two near points may be up to sqrt(2) times the tolerance.
bool near(QPointF a, QPointF b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString describe(QPointF p)
{
    // Seventeen significant digits tell any two doubles apart, so a failure message still shows a
    // difference of 1e-12.
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}

} // namespace

// No state is shared between the tests: each builds its own contours. Qt Test finds the tests
// through the private slots and runs a slot once for every row of the slot with the same name plus
// _data, so a new test must be declared here to run at all.
class tst_ContourLabel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void defaultContour();
    void emptiedFlagsEqualNoFlags();
    void nearestVertex_data();
    void nearestVertex();
    void nearestEdge_data();
    void nearestEdge();
    void isOnCenter_data();
    void isOnCenter();
    void boxHandleAt_data();
    void boxHandleAt();
    void resizeBox_data();
    void resizeBox();
    void resizePolygon_data();
    void resizePolygon();
    void resizeDegeneratePolygon();
    void localCoordinates_data();
    void localCoordinates();
    void insertPointAtFollowsSimilarity();
    void localCoordinatesWithoutChord();
    void setPointsLeavesUnlabeledTightBox();
    void vertexEditsKeepFlagsInStep();
    void translate();
    void setTranslated();
    void interpolateBox_data();
    void interpolateBox();
    void rmsRadius();
    void isPointInImage_data();
    void isPointInImage();
    void handleBoxFollowsZoom();
};

void tst_ContourLabel::init()
{
    // Qt Test calls init() before every test function and again before every data row, so the
    // warning check is set up anew for each of them.
    failOnUnexpectedWarnings();
}

// A contour whose flags were never set and one whose flags were emptied hold
// the same: equal, and compared without handing memcmp a null pointer (the
// sanitizer build fails on that).
void tst_ContourLabel::emptiedFlagsEqualNoFlags()
{
    ContourLabel never;
    ContourLabel emptied;
    emptied.labeled = {true, false};
    emptied.labeled.clear();
    // Checks the setup itself: clear() keeps the list's allocated buffer, while a list never
    // filled has none. If both pointers were the same, the comparisons below would not reach the
    // case this test is about.
    QVERIFY(never.labeled.constData() != emptied.labeled.constData());
    QVERIFY(never == emptied);
    // Compared in both directions, so that the list without a buffer stands once on each side.
    QVERIFY(emptied == never);
    // One flag against none: the vertices are still equal (there are none), so the flags alone
    // must make the contours differ.
    emptied.labeled.append(true);
    QVERIFY(never != emptied);
}

void tst_ContourLabel::defaultContour()
{
    const ContourLabel contour;
    QVERIFY(contour.points.isEmpty());
    QVERIFY(contour.labeled.isEmpty());
    QVERIFY(contour.isPolygon);
    QCOMPARE(contour.boundingBox, QRectF());
    QCOMPARE(contour.center, QPointF());
}

void tst_ContourLabel::nearestVertex_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("index");

    const QList<QPointF> sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Without vertices the distance is 10000 and the index is not written, so the -7 that the test
    // puts in beforehand must survive.
    QTest::newRow("empty contour leaves the index")
        << QList<QPointF>{} << QPointF(1, 1) << 10000.0 << -7;
    QTest::newRow("on a vertex") << sq << QPointF(10, 10) << 0.0 << 2;
    // (5, 0) is 5 away from both vertex 0 and vertex 1; an equal distance found later must not
    // replace the first one.
    QTest::newRow("tie goes to the lower index") << sq << QPointF(5, 0) << 5.0 << 0;
    // From (-3, 14) to (0, 10) the differences are 3 and 4, hence the distance 5.
    QTest::newRow("last vertex nearest") << sq << QPointF(-3, 14) << 5.0 << 3;
    QTest::newRow("far away still reports the nearest") << sq << QPointF(10, 3010) << 3000.0 << 2;
}

void tst_ContourLabel::nearestVertex()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(QPointF, pos);
    QFETCH(double, distance);
    QFETCH(int, index);

    // -7 can never be a valid index, so an index left unwritten is told apart from a found vertex
    // 0.
    int found = -7;
    QCOMPARE(polygon(vertices).nearestVertex(pos, found), distance);
    QCOMPARE(found, index);
}

// An edge is named by its starting vertex: edge i runs from vertex i to the next one, and the last
// edge closes the outline back to vertex 0. An edge counts only if the foot of the perpendicular
// from pos falls on it; when none does, the result is 10000 and the index stays as it was.
void tst_ContourLabel::nearestEdge_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<double>("margin");
    QTest::addColumn<double>("distance");
    QTest::addColumn<int>("index");

    const QList<QPointF> sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    QTest::newRow("foot inside the first edge") << sq << QPointF(4, -2) << 0.0 << 2.0 << 0;
    QTest::newRow("closing edge from the last vertex to the first")
        << sq << QPointF(-3, 6) << 0.0 << 3.0 << 3;
    // The foot is (10, 0), the end of edge 0, and the range includes its ends when the margin is
    // 0. Edge 1 starts there too, but its own foot (10, -3) lies before its start.
    QTest::newRow("foot exactly at the edge's end counts")
        << sq << QPointF(10, -3) << 0.0 << 3.0 << 0;
    // The feet are (15, 0), (10, -5), (15, 10) and (0, -5), all outside their edges. The distance
    // to the corner (10, 0) is not used as a substitute.
    QTest::newRow("beyond the ends of every edge") << sq << QPointF(15, -5) << 0.0 << 10000.0 << -7;
    // Only 0.1 from the line through edge 0, but the foot (-1, 0) lies before its start. The other
    // two edges are missed beyond their ends as well.
    QTest::newRow("close to the line but beyond the segment")
        << QList<QPointF>{{0, 0}, {10, 0}, {20, 20}} << QPointF(-1, 0.1) << 0.0 << 10000.0 << -7;
    QTest::newRow("inside the polygon picks the nearest side")
        << sq << QPointF(8, 5) << 0.0 << 2.0 << 1;
    // The position lies on edge 0, which would give distance 0, but that edge is only 0.00005 long
    // and is skipped. Its foot falls before the start of edge 1, so the closing diagonal from (10,
    // 10) to (0, 0) is what remains, at 0.00002 / sqrt(2).
    QTest::newRow("edge shorter than 0.0001 is never nearest")
        << QList<QPointF>{{0, 0}, {0.00005, 0}, {10, 10}} << QPointF(0.00002, 0) << 0.0
        << 0.00002 / std::sqrt(2.0) << 2;
    // The foot (1, 0) is only 1 away from the corner, less than the margin of 2, so edge 0 is
    // refused. With margin 0 the same position would give distance 1 and index 0.
    QTest::newRow("margin keeps the foot away from the ends")
        << sq << QPointF(1, -1) << 2.0 << 10000.0 << -7;
    // The only edge runs from the vertex to itself and has no length, so nothing is found even
    // with pos exactly on the vertex.
    QTest::newRow("single vertex")
        << QList<QPointF>{{3, 3}} << QPointF(3, 3) << 0.0 << 10000.0 << -7;
    QTest::newRow("empty contour") << QList<QPointF>{} << QPointF(3, 3) << 0.0 << 10000.0 << -7;
}

void tst_ContourLabel::nearestEdge()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(QPointF, pos);
    QFETCH(double, margin);
    QFETCH(double, distance);
    QFETCH(int, index);

    int found = -7;
    const double d = polygon(vertices).nearestEdge(pos, found, margin);
    // The tolerance is absolute because one expected distance is as small as 0.000014.
    QVERIFY2(std::abs(d - distance) < 1e-12, qPrintable(QString::number(d, 'g', 17)));
    QCOMPARE(found, index);
}

void tst_ContourLabel::isOnCenter_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<bool>("hit");

    // Center (5, 5); tolerance 5 screen pixels.
    QTest::newRow("on the center") << QPointF(5, 5) << 1.0 << true;
    QTest::newRow("just inside the tolerance") << QPointF(9.99, 5) << 1.0 << true;
    // (8, 9) differs from the center by 3 and 4, a distance of exactly 5, and the comparison is
    // strict.
    QTest::newRow("at the tolerance is no hit") << QPointF(8, 9) << 1.0 << false;
    // The tolerance in image coordinates is 5 / zoom = 2.5 here: 2.4 away is a hit, and 2.6 in the
    // next row is not.
    QTest::newRow("zoom 2 halves the tolerance, inside") << QPointF(5, 7.4) << 2.0 << true;
    QTest::newRow("zoom 2 halves the tolerance, outside") << QPointF(5, 7.6) << 2.0 << false;
}

void tst_ContourLabel::isOnCenter()
{
    QFETCH(QPointF, pos);
    QFETCH(double, zoom);
    QFETCH(bool, hit);
    QCOMPARE(square().isOnCenter(pos, zoom), hit);
}

// The results are 0 to 3 for the corners, clockwise on screen from the top left, 4 for any of the
// sides and -1 for no hit. Corners are tried with precedence over sides, and both use the strict
// tolerance size / zoom.
void tst_ContourLabel::boxHandleAt_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("handle");

    // Box x 10..30, y 10..20; callers pass size 7.
    QTest::newRow("top-left corner") << QPointF(10, 10) << 1.0 << 0;
    QTest::newRow("top-right corner") << QPointF(30, 10) << 1.0 << 1;
    QTest::newRow("bottom-right corner") << QPointF(31, 21) << 1.0 << 2;
    QTest::newRow("bottom-left corner") << QPointF(9, 22) << 1.0 << 3;
    // The distance to the top side is 0 and to the corner 2, yet the corner is reported: otherwise
    // a corner could hardly be grabbed along its own sides.
    QTest::newRow("corner wins over the side it lies on") << QPointF(12, 10) << 1.0 << 0;
    QTest::newRow("on the top side") << QPointF(20, 10) << 1.0 << 4;
    QTest::newRow("inside near the top side") << QPointF(20, 13) << 1.0 << 4;
    QTest::newRow("outside near the right side") << QPointF(36, 15) << 1.0 << 4;
    QTest::newRow("at the tolerance from a side is no hit") << QPointF(20, 3) << 1.0 << -1;
    // Exactly 7 above both the corner and the end of the top side, so neither may count.
    QTest::newRow("at the tolerance from a corner is no hit") << QPointF(10, 3) << 1.0 << -1;
    // The position is 0.5 from the line of the top side, but 8 past its end. The right side is 8
    // away and the corner a little more than 8, both over the tolerance of 7.
    QTest::newRow("beyond a side's end near its line") << QPointF(38, 10.5) << 1.0 << -1;
    QTest::newRow("far away") << QPointF(100, 100) << 1.0 << -1;
    // 7 / 2 = 3.5 in image coordinates: y 6.6 is 3.4 above the corner, y 6.4 in the next row is
    // 3.6 above it.
    QTest::newRow("zoom 2: corner within 3.5 pixels") << QPointF(10, 6.6) << 2.0 << 0;
    QTest::newRow("zoom 2: corner beyond 3.5 pixels") << QPointF(10, 6.4) << 2.0 << -1;
}

void tst_ContourLabel::boxHandleAt()
{
    QFETCH(QPointF, pos);
    QFETCH(double, zoom);
    QFETCH(int, handle);
    QCOMPARE(box(QRectF(10, 10, 20, 10)).boxHandleAt(pos, zoom, 7), handle);
}

// A handle moves the two sides that meet at its corner and leaves the opposite two in place. Each
// moving side stops 3 short of the one facing it, so a box can neither turn inside out nor lose
// its extent.
void tst_ContourLabel::resizeBox_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<QRectF>("expected");

    // Source box: left 10, top 10, right 30, bottom 20.
    const auto edges = [](double l, double t, double r, double b) {
        // Built from two corners, since QRectF's four-number constructor takes a width and height
        // instead of the right and bottom edges listed in the rows.
        return QRectF(QPointF(l, t), QPointF(r, b));
    };
    QTest::newRow("top-left grows") << 0 << QPointF(-2, -3) << edges(8, 7, 30, 20);
    QTest::newRow("top-right grows") << 1 << QPointF(4, -1) << edges(10, 9, 34, 20);
    QTest::newRow("bottom-right grows") << 2 << QPointF(5, 5) << edges(10, 10, 35, 25);
    QTest::newRow("bottom-left grows") << 3 << QPointF(-1, 2) << edges(9, 10, 30, 22);
    // The left edge would go to 110 and the top to 110; they are held at 30 - 3 = 27 and 20 - 3 =
    // 17, each axis on its own.
    QTest::newRow("top-left dragged far right and down stops 3 pixels short")
        << 0 << QPointF(100, 100) << edges(27, 17, 30, 20);
    QTest::newRow("top-right dragged far left and down stops 3 pixels short")
        << 1 << QPointF(-100, 100) << edges(10, 17, 13, 20);
    QTest::newRow("bottom-right dragged far left and up stops 3 pixels short")
        << 2 << QPointF(-100, -100) << edges(10, 10, 13, 13);
    QTest::newRow("bottom-left dragged far right and up stops 3 pixels short")
        << 3 << QPointF(100, -100) << edges(27, 10, 30, 13);
    // 30 - 17 = 13 and 20 - 7 = 13 reach the smallest size without being clamped, so the limit
    // itself is allowed.
    QTest::newRow("exactly to the limit") << 2 << QPointF(-17, -7) << edges(10, 10, 13, 13);
}

void tst_ContourLabel::resizeBox()
{
    QFETCH(int, handle);
    QFETCH(QPointF, offset);
    QFETCH(QRectF, expected);

    ContourLabel source = box(QRectF(10, 10, 20, 10));
    // A box contour may hold vertices as well. This one is here to show that resizing the box
    // leaves them alone.
    source.appendPoint({1, 2}, true);
    ContourLabel contour = source;
    contour.resizeFromHandle(source, offset, handle);
    QCOMPARE(contour.boundingBox, expected);
    QCOMPARE(contour.center, expected.center());
    QCOMPARE(contour.points, source.points);
    QVERIFY(!contour.isPolygon);
}

// The factor is (h + along) / h, where h is the distance from the center to a corner of the handle
// box. Only the part of the mouse movement along that diagonal counts, and all vertices are scaled
// about the center by the same factor.
void tst_ContourLabel::resizePolygon_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<double>("along");  // mouse movement along center -> corner
    QTest::addColumn<double>("across"); // mouse movement perpendicular to it
    QTest::addColumn<double>("factor");

    // Square -10..10 with its handle box -16..16 at zoom 1: h = 16 * sqrt(2).
    const double h = 16 * std::sqrt(2.0);
    QTest::newRow("outward to twice the size") << 2 << h << 0.0 << 2.0;
    QTest::newRow("inward to half the size") << 0 << -h / 2 << 0.0 << 0.5;
    QTest::newRow("sideways movement is ignored") << 1 << 0.0 << 9.0 << 1.0;
    // h - h = 0: a collapse onto the center is accepted as it is, without a minimum size.
    QTest::newRow("exactly to the center collapses") << 3 << -h << 0.0 << 0.0;
    // The plain formula would give a negative factor, -5 / h, and mirror the polygon. The corner
    // is placed 2 from the center on its own side instead, a factor of 2 / h, about 0.088.
    QTest::newRow("past the center sets the corner 2 pixels out") << 2 << -h - 5 << 3.0 << 2 / h;
}

void tst_ContourLabel::resizePolygon()
{
    QFETCH(int, handle);
    QFETCH(double, along);
    QFETCH(double, across);
    QFETCH(double, factor);

    // The fifth vertex lies inside the square: it leaves the box unchanged but shows that inner
    // vertices scale too.
    ContourLabel source = polygon({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}, {0, 3}});
    source.translate({100, 50});
    // Has to follow translate(), which leaves a polygon's box and center where they were. In the
    // other order the center would stay at (0, 0) instead of (100, 50), and the handles would not
    // surround the polygon.
    source.updateHandleBox(1.0);
    // In the order of the handle numbers; dividing by sqrt(2) makes each a unit vector from the
    // center to its corner.
    const QPointF corners[] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const QPointF u = corners[handle] / std::sqrt(2.0);
    const QPointF uPerp(-u.y(), u.x());
    const QPointF offset = along * u + across * uPerp;

    ContourLabel contour = source;
    contour.resizeFromHandle(source, offset, handle);
    for (int i = 0; i < source.points.size(); ++i) {
        const QPointF expected = source.center + (source.points[i] - source.center) * factor;
        QVERIFY2(
            near(contour.points[i], expected, 1e-9),
            qPrintable(describe(contour.points[i]) + QStringLiteral(" vs ") + describe(expected)));
    }
    // Resizing a polygon changes its vertices only. The handle box and center keep their old
    // values until they are updated explicitly.
    QCOMPARE(contour.boundingBox, source.boundingBox);
    QCOMPARE(contour.center, source.center);
}

void tst_ContourLabel::resizeDegeneratePolygon()
{
    // A polygon whose box has no extent (one vertex, or all vertices in one
    // place, box never enlarged) gives no scaling direction: it stays put.
    for (const QList<QPointF> &vertices :
         {QList<QPointF>{{4, 4}}, QList<QPointF>{{4, 4}, {4, 4}}, QList<QPointF>{}}) {
        // updateHandleBox() is deliberately not called: it would give the box an extent, and with
        // it a scaling direction.
        const ContourLabel source = polygon(vertices);
        ContourLabel contour = source;
        for (int handle = 0; handle < 4; ++handle) {
            contour.resizeFromHandle(source, QPointF(7, -3), handle);
            QCOMPARE(contour.points, source.points);
        }
    }
}

// The chord joins the two neighbours of a vertex, wrapping round at the ends. u is the position
// along it (0 at the previous neighbour, 1 at the next) and v the offset across it, both in units
// of the chord's length. For vertex (10, 0) between (0, 0) and (10, 10), u = 100 / 200 = 0.5 and v
// = -100 / 200 = -0.5.
void tst_ContourLabel::localCoordinates_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("v");

    const QList<QPointF> sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    QTest::newRow("middle vertex") << sq << 1 << 0.5 << -0.5;
    QTest::newRow("first vertex measured from the last") << sq << 0 << 0.5 << -0.5;
    QTest::newRow("last vertex measured to the first") << sq << 3 << 0.5 << -0.5;
    QTest::newRow("vertex on its chord")
        << QList<QPointF>{{0, 0}, {3, 0}, {12, 0}, {6, 9}} << 1 << 0.25 << 0.0;
    // The chord runs from (0, 0) to (2, 0). The vertex (4, 2) is two chord lengths along it and
    // one across, so u is not limited to 0..1.
    QTest::newRow("vertex beyond the chord's end")
        << QList<QPointF>{{0, 0}, {4, 2}, {2, 0}, {1, -5}} << 1 << 2.0 << 1.0;
}

void tst_ContourLabel::localCoordinates()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(int, index);
    QFETCH(double, u);
    QFETCH(double, v);

    ContourLabel contour = polygon(vertices);
    double gotU = 0;
    double gotV = 0;
    contour.localCoordinates(index, gotU, gotV);
    QVERIFY2(std::abs(gotU - u) < 1e-12 && std::abs(gotV - v) < 1e-12,
             qPrintable(QStringLiteral("u %1 v %2").arg(gotU).arg(gotV)));

    // Taking the vertex out and putting it back from (u, v) restores it, unlabeled.
    const QPointF original = contour.points[index];
    // Labeled first, so that the final check proves the flag comes from insertPointAt() and is not
    // a leftover.
    contour.setPoint(index, original, true);
    // The vertex must be gone before it is inserted again: only then are its former neighbours the
    // ones on either side of the insertion index, giving the same chord.
    contour.removePoint(index);
    QVERIFY(contour.insertPointAt(index, gotU, gotV));
    QCOMPARE(contour.points.size(), vertices.size());
    QVERIFY2(near(contour.points[index], original, 1e-12),
             qPrintable(describe(contour.points[index])));
    QCOMPARE(contour.labeled[index], false);
}

void tst_ContourLabel::insertPointAtFollowsSimilarity()
{
    // Local coordinates do not change under rotation, scaling and translation,
    // so a vertex inserted into a moved copy lands where the moved vertex is.
    const ContourLabel contour = polygon({{0, 0}, {7, 1}, {9, 8}, {2, 11}, {-3, 5}});
    const double angle = 0.6;
    const double scale = 1.7;
    // Rotation, then uniform scaling, then a shift. There is no mirroring, which would flip the
    // sign of v and put the vertex on the other side of its chord.
    const auto move = [&](QPointF p) {
        return QPointF(scale * (std::cos(angle) * p.x() - std::sin(angle) * p.y()) + 40,
                       scale * (std::sin(angle) * p.x() + std::cos(angle) * p.y()) - 12);
    };
    // Covers the wrap-around at both ends: for k = 0 the previous neighbour is the last vertex,
    // and for k = 4 the insertion index equals the number of vertices left, so the vertex is
    // appended.
    for (int k = 0; k < contour.points.size(); ++k) {
        double u = 0;
        double v = 0;
        contour.localCoordinates(k, u, v);
        ContourLabel moved;
        for (int i = 0; i < contour.points.size(); ++i) {
            if (i != k)
                moved.appendPoint(move(contour.points[i]), true);
        }
        QVERIFY(moved.insertPointAt(k, u, v));
        QVERIFY2(near(moved.points[k], move(contour.points[k]), 1e-9),
                 qPrintable(QString::number(k)));
    }
}

void tst_ContourLabel::localCoordinatesWithoutChord()
{
    // One vertex, or two whose neighbours coincide: no chord to measure
    // against; the result must still be finite and place the vertex on its
    // neighbour.
    for (const QList<QPointF> &vertices :
         {QList<QPointF>{{5, 5}}, QList<QPointF>{{5, 5}, {9, 1}}}) {
        ContourLabel contour = polygon(vertices);
        for (int k = 0; k < vertices.size(); ++k) {
            // Starting from -1 shows that both outputs are really written, not merely left at
            // zero.
            double u = -1;
            double v = -1;
            contour.localCoordinates(k, u, v);
            QCOMPARE(u, 0.0);
            QCOMPARE(v, 0.0);
        }
        ContourLabel single = polygon({{5, 5}});
        // The vertices before and after index 1 are both (5, 5), so the chord has no length and
        // any u and v lead to that point.
        QVERIFY(single.insertPointAt(1, 0.3, -2.0));
        QCOMPARE(single.points, QList<QPointF>({{5, 5}, {5, 5}}));
    }
    ContourLabel empty;
    // An empty contour has no neighbour to place a vertex by: the insertion is refused and neither
    // list grows.
    QVERIFY(!empty.insertPointAt(0, 0.5, 0.5));
    QVERIFY(empty.points.isEmpty());
    QVERIFY(empty.labeled.isEmpty());
}

void tst_ContourLabel::setPointsLeavesUnlabeledTightBox()
{
    ContourLabel contour = square();
    // All four flags are set beforehand, so the check below sees them both reset and cut to the
    // new number of vertices.
    contour.setAllLabeled(true);
    contour.setPoints({{3, 4}, {9, -2}, {5, 7}});
    QCOMPARE(contour.labeled, QList<bool>({false, false, false}));
    QCOMPARE(contour.boundingBox, QRectF(QPointF(3, -2), QPointF(9, 7)));
    // The middle of the box: (3 + 9) / 2 = 6 and (-2 + 7) / 2 = 2.5. The mean of the vertices
    // would be about (5.67, 3).
    QCOMPARE(contour.center, QPointF(6, 2.5));
}

void tst_ContourLabel::vertexEditsKeepFlagsInStep()
{
    ContourLabel contour;
    contour.appendPoint({1, 1}, true);
    contour.appendPoint({2, 2}, false);
    contour.insertPoint(1, {3, 3}, true);
    contour.insertPoint(0, {4, 4}, false);
    QCOMPARE(contour.points, QList<QPointF>({{4, 4}, {1, 1}, {3, 3}, {2, 2}}));
    QCOMPARE(contour.labeled, QList<bool>({false, true, true, false}));
    // Indexes outside the list are ignored, on either side, and leave vertices and flags as they
    // were.
    contour.removePoint(7);
    contour.removePoint(-1);
    QCOMPARE(contour.points.size(), 4);
    // Takes out (1, 1), after which the last vertex is (2, 2); setLastPoint() replaces that one
    // together with its flag and adds nothing.
    contour.removePoint(1);
    contour.setLastPoint({8, 8}, true);
    QCOMPARE(contour.points, QList<QPointF>({{4, 4}, {3, 3}, {8, 8}}));
    QCOMPARE(contour.labeled, QList<bool>({false, true, true}));
    contour.removeLastPoint();
    contour.setPoint(0, {0, 0}, true);
    QCOMPARE(contour.points, QList<QPointF>({{0, 0}, {3, 3}}));
    QCOMPARE(contour.labeled, QList<bool>({true, true}));
    contour.setAllLabeled(false);
    QCOMPARE(contour.labeled, QList<bool>({false, false}));
}

void tst_ContourLabel::translate()
{
    ContourLabel poly = square();
    poly.updateHandleBox(1.0);
    const QRectF handleBox = poly.boundingBox;
    poly.translate({3, -2});
    QCOMPARE(poly.points, QList<QPointF>({{3, -2}, {13, -2}, {13, 8}, {3, 8}}));
    // Moving a polygon moves its vertices only; box and center lag behind until
    // updateBoundingBox() or updateHandleBox() is called. For a box contour, below, the box is the
    // shape itself, so box and center move at once.
    QCOMPARE(poly.boundingBox, handleBox);
    QCOMPARE(poly.center, QPointF(5, 5));

    ContourLabel boxContour = box(QRectF(10, 10, 20, 10));
    boxContour.translate({3, -2});
    QCOMPARE(boxContour.boundingBox, QRectF(13, 8, 20, 10));
    QCOMPARE(boxContour.center, QPointF(23, 13));
}

void tst_ContourLabel::setTranslated()
{
    ContourLabel source = square();
    ContourLabel poly = square();
    poly.setAllLabeled(true);
    // Moved away first: the result must be the source's vertices plus the offset, (0, 0) + (1, 2),
    // wherever this contour was before. The flags remain its own, not those of the unlabeled
    // source.
    poly.translate({50, 50});
    const QRectF staleBox = poly.boundingBox;
    poly.setTranslated(source, {1, 2});
    QCOMPARE(poly.points, QList<QPointF>({{1, 2}, {11, 2}, {11, 12}, {1, 12}}));
    QCOMPARE(poly.labeled, QList<bool>({true, true, true, true}));
    QCOMPARE(poly.boundingBox, staleBox);

    // A box contour is placed around the source box's center, keeping its size.
    const ContourLabel sourceBox = box(QRectF(0, 0, 20, 10));
    ContourLabel boxContour = box(QRectF(100, 100, 4, 6));
    boxContour.setTranslated(sourceBox, {5, 5});
    // The source's center (10, 5) plus the offset gives (15, 10); half the contour's own size of 4
    // x 6 off that puts its top-left corner at (13, 7).
    QCOMPARE(boxContour.center, QPointF(15, 10));
    QCOMPARE(boxContour.boundingBox, QRectF(13, 7, 4, 6));
}

// t is the weight of the first box and 1 - t that of the second, so t = 0 gives the second. Each
// edge is blended separately: at 0.25 the right edge is 0.25 * 30 + 0.75 * 4 = 10.5 and the bottom
// 0.25 * 20 + 0.75 * 8 = 11.
void tst_ContourLabel::interpolateBox_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<QRectF>("expected");

    // a: 10..30 x 10..20, b: 0..4 x 0..8.
    QTest::newRow("t = 0 gives b") << 0.0 << QRectF(0, 0, 4, 8);
    QTest::newRow("t = 1 gives a") << 1.0 << QRectF(10, 10, 20, 10);
    QTest::newRow("a quarter of the way") << 0.25 << QRectF(QPointF(2.5, 2.5), QPointF(10.5, 11));
}

void tst_ContourLabel::interpolateBox()
{
    QFETCH(double, t);
    QFETCH(QRectF, expected);
    // Starts far from both boxes, so that any trace of its own old position in the result would
    // show.
    ContourLabel contour = box(QRectF(100, 100, 1, 1));
    contour.appendPoint({7, 7}, true);
    contour.interpolateBox(t, box(QRectF(10, 10, 20, 10)), box(QRectF(0, 0, 4, 8)));
    QCOMPARE(contour.boundingBox, expected);
    QCOMPARE(contour.center, expected.center());
    QCOMPARE(contour.points, QList<QPointF>{QPointF(7, 7)});
}

void tst_ContourLabel::rmsRadius()
{
    ContourLabel contour = polygon({{-10, -10}, {10, -10}, {10, 10}, {-10, 10}});
    // Each corner is sqrt(10 * 10 + 10 * 10) from the center, so the root of the mean square is
    // that same distance, and it grows in step with the scaling below.
    QCOMPARE(contour.rmsRadius(), std::sqrt(200.0));
    contour.scaleAboutCenter(3.0);
    QCOMPARE(contour.rmsRadius(), 3 * std::sqrt(200.0));
    // With no vertices there is no mean to take; the result must be 0 and not the NaN of 0 / 0.
    QCOMPARE(ContourLabel().rmsRadius(), 0.0);
}

void tst_ContourLabel::isPointInImage_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("inside");

    // Image 100 x 50: pixel centers 0..99 x 0..49.
    QTest::newRow("top-left pixel") << QPointF(0, 0) << 0 << true;
    QTest::newRow("bottom-right pixel") << QPointF(99, 49) << 0 << true;
    // Within the width of 100 but beyond the last pixel center: the limits are width - 1 and
    // height - 1, both included.
    QTest::newRow("past the last column") << QPointF(99.5, 10) << 0 << false;
    QTest::newRow("left of the first column") << QPointF(-0.1, 10) << 0 << false;
    QTest::newRow("below the last row") << QPointF(10, 49.01) << 0 << false;
    QTest::newRow("no such vertex") << QPointF(10, 10) << 1 << false;
}

void tst_ContourLabel::isPointInImage()
{
    QFETCH(QPointF, point);
    QFETCH(int, index);
    QFETCH(bool, inside);
    const ContourLabel contour = polygon({point});
    QCOMPARE(contour.isPointInImage(index, 100, 50), inside);
    // An image without pixels contains no point, not even (0, 0), whatever the index.
    QVERIFY(!contour.isPointInImage(index, 0, 0));
}

void tst_ContourLabel::handleBoxFollowsZoom()
{
    ContourLabel contour = square();
    contour.updateHandleBox(2.0);
    // The margin is 6 / zoom, here 3 on each side: 0 - 3 = -3, and 10 + 2 * 3 = 16 across. It is
    // added evenly, so the center does not move.
    QCOMPARE(contour.boundingBox, QRectF(-3, -3, 16, 16));
    QCOMPARE(contour.center, QPointF(5, 5));
    // Returns to the tight box computed from the vertices; the margin is not carried over.
    contour.updateBoundingBox();
    QCOMPARE(contour.boundingBox, QRectF(0, 0, 10, 10));
}

// Runs the tests without creating an application object, so nothing in this class may depend on
// widgets or an event loop.
QTEST_APPLESS_MAIN(tst_ContourLabel)
#include "tst_contourlabel.moc"
