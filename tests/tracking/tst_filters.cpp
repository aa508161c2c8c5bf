// Tests of the linear filters: replicated borders, the Gaussian and smoothing kernels, and
// both derivative variants on ramps and constant images.
#include "filters.h"
#include "../common/warnings.h"

#include <QTest>

#include <cmath>

namespace {

// A 1-channel width x height image with value(x, y).
template<typename F>
Image<double> makeImage(int width, int height, F value, bool forward)
{
    // Samples are stored row by row, so (x, y) is at y * width + x.
    Image<double> image(width, height, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.data[y * width + x] = value(x, y);
    // The flag decides which derivative derivativeX() and derivativeY() compute. Filters that take
    // the raw data pointer do not see it.
    image.forwardDifference = forward;
    return image;
}

} // namespace

class tst_Filters : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void gaussianKernel_data();
    void gaussianKernel();
    void filter2DReplicatesBorders();
    void smoothingKeepsConstants();
    void convolveAlongColumns();
    void derivatives_data();
    void derivatives();
    void forwardDifferenceLastColumnOfReusedOutput();
};

void tst_Filters::gaussianKernel_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<double>("sigma");
    QTest::addColumn<double>("effectiveSigma");
    QTest::newRow("radius 1, sigma 1") << 1 << 1.0 << 1.0;
    QTest::newRow("sigma -1 means the radius") << 2 << -1.0 << 2.0;
    QTest::newRow("sigma 0 means two thirds of the radius") << 3 << 0.0 << 2.0;
    QTest::newRow("radius 11, sigma 9.3") << 11 << 9.3 << 9.3;
}

void tst_Filters::gaussianKernel()
{
    QFETCH(int, radius);
    QFETCH(double, sigma);
    QFETCH(double, effectiveSigma);
    // The call below needs the leading :: because the test slot has the same name and would hide
    // the library function inside this class.
    QVector<double> kernel;
    ::gaussianKernel(kernel, radius, sigma);
    const int side = 2 * radius + 1;
    QCOMPARE(kernel.size(), side * side);
    // The centre is exactly 1: the kernel is not normalised, so its sum grows with the radius and
    // a caller who needs weights that sum to 1 has to divide.
    QCOMPARE(kernel[radius * side + radius], 1.0);
    for (int i = -radius; i <= radius; ++i) {
        for (int j = -radius; j <= radius; ++j) {
            const double expected =
                std::exp(-(i * i + j * j) / (2 * effectiveSigma * effectiveSigma));
            QCOMPARE(kernel[(i + radius) * side + j + radius], expected);
        }
    }
    // Fixed values as a check independent of the loop's formula: index 1 is one pixel from the
    // centre, exp(-1 / 2), and index 0 is the corner with squared distance 2, exp(-2 / 2).
    if (radius == 1 && sigma == 1) {
        QCOMPARE(kernel[1], std::exp(-0.5));
        QCOMPARE(kernel[0], std::exp(-1.0));
    }
}

