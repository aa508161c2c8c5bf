// Tests of ImPyramid: level sizes and channels, the Laplacian channel, the levels against the
// general image operations, checkLevel's messages, and the crop margin and offset of
// buildPyramidAroundContour.
#include "filters.h"
#include "samebits.h"
#include "stdoutcapture.h"
#include "../common/warnings.h"

#include <QRect>
#include <QTest>

#include <cstring>
#include <utility>

namespace {

// A colour frame with a smooth pattern that differs per channel.
Image<unsigned char> patternFrame(int width, int height)
{
    // Each step in x adds 7, 14 or 21 depending on the channel, each step in y adds 5, and the sum
    // wraps at 256. Pixel (7, 5) of channel 2 gets 147 + 25 + 80 = 252; its right neighbour
    // reaches 273 and wraps to 17.
    Image<unsigned char> frame(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                frame.data[(y * width + x) * 3 + c] =
                    static_cast<unsigned char>((x * (c + 1) * 7 + y * 5 + c * 40) % 256);
    return frame;
}

} // namespace

class tst_ImPyramid : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init before every test function and again before every data row, so the
    // setting holds for each of them.
    void init() { failOnUnexpectedWarnings(); }

    void levelSizes();
    void levelContents();
    void levelsMatchImageOperations_data();
    void levelsMatchImageOperations();
    void rebuiltAtOtherSizes();
    void windowedLevels_data();
    void windowedLevels();
    void checkLevel_data();
    void checkLevel();
    void cropMargin_data();
    void cropMargin();
    void aroundContour_data();
    void aroundContour();
};

void tst_ImPyramid::levelSizes()
{
    ImPyramid pyramid;
    pyramid.build(Image<unsigned char>(100, 80, 3), 5);
    QCOMPARE(pyramid.levelCount, 5);
    // Each level halves the one before and rounds down, which shows where 25 becomes 12.
    const int widths[5] = {100, 50, 25, 12, 6};
    const int heights[5] = {80, 40, 20, 10, 5};
    for (int j = 0; j < 5; ++j) {
        // The three lists have the same type, so a single loop over their addresses checks that
        // the derivative images match the level in size and in their 4 channels, three of colour
        // and one Laplacian.
        for (const auto *images : {&pyramid.levels, &pyramid.dxLevels, &pyramid.dyLevels}) {
            const Image<double> &image = (*images)[j];
            QCOMPARE(image.width, widths[j]);
            QCOMPARE(image.height, heights[j]);
            QCOMPARE(image.channels, 4);
        }
        // The flag is false on the levels because their derivatives come from the five-point
        // operator, not from a forward difference.
        QVERIFY(!pyramid.levels[j].forwardDifference);
        QVERIFY(pyramid.dxLevels[j].holdsDerivative);
    }
    // Rebuilding replaces the levels.
    pyramid.build(Image<unsigned char>(10, 10, 3), 2);
    QCOMPARE(pyramid.levelCount, 2);
    // The list itself has to shrink from 5 entries to 2, not just the count.
    QCOMPARE(pyramid.levels.size(), size_t(2));
    QCOMPARE(pyramid.levels[1].width, 5);
}

void tst_ImPyramid::levelContents()
{
    const Image<unsigned char> frame = patternFrame(20, 16);
    ImPyramid pyramid;
    pyramid.build(frame, 2);
    // Level 0: the unsmoothed colour in [0, 1], then the Laplacian of the smoothed grey image.
    const Image<double> &level0 = pyramid.levels[0];
    // The pixel number 5 * 20 + 7 = 107 is shared, but the strides differ: 4 values per pixel in
    // the level, 3 in the frame. Channel 2 is thus element 430 of the level and 323 of the frame.
    QCOMPARE(level0.data[(5 * 20 + 7) * 4 + 2], frame.data[(5 * 20 + 7) * 3 + 2] / 255.0);

    // These steps repeat by hand what build does for level 0. Scaling comes before smoothing, so
    // the grey image, and the Laplacian taken from it, are in units of [0, 1].
    Image<double> base;
    base.convertFrom(frame);
    base.scaleToUnit();
    Image<double> smoothed;
    base.smooth3x3(smoothed, 3.5);
    Image<double> grey;
    smoothed.toGrey(grey);
    // Interior pixel: 4 centre - the four edge neighbours.
    const int x = 7, y = 5;
    const double laplacian = 4 * grey.data[y * 20 + x] - grey.data[(y - 1) * 20 + x]
                             - grey.data[(y + 1) * 20 + x] - grey.data[y * 20 + x - 1]
                             - grey.data[y * 20 + x + 1];
    // The sum here may add its terms in another order than the filter does, which can change the
    // last bits, hence a tolerance in place of an exact comparison.
    QVERIFY(std::abs(level0.data[(y * 20 + x) * 4 + 3] - laplacian) < 1e-12);

    // Level 1 holds the smoothed level 0 at every second pixel from (1, 1).
    QCOMPARE(pyramid.levels[1].data[(2 * 10 + 3) * 4 + 1], smoothed.data[(5 * 20 + 7) * 3 + 1]);
}

