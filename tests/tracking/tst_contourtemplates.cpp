// Tests of the polygon raster (pointInPolygon, PolygonMask) and of the contour templates:
// weight maps summing to 1 or all zero, zero weights outside the frame, and blending.
#include "contourtemplates.h"
#include "filters.h"
#include "../common/warnings.h"

#include <QTest>

#include <cmath>

namespace {

// The corners lie on whole pixels, so pixel positions fall exactly on the edges and show which
// edges belong to the polygon.
const QList<QPointF> square10 = {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)};

// Turns the points into the parallel coordinate arrays that pointInPolygon and rasterise read
// through plain pointers. Both arrays are cleared first, so reused vectors hold only this outline,
// in its own vertex order.
void split(const QList<QPointF> &points, std::vector<double> &xs, std::vector<double> &ys)
{
    xs.clear();
    ys.clear();
    for (const QPointF &p : points) {
        xs.push_back(p.x());
        ys.push_back(p.y());
    }
}

// Adds up every element of every channel. The rounding this gathers is why weightMaps compares
// with a tolerance.
double sum(const Image<double> &image)
{
    double total = 0;
    for (int i = 0; i < image.elementCount; ++i)
        total += image.data[i];
    return total;
}

// A textured colour frame.
Image<unsigned char> texturedFrame(int width, int height)
{
    Image<unsigned char> frame(width, height, 3);
    // Depends on the element index alone, so each call with the same size gives the same frame,
    // and the channels of a pixel differ. Element 7, for example, is (259 + 11) % 256 = 14.
    for (int i = 0; i < frame.elementCount; ++i)
        frame.data[i] = static_cast<unsigned char>((i * 37 + (i / 7) * 11) % 256);
    return frame;
}

} // namespace

class tst_ContourTemplates : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void pointInPolygon_data();
    void pointInPolygon();
    void rowBytes_data();
    void rowBytes();
    void rasteriseSquare();
    void rasteriseAgreesWithPointInPolygon();
    void dilate_data();
    void dilate();
    void toImage();
    void patchRadii();
    void weightMaps_data();
    void weightMaps();
    void blend_data();
    void blend();
};

void tst_ContourTemplates::pointInPolygon_data()
{
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<bool>("inside");
    QTest::newRow("centre") << QPointF(5, 5) << true;
    // The polygon is half open: a point on the top or left edge is outside, one on the bottom or
    // right edge inside. Outlines sharing an edge therefore do not both claim its pixels.
    QTest::newRow("on the top edge") << QPointF(5, 0) << false;
    QTest::newRow("on the left edge") << QPointF(0, 5) << false;
    QTest::newRow("on the bottom edge") << QPointF(5, 10) << true;
    QTest::newRow("on the right edge") << QPointF(10, 5) << true;
    QTest::newRow("outside right") << QPointF(10.5, 5) << false;
    QTest::newRow("outside above") << QPointF(5, -1) << false;
}

void tst_ContourTemplates::pointInPolygon()
{
    QFETCH(QPointF, point);
    QFETCH(bool, inside);
    std::vector<double> xs, ys;
    split(square10, xs, ys);
    // The leading :: is needed because this slot has the same name and hides the free function.
    QCOMPARE(::pointInPolygon(point.x(), point.y(), 4, xs.data(), ys.data()), inside);
}

// A row holds one bit per pixel and is padded to a multiple of 4 bytes: 33 pixels need 5 bytes and
// take 8.
void tst_ContourTemplates::rowBytes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("expected");
    QTest::newRow("1") << 1 << 4;
    QTest::newRow("32") << 32 << 4;
    QTest::newRow("33") << 33 << 8;
    QTest::newRow("64") << 64 << 8;
    QTest::newRow("65") << 65 << 12;
}

void tst_ContourTemplates::rowBytes()
{
    QFETCH(int, width);
    QFETCH(int, expected);
    const PolygonMask mask(width, 3);
    QCOMPARE(mask.rowBytes, expected);
    // pixelCount leaves the padding out: at width 33 it is 99, while the three rows occupy 24
    // bytes.
    QCOMPARE(mask.pixelCount, width * 3);
    QCOMPARE(mask.bits.size(), size_t(expected * 3));
    // A new mask is completely set, padding bits included, so a test wanting an empty one must
    // clear it first.
    for (unsigned char byte : mask.bits)
        QCOMPARE(int(byte), 0xFF);
}

void tst_ContourTemplates::rasteriseSquare()
{
    PolygonMask mask(16, 16);
    std::vector<double> xs, ys;
    split(square10, xs, ys);
    mask.rasterise(4, xs.data(), ys.data());
    // Columns and rows 1 to 10 are set, 0 is not, by the same edge rule as pointInPolygon. As the
    // mask began full, this also proves that rasterise clears what lies outside.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(mask.isSet(x, y), x >= 1 && x <= 10 && y >= 1 && y <= 10);
}

