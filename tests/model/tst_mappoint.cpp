// Tests of ContourLabel::mapPoint and its conjugate-gradient solver: exact on
// affine motions, and finite with the mean-displacement fallback where the
// affine fit is not determined.
#include "contourlabel.h"
#include "../common/warnings.h"

#include <QTest>

#include <cmath>
#include <functional>

namespace {

using Motion = std::function<QPointF(QPointF)>;

// The box is computed once, after the last vertex is in, because it depends on the whole vertex
// list.
ContourLabel polygon(const QList<QPointF> &vertices)
{
    ContourLabel contour;
    for (const QPointF &p : vertices)
        contour.appendPoint(p, false);
    contour.updateBoundingBox();
    return contour;
}

// Returns a changed copy, so the source contour can still serve as the reference. Just the points
// go through the motion; the bounding box and the other fields keep the values of the source.
ContourLabel moved(const ContourLabel &contour, const Motion &motion)
{
    ContourLabel result = contour;
    for (QPointF &p : result.points)
        p = motion(p);
    return result;
}

bool isFinite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Seventeen significant digits identify a double uniquely, so a message still shows a deviation
// that is barely above a tolerance of 1e-9.
QString describe(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
}

} // namespace

// QTest keeps column values in QVariant, which needs Motion known as a metatype before addColumn
// and QFETCH can use it. The macro specialises a Qt template and therefore has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(Motion)

class tst_MapPoint : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void affineMotionIsCarriedExactly_data();
    void affineMotionIsCarriedExactly();
    void undeterminedFitUsesMeanDisplacement_data();
    void undeterminedFitUsesMeanDisplacement();
    void symmetricNeighboursCancel();
    void nearVerticesWeighMore();
    void mismatchedContoursStayFinite();
    void solverIsExactOnSmallSystems();
    void solverStopsOnSingularSystems();
};

// QTest runs this before every test function and again before each data row, so the guard against
// warnings is set up anew for each of them.
void tst_MapPoint::init()
{
    failOnUnexpectedWarnings();
}

void tst_MapPoint::affineMotionIsCarriedExactly_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<Motion>("motion");

    const QList<QPointF> star = {{0, 0}, {12, 3}, {20, -4}, {25, 10}, {14, 22}, {2, 15}};
    // A contour as it appears in an HD frame: far from the origin, so that the
    // normal equations are badly scaled.
    QList<QPointF> far;
    // Four times the star, shifted: x runs from 1700 to 1800 and y from 934 to 1038, so products
    // of coordinates are in the millions beside a constant term of 1.
    for (const QPointF &p : star)
        far.append(p * 4 + QPointF(1700, 950));

    QTest::newRow("translation") << star << Motion([](QPointF p) { return p + QPointF(7.5, -3); });
    QTest::newRow("rotation and translation") << star << Motion([](QPointF p) {
        const double c = std::cos(0.4);
        const double s = std::sin(0.4);
        return QPointF(c * p.x() - s * p.y() + 30, s * p.x() + c * p.y() - 12);
    });
    QTest::newRow("scaling and shear") << star << Motion([](QPointF p) {
        return QPointF(1.3 * p.x() + 0.4 * p.y() - 2, -0.2 * p.x() + 0.8 * p.y() + 5);
    });
    QTest::newRow("translation far from the origin")
        << far << Motion([](QPointF p) { return p + QPointF(-4.25, 2.5); });
    QTest::newRow("rotation far from the origin") << far << Motion([](QPointF p) {
        // The pivot lies inside the far contour, so the rotated copy stays in the same distant
        // region instead of swinging around the origin.
        const QPointF pivot(1750, 1000);
        const double c = std::cos(-0.15);
        const double s = std::sin(-0.15);
        const QPointF q = p - pivot;
        return pivot + QPointF(c * q.x() - s * q.y(), s * q.x() + c * q.y()) + QPointF(3, 1);
    });
    // With vertex k left out, three corners of the square remain. They are not collinear and give
    // six equations for the six affine coefficients, just enough. The map sends (10, 10) to (21,
    // 15), for example.
    QTest::newRow("four vertices, the fewest that fix an affine map")
        << QList<QPointF>{{0, 0}, {10, 0}, {10, 10}, {0, 10}}
        << Motion([](QPointF p) { return QPointF(2 * p.x() + 1, p.y() + 0.5 * p.x()); });
}

