// Tests of LayerDepth: labeled-frame bookkeeping, the linear fill and the
// smoothing solve, run as the depth dialog runs them.
#include "layerdepth.h"
#include "../common/warnings.h"

#include <QRandomGenerator>
#include <QTest>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// What the depth plot does for one edit: label and set, linear fill, then the
// smoothing solve when there are at least two labeled and five unlabeled frames.
void edit(LayerDepth &model, int frame, int value)
{
    // The order matters: the fill reads the depth that setDepth has just stored, so filling first
    // would ramp towards the old value.
    model.setDepth(frame, value);
    const int written = model.interpolateLinear(frame);
    // Once a frame inside the range has been edited the list holds at least that frame, so a size
    // other than 1 means two or more. With a single labeled frame the fill has already made the
    // range constant and there is nothing to smooth.
    if (model.labeledFrames.size() != 1 && model.unlabeledCount > 4)
        model.interpolateSmooth(written + int(model.depth.size()));
}

// Curvature plus 0.01 x slope over the range, straight from its definition.
double energy(const QList<double> &depth, int start, int end)
{
    // Example: 0, 30, 60, 90, 60, 30, 0 bends only at the 90, where c = 180 - 60 - 60 = 60 and
    // adds 3600. Its six slopes of 30 or -30 add 0.01 x 900 each, so the energy is 3654.
    double e = 0.0;
    // Both ends are inclusive. A range of fewer than three frames has no curvature term, and a
    // single frame has no slope term either, so its energy is 0.
    for (int k = start; k + 2 <= end; ++k) {
        const double c = 2 * depth[k + 1] - depth[k] - depth[k + 2];
        e += c * c;
    }
    for (int k = start; k + 1 <= end; ++k) {
        const double s = depth[k + 1] - depth[k];
        // The weight is a literal here, while the tests that compare against the reference
        // operator read slopeWeight from the model. If the model's weight changes, this number has
        // to follow, or the gradient check will measure a different energy.
        e += 0.01 * s * s;
    }
    return e;
}

// S v = C^T (C v) + w F^T (F v) computed the long way: the four operators
// applied one after the other as defined (terms outside a vector's range left
// out); the rows of the labeled positions are then set to zero. With v zero at
// the labeled positions this is S restricted to the unlabeled ones, the values
// scattered into a range vector and gathered back.
std::vector<double> referenceOperator(const std::vector<double> &range, const QList<int> &labeled,
                                      double w)
{
    const int n = int(range.size());
    // The clamp to 0 keeps a negative count from turning into a huge size_t when the range has
    // only one frame.
    std::vector<double> c(size_t(std::max(n - 2, 0)));
    // Entry k of c belongs to the triple k, k + 1, k + 2, so it is centred on k + 1. The index
    // offsets in the transposed step below follow from this.
    for (int k = 0; k + 2 < n; ++k)
        c[size_t(k)] = 2 * range[size_t(k + 1)] - range[size_t(k)] - range[size_t(k + 2)];
    std::vector<double> s(size_t(std::max(n - 1, 0)));
    for (int k = 0; k + 1 < n; ++k)
        s[size_t(k)] = range[size_t(k + 1)] - range[size_t(k)];
    // Reading 0 outside the vector drops the terms that do not exist near the range ends, which
    // gives the shortened rows there without separate cases.
    const auto cAt = [&c](int k) {
        return k >= 0 && k < int(c.size()) ? c[size_t(k)] : 0.0;
    };
    const auto sAt = [&s](int k) {
        return k >= 0 && k < int(s.size()) ? s[size_t(k)] : 0.0;
    };
    // The zero fill is also the final value of the labeled rows, because the loop skips them.
    std::vector<double> result(size_t(n), 0.0);
    for (int j = 0; j < n; ++j) {
        if (labeled.contains(j))
            continue;
        // Position j enters c[j - 1] with factor 2 and both c[j] and c[j - 2] with factor -1, so
        // the transpose gathers these three. For a vector that is 1 at one position far from the
        // ends, the curvature part comes out as 1, -4, 6, -4, 1 around it.
        const double curvature = 2 * cAt(j - 1) - cAt(j) - cAt(j - 2);
        // Position j is the upper end of s[j - 1] and the lower end of s[j], hence the signs. The
        // same unit vector gives -1, 2, -1 here, before the weight.
        const double slope = sAt(j - 1) - sAt(j);
        result[size_t(j)] = curvature + w * slope;
    }
    return result;
}