void tst_ContourTemplates::rasteriseAgreesWithPointInPolygon()
{
    // A concave, self-touching outline with fractional vertices, partly outside the mask.
    const QList<QPointF> outline = {QPointF(-3.5, 2.2),  QPointF(20.3, -1.7), QPointF(8.1, 8.6),
                                    QPointF(30.9, 18.4), QPointF(4.4, 25.0),  QPointF(8.1, 8.6)};
    std::vector<double> xs, ys;
    split(outline, xs, ys);
    // The outline passes all four sides of this mask, so clipping is tested at each. Width 23 also
    // leaves the last byte of pixels partly used.
    PolygonMask mask(23, 23);
    mask.rasterise(6, xs.data(), ys.data());
    // Pixel (x, y) is tested at exactly that coordinate, with no half-pixel offset; the raster
    // must use the same convention.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 23; ++x)
            QCOMPARE(mask.isSet(x, y), ::pointInPolygon(x, y, 6, xs.data(), ys.data()));
}

// One set pixel must grow to itself and its eight neighbours, cut off at the mask's border: (39,
// 9) in the 40 by 10 mask keeps only columns 38 to 39 and rows 8 to 9.
void tst_ContourTemplates::dilate_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QRect>("block");
    QTest::newRow("interior") << QPoint(5, 4) << QRect(4, 3, 3, 3);
    QTest::newRow("top-left corner") << QPoint(0, 0) << QRect(0, 0, 2, 2);
    QTest::newRow("bottom-right corner") << QPoint(39, 9) << QRect(38, 8, 2, 2);
    // Column 8 is the first bit of byte 1, so its left neighbour is the last bit of byte 0 and has
    // to be carried over.
    QTest::newRow("across a byte border") << QPoint(8, 2) << QRect(7, 1, 3, 3);
    QTest::newRow("last pixel of a byte") << QPoint(15, 5) << QRect(14, 4, 3, 3);
    QTest::newRow("first column, no wrap") << QPoint(0, 5) << QRect(0, 4, 2, 3);
}

void tst_ContourTemplates::dilate()
{
    QFETCH(QPoint, pixel);
    QFETCH(QRect, block);
    PolygonMask mask(40, 10);
    std::fill(mask.bits.begin(), mask.bits.end(), 0);
    // The leftmost pixel of a byte is its highest bit. Pixel (15, 5) is in byte 5 * 8 + 1 = 41,
    // with bit 0x80 >> 7 = 0x01.
    mask.bits[pixel.y() * mask.rowBytes + pixel.x() / 8] =
        static_cast<unsigned char>(0x80 >> (pixel.x() % 8));
    mask.dilate();
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 40; ++x)
            QCOMPARE(mask.isSet(x, y), block.contains(x, y));
}

void tst_ContourTemplates::toImage()
{
    PolygonMask mask(16, 16);
    std::vector<double> xs, ys;
    split(square10, xs, ys);
    mask.rasterise(4, xs.data(), ys.data());
    Image<double> image(16, 16, 1);
    // The old value 5 reveals pixels that toImage fails to write: with the 156 outside pixels left
    // alone the sum would be 880, not 100.
    std::fill(image.data, image.data + image.elementCount, 5.0);
    mask.toImage(image);
    QCOMPARE(sum(image), 100.0);
    QCOMPARE(image.data[1 * 16 + 1], 1.0);
    // Passed without a size, so toImage has to allocate it. Set pixels become 255 in a byte image,
    // but 1.0 in a double one.
    Image<unsigned char> bytes;
    mask.toImage(bytes);
    QCOMPARE(int(bytes.data[10 * 16 + 10]), 255);
    QCOMPARE(int(bytes.data[0]), 0);
}

void tst_ContourTemplates::patchRadii()
{
    ImPyramid pyramid;
    pyramid.build(texturedFrame(120, 100), 5);
    ContourPatchPyramid templates;
    templates.build(pyramid, {QPointF(40, 40), QPointF(80, 40), QPointF(60, 70)});
    QCOMPARE(templates.levelCount, 5);
    QCOMPARE(templates.pointCount, 3);
    // A side is twice the radius plus one, which gives radii 11, 9, 7, 5 and 3 from the finest
    // level to the coarsest.
    const int sides[5] = {23, 19, 15, 11, 7};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(templates.levels[i].pointCount, 3);
        QCOMPARE(templates.levels[i].patches[2].width, sides[i]);
        // Patches carry the four channels of the pyramid's levels, not the three of the frame; a
        // weight map has one value per pixel.
        QCOMPARE(templates.levels[i].patches[2].channels, 4);
        QCOMPARE(templates.levels[i].weights[2].width, sides[i]);
        QCOMPARE(templates.levels[i].weights[2].channels, 1);
    }
    // Patch of point 1 at level 1: the level image around (40, 20).
    double expected[4];
    const Image<double> &level1 = pyramid.levels[1];
    sampleBilinear(level1.data, level1.width, level1.height, 4, 40, 20, expected);
    const Image<double> &patch = templates.levels[1].patches[1];
    // Row 9, column 9 is the centre of the 19 by 19 patch. Point 1 lies at (80, 40) in the frame,
    // halved to (40, 20) at this level.
    for (int c = 0; c < 4; ++c)
        QCOMPARE(patch.data[(9 * 19 + 9) * 4 + c], expected[c]);
}

