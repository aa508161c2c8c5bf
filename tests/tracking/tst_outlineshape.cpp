/*
 * Checks the repair of tracked outlines: vertices that jumped away from the motion of the rest are
 * put back, and outlines that cross themselves are detected and untangled. The tests start from a
 * base outline, move it in a known way and displace chosen vertices, so the right answer is known.
 * Both repair functions change the points in place and fill a list with how far vertices were
 * moved. Motion that belongs to the outline itself, such as a bend or a wide bulge, has to survive
 * untouched.
 */
#include "robust/outlineshape.h"
#include "../common/warnings.h"

#include <QtTest>

#include <cmath>

using namespace RobustTracking;

namespace {

// The last vertex does not repeat the first; the outline closes implicitly from the end back to
// index 0.
QList<QPointF> circle(int n, double radius, QPointF centre)
{
    QList<QPointF> points;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        points.append(centre + radius * QPointF(std::cos(a), std::sin(a)));
    }
    return points;
}

QList<QPointF> mapped(const QList<QPointF> &points, const QTransform &t)
{
    QList<QPointF> out;
    for (const QPointF &p : points)
        out.append(t.map(p));
    return out;
}

// Vertices are paired by index, so b needs at least as many points as a. Taking the maximum means
// that one misplaced vertex is enough to fail a check.
double farthest(const QList<QPointF> &a, const QList<QPointF> &b)
{
    double worst = 0;
    for (int i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::hypot(a[i].x() - b[i].x(), a[i].y() - b[i].y()));
    return worst;
}

} // namespace

class TestOutlineShape : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }
    void pullBackSpikes_data();
    void pullBackSpikes();
    void findCrossing_data();
    void findCrossing();
    void untangleRestoresTheCrossingVertices();
    void degenerateOutlinesStayFinite();
};

void TestOutlineShape::pullBackSpikes_data()
{
    QTest::addColumn<QList<QPointF>>("base");
    QTest::addColumn<QList<QPointF>>("truth");  // where the outline really went
    QTest::addColumn<QList<int>>("off");        // vertices the tracker took away from it
    QTest::addColumn<QPointF>("away");          // by how much
    QTest::addColumn<int>("putBack");

    const QList<QPointF> base = circle(32, 80, QPointF(300, 200));
    const QList<QPointF> shifted = mapped(base, QTransform::fromTranslate(4, -2));
    QTransform turn;
    // QTransform applies the last call to a point first: the centre moves to the origin, the
    // outline grows and turns there, and then it moves back.
    turn.translate(300, 200).rotate(6).scale(1.05, 1.05).translate(-300, -200);
    QTest::newRow("one vertex onto an inner edge")
        << base << shifted << QList<int>{5} << QPointF(-7, 2) << 1;
    QTest::newRow("two vertices onto a passing edge")
        << base << shifted << QList<int>{10, 11} << QPointF(6, 6) << 2;
    // Index 0 has its neighbours at indices 1 and 31, so this row needs the search to wrap around
    // the end of the list.
    QTest::newRow("spike across the first vertex")
        << base << shifted << QList<int>{0} << QPointF(0, 9) << 1;
    QTest::newRow("turned and grown, one spike")
        << base << mapped(base, turn) << QList<int>{20} << QPointF(5, -5) << 1;
    QTest::newRow("turned and grown, no spike")
        << base << mapped(base, turn) << QList<int>{} << QPointF() << 0;
    // (1, 1) is about 1.41 px long, below the limit of 2.0 that the test passes, whereas (-7, 2)
    // in the first row is about 7.3 px.
    QTest::newRow("within the limit") << base << shifted << QList<int>{7} << QPointF(1, 1) << 0;
    QTest::newRow("a wide bulge is the outline's own")
        << base << shifted << QList<int>{3, 4, 5, 6, 7, 8} << QPointF(5, 0) << 0;

    // A forearm bends at the elbow: vertices beyond it turn about it, the others stay.
    QList<QPointF> arm, bent;
    // The outline runs out along y = 0 and back along y = 40, 16 vertices each way, so the ends of
    // the two sides join up.
    for (int k = 0; k < 16; ++k)
        arm.append(QPointF(20 * k, 0));
    for (int k = 15; k >= 0; --k)
        arm.append(QPointF(20 * k, 40));
    QTransform elbow;
    elbow.translate(160, 20).rotate(8).translate(-160, -20);
    // The vertices at x = 160 stay, and the seven beyond them on each side turn by 8 degrees.
    for (const QPointF &p : arm)
        bent.append(p.x() > 160 ? elbow.map(p) : p);
    QTest::newRow("a bend at a joint is the outline's own")
        << arm << bent << QList<int>{} << QPointF() << 0;
}