void tst_ImPyramid::levelsMatchImageOperations_data()
{
    // Widths and heights of 1 to 3 leave the 3 x 3 filters and the five-point derivatives reaching
    // past both edges at once, so the border handling decides every value. The last row has the
    // long rows of a large frame but only 14 of them.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("odd sizes") << 47 << 33;
    QTest::newRow("narrow") << 5 << 40;
    QTest::newRow("one row") << 23 << 1;
    QTest::newRow("one pixel") << 1 << 1;
    QTest::newRow("two by three") << 2 << 3;
    QTest::newRow("one column") << 1 << 9;
    QTest::newRow("rows of a 4K frame") << 3840 << 14;
}

// Every level, derivative and the colour of the next level, to the last bit, as the general
// operations give them: smooth3x3, toGrey, filter2D with the Laplacian, appendChannels, the
// five-point derivativeX and derivativeY, and scaledCopy by one half.
void tst_ImPyramid::levelsMatchImageOperations()
{
    QFETCH(int, width);
    QFETCH(int, height);
    Image<unsigned char> frame(width, height, 3);
    // The integer division adds a step of 31 after every seventh element, so the pattern is not a
    // plain ramp. Element 15 gives 1455 + 2 * 31 = 1517, which is 237 modulo 256. The products
    // stay far below the int limit even for the 3840 x 14 frame.
    for (int e = 0; e < frame.elementCount; ++e)
        frame.data[e] = static_cast<unsigned char>((e * 97 + e / 7 * 31) % 256);
    constexpr int levelCount = 3;
    ImPyramid pyramid;
    pyramid.build(frame, levelCount);
    // The nine weights sum to 0, so a flat area gives 0 and only changes in brightness remain.
    const double laplacianKernel[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};

    Image<double> base;
    base.convertFrom(frame);
    base.scaleToUnit();
    for (int j = 0; j < levelCount; ++j) {
        Image<double> smoothed, grey, level, dx, dy, next;
        base.smooth3x3(smoothed, 3.5);
        smoothed.toGrey(grey);
        Image<double> laplacian(grey.width, grey.height, 1);
        // A level without pixels has a null buffer. The filter is skipped for it, and the empty
        // images still go through the comparisons below.
        if (grey.data)
            filter2D(grey.data, laplacian.data, grey.width, grey.height, 1, laplacianKernel, 1);
        // The colour appended to is base, not smoothed: smoothing feeds only the Laplacian and the
        // next level.
        base.appendChannels(laplacian, level);
        // This has to be set before the two derivative calls, because the flag selects the
        // five-point operator that the pyramid uses.
        level.forwardDifference = false;
        level.derivativeX(dx);
        level.derivativeY(dy);
        QVERIFY2(sameBits(pyramid.levels[j], level), qPrintable(QString::number(j)));
        QVERIFY2(sameBits(pyramid.dxLevels[j], dx), qPrintable(QString::number(j)));
        QVERIFY2(sameBits(pyramid.dyLevels[j], dy), qPrintable(QString::number(j)));
        // The next level is sampled from the smoothed image. base is replaced last, since the
        // level above still needs its unsmoothed colour.
        smoothed.scaledCopy(next, 0.5);
        base = next;
    }
}