void tst_ContourTemplates::weightMaps_data()
{
    QTest::addColumn<QList<QPointF>>("contour");
    QTest::addColumn<double>("expectedSum"); // of every weight map
    QTest::addColumn<bool>("leftHalfZero");  // of point 0's level-0 map
    // At level 0 the patches, of radius 11, stay within x 9 to 91 and y 19 to 81, so the 100 by 90
    // frame cuts none of them.
    const QList<QPointF> triangle = {QPointF(50, 30), QPointF(80, 70), QPointF(20, 70)};
    QTest::newRow("triangle inside the frame") << triangle << 1.0 << false;
    // Part of this patch lies outside the frame, yet the remaining weights must still sum to 1.
    QTest::newRow("point on the left border")
        << QList<QPointF>{QPointF(0, 40), QPointF(30, 20), QPointF(40, 60)} << 1.0 << true;
    // Without an enclosed area the maps must be all zero, not the NaN that dividing by a zero
    // total would give.
    QTest::newRow("two points enclose nothing")
        << QList<QPointF>{QPointF(30, 30), QPointF(60, 50)} << 0.0 << false;
    QTest::newRow("one point") << QList<QPointF>{QPointF(30, 30)} << 0.0 << false;
    QTest::newRow("coincident points")
        << QList<QPointF>{QPointF(30, 30), QPointF(30, 30), QPointF(30, 30)} << 0.0 << false;
}

void tst_ContourTemplates::weightMaps()
{
    QFETCH(QList<QPointF>, contour);
    QFETCH(double, expectedSum);
    QFETCH(bool, leftHalfZero);
    ImPyramid pyramid;
    pyramid.build(texturedFrame(100, 90), 5);
    ContourPatchPyramid templates;
    templates.build(pyramid, contour);
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < contour.size(); ++k) {
            const Image<double> &map = templates.levels[i].weights[k];
            QVERIFY(std::abs(sum(map) - expectedSum) < 1e-12);
            // The sum alone would not notice negative weights balanced by larger positive ones.
            for (int e = 0; e < map.elementCount; ++e)
                QVERIFY(std::isfinite(map.data[e]) && map.data[e] >= 0);
        }
    }
    if (leftHalfZero) {
        const Image<double> &map = templates.levels[0].weights[0];
        // The point at x = 0 sits in column 11 of the 23, so columns 0 to 10 stand for x from -11
        // to -1.
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 11; ++x)
                QCOMPARE(map.data[y * 23 + x], 0.0);
        // This is frame pixel (1, 41), inside the frame but just below the contour, whose lower
        // edge is at y = 40.5 there. Weight is thus not confined to enclosed pixels.
        QVERIFY(map.data[12 * 23 + 12] > 0);
    }
}

// The rate is the share taken from the other templates: at 0.7, an old value of 100 and a new one
// of 200 give 170.
void tst_ContourTemplates::blend_data()
{
    QTest::addColumn<double>("rate");
    QTest::newRow("rate 0 keeps") << 0.0;
    QTest::newRow("rate 1 replaces") << 1.0;
    QTest::newRow("rate 0.7") << 0.7;
}

void tst_ContourTemplates::blend()
{
    QFETCH(double, rate);
    const QList<QPointF> triangle = {QPointF(50, 30), QPointF(80, 70), QPointF(20, 70)};
    ImPyramid first;
    first.build(texturedFrame(100, 90), 5);
    Image<unsigned char> shifted = texturedFrame(100, 90);
    // Inverting changes every element, because 255 is odd and no whole number equals its own
    // complement.
    for (int i = 0; i < shifted.elementCount; ++i)
        shifted.data[i] = static_cast<unsigned char>(255 - shifted.data[i]);
    ImPyramid second;
    second.build(shifted, 5);
    ContourPatchPyramid mine;
    mine.build(first, triangle);
    // Taken before blend overwrites the patches, as the expected values need the old ones.
    const ContourPatchPyramid original = mine;
    ContourPatchPyramid other;
    // The contour differs too, so these weight maps come from another outline than those of
    // `mine`.
    other.build(second, {QPointF(52, 31), QPointF(81, 72), QPointF(22, 69)});

    mine.blend(other, rate);
    for (int i = 0; i < 5; ++i) {
        for (int k = 0; k < 3; ++k) {
            const Image<double> &patch = mine.levels[i].patches[k];
            for (int e = 0; e < patch.elementCount; ++e) {
                const double expected = rate * other.levels[i].patches[k].data[e]
                                        + (1 - rate) * original.levels[i].patches[k].data[e];
                QCOMPARE(patch.data[e], expected);
            }
            // Blending touches the patches only; at every rate, even 1, the weights stay those of
            // the contour `mine` was built from.
            const Image<double> &weights = mine.levels[i].weights[k];
            for (int e = 0; e < weights.elementCount; ++e)
                QCOMPARE(weights.data[e], original.levels[i].weights[k].data[e]);
        }
    }
}

QTEST_GUILESS_MAIN(tst_ContourTemplates)
#include "tst_contourtemplates.moc"