// Vertices put back land where the outline went (within 0.5 px); the others are not touched.
void TestOutlineShape::pullBackSpikes()
{
    QFETCH(QList<QPointF>, base);
    QFETCH(QList<QPointF>, truth);
    QFETCH(QList<int>, off);
    QFETCH(QPointF, away);
    QFETCH(int, putBack);
    QList<QPointF> points = truth;
    for (const int i : off)
        points[i] += away;
    const QList<QPointF> tracked = points;
    std::vector<double> moved;
    QCOMPARE(RobustTracking::pullBackSpikes(base, points, 2.0, 2, moved), putBack);
    QCOMPARE(int(moved.size()), int(points.size()));
    if (putBack > 0) {
        // The comparison covers all vertices, so it fails both for a poor repair and for a good
        // vertex that was dragged along.
        QVERIFY2(farthest(points, truth) < 0.5,
                 qPrintable(QStringLiteral("%1 px off").arg(farthest(points, truth))));
        for (const int i : off)
            QVERIFY(moved[size_t(i)] > 1);
    } else {
        // With nothing to put back, the points have to equal the input, not merely lie near it.
        QCOMPARE(points, tracked);
    }
}

void TestOutlineShape::findCrossing_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<bool>("crosses");
    QTest::newRow("square") << QList<QPointF>{{0, 0}, {10, 0}, {10, 10}, {0, 10}} << false;
    QTest::newRow("bow tie") << QList<QPointF>{{0, 0}, {10, 10}, {10, 0}, {0, 10}} << true;
    QTest::newRow("circle") << circle(40, 50, QPointF(60, 60)) << false;
    QList<QPointF> zigzag = circle(40, 50, QPointF(60, 60));
    // Vertices 10 and 30 are opposite each other. Vertex 30 lies at (60, 10), 50 px from the
    // centre, so vertex 10 lands at 1.2 times that distance, (60, 0), just past the far side.
    zigzag[10] = QPointF(60, 60) + (zigzag[30] - QPointF(60, 60)) * 1.2;
    QTest::newRow("vertex pulled across the far side") << zigzag << true;
    // In a triangle each pair of edges shares a vertex, and such contact must not count as a
    // crossing.
    QTest::newRow("triangle") << QList<QPointF>{{0, 0}, {10, 0}, {5, 8}} << false;
    QTest::newRow("two points") << QList<QPointF>{{0, 0}, {10, 0}} << false;
}

void TestOutlineShape::findCrossing()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(bool, crosses);
    QCOMPARE(RobustTracking::findCrossing(points), crosses);
}

void TestOutlineShape::untangleRestoresTheCrossingVertices()
{
    const QList<QPointF> base = circle(24, 50, QPointF(60, 60));
    QList<QPointF> points = base;
    points[3] = QPointF(0, 60); // beyond the far side
    std::vector<double> moved;
    QVERIFY(untangle(base, points, moved));
    QVERIFY(!RobustTracking::findCrossing(points));
    QCOMPARE(points[3], base[3]);
    // Vertex 3 belongs at about (95.4, 95.4), so its way back from (0, 60) is about 102 px.
    QVERIFY(moved[3] > 50);
    // An outline that does not cross stays as it is.
    QList<QPointF> plain = mapped(base, QTransform::fromTranslate(3, 3));
    const QList<QPointF> before = plain;
    QVERIFY(!untangle(base, plain, moved));
    QCOMPARE(plain, before);
}

void TestOutlineShape::degenerateOutlinesStayFinite()
{
    // With all twelve base points in one place, every edge has length 0 and the outline has no
    // extent, so a division by either would give NaN or infinity.
    const QList<QPointF> same(12, QPointF(5, 5));
    QList<QPointF> points = same;
    points[4] = QPointF(9, 5);
    std::vector<double> moved;
    RobustTracking::pullBackSpikes(same, points, 2.0, 2, moved);
    untangle(same, points, moved);
    for (const QPointF &p : points)
        QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    QList<QPointF> empty;
    // Empty outlines have no first vertex to read; both functions have to report that nothing was
    // changed.
    QCOMPARE(RobustTracking::pullBackSpikes(empty, empty, 2.0, 2, moved), 0);
    QVERIFY(!untangle(empty, empty, moved));
}

QTEST_GUILESS_MAIN(TestOutlineShape)
#include "tst_outlineshape.moc"