// Each vertex in turn is predicted from the remaining ones and compared with the motion applied to
// it directly. An affine motion fits all neighbours without residual, so the result has to be
// exact up to rounding, however the neighbours are weighted.
void tst_MapPoint::affineMotionIsCarriedExactly()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(Motion, motion);

    const ContourLabel contour = polygon(vertices);
    ContourLabel other = moved(contour, motion);
    for (int k = 0; k < vertices.size(); ++k) {
        // Where vertex k itself lies in `other` must not matter.
        other.points[k] = QPointF(-999, 999);
        const QPointF mapped = contour.mapPoint(k, other);
        const QPointF expected = motion(vertices[k]);
        QVERIFY2(std::abs(mapped.x() - expected.x()) < 1e-6
                     && std::abs(mapped.y() - expected.y()) < 1e-6,
                 qPrintable(QStringLiteral("vertex %1: %2, expected %3")
                                .arg(k)
                                .arg(describe(mapped), describe(expected))));
        // The true position goes back in before the next round, where vertex k is one of the
        // neighbours the fit reads.
        other.points[k] = expected;
    }
}

// In these rows the expected point is the vertex plus the mean displacement of the others, except
// with a single vertex, where there are no others and the position in the other contour is taken.
void tst_MapPoint::undeterminedFitUsesMeanDisplacement_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<QPointF>>("otherVertices");
    QTest::addColumn<QPointF>("expected");

    QTest::newRow("one vertex stays where the other contour has it")
        << QList<QPointF>{{5, 5}} << 0 << QList<QPointF>{{8, 1}} << QPointF(8, 1);
    // Vertex 1 moves from (10, 0) to (13, -4), a displacement of (3, -4), which is added to (0,
    // 0). The point (50, 50) belongs to the vertex being mapped and has no influence.
    QTest::newRow("two vertices follow the other one")
        << QList<QPointF>{{0, 0}, {10, 0}} << 0 << QList<QPointF>{{50, 50}, {13, -4}}
        << QPointF(3, -4);
    QTest::newRow("two coinciding vertices, as a new contour holds them")
        << QList<QPointF>{{4, 4}, {4, 4}} << 1 << QList<QPointF>{{6, 1}, {0, 0}} << QPointF(6, 1);
    // The displacements (2, 0) and (0, 4) average to (1, 2). Both neighbours lie 10 away from the
    // mapped vertex, so a mean weighted by distance gives the same point.
    QTest::newRow("three vertices move by the mean of the two others")
        << QList<QPointF>{{0, 0}, {10, 0}, {0, 10}} << 0
        << QList<QPointF>{{99, 99}, {12, 0}, {0, 14}} << QPointF(1, 2);
    // The others lie on y = 0 and say nothing about how the motion varies with y. All three move
    // by (3, -2), which takes (0, 5) to (3, 3).
    QTest::newRow("collinear others moving together")
        << QList<QPointF>{{-10, 0}, {0, 0}, {10, 0}, {0, 5}} << 3
        << QList<QPointF>{{-7, -2}, {3, -2}, {13, -2}, {0, 0}} << QPointF(3, 3);
    // Every distance is zero here, so weights that divide by distance need a guard. The
    // displacements (1, 0), (-1, 0) and (0, 6) average to (0, 2).
    QTest::newRow("all vertices in one place")
        << QList<QPointF>{{2, 2}, {2, 2}, {2, 2}, {2, 2}} << 2
        << QList<QPointF>{{3, 2}, {1, 2}, {0, 0}, {2, 8}} << QPointF(2, 4);
}

void tst_MapPoint::undeterminedFitUsesMeanDisplacement()
{
    QFETCH(QList<QPointF>, vertices);
    QFETCH(int, index);
    QFETCH(QList<QPointF>, otherVertices);
    QFETCH(QPointF, expected);

    const QPointF mapped = polygon(vertices).mapPoint(index, polygon(otherVertices));
    QVERIFY2(isFinite(mapped), qPrintable(describe(mapped)));
    QVERIFY2(std::abs(mapped.x() - expected.x()) < 1e-9
                 && std::abs(mapped.y() - expected.y()) < 1e-9,
             qPrintable(describe(mapped)));
}