void tst_Filters::filter2DReplicatesBorders()
{
    // A kernel that picks the pixel up and to the left: border pixels read themselves.
    const double kernel[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    const Image<double> input = makeImage(
        3, 2, [](int x, int y) { return 10 * x + y; }, true);
    Image<double> output(3, 2, 1);
    filter2D(input.data, output.data, 3, 2, 1, kernel, 1);
    // Each output pixel is the input at (max(x - 1, 0), max(y - 1, 0)). For example (2, 1) reads
    // (1, 0), which is 10, while (0, 1) is clamped to (0, 0) and reads 0.
    const double expected[6] = {0, 0, 10, 0, 0, 10};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(output.data[i], expected[i]);
}

void tst_Filters::smoothingKeepsConstants()
{
    Image<double> input(5, 4, 2);
    // The two channels hold different constants, so a filter that stepped by one element instead
    // of one pixel would blend 0.75 with 0.25 and fail.
    for (int i = 0; i < input.elementCount; ++i)
        input.data[i] = i % 2 ? 0.25 : 0.75;
    Image<double> out;
    input.smooth3x3(out, 3.5);
    QCOMPARE(out.elementCount, input.elementCount);
    for (int i = 0; i < out.elementCount; ++i)
        QVERIFY(std::abs(out.data[i] - input.data[i]) < 1e-15);

    // A single spike spreads as [1, s, 1] / (s + 2) in both directions.
    Image<double> spike(3, 3, 1);
    spike.data[4] = 1;
    // With s = 3 the one-dimensional kernel is [1, 3, 1] / 5. The centre gets 3/5 * 3/5 = 9/25, an
    // edge pixel 3/25 and a corner 1/25.
    spike.smooth3x3(out, 3);
    QCOMPARE(out.data[4], 9.0 / 25);
    QCOMPARE(out.data[1], 3.0 / 25);
    QCOMPARE(out.data[0], 1.0 / 25);
}

void tst_Filters::convolveAlongColumns()
{
    const double kernel[3] = {1, 0, -1};
    // The rows hold 0, 1 and 4 plus a column term that cancels in the difference. Row 0 gives 0 -
    // 1 = -1, row 1 gives 0 - 4 = -4 and row 2 gives 1 - 4 = -3.
    const Image<double> input = makeImage(
        2, 3, [](int x, int y) { return 10 * x + y * y; }, true);
    Image<double> output(2, 3, 1);
    for (int i = 0; i < output.elementCount; ++i)
        output.data[i] = 99; // zeroed first
    convolveY(input.data, output.data, 2, 3, 1, kernel, 1);
    // Row y: in(y - 1) - in(y + 1), rows clamped.
    const double expected[6] = {-1, -1, -4, -4, -3, -3};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(output.data[i], expected[i]);
}

void tst_Filters::derivatives_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("alongX");
    QTest::addColumn<int>("slopeX"); // image = slopeX * x + slopeY * y (+ constant 3)
    QTest::addColumn<int>("slopeY");
    QTest::addColumn<QList<double>>("expectedRow"); // derivative along the axis, positions 0..5
    // The weights are (1, -8, 0, 8, -1) / 12 with clamped positions. At 0 this gives (8 - 2) / 12
    // = 0.5, at 1 it gives (16 - 3) / 12 = 13/12, and only positions 2 and 3 see the true slope of
    // 1.
    QTest::newRow("five-point x of a ramp")
        << false << true << 1 << 0 << QList<double>{0.5, 13.0 / 12, 1, 1, 13.0 / 12, 0.5};
    QTest::newRow("five-point y of a ramp")
        << false << false << 0 << 1 << QList<double>{0.5, 13.0 / 12, 1, 1, 13.0 / 12, 0.5};
    QTest::newRow("five-point x of a constant")
        << false << true << 0 << 0 << QList<double>{0, 0, 0, 0, 0, 0};
    QTest::newRow("five-point x ignores a y ramp")
        << false << true << 0 << 2 << QList<double>{0, 0, 0, 0, 0, 0};
    // The forward difference is in(x + 1) - in(x). The last column has no right neighbour, so it
    // is 0 and not a one-sided estimate.
    QTest::newRow("forward x of a ramp, last column 0")
        << true << true << 2 << 0 << QList<double>{2, 2, 2, 2, 2, 0};
    QTest::newRow("forward y of a ramp, last row 0")
        << true << false << 0 << 3 << QList<double>{3, 3, 3, 3, 3, 0};
    QTest::newRow("forward y of a constant")
        << true << false << 0 << 0 << QList<double>{0, 0, 0, 0, 0, 0};
}

void tst_Filters::derivatives()
{
    QFETCH(bool, forward);
    QFETCH(bool, alongX);
    QFETCH(int, slopeX);
    QFETCH(int, slopeY);
    QFETCH(QList<double>, expectedRow);
    // The image is square so that one list of six values serves both axes, and the constant 3 must
    // vanish from either derivative.
    const Image<double> image = makeImage(
        6, 6, [&](int x, int y) { return 3.0 + slopeX * x + slopeY * y; }, forward);
    Image<double> out;
    if (alongX)
        image.derivativeX(out);
    else
        image.derivativeY(out);
    QVERIFY(out.holdsDerivative);
    QCOMPARE(out.elementCount, image.elementCount);
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            // The expected value depends only on the position along the axis, so checking all 36
            // pixels also shows that each row or column is treated alike.
            const double expected = expectedRow[alongX ? x : y];
            QVERIFY2(
                std::abs(out.data[y * 6 + x] - expected) < 1e-12,
                qPrintable(QStringLiteral("at %1,%2: %3").arg(x).arg(y).arg(out.data[y * 6 + x])));
        }
    }
}

void tst_Filters::forwardDifferenceLastColumnOfReusedOutput()
{
    const Image<double> image = makeImage(
        4, 3, [](int x, int) { return x; }, true);
    // The output already has the right size, so its old content may survive. The 7s reveal a last
    // column or row that is merely skipped instead of set to 0.
    Image<double> out(4, 3, 1);
    for (int i = 0; i < out.elementCount; ++i)
        out.data[i] = 7;
    image.derivativeX(out);
    for (int y = 0; y < 3; ++y)
        QCOMPARE(out.data[y * 4 + 3], 0.0);
    // Filled again because the x derivative has overwritten the buffer; otherwise zeros left in
    // the last row could hide a missing write.
    for (int i = 0; i < out.elementCount; ++i)
        out.data[i] = 7;
    image.derivativeY(out);
    for (int x = 0; x < 4; ++x)
        QCOMPARE(out.data[2 * 4 + x], 0.0);
}

QTEST_GUILESS_MAIN(tst_Filters)
#include "tst_filters.moc"