// The minimiser of the energy over the unlabeled positions of `range`, the
// labeled ones fixed, by a dense solve of S_ff x = -S_fl d_l in long double:
// the columns of S come from referenceOperator applied to unit vectors, the
// system from Gaussian elimination with partial pivoting.
std::vector<double> denseMinimiser(const std::vector<double> &range, const QList<int> &labeled,
                                   double w)
{
    // At least one position must be labeled. A constant vector has neither curvature nor slope, so
    // with none labeled S maps it to zero, the system is singular and the elimination has no
    // usable last pivot.
    const int n = int(range.size());
    // Maps an index of the reduced system to its position in the range. With length 5 and labels 0
    // and 3 it holds 1, 2, 4, so unknown 2 is position 4.
    QList<int> freePositions;
    for (int k = 0; k < n; ++k) {
        if (!labeled.contains(k))
            freePositions.append(k);
    }
    const int m = int(freePositions.size());
    // Full S column by column, with no row cleared.
    std::vector<std::vector<double>> column(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::vector<double> unit(size_t(n), 0.0);
        unit[size_t(k)] = 1.0;
        // The empty label list matters: the columns of the labeled positions are needed as well,
        // since they carry the fixed depths to the right-hand side.
        column[size_t(k)] = referenceOperator(unit, {}, w);
    }
    // Each row has one extra entry, column m, for the right-hand side, so that row swaps and
    // eliminations carry it along.
    std::vector<std::vector<long double>> a(size_t(m), std::vector<long double>(size_t(m + 1)));
    for (int i = 0; i < m; ++i) {
        const int row = freePositions[i];
        for (int j = 0; j < m; ++j)
            a[size_t(i)][size_t(j)] = column[size_t(freePositions[j])][size_t(row)];
        // The fixed depths are known, so their share of the row moves to the other side with its
        // sign changed. Only the labeled entries of `range` are read; the values at free positions
        // have no influence on the result.
        long double b = 0;
        for (int l : labeled)
            b -= (long double)column[size_t(l)][size_t(row)] * range[size_t(l)];
        a[size_t(i)][size_t(m)] = b;
    }
    for (int c = 0; c < m; ++c) {
        // Picks the largest remaining entry of the column as pivot, which keeps the factors at
        // magnitude 1 or less and limits the growth of rounding errors.
        int pivot = c;
        for (int i = c + 1; i < m; ++i) {
            if (std::abs(a[size_t(i)][size_t(c)]) > std::abs(a[size_t(pivot)][size_t(c)]))
                pivot = i;
        }
        std::swap(a[size_t(c)], a[size_t(pivot)]);
        for (int i = c + 1; i < m; ++i) {
            const long double factor = a[size_t(i)][size_t(c)] / a[size_t(c)][size_t(c)];
            // Running up to and including m updates the right-hand side together with the row.
            for (int j = c; j <= m; ++j)
                a[size_t(i)][size_t(j)] -= factor * a[size_t(c)][size_t(j)];
        }
    }
    // Starting from the input leaves the labeled positions at their given depths; the loop below
    // overwrites just the free ones. With no free position the input comes back unchanged.
    std::vector<double> result = range;
    std::vector<long double> x(static_cast<size_t>(m));
    // Back substitution has to run from the last row upwards, because row i uses the unknowns
    // after i, which must already be solved.
    for (int i = m - 1; i >= 0; --i) {
        long double v = a[size_t(i)][size_t(m)];
        for (int j = i + 1; j < m; ++j)
            v -= a[size_t(i)][size_t(j)] * x[size_t(j)];
        x[size_t(i)] = v / a[size_t(i)][size_t(i)];
        result[size_t(freePositions[i])] = double(x[size_t(i)]);
    }
    return result;
}

// Each frame gets its own value, such as -1012 for frame 12, far from the depths used in the
// tests. A write to a frame that should stay untouched, or a list shifted by one, therefore shows
// up in a comparison.
QList<double> sentinelDepths(int numFrames)
{
    QList<double> depth;
    for (int f = 0; f < numFrames; ++f)
        depth.append(-1000.0 - f);
    return depth;
}

} // namespace

class tst_LayerDepth : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void initFromLayer_data();
    void initFromLayer();
    void markLabeled_data();
    void markLabeled();
    void framesOutsideRangeAreIgnored();
    void interpolateLinear_data();
    void interpolateLinear();
    void singleLabeledFrameFillsRange();
    void rampBetweenTwoLabeledFrames();
    void smoothingKeepsEqualDepths();
    void smoothingMinimisesEnergy_data();
    void smoothingMinimisesEnergy();
    void smoothingKeepsOvershoot();
    void smoothingIsExactMinimiser_data();
    void smoothingIsExactMinimiser();
    void smoothingOperatorMatchesDefinition_data();
    void smoothingOperatorMatchesDefinition();
    void fewUnlabeledFramesOnlyFillLinearly();
    void minAndMaxCoverOnlyTheRange();
    void minAndMaxAtEveryPosition();
    void travelsAsVariant();
};

void tst_LayerDepth::init()
{
    failOnUnexpectedWarnings();
}

