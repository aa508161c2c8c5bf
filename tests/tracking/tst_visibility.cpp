// Tests of computeVisibility and occludesByDepth: points outside the frame, the 7 % covered
// share, several occluders and their overlap, flags that stay false, and depth ties.
#include "contourtemplates.h"
#include "visibility.h"
#include "../common/warnings.h"

#include <QTest>

namespace {

// A large square whose corner point 0 sits at (50, 50); the object lies right of and below it.
const QList<QPointF> object = {QPointF(50, 50), QPointF(90, 50), QPointF(90, 90), QPointF(50, 90)};

QList<QPointF> rectangle(double left, double top, double right, double bottom)
{
    return {QPointF(left, top), QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom)};
}

// Share of point 0's object weight lying in the patch columns >= firstColumn.
double shareRightOf(int firstColumn)
{
    ObjectWeightMapper mapper(7, 5.6);
    Image<double> weights;
    const double total = mapper.build(object, 0, 200, 200, weights);
    double part = 0;
    for (int row = 0; row < 15; ++row)
        for (int column = firstColumn; column < 15; ++column)
            part += weights.data[row * 15 + column];
    return part / total;
}

} // namespace

class tst_Visibility : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void outsideFrame_data();
    void outsideFrame();
    void coveredShare();
    void severalOccluders();
    void flagsStayFalse();
    void wrongLengthIsReset();
    void depthOrder_data();
    void depthOrder();
};

void tst_Visibility::outsideFrame_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("visible");
    // The frame is 100 x 80.
    QTest::newRow("inside") << QPointF(50, 40) << true;
    QTest::newRow("half past the last column") << QPointF(99.5, 40) << true;
    QTest::newRow("at the width") << QPointF(100, 40) << false;
    QTest::newRow("at the height") << QPointF(50, 80) << false;
    QTest::newRow("left of the frame") << QPointF(-0.1, 40) << false;
}

void tst_Visibility::outsideFrame()
{
    QFETCH(QPointF, point);
    QFETCH(bool, visible);
    QList<bool> flags;
    const QList<QPointF> points = {point, QPointF(10, 10), QPointF(20, 10)};
    computeVisibility(flags, points, {}, 100, 80, 7);
    QCOMPARE(flags, (QList<bool>{visible, true, true}));
}

void tst_Visibility::coveredShare()
{
    // Find the patch column from which an occluder covering everything to its right covers
    // just under and just over 7 % of point 0's weight; the point stays visible in the first
    // case and is hidden in the second.
    int hidingColumn = -1;
    for (int column = 14; column >= 0; --column) {
        if (shareRightOf(column) >= 0.07) {
            hidingColumn = column;
            break;
        }
    }
    QVERIFY(hidingColumn > 0);
    QVERIFY(shareRightOf(hidingColumn + 1) < 0.07);
    // Patch column c is frame x = 50 - 7 + c; pixels on an occluder's left edge are outside,
    // so the edge sits half a pixel before the first covered column.
    auto coverFrom = [](int column) {
        return rectangle(43 + column - 0.5, 30, 120, 120);
    };
    QList<bool> flags;
    computeVisibility(flags, object, {coverFrom(hidingColumn + 1)}, 200, 200, 7);
    QCOMPARE(flags.first(), true);
    flags.clear();
    computeVisibility(flags, object, {coverFrom(hidingColumn)}, 200, 200, 7);
    QCOMPARE(flags.first(), false);
}

void tst_Visibility::severalOccluders()
{
    // Point 0's weighted pixels, each covered by a tiny square of its own, are dealt to two
    // groups: group a covers just under 7 %, group b the pixels after it, until a and b
    // together reach 7 % while b alone stays below.
    ObjectWeightMapper mapper(7, 5.6);
    Image<double> weights;
    const double total = mapper.build(object, 0, 200, 200, weights);
    QVector<QList<QPointF>> a, b;
    double shareA = 0, shareB = 0;
    for (int i = 0; i < weights.elementCount && shareA + shareB < 0.07; ++i) {
        const double share = weights.data[i] / total;
        if (share == 0)
            continue;
        const double x = 43 + i % 15;
        const double y = 43 + i / 15;
        const QList<QPointF> square = rectangle(x - 0.4, y - 0.4, x + 0.4, y + 0.4);
        if (b.isEmpty() && shareA + share < 0.07) {
            a.append(square);
            shareA += share;
        } else {
            b.append(square);
            shareB += share;
        }
    }
    QVERIFY(shareA < 0.07 && shareB < 0.07 && shareA + shareB >= 0.07);

    QList<bool> flags;
    computeVisibility(flags, object, a, 200, 200, 7);
    QCOMPARE(flags.first(), true);
    computeVisibility(flags, object, a + a, 200, 200, 7);
    QCOMPARE(flags.first(), true);
    computeVisibility(flags, object, a + b, 200, 200, 7);
    QCOMPARE(flags.first(), false);
}

void tst_Visibility::flagsStayFalse()
{
    QList<bool> flags = {true, false, true, true};
    computeVisibility(flags, object, {}, 200, 200, 7);
    QCOMPARE(flags, (QList<bool>{true, false, true, true}));
}

void tst_Visibility::wrongLengthIsReset()
{
    QList<bool> flags = {false};
    computeVisibility(flags, object, {}, 200, 200, 7);
    QCOMPARE(flags, QList<bool>(4, true));
    computeVisibility(flags, {}, {}, 200, 200, 7);
    QVERIFY(flags.isEmpty());
}

void tst_Visibility::depthOrder_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<double>("trackedDepth");
    QTest::addColumn<bool>("occludes");
    QTest::newRow("nearer") << 2.0 << 5.0 << true;
    QTest::newRow("same integer part") << 3.1 << 3.9 << false;
    QTest::newRow("same integer part, other way") << 3.9 << 3.1 << false;
    QTest::newRow("farther") << 6.0 << 5.0 << false;
    QTest::newRow("just below the next integer") << 2.99 << 3.0 << true;
    QTest::newRow("negative truncates toward zero") << -0.5 << 0.5 << false;
}

void tst_Visibility::depthOrder()
{
    QFETCH(double, depth);
    QFETCH(double, trackedDepth);
    QFETCH(bool, occludes);
    QCOMPARE(occludesByDepth(depth, trackedDepth), occludes);
}

QTEST_GUILESS_MAIN(tst_Visibility)
#include "tst_visibility.moc"