void tst_MapPoint::symmetricNeighboursCancel()
{
    // Collinear others, the outer two moving apart symmetrically: their
    // horizontal displacements cancel, whatever the weights.
    const ContourLabel contour = polygon({{-10, 0}, {0, 0}, {10, 0}, {0, 5}});
    const ContourLabel other = polygon({{-11, 0}, {0, 0}, {11, 0}, {40, 40}});
    const QPointF mapped = contour.mapPoint(3, other);
    // QCOMPARE compares doubles relative to their size, so against 0.0 it accepts nothing but an
    // exact zero: the two displacements must cancel without any rounding remainder.
    QCOMPARE(mapped.x(), 0.0);
    QCOMPARE(mapped.y(), 5.0);
}

void tst_MapPoint::nearVerticesWeighMore()
{
    // Only the vertices next to k move; the affine fit bends towards them, so
    // k moves in their direction, but by less than they do.
    const ContourLabel contour =
        polygon({{0, 0}, {10, 0}, {20, 0}, {30, 5}, {20, 20}, {10, 20}, {0, 20}, {-5, 10}});
    ContourLabel other = contour;
    other.points[0] += QPointF(0, -4);
    other.points[2] += QPointF(0, -4);
    const QPointF mapped = contour.mapPoint(1, other);
    QVERIFY2(isFinite(mapped), qPrintable(describe(mapped)));
    // Both bounds are strict: 0 would mean that the neighbours had no pull, and -4 that the vertex
    // copied them outright.
    QVERIFY2(mapped.y() < 0 && mapped.y() > -4, qPrintable(describe(mapped)));
}

// With different vertex counts no motion is estimated. Vertex 1 exists in the other contour and is
// taken from there as (7, 7); following vertex 0's displacement of (1, 1) would have given (11,
// 1). Vertex 3 has no counterpart and keeps its own place, and two empty contours give a null
// point.
void tst_MapPoint::mismatchedContoursStayFinite()
{
    const ContourLabel contour = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    QCOMPARE(contour.mapPoint(1, polygon({{1, 1}, {7, 7}})), QPointF(7, 7));
    QCOMPARE(contour.mapPoint(3, polygon({{1, 1}, {7, 7}})), QPointF(0, 10));
    QCOMPARE(ContourLabel().mapPoint(0, ContourLabel()), QPointF());
}

void tst_MapPoint::solverIsExactOnSmallSystems()
{
    // Stored row by row. Conjugate gradients need a symmetric, positive definite matrix; the
    // leading minors here are 4, 11 and 43. In exact arithmetic a system of three unknowns is
    // solved in at most three steps.
    const double A[9] = {4, 1, 2, 1, 3, 0, 2, 0, 5};
    const double expected[3] = {1, -2, 3};
    double rhs[3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            rhs[i] += A[i * 3 + j] * expected[j];
    }
    // The values left in x must not influence the result, hence a start that is neither zero nor
    // the solution.
    double x[3] = {7, 7, 7};
    solveConjugateGradient(A, rhs, x, 3);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(std::abs(x[i] - expected[i]) < 1e-12, qPrintable(QString::number(x[i])));
}

void tst_MapPoint::solverStopsOnSingularSystems()
{
    // The zero matrix with a non-zero right-hand side: no step can be taken.
    const double zero[9] = {};
    const double rhs[3] = {1, 2, 3};
    double x[3] = {7, 7, 7};
    solveConjugateGradient(zero, rhs, x, 3);
    // As no step is taken, x shows the solver's starting point: zeros, and not the 7s passed in.
    QCOMPARE(x[0], 0.0);
    QCOMPARE(x[1], 0.0);
    QCOMPARE(x[2], 0.0);

    // Rank one with a right-hand side outside its range: the iteration ends
    // finite.
    const double rankOne[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Starting from zero, the first search direction is this vector itself. Its entries sum to
    // zero, so the matrix maps it to zero and the step length would have a zero denominator.
    const double inconsistent[3] = {1, -1, 0};
    solveConjugateGradient(rankOne, inconsistent, x, 3);
    for (double value : x)
        QVERIFY(std::isfinite(value));
}

QTEST_APPLESS_MAIN(tst_MapPoint)
#include "tst_mappoint.moc"