void tst_LayerDepth::initFromLayer_data()
{
    QTest::addColumn<int>("numFrames");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // The length of the depth list handed in, chosen apart from numFrames so that lists that are
    // too short or too long can be tried.
    QTest::addColumn<int>("depthEntries");
    QTest::addColumn<QList<int>>("labeledList");
    QTest::addColumn<QList<int>>("expectedLabeled");

    QTest::newRow("labeled inside the range")
        << 10 << 2 << 7 << 10 << QList<int>{3, 6} << QList<int>{3, 6};
    QTest::newRow("no labeled frame") << 10 << 2 << 7 << 10 << QList<int>{} << QList<int>{};
    QTest::newRow("repeated frame counted once")
        << 10 << 2 << 7 << 10 << QList<int>{3, 3, 6} << QList<int>{3, 6};
    QTest::newRow("frames outside the range ignored")
        << 10 << 2 << 7 << 10 << QList<int>{0, 4, 9} << QList<int>{4};
    QTest::newRow("short depth list padded to one entry per frame")
        << 10 << 2 << 7 << 4 << QList<int>{2} << QList<int>{2};
    QTest::newRow("long depth list cut to one entry per frame")
        << 10 << 0 << 9 << 15 << QList<int>{9} << QList<int>{9};
}

void tst_LayerDepth::initFromLayer()
{
    QFETCH(int, numFrames);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, depthEntries);
    QFETCH(QList<int>, labeledList);
    QFETCH(QList<int>, expectedLabeled);

    QList<double> depthList;
    // Values that differ per frame, so that a copy with an offset would be noticed. In the row
    // with 4 entries for 10 frames, frames 0 to 3 must hold 0, 10, 20, 30 and frames 4 to 9 must
    // hold 0.
    for (int f = 0; f < depthEntries; ++f)
        depthList.append(10.0 * f);
    LayerDepth model;
    model.initFromLayer(numFrames, start, end, depthList, labeledList);

    QCOMPARE(model.depth.size(), numFrames);
    QCOMPARE(model.labeledFlags.size(), numFrames);
    // Both range ends are inclusive, so 2 to 7 makes 6 entries.
    QCOMPARE(model.rangeLabeledFlags.size(), end - start + 1);
    QCOMPARE(model.rangeLength, end - start + 1);
    QCOMPARE(model.labeledFrames, expectedLabeled);
    // The count must come from the frames actually accepted: a repeated or outside frame in the
    // input must not lower it. The list {3, 3, 6} on a range of 6 leaves 4 unlabeled.
    QCOMPARE(model.unlabeledCount, model.rangeLength - int(expectedLabeled.size()));
    for (int f = 0; f < numFrames; ++f) {
        QCOMPARE(model.labeledFlags[f], expectedLabeled.contains(f));
        QCOMPARE(model.depth[f], f < depthEntries ? 10.0 * f : 0.0);
    }
    // The two flag lists use different indices: labeledFlags goes by frame number,
    // rangeLabeledFlags by offset from the range start. With start 2, frame 3 is entry 3 of the
    // first and entry 1 of the second.
    for (int k = 0; k < model.rangeLength; ++k)
        QCOMPARE(model.rangeLabeledFlags[k], expectedLabeled.contains(start + k));
}

void tst_LayerDepth::markLabeled_data()
{
    // The rows cover each place a new frame can go in the list, which has to stay in ascending
    // order without duplicates.
    QTest::addColumn<QList<int>>("initial");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("into none") << QList<int>{} << 5 << QList<int>{5};
    QTest::newRow("before every labeled frame") << QList<int>{4, 8} << 2 << QList<int>{2, 4, 8};
    QTest::newRow("between two labeled frames") << QList<int>{2, 8} << 5 << QList<int>{2, 5, 8};
    QTest::newRow("after every labeled frame") << QList<int>{2, 4} << 9 << QList<int>{2, 4, 9};
    QTest::newRow("already labeled changes nothing") << QList<int>{2, 5} << 5 << QList<int>{2, 5};
}

void tst_LayerDepth::markLabeled()
{
    QFETCH(QList<int>, initial);
    QFETCH(int, frame);
    QFETCH(QList<int>, expected);

    LayerDepth model;
    // The range 1 to 10 holds 10 frames, which is where the 10 in the unlabeled counts comes from.
    // Because it starts at 1, frame - 1 is the index into the range flags.
    model.initFromLayer(12, 1, 10, QList<double>(12, 0.0), initial);
    model.markLabeled(frame);
    QCOMPARE(model.labeledFrames, expected);
    QCOMPARE(model.unlabeledCount, 10 - int(expected.size()));
    QVERIFY(model.labeledFlags[frame]);
    QVERIFY(model.rangeLabeledFlags[frame - 1]);
    // Labeling twice is the same as once.
    model.markLabeled(frame);
    QCOMPARE(model.labeledFrames, expected);
    QCOMPARE(model.unlabeledCount, 10 - int(expected.size()));
}