// A pyramid rebuilt at other sizes, larger and smaller, from other frames and crops, holds what
// a new pyramid of the same part of the same frame holds, to the last bit: nothing of an
// earlier build shows through.
void tst_ImPyramid::rebuiltAtOtherSizes()
{
    const Image<unsigned char> wide = patternFrame(3840, 40);
    const Image<unsigned char> small = patternFrame(61, 37);
    // A single-channel frame among colour ones makes the rebuilt pyramid change its channel count
    // as well as its size.
    const Image<unsigned char> grey = [] {
        Image<unsigned char> frame(50, 30, 1);
        for (int e = 0; e < frame.elementCount; ++e)
            frame.data[e] = static_cast<unsigned char>(e * 13 % 256);
        return frame;
    }();
    // Only a pointer to the frame is held, so the frames have to outlive the list, as the locals
    // above do.
    struct Build
    {
        const Image<unsigned char> *frame;
        QRect crop;
    };
    // The order matters: a large build comes before smaller ones, the first entry returns after
    // others have overwritten the buffers, and the single pixel at the far corner (3839, 39) is
    // followed by a larger crop.
    const Build builds[] = {{&small, QRect(0, 0, 61, 37)},  {&wide, QRect(0, 0, 3840, 40)},
                            {&small, QRect(3, 5, 40, 30)},  {&wide, QRect(1000, 2, 900, 37)},
                            {&grey, QRect(0, 0, 50, 30)},   {&small, QRect(0, 0, 61, 37)},
                            {&wide, QRect(3839, 39, 1, 1)}, {&small, QRect(2, 1, 33, 21)}};
    constexpr int levelCount = 5;
    ImPyramid reused;
    for (const Build &build : builds) {
        const QRect &r = build.crop;
        // The reused pyramid reads its crop straight out of the frame, while the fresh one gets a
        // separate copy of that part. Equality therefore also shows that the crop's edge is
        // treated as an image edge: frame pixels just outside it must not enter the smoothing or
        // the derivatives.
        reused.build(*build.frame, levelCount, r.x(), r.y(), r.width(), r.height());
        Image<unsigned char> crop;
        build.frame->cropTo(crop, r.x(), r.y(), r.width(), r.height());
        ImPyramid fresh;
        fresh.build(crop, levelCount);
        for (int j = 0; j < levelCount; ++j) {
            const QString where = QStringLiteral("crop %1,%2 %3x%4 level %5")
                                      .arg(r.x())
                                      .arg(r.y())
                                      .arg(r.width())
                                      .arg(r.height())
                                      .arg(j);
            QVERIFY2(sameBits(reused.levels[j], fresh.levels[j]), qPrintable(where));
            QVERIFY2(sameBits(reused.dxLevels[j], fresh.dxLevels[j]), qPrintable(where));
            QVERIFY2(sameBits(reused.dyLevels[j], fresh.dyLevels[j]), qPrintable(where));
        }
    }
}

void tst_ImPyramid::windowedLevels_data()
{
    // Both crops lie within the 97 x 71 frame. At 9 pixels wide, the narrow one soon has levels
    // where most of the rectangles tried below are clipped.
    QTest::addColumn<QRect>("crop");
    QTest::newRow("whole frame") << QRect(0, 0, 97, 71);
    QTest::newRow("part") << QRect(5, 3, 80, 60);
    QTest::newRow("narrow") << QRect(10, 0, 9, 71);
}