void tst_LayerDepth::framesOutsideRangeAreIgnored()
{
    LayerDepth model;
    const QList<double> depth = sentinelDepths(12);
    model.initFromLayer(12, 3, 8, depth, {5});
    // -1, 12 and 40 lie outside the video of 12 frames, while 0, 2, 9 and 11 are real frames
    // outside the range 3 to 8. Frames 2 and 9 touch its ends and would catch a bound that is off
    // by one.
    for (int frame : {-1, 0, 2, 9, 11, 12, 40}) {
        model.markLabeled(frame);
        model.setDepth(frame, 77);
        QCOMPARE(model.interpolateLinear(frame), 0);
    }
    QCOMPARE(model.labeledFrames, QList<int>{5});
    // Six frames in the range less the labeled frame 5; ignored calls must not count down.
    QCOMPARE(model.unlabeledCount, 5);
    QCOMPARE(model.depth, depth);
}

void tst_LayerDepth::interpolateLinear_data()
{
    // Video of 12 frames, range 2..9; frames outside hold sentinels.
    QTest::addColumn<QList<int>>("labeled");
    QTest::addColumn<QList<double>>("initial");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<double>>("expected");
    // The number of frames the fill changes, without the edited frame itself, whose depth was
    // stored by setDepth.
    QTest::addColumn<int>("written");

    const QList<double> flat = {-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1};
    // Frames 2 and 3 take the 30; the ramp to 90 at frame 7 has three steps of 20, so frames 5 and
    // 6 get 50 and 70. That makes 4 written. Frames 8 and 9 lie beyond the next labeled frame and
    // keep their 0.
    QTest::newRow("first labeled frame extends to the range start and ramps to the next")
        << QList<int>{4, 7} << QList<double>{-1, -1, 0, 0, 0, 0, 0, 90, 0, 0, -1, -1} << 4 << 30
        << QList<double>{-1, -1, 30, 30, 30, 50, 70, 90, 0, 0, -1, -1} << 4;
    // From 60 at frame 3 to 90 at frame 6 the step is 10, giving 70 and 80, and frames 7 to 9 take
    // the 90: 2 + 3 = 5 written. Frame 2, before the previous labeled frame, stays 0.
    QTest::newRow("last labeled frame extends to the range end and ramps to the previous")
        << QList<int>{3, 6} << QList<double>{-1, -1, 0, 60, 0, 0, 0, 0, 0, 0, -1, -1} << 6 << 90
        << QList<double>{-1, -1, 0, 60, 70, 80, 90, 90, 90, 90, -1, -1} << 5;
    // The left ramp from 10 to 40 has two steps of 15, so frame 3 becomes 25. The right one from
    // 40 to 70 has three steps of 10, giving 50 and 60. Frame 8 keeps its 5, as it lies behind the
    // labeled frame 7.
    QTest::newRow("middle labeled frame rewrites only its two neighbouring ramps")
        << QList<int>{2, 4, 7, 9} << QList<double>{-1, -1, 10, 5, 30, 5, 5, 70, 5, 90, -1, -1} << 4
        << 40 << QList<double>{-1, -1, 10, 25, 40, 50, 60, 70, 5, 90, -1, -1} << 3;
    // There is no frame between 4 and 5, so only the extension over frames 6 to 9 is counted.
    QTest::newRow("frame next to its labeled neighbour writes no ramp")
        << QList<int>{4, 5} << flat << 5 << 20
        << QList<double>{-1, -1, 0, 0, 0, 20, 20, 20, 20, 20, -1, -1} << 4;
}

void tst_LayerDepth::interpolateLinear()
{
    QFETCH(QList<int>, labeled);
    QFETCH(QList<double>, initial);
    QFETCH(int, frame);
    QFETCH(int, value);
    QFETCH(QList<double>, expected);
    QFETCH(int, written);

    LayerDepth model;
    model.initFromLayer(12, 2, 9, initial, labeled);
    model.setDepth(frame, value);
    QCOMPARE(model.interpolateLinear(frame), written);
    // qFuzzyCompare works relative to the smaller value and so cannot match a tiny rounding error
    // against 0. Adding 1 to both sides makes it usable for the zeros in these lists.
    for (int f = 0; f < 12; ++f)
        QVERIFY2(qFuzzyCompare(1.0 + model.depth[f], 1.0 + expected[f]),
                 qPrintable(QStringLiteral("frame %1: %2, expected %3")
                                .arg(f)
                                .arg(model.depth[f])
                                .arg(expected[f])));
}

void tst_LayerDepth::singleLabeledFrameFillsRange()
{
    LayerDepth model;
    const QList<double> initial = sentinelDepths(20);
    model.initFromLayer(20, 4, 15, initial, {});
    // The range has 11 unlabeled frames, enough for the solve, so it is the single labeled frame
    // that keeps edit() from smoothing.
    edit(model, 9, 120);
    for (int f = 0; f < 20; ++f)
        QCOMPARE(model.depth[f], f >= 4 && f <= 15 ? 120.0 : initial[f]);
}

void tst_LayerDepth::rampBetweenTwoLabeledFrames()
{
    QList<double> initial = sentinelDepths(30);
    initial[10] = 0;
    initial[20] = 37; // the old value, replaced by the edit
    LayerDepth model;
    model.initFromLayer(30, 10, 20, initial, {10, 20});
    edit(model, 20, 100);

    // Nine unlabeled frames are above the limit in edit(), so the smoothing solve does run here.
    QCOMPARE(model.unlabeledCount, 9);
    for (int f = 0; f < 30; ++f) {
        // A straight ramp between labeled range ends has no curvature and the least possible slope
        // energy, so the solve must leave it in place: 10 per frame, for instance 50 at frame 15.
        // The small tolerance allows for its rounding.
        if (f >= 10 && f <= 20)
            QVERIFY2(std::abs(model.depth[f] - 10.0 * (f - 10)) < 1e-6,
                     qPrintable(QString::number(f)));
        else
            QCOMPARE(model.depth[f], initial[f]);
    }
}

void tst_LayerDepth::smoothingKeepsEqualDepths()
{
    // Uneven start values between labeled frames that all hold 50: the smooth
    // result is 50 everywhere; a range already at 50 is not touched at all.
    QList<double> initial = sentinelDepths(40);
    for (int f = 5; f <= 35; ++f)
        initial[f] = (f % 3) * 20.0;
    // With each label at 50, a constant 50 has energy 0. No other curve reaches that, since a
    // slope anywhere would cost something, so the expected result is unique.
    const QList<int> labeled = {5, 12, 20, 35};
    for (int f : labeled)
        initial[f] = 50;
    LayerDepth model;
    model.initFromLayer(40, 5, 35, initial, labeled);
    model.interpolateSmooth(1000);
    for (int f = 5; f <= 35; ++f)
        QVERIFY2(std::abs(model.depth[f] - 50.0) < 1e-3, qPrintable(QString::number(f)));

    QList<double> settled = initial;
    for (int f = 5; f <= 35; ++f)
        settled[f] = 50;
    model.initFromLayer(40, 5, 35, settled, labeled);
    model.interpolateSmooth(1000);
    QCOMPARE(model.depth, settled);
}

void tst_LayerDepth::smoothingMinimisesEnergy_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<int>>("labeled");
    // Paired with `labeled` by index: entry i is the depth of the i-th labeled frame.
    QTest::addColumn<QList<double>>("labeledDepth");

    QTest::newRow("two labeled frames inside the range")
        << 3 << 30 << QList<int>{8, 20} << QList<double>{10, 200};
    QTest::newRow("labeled range ends") << 0 << 25 << QList<int>{0, 25} << QList<double>{255, 0};
    QTest::newRow("zigzag of labeled frames")
        << 2 << 40 << QList<int>{5, 9, 15, 22, 30} << QList<double>{0, 255, 30, 200, 100};
    QTest::newRow("adjacent labeled frames")
        << 0 << 20 << QList<int>{6, 7, 8, 14} << QList<double>{0, 40, 20, 120};
    QTest::newRow("short range") << 0 << 6 << QList<int>{0, 3} << QList<double>{0, 60};
}

void tst_LayerDepth::smoothingMinimisesEnergy()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QList<int>, labeled);
    QFETCH(QList<double>, labeledDepth);

    // Leaves four sentinel frames after the range, so that a write past its end can be seen.
    const int numFrames = end + 5;
    QList<double> initial = sentinelDepths(numFrames);
    for (int f = start; f <= end; ++f)
        initial[f] = 0.0;
    for (int i = 0; i < labeled.size(); ++i)
        initial[labeled[i]] = labeledDepth[i];
    LayerDepth model;
    model.initFromLayer(numFrames, start, end, initial, labeled);
    // Filling from each labeled frame in turn covers all gaps and both ends, so the energy taken
    // next is that of the complete linear curve, the one the solve has to match or beat.
    for (int f : labeled)
        model.interpolateLinear(f);
    const double energyBefore = energy(model.depth, start, end);
    model.interpolateSmooth(10 * numFrames);

    // Labeled frames and frames outside the range are untouched.
    for (int f = 0; f < numFrames; ++f) {
        if (f < start || f > end || labeled.contains(f))
            QCOMPARE(model.depth[f], initial[f]);
    }
    // At the minimum of the (quadratic) energy every partial derivative with
    // respect to a free frame vanishes; measured by central differences on the
    // energy itself, independently of the solver's operators.
    QVERIFY(energy(model.depth, start, end) <= energyBefore);
    // For a quadratic function the central difference equals the derivative for whatever step is
    // taken. The step can thus be large, which keeps the rounding error in the difference of two
    // energies small.
    const double h = 0.5;
    for (int f = start; f <= end; ++f) {
        if (labeled.contains(f))
            continue;
        // The shifts are made on copies, so each frame is probed from the same solved curve.
        QList<double> plus = model.depth;
        QList<double> minus = model.depth;
        plus[f] += h;
        minus[f] -= h;
        const double gradient = (energy(plus, start, end) - energy(minus, start, end)) / (2 * h);
        QVERIFY2(std::abs(gradient) < 1e-2,
                 qPrintable(QStringLiteral("frame %1: dE/dd = %2").arg(f).arg(gradient)));
    }
}