// A pyramid built with its first levels windowed gives, for any rectangle of them, what the
// stored levels hold there, to the last bit, and stores the further levels as they are.
void tst_ImPyramid::windowedLevels()
{
    QFETCH(QRect, crop);
    const Image<unsigned char> frame = patternFrame(97, 71);
    constexpr int levelCount = 5;
    // This pyramid keeps the default windowAbovePixels. The test relies on that default not
    // windowing a frame of 97 x 71 = 6887 pixels, because the expected values are cropped out of
    // its stored levels.
    ImPyramid stored;
    stored.build(frame, levelCount, crop.x(), crop.y(), crop.width(), crop.height());
    ImPyramid windowed;
    // Zero makes even these small frames use windowed levels.
    windowed.windowAbovePixels = 0;
    // Built over another part first: nothing of it may show through.
    windowed.build(frame, levelCount, 1, 2, 60, 50);
    windowed.build(frame, levelCount, crop.x(), crop.y(), crop.width(), crop.height());
    for (int j = 0; j < levelCount; ++j) {
        // Size has to be asked through levelWidth and levelHeight, because a windowed level has no
        // image to read it from.
        QCOMPARE(windowed.levelWidth(j), stored.levels[j].width);
        QCOMPARE(windowed.levelHeight(j), stored.levels[j].height);
        QCOMPARE(windowed.isWindowed(j), j < ImPyramid::windowedLevelCount);
        if (!windowed.isWindowed(j)) {
            QVERIFY(sameBits(windowed.levels[j], stored.levels[j]));
            QVERIFY(sameBits(windowed.dxLevels[j], stored.dxLevels[j]));
            QVERIFY(sameBits(windowed.dyLevels[j], stored.dyLevels[j]));
            continue;
        }
        // A windowed level stores nothing; its pixels exist only once computeWindow is called.
        QCOMPARE(windowed.levels[j].elementCount, 0);
        const int W = stored.levels[j].width;
        const int H = stored.levels[j].height;
        // The rectangles cover the whole level, single pixels at two corners and the centre,
        // strips that touch opposite edges, and the interior without its border, so each kind of
        // edge contact is tried.
        const QRect rects[] = {QRect(0, 0, W, H),         QRect(0, 0, 1, 1),
                               QRect(W - 1, H - 1, 1, 1), QRect(W / 3, H / 4, 7, 5),
                               QRect(0, H / 2, W, 3),     QRect(W - 2, 0, 2, H),
                               QRect(1, 1, W - 2, H - 2), QRect(W / 2, H / 2, 1, 1)};
        // The output images are shared by all rectangles of a level, so each call also has to
        // replace a result of another size.
        Image<double> level, dx, dy, expected;
        for (const QRect &wanted : rects) {
            // On small levels the rectangles stick out or vanish. With W = 9, the one starting at
            // W / 3 = 3 with width 7 is cut to 6; with W = 2, the interior one is empty and is
            // skipped.
            const QRect r = wanted.intersected(QRect(0, 0, W, H));
            if (r.isEmpty())
                continue;
            const QString where = QStringLiteral("level %1 rectangle %2,%3 %4x%5")
                                      .arg(j)
                                      .arg(r.x())
                                      .arg(r.y())
                                      .arg(r.width())
                                      .arg(r.height());
            windowed.computeWindow(j, r.x(), r.y(), r.width(), r.height(), level, dx, dy);
            stored.levels[j].cropTo(expected, r.x(), r.y(), r.width(), r.height());
            QVERIFY2(sameBits(level, expected), qPrintable(where));
            // The expected derivative is cropped from that of the full level. A window must
            // therefore take account of pixels beyond its own rectangle, and treat only the
            // level's real border as a border.
            stored.dxLevels[j].cropTo(expected, r.x(), r.y(), r.width(), r.height());
            QVERIFY2(sameBits(dx, expected), qPrintable(where));
            stored.dyLevels[j].cropTo(expected, r.x(), r.y(), r.width(), r.height());
            QVERIFY2(sameBits(dy, expected), qPrintable(where));
        }
    }
}

void tst_ImPyramid::checkLevel_data()
{
    // A level out of range is clamped to the nearest valid one and reported; an empty message
    // means that nothing may be printed. The text is compared in full, so a change of wording in
    // checkLevel has to be made here too.
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("first") << 0 << 0 << QByteArray();
    QTest::newRow("last") << 4 << 4 << QByteArray();
    QTest::newRow("below 0") << -1 << 0
                             << QByteArray(
                                    "Error: the level is small than 0 when accessing ImPyramid");
    QTest::newRow("one past the last")
        << 5 << 4
        << QByteArray("Error: the level is bigger than the total number of levels 5 of ImPyramid");
}

void tst_ImPyramid::checkLevel()
{
    QFETCH(int, level);
    QFETCH(int, expected);
    QFETCH(QByteArray, message);
    ImPyramid pyramid;
    pyramid.build(Image<unsigned char>(40, 40, 3), 5);
    // Capturing starts after build, so only what checkLevel prints is counted.
    StdoutCapture capture;
    QCOMPARE(pyramid.checkLevel(level), expected);
    const QList<QByteArray> lines = capture.lines();
    // The whole list is compared, so a second line of output fails as surely as a missing one.
    QCOMPARE(lines, message.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{message});
}

void tst_ImPyramid::cropMargin_data()
{
    // The expected values fit 2^(levels - 1) + 4 with a limit of 40: 1 + 4 = 5, 16 + 4 = 20, 32 +
    // 4 = 36, while 7 levels would give 68 and are held at 40. The row of 40 levels asks for the
    // limit where 2^39 no longer fits an int.
    QTest::addColumn<int>("levels");
    QTest::addColumn<int>("expected");
    QTest::newRow("1 level") << 1 << 5;
    QTest::newRow("5 levels") << 5 << 20;
    QTest::newRow("6 levels") << 6 << 36;
    QTest::newRow("7 levels") << 7 << 40;
    QTest::newRow("40 levels") << 40 << 40;
}