void tst_LayerDepth::smoothingKeepsOvershoot()
{
    // Two high labeled frames close together between low ones: the smooth
    // curve bulges above them, and the values stay as computed.
    QList<double> initial = sentinelDepths(40);
    const QList<int> labeled = {0, 15, 18, 33};
    initial[0] = 0;
    initial[15] = 255;
    initial[18] = 255;
    initial[33] = 0;
    LayerDepth model;
    model.initFromLayer(40, 0, 33, initial, labeled);
    // The fill from frame 18 reaches only its neighbours 15 and 33, so frames 1 to 14 still hold
    // sentinels such as -1001 when the solve starts. The solve has to replace them without their
    // values influencing the curve.
    edit(model, 18, 255);
    // Limiting the result to 0 to 255 inside the solve would make this fail.
    QVERIFY2(model.maxDepth() > 255.0, qPrintable(QString::number(model.maxDepth())));
    QCOMPARE(model.depth[15], 255.0);
    QCOMPARE(model.depth[18], 255.0);
    QCOMPARE(model.depth[0], 0.0);
    QCOMPARE(model.depth[33], 0.0);
    for (int f = 34; f < 40; ++f)
        QCOMPARE(model.depth[f], initial[f]);
}

void tst_LayerDepth::smoothingIsExactMinimiser_data()
{
    // A range inside a longer video; labeled positions relative to the range.
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("labeled");
    QTest::addColumn<uint>("seed");

    QTest::newRow("one labeled frame, four frames") << 4 << QList<int>{2} << 1u;
    QTest::newRow("one labeled frame at the start") << 30 << QList<int>{0} << 2u;
    QTest::newRow("labeled ends, one frame between") << 3 << QList<int>{0, 2} << 3u;
    QTest::newRow("labeled ends, seven frames between") << 9 << QList<int>{0, 8} << 4u;
    QTest::newRow("labeled ends, long range") << 150 << QList<int>{0, 149} << 5u;
    QTest::newRow("unlabeled ends") << 40 << QList<int>{10, 25} << 6u;
    QTest::newRow("adjacent labeled frames split the range")
        << 30 << QList<int>{0, 9, 10, 11, 29} << 7u;

    // Ranges cut into gaps of 1 to 7 unlabeled frames by labeled frames, with
    // labeled or unlabeled ends.
    QRandomGenerator random(20261215);
    // Even rows put a label on both range ends; odd rows leave 1 to 7 free frames before the first
    // label and after the last one.
    for (int row = 0; row < 30; ++row) {
        const bool labeledEnds = row % 2 == 0;
        QList<int> labeled;
        int k = labeledEnds ? 0 : int(random.bounded(1, 8));
        const int gaps = int(random.bounded(1, 12));
        for (int g = 0; g < gaps; ++g) {
            labeled.append(k);
            // The upper bound of bounded() is excluded, so the gap is 1 to 7 frames. From a label
            // at 5 a gap of 3 leaves 6, 7 and 8 free and puts the next label at 9.
            k += 1 + int(random.bounded(1, 8));
        }
        // Closes the last gap, so there is one label more than there are gaps.
        labeled.append(k);
        const int length = labeledEnds ? k + 1 : k + 1 + int(random.bounded(1, 8));
        QTest::addRow("random %d: %d frames, %d labeled%s", row, length, int(labeled.size()),
                      labeledEnds ? ", labeled ends" : "")
            << length << labeled << uint(row + 100);
    }
}