void tst_ImPyramid::cropMargin()
{
    QFETCH(int, levels);
    QFETCH(int, expected);
    QCOMPARE(pyramidCropMargin(levels, 0), expected);
    // The extra margin is added after the limit, so 7 levels with 16 extra give 56, not 40.
    QCOMPARE(pyramidCropMargin(levels, 16), expected + 16);
}

void tst_ImPyramid::aroundContour_data()
{
    // Coordinates are truncated, widened by the margin and clipped to the frame, with both end
    // pixels included. For the first row, x runs from 60 - 20 = 40 to 100 + 20 = 120, which is 81
    // pixels, and y from 30 to 90, which is 61.
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("extraMargin");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QSize>("size");
    // The frame is 200 x 150; 5 levels give a margin of 20 + extraMargin.
    QTest::newRow("inside") << QList<QPointF>{QPointF(60.9, 50.2), QPointF(100.7, 70.9)} << 0
                            << QPoint(40, 30) << QSize(81, 61);
    QTest::newRow("extra margin") << QList<QPointF>{QPointF(60, 50), QPointF(100, 70)} << 10
                                  << QPoint(30, 20) << QSize(101, 81);
    // 5 - 20 and 3 - 20 are negative, so both sides start at 0; the far ends 50 and 40 then give
    // 51 x 41.
    QTest::newRow("clipped at the top-left")
        << QList<QPointF>{QPointF(5, 3), QPointF(30, 20)} << 0 << QPoint(0, 0) << QSize(51, 41);
    QTest::newRow("negative coordinates truncate toward zero")
        << QList<QPointF>{QPointF(-0.5, 40), QPointF(30, 60)} << 0 << QPoint(0, 20)
        << QSize(51, 61);
    QTest::newRow("covering the whole frame") << QList<QPointF>{QPointF(10, 10), QPointF(190, 140)}
                                              << 0 << QPoint(0, 0) << QSize(200, 150);
    // Without points there is nothing to crop around, and the whole frame is used with offset (0,
    // 0).
    QTest::newRow("no point") << QList<QPointF>{} << 0 << QPoint(0, 0) << QSize(200, 150);
    // The crop would start at x = 380, beyond the last column 199. Nothing would remain after
    // clipping, so the whole frame is used here too.
    QTest::newRow("wholly outside the frame") << QList<QPointF>{QPointF(400, 10), QPointF(420, 30)}
                                              << 0 << QPoint(0, 0) << QSize(200, 150);
}

void tst_ImPyramid::aroundContour()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(int, extraMargin);
    QFETCH(QPoint, offset);
    QFETCH(QSize, size);
    const Image<unsigned char> frame = patternFrame(200, 150);
    ImPyramid pyramid;
    StdoutCapture capture;
    QCOMPARE(buildPyramidAroundContour(pyramid, frame, points, 5, extraMargin), offset);
    QVERIFY(capture.lines().isEmpty());
    QCOMPARE(pyramid.levelCount, 5);
    QCOMPARE(QSize(pyramid.levels[0].width, pyramid.levels[0].height), size);
    // Level 0 shows the frame shifted by the offset.
    const int x = 3, y = 2;
    // The level's row stride is the crop width, the frame's is 200. With offset (40, 30), pixel
    // (3, 2) of the level is (43, 32) of the frame.
    QCOMPARE(pyramid.levels[0].data[(y * size.width() + x) * 4],
             frame.data[((y + offset.y()) * 200 + x + offset.x()) * 3] / 255.0);
    // Every level is, to the last bit, the pyramid of the cropped frame.
    Image<unsigned char> crop;
    frame.cropTo(crop, offset.x(), offset.y(), size.width(), size.height());
    ImPyramid ofCrop;
    ofCrop.build(crop, 5);
    for (int j = 0; j < 5; ++j) {
        for (const auto &[built, expected] :
             {std::pair{&pyramid.levels[j], &ofCrop.levels[j]},
              std::pair{&pyramid.dxLevels[j], &ofCrop.dxLevels[j]},
              std::pair{&pyramid.dyLevels[j], &ofCrop.dyLevels[j]}}) {
            QCOMPARE(built->elementCount, expected->elementCount);
            // The count is tested first because an empty image has a null pointer, which memcmp
            // must not be given even for zero bytes.
            QVERIFY(expected->elementCount == 0
                    || std::memcmp(built->data, expected->data,
                                   sizeof(double) * size_t(expected->elementCount))
                           == 0);
        }
    }
}

QTEST_GUILESS_MAIN(tst_ImPyramid)
#include "tst_impyramid.moc"