// The banded solve against an independent dense solve of the minimum
// condition, from random start values and random labeled depths.
void tst_LayerDepth::smoothingIsExactMinimiser()
{
    QFETCH(int, length);
    QFETCH(QList<int>, labeled);
    QFETCH(uint, seed);

    QRandomGenerator random(seed);
    // A start other than 0 keeps range positions and frame numbers apart: position k is frame k +
    // 3, and mixing them up would give wrong depths.
    const int start = 3;
    const int numFrames = start + length + 2;
    QList<double> initial = sentinelDepths(numFrames);
    std::vector<double> range(static_cast<size_t>(length));
    for (int k = 0; k < length; ++k) {
        range[size_t(k)] = random.bounded(255.0);
        initial[start + k] = random.bounded(255.0); // start guess, ignored by the solve
    }
    QList<int> labeledFrames;
    for (int k : labeled) {
        // Gives the model the same fixed depths that the dense solve reads from `range`. Without
        // this the two would solve different problems.
        initial[start + k] = range[size_t(k)];
        labeledFrames.append(start + k);
    }

    LayerDepth model;
    model.initFromLayer(numFrames, start, start + length - 1, initial, labeledFrames);
    // An argument as small as 1 has to be enough for the full result, because the comparison below
    // allows only rounding differences.
    model.interpolateSmooth(1);
    const std::vector<double> expected = denseMinimiser(range, labeled, model.slopeWeight);

    // Makes the tolerance relative to the largest expected depth, and never tighter than 1e-9.
    // With a peak of 255 it is about 2.6e-7.
    double scale = 1.0;
    for (double v : expected)
        scale = std::max(scale, std::abs(v));
    for (int f = 0; f < numFrames; ++f) {
        const int k = f - start;
        if (k < 0 || k >= length) {
            QCOMPARE(model.depth[f], initial[f]);
            continue;
        }
        if (labeled.contains(k)) {
            QCOMPARE(model.depth[f], range[size_t(k)]);
            continue;
        }
        QVERIFY2(std::abs(model.depth[f] - expected[size_t(k)]) <= 1e-9 * scale,
                 qPrintable(QStringLiteral("frame %1: %2, expected %3")
                                .arg(f)
                                .arg(model.depth[f], 0, 'g', 17)
                                .arg(expected[size_t(k)], 0, 'g', 17)));
    }
}

void tst_LayerDepth::smoothingOperatorMatchesDefinition_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("labeled");

    // The short lengths matter because a full row of S reaches two positions to each side. It
    // first fits at length 5, for the middle position; in shorter ranges each row is cut at one
    // end or both.
    QTest::newRow("one frame") << 1 << QList<int>{};
    QTest::newRow("one labeled frame") << 1 << QList<int>{0};
    QTest::newRow("two frames") << 2 << QList<int>{};
    QTest::newRow("two frames, first labeled") << 2 << QList<int>{0};
    QTest::newRow("three frames") << 3 << QList<int>{};
    QTest::newRow("three frames, middle labeled") << 3 << QList<int>{1};
    QTest::newRow("three frames, ends labeled") << 3 << QList<int>{0, 2};
    QTest::newRow("four frames") << 4 << QList<int>{3};
    QTest::newRow("five frames") << 5 << QList<int>{0, 4};
    QTest::newRow("six frames") << 6 << QList<int>{2};
    QTest::newRow("seven frames") << 7 << QList<int>{0, 3, 6};
    QTest::newRow("no labeled frame") << 40 << QList<int>{};
    QTest::newRow("labeled range ends") << 40 << QList<int>{0, 39};
    QTest::newRow("labeled next to the ends") << 40 << QList<int>{1, 38};
    QTest::newRow("adjacent labeled frames") << 41 << QList<int>{0, 1, 19, 20, 21, 39, 40};
    // The operator must clear the right rows even when the labeled positions do not come in
    // ascending order.
    QTest::newRow("unsorted labeled frames") << 37 << QList<int>{30, 4, 17, 5};
    QTest::newRow("all but one labeled") << 6 << QList<int>{0, 1, 2, 4, 5};

    // Random labeled sets, ends and neighbours included by chance.
    QRandomGenerator random(20240611);
    for (int row = 0; row < 40; ++row) {
        // The first 20 rows have 1 to 12 frames, where the range ends dominate, and the other 20
        // have up to 300.
        const int length = 1 + int(random.bounded(row < 20 ? 12 : 300));
        QList<int> labeled;
        for (int k = 0; k < length; ++k) {
            if (random.bounded(4) == 0)
                labeled.append(k);
        }
        QTest::addRow("random %d: %d frames, %d labeled", row, length, int(labeled.size()))
            << length << labeled;
    }
}

// The stencil form of S used by the solve against S built from its four
// operators, on random vectors.
void tst_LayerDepth::smoothingOperatorMatchesDefinition()
{
    QFETCH(int, length);
    QFETCH(QList<int>, labeled);

    // Seeding from the row's own data gives each row the same vectors on every run, so a failure
    // can be repeated.
    QRandomGenerator random(uint(length * 7919 + labeled.size()));
    const double w = LayerDepth().slopeWeight;
    const size_t n = size_t(length);
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<double> v(n);
        for (double &value : v)
            value = random.bounded(600.0) - 300.0;
        // Zero at the labeled positions, as in the solve's steps, except in the
        // last trial, which is the solve's start residual: there the labeled
        // values reach the free rows.
        if (trial < 4) {
            for (int k : labeled)
                v[size_t(k)] = 0.0;
        }
        const std::vector<double> expected = referenceOperator(v, labeled, w);

        // The filler would show up if the operator left an entry unwritten, including those of the
        // labeled rows, which must be set to 0 and not just skipped.
        std::vector<double> out(n, 12345.0);
        // Besides filling `out`, the call returns the dot product of v with the result. In the
        // last trial v is not zero at the labeled positions, but the cleared rows still add
        // nothing to it.
        const double vOut = LayerDepth::applySmoothingOperator(
            v.data(), out.data(), length, w, labeled.constData(), int(labeled.size()));

        // Values up to 300 through a stencil with coefficients summing to 16:
        // rounding stays far below 1e-9.
        double expectedDot = 0.0;
        for (int k = 0; k < length; ++k) {
            QVERIFY2(std::abs(out[size_t(k)] - expected[size_t(k)]) < 1e-9,
                     qPrintable(QStringLiteral("position %1: %2, expected %3")
                                    .arg(k)
                                    .arg(out[size_t(k)])
                                    .arg(expected[size_t(k)])));
            expectedDot += v[size_t(k)] * expected[size_t(k)];
        }
        for (int k : labeled)
            QCOMPARE(out[size_t(k)], 0.0);
        // The sum grows with the length and the square of the values, so the tolerance scales with
        // it; the added 1 keeps it usable when the sum is near 0.
        QVERIFY2(std::abs(vOut - expectedDot) < 1e-9 * (1.0 + std::abs(expectedDot)),
                 qPrintable(QStringLiteral("v.Sv: %1, expected %2").arg(vOut).arg(expectedDot)));
    }
}

void tst_LayerDepth::fewUnlabeledFramesOnlyFillLinearly()
{
    // Range 0..6 with three labeled frames leaves four unlabeled: the edit is
    // the linear fill alone, so the kinks at the labeled frames stay.
    LayerDepth model;
    model.initFromLayer(7, 0, 6, {0, 0, 0, 90, 0, 0, 0}, {0, 3, 6});
    // Four unlabeled frames are just below the five that edit() asks for. The fill alone gives
    // steps of 30 on both sides of the 90.
    edit(model, 3, 90);
    const QList<double> expected = {0, 30, 60, 90, 60, 30, 0};
    for (int f = 0; f < 7; ++f)
        QVERIFY(qFuzzyCompare(1.0 + model.depth[f], 1.0 + expected[f]));
}

void tst_LayerDepth::minAndMaxCoverOnlyTheRange()
{
    LayerDepth model;
    // The 999 and -999 outside the range 2 to 5 would win both searches if frames beyond its ends
    // were read.
    model.initFromLayer(8, 2, 5, {999, -999, 40, 10, 70, 20, 999, -999}, {});
    QCOMPARE(model.maxDepth(), 70.0);
    QCOMPARE(model.minDepth(), 10.0);
    // A range of a single frame, where minimum and maximum are the same value. The model is
    // reused, so the bounds of the first range must be gone too.
    model.initFromLayer(8, 3, 3, {0, 0, 0, 42, 0, 0, 0, 0}, {});
    QCOMPARE(model.maxDepth(), 42.0);
    QCOMPARE(model.minDepth(), 42.0);
}

void tst_LayerDepth::minAndMaxAtEveryPosition()
{
    // Ranges short and long enough for every split of the comparison's lanes, the extremes
    // at every position of the range, one frame before and after it outside.
    for (int n = 1; n <= 11; ++n) {
        for (int at = 0; at < n; ++at) {
            QList<double> depths(n + 2, 50.0);
            depths.first() = 1000;
            depths.last() = -1000;
            depths[1 + at] = 90;
            if (n > 1)
                depths[1 + (at + 1) % n] = 10;
            LayerDepth model;
            model.initFromLayer(n + 2, 1, n, depths, {});
            const QString where = QStringLiteral("%1 frames, extreme at %2").arg(n).arg(at);
            QVERIFY2(model.maxDepth() == 90.0, qPrintable(where));
            QVERIFY2(model.minDepth() == (n > 1 ? 10.0 : 90.0), qPrintable(where));
        }
    }
    // A depth that is not a number is passed over, as a comparison one at a time does.
    LayerDepth model;
    model.initFromLayer(6, 0, 5, {20, std::nan(""), 80, 5, std::nan(""), 40}, {});
    QCOMPARE(model.maxDepth(), 80.0);
    QCOMPARE(model.minDepth(), 5.0);
}

void tst_LayerDepth::travelsAsVariant()
{
    LayerDepth model;
    model.initFromLayer(6, 1, 4, {1, 2, 3, 4, 5, 6}, {2});
    // The variant is filled before the edit below, so it must keep the state from this moment:
    // depth 4 at frame 3, one labeled frame, and three unlabeled ones in the range 1 to 4.
    const QVariant variant = QVariant::fromValue(model);
    model.setDepth(3, 99);
    const LayerDepth copy = variant.value<LayerDepth>();
    QCOMPARE(copy.depth, QList<double>({1, 2, 3, 4, 5, 6}));
    QCOMPARE(copy.labeledFrames, QList<int>{2});
    QCOMPARE(copy.unlabeledCount, 3);
}

// This main creates no application object, so the tests must not depend on one. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(tst_LayerDepth)
#include "tst_layerdepth.moc"
