// Tests that the row-and-column forms of the tracker's inner loops give exactly what the plain
// per-pixel operations give: extractPatch and scaledCopy against sampleBilinear, the one-pass
// point linearisation against patches, difference and weighted products, the filters against a
// tap-by-tap sum with clamped coordinates, and the polygon raster against pointInPolygon. Positions
// are random, with many near and beyond the borders; values are compared to the last bit.
#include "contourtracker.h"
#include "samebits.h"
#include "../common/warnings.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// Draws the elements in storage order from the caller's generator, so a fixed seed fixes the whole
// image. Bytes span 0 to 255. Other types get values from -1 up to 1, and the mixed signs make a
// sum depend on the order of its additions, which the bitwise comparisons below can then detect.
template<typename T>
Image<T> randomImage(QRandomGenerator &random, int width, int height, int channels)
{
    // Sizes come from elementCount, so the channels of a pixel are filled as separate values.
    Image<T> image(width, height, channels);
    for (int e = 0; e < image.elementCount; ++e) {
        if constexpr (std::is_same_v<T, unsigned char>)
            image.data[e] = static_cast<unsigned char>(random.bounded(256));
        else
            image.data[e] = random.generateDouble() * 2 - 1;
    }
    return image;
}

// A position within `margin` pixels outside [0, extent - 1], often exactly on a pixel or a
// border.
double randomCoordinate(QRandomGenerator &random, int extent, double margin)
{
    // One draw in four gives a whole pixel, one in four a border, and the rest a uniform position.
    // With extent 17 and margin 5 the uniform case runs from -5 to 21, which is 5 beyond the last
    // pixel at 16.
    switch (random.bounded(4)) {
    case 0:
        return random.bounded(extent);
    case 1:
        return random.bounded(2) ? 0.0 : extent - 1.0;
    default:
        return -margin + random.generateDouble() * (extent - 1 + 2 * margin);
    }
}

// Compares the bytes instead of using ==, so 0.0 and -0.0 count as different and a NaN matches a
// NaN with the same bits.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// extractPatch as one sampleBilinear per patch pixel inside the image, zero elsewhere.
template<typename T>
Image<T> referencePatch(const Image<T> &image, double x, double y, int radius)
{
    // A radius of 3 gives 7 pixels a side, with the sampled position in the middle one.
    const int side = 2 * radius + 1;
    // Pixels that fail the condition below are not written, so the zeros outside the image come
    // from the newly built patch.
    Image<T> patch(side, side, image.channels);
    // The test uses the unrounded sample position, with both borders included. For width 17 and x
    // = 15.5, j = 0 samples at 15.5, while j = 1 asks for 16.5, which is past 16, and leaves the
    // pixel at zero.
    for (int i = -radius; i <= radius; ++i)
        for (int j = -radius; j <= radius; ++j)
            if (x + j >= 0 && x + j <= image.width - 1 && y + i >= 0 && y + i <= image.height - 1)
                sampleBilinear(image.data, image.width, image.height, image.channels, x + j, y + i,
                               patch.data + ((i + radius) * side + j + radius) * image.channels);
    return patch;
}

} // namespace

class tst_PatchSampling : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so the warning
    // check is set up anew for each of them.
    void init() { failOnUnexpectedWarnings(); }

    void extractPatchMatchesSampler_data();
    void extractPatchMatchesSampler();
    void extractPatchOfBytesMatchesSampler();
    void scaledCopyMatchesSampler_data();
    void scaledCopyMatchesSampler();
    void lineariseMatchesPatches_data();
    void lineariseMatchesPatches();
    void filtersMatchClampedSums_data();
    void filtersMatchClampedSums();
    void rasteriseMatchesPointInPolygon_data();
    void rasteriseMatchesPointInPolygon();
};

void tst_PatchSampling::extractPatchMatchesSampler_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("radius");
    QTest::newRow("4 channels, radius 11") << 60 << 45 << 4 << 11;
    QTest::newRow("1 channel, radius 3") << 17 << 9 << 1 << 3;
    // Radius 7 makes a patch of 15 x 15 over an image of 5 x 4, so a patch can stick out on
    // opposite sides at once.
    QTest::newRow("patch wider than the image") << 5 << 4 << 3 << 7;
    // The sole position inside this image is exactly 0 in both directions, so at most one patch
    // pixel is sampled.
    QTest::newRow("one-pixel image") << 1 << 1 << 2 << 2;
    // Radius 40 makes a patch row of 81 columns.
    QTest::newRow("4 channels, more than 64 columns") << 30 << 20 << 4 << 40;
}

void tst_PatchSampling::extractPatchMatchesSampler()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QFETCH(int, radius);
    // The seed follows from the data row, 60 * 1000 + 11 = 60011 for the first, so a failing
    // position comes up again on the next run.
    QRandomGenerator random(width * 1000 + radius);
    const Image<double> image = randomImage<double>(random, width, height, channels);
    // A reused patch holding values from an earlier position must come out the same.
    Image<double> patch;
    for (int trial = 0; trial < 400; ++trial) {
        // The margin lets the patch lie wholly outside the image: with radius 3, x can come near
        // -5, where the rightmost patch column is near -2.
        const double x = randomCoordinate(random, width, radius + 2);
        const double y = randomCoordinate(random, height, radius + 2);
        image.extractPatch(patch, x, y, radius);
        // Seventeen significant digits are enough to get the exact double back from the message.
        QVERIFY2(sameBits(patch, referencePatch(image, x, y, radius)),
                 qPrintable(QStringLiteral("at (%1, %2)").arg(x, 0, 'g', 17).arg(y, 0, 'g', 17)));
    }
}

void tst_PatchSampling::extractPatchOfBytesMatchesSampler()
{
    // With byte images the interpolated value has to become a byte again, so that conversion must
    // agree with sampleBilinear too.
    QRandomGenerator random(7);
    const Image<unsigned char> image = randomImage<unsigned char>(random, 23, 19, 3);
    Image<unsigned char> patch;
    for (int trial = 0; trial < 400; ++trial) {
        // The margin of 6 is the radius of 4 plus 2, as in the test on doubles.
        const double x = randomCoordinate(random, 23, 6);
        const double y = randomCoordinate(random, 19, 6);
        image.extractPatch(patch, x, y, 4);
        QVERIFY(sameBits(patch, referencePatch(image, x, y, 4)));
    }
}

void tst_PatchSampling::scaledCopyMatchesSampler_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("ratio");
    QTest::newRow("half of 101 x 77") << 101 << 77 << 0.5;
    QTest::newRow("0.37 of 40 x 31") << 40 << 31 << 0.37;
    QTest::newRow("enlarged by 1.6") << 13 << 11 << 1.6;
}

void tst_PatchSampling::scaledCopyMatchesSampler()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, ratio);
    QRandomGenerator random(width + height);
    const Image<double> image = randomImage<double>(random, width, height, 4);
    Image<double> scaled;
    image.scaledCopy(scaled, ratio);
    // The expected size is cut off, not rounded: 40 x 31 at 0.37 is 14.8 x 11.47 and gives 14 x
    // 11.
    Image<double> expected(static_cast<int>(width * ratio), static_cast<int>(height * ratio), 4);
    // Positions are mapped counting pixels from one. At ratio 0.5, output columns 0 and 1 read
    // source columns 1 and 3. At 1.6, column 0 reads 1 / 1.6 - 1 = -0.375, left of the image, and
    // here sampleBilinear itself deals with that, since there is no inside test as in
    // referencePatch.
    for (int j = 0; j < expected.height; ++j)
        for (int i = 0; i < expected.width; ++i)
            sampleBilinear(image.data, width, height, 4, (i + 1) / ratio - 1, (j + 1) / ratio - 1,
                           expected.data + (j * expected.width + i) * 4);
    QVERIFY(sameBits(scaled, expected));
}

void tst_PatchSampling::lineariseMatchesPatches_data()
{
    QTest::addColumn<int>("radius");
    QTest::addColumn<bool>("sparseWeights");
    QTest::addColumn<int>("channels");
    QTest::newRow("radius 11, weights everywhere") << 11 << false << 4;
    QTest::newRow("radius 11, weights with holes") << 11 << true << 4;
    QTest::newRow("radius 3, weights with holes") << 3 << true << 4;
    QTest::newRow("3 channels") << 5 << true << 3;
    QTest::newRow("1 channel") << 4 << true << 1;
}

void tst_PatchSampling::lineariseMatchesPatches()
{
    QFETCH(int, radius);
    QFETCH(bool, sparseWeights);
    QFETCH(int, channels);
    const int side = 2 * radius + 1;
    // The bool adds 0 or 1, so the two radius 11 rows get different seeds, 422 and 423.
    QRandomGenerator random(radius * 2 + sparseWeights + 100 * channels);
    Image<double> level = randomImage<double>(random, 48, 36, channels);
    level.forwardDifference = false;
    Image<double> dx, dy;
    level.derivativeX(dx);
    level.derivativeY(dy);

    // The scratch and the patches serve all 300 trials, so anything left over from an earlier
    // position would show up as a difference.
    LinearisationScratch scratch;
    Image<double> levelPatch, dxPatch, dyPatch, difference;
    for (int trial = 0; trial < 300; ++trial) {
        const Image<double> templatePatch = randomImage<double>(random, side, side, channels);
        Image<double> weights = randomImage<double>(random, side, side, 1);
        // In the sparse rows about a third of the weights become exactly zero, the value the pixel
        // list is checked to leave out. The others lose their sign.
        for (int p = 0; p < weights.pixelCount; ++p)
            weights.data[p] =
                sparseWeights && random.bounded(3) == 0 ? 0.0 : std::abs(weights.data[p]);
        const double x = randomCoordinate(random, level.width, radius + 2);
        const double y = randomCoordinate(random, level.height, radius + 2);
        // Checked before the call, so a shape that the one-pass form does not take fails here.
        QVERIFY(canLineariseInOnePass(level, dx, dy, templatePatch, weights, radius));
        const PointTerms terms =
            lineariseAt(level, dx, dy, templatePatch, weights, x, y, radius, scratch);

        // The reference takes three patches at the same position. The difference is level minus
        // template, and swapping the two would flip the sign of the last two sums.
        level.extractPatch(levelPatch, x, y, radius);
        dx.extractPatch(dxPatch, x, y, radius);
        dy.extractPatch(dyPatch, x, y, radius);
        difference.Subtract(levelPatch, templatePatch);
        // Equality to the last bit requires the products to be added in the order weightedProduct
        // uses, as the same terms added in another order can round differently.
        QVERIFY(sameBits(terms.a, weightedProduct(dxPatch, dxPatch, weights)));
        QVERIFY(sameBits(terms.b, weightedProduct(dxPatch, dyPatch, weights)));
        QVERIFY(sameBits(terms.c, weightedProduct(dyPatch, dyPatch, weights)));
        QVERIFY(sameBits(terms.f, weightedProduct(dxPatch, difference, weights)));
        QVERIFY(sameBits(terms.g, weightedProduct(dyPatch, difference, weights)));

        // The weighted pixels listed beforehand, as the solver lists them once per level.
        std::vector<WeightedPixel> listed;
        // The returned count says how many entries to read, and it is what the loop and the second
        // lineariseAt call go by.
        const size_t count = listWeightedPixels(weights, listed);
        QVERIFY(count <= static_cast<size_t>(weights.pixelCount));
        // Row, column and index must agree: with side 7, pixel 16 is row 2, column 2. This loop
        // cannot notice a weighted pixel that is missing from the list; the sums compared below
        // can.
        for (size_t k = 0; k < count; ++k)
            QVERIFY(weights.data[listed[k].pixel] != 0
                    && listed[k].pixel == listed[k].row * side + listed[k].column);
        const PointTerms again = lineariseAt(level, dx, dy, templatePatch, weights, listed.data(),
                                             count, x, y, radius, scratch);
        QVERIFY(sameBits(again.a, terms.a) && sameBits(again.b, terms.b)
                && sameBits(again.c, terms.c) && sameBits(again.f, terms.f)
                && sameBits(again.g, terms.g));
    }

    // Templates of another shape are left to the patches themselves.
    const Image<double> wrongChannels(side, side, channels + 1);
    const Image<double> weights(side, side, 1);
    // The weights fit here, so the extra template channel alone has to cause the refusal.
    QVERIFY(!canLineariseInOnePass(level, dx, dy, wrongChannels, weights, radius));
    // Here the template fits and the weights are two pixels too wide and too high.
    QVERIFY(!canLineariseInOnePass(level, dx, dy, Image<double>(side, side, channels),
                                   Image<double>(side + 2, side + 2, 1), radius));
}

void tst_PatchSampling::filtersMatchClampedSums_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("radius");
    QTest::newRow("4 channels, radius 1") << 31 << 22 << 4 << 1;
    QTest::newRow("1 channel, radius 2") << 12 << 9 << 1 << 2;
    // Seven taps over 3 x 2 pixels clamp at both ends within one sum.
    QTest::newRow("kernel wider than the image") << 3 << 2 << 3 << 3;
    // The pyramid's own shapes: smoothing and Laplacian (radius 1), derivatives (radius 2).
    QTest::newRow("3 channels, radius 1") << 41 << 17 << 3 << 1;
    QTest::newRow("4 channels, radius 2") << 29 << 23 << 4 << 2;
    // With a single row, the vertical taps all read row 0.
    QTest::newRow("one row, radius 2") << 19 << 1 << 4 << 2;
    QTest::newRow("one column, radius 1") << 1 << 13 << 3 << 1;
    // The kernel is a single tap, so each filter reduces to one multiplication.
    QTest::newRow("radius 0") << 7 << 5 << 2 << 0;
}

void tst_PatchSampling::filtersMatchClampedSums()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, channels);
    QFETCH(int, radius);
    QRandomGenerator random(width * height);
    const Image<double> input = randomImage<double>(random, width, height, channels);
    const int side = 2 * radius + 1;
    // filter2D takes the whole square, while the sums for the one-dimensional filters use its
    // first 2 * radius + 1 values. The random values are not symmetric, so a mirrored kernel would
    // show.
    std::vector<double> kernel(side * side);
    for (double &k : kernel)
        k = random.generateDouble() - 0.5;

    // Each output element summed from zero, tap by tap in kernel order.
    auto at = [&](int x, int y, int c) {
        // For width 3, x = -2 reads column 0 and x = 4 reads column 2.
        return input
            .data[(std::clamp(y, 0, height - 1) * width + std::clamp(x, 0, width - 1)) * channels
                  + c];
    };
    Image<double> expected2D(width, height, channels), expectedX(width, height, channels),
        expectedY(width, height, channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                double sum2D = 0, sumX = 0, sumY = 0;
                // Kernel rows run outside and columns inside, and offset -radius goes with the
                // first tap, so the kernel is applied unflipped.
                for (int i = -radius; i <= radius; ++i)
                    for (int j = -radius; j <= radius; ++j)
                        sum2D += kernel[(i + radius) * side + j + radius] * at(x + j, y + i, c);
                for (int t = -radius; t <= radius; ++t) {
                    sumX += kernel[t + radius] * at(x + t, y, c);
                    sumY += kernel[t + radius] * at(x, y + t, c);
                }
                const int e = (y * width + x) * channels + c;
                expected2D.data[e] = sum2D;
                expectedX.data[e] = sumX;
                expectedY.data[e] = sumY;
            }
        }
    }
    // One output serves the three filters in turn, so an element that a filter fails to write
    // would still hold the value of the filter before.
    Image<double> output(width, height, channels);
    filter2D(input.data, output.data, width, height, channels, kernel.data(), radius);
    QVERIFY(sameBits(output, expected2D));
    convolveX(input.data, output.data, width, height, channels, kernel.data(), radius);
    QVERIFY(sameBits(output, expectedX));
    convolveY(input.data, output.data, width, height, channels, kernel.data(), radius);
    QVERIFY(sameBits(output, expectedY));
}

void tst_PatchSampling::rasteriseMatchesPointInPolygon_data()
{
    QTest::addColumn<int>("vertices");
    QTest::addColumn<double>("extent");
    QTest::newRow("polygon much larger than the mask") << 150 << 200.0;
    QTest::newRow("polygon about the mask's size") << 12 << 30.0;
    QTest::newRow("triangle") << 3 << 40.0;
}

void tst_PatchSampling::rasteriseMatchesPointInPolygon()
{
    QFETCH(int, vertices);
    QFETCH(double, extent);
    QRandomGenerator random(vertices);
    // The mask is reused for 50 polygons, so rasterise has to clear the pixels set by the previous
    // one.
    PolygonMask mask(23, 23);
    std::vector<double> xs(vertices), ys(vertices);
    for (int trial = 0; trial < 50; ++trial) {
        // A star-shaped polygon around a random centre near the mask, vertices on integer rows
        // now and then so that edges start and end exactly on pixel rows.
        const double cx = random.generateDouble() * 60 - 20;
        // Centres range from -20 to 40 around a mask of 23 x 23, so polygons can cover it, cut it
        // or miss it.
        const double cy = random.generateDouble() * 60 - 20;
        for (int k = 0; k < vertices; ++k) {
            // Angles grow evenly around the centre, so the outline does not cross itself however
            // much the radii jump.
            const double angle = 2 * M_PI * k / vertices;
            // Radii lie between 0.3 and 1 times the extent, 12 to 40 for the triangle.
            const double radius = extent * (0.3 + 0.7 * random.generateDouble());
            xs[k] = cx + radius * std::cos(angle);
            ys[k] = cy + radius * std::sin(angle);
            if (random.bounded(4) == 0)
                ys[k] = std::round(ys[k]);
        }
        // Both sides get the same vertex arrays, and the mask pixels are compared at whole
        // coordinates.
        mask.rasterise(vertices, xs.data(), ys.data());
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 23; ++x)
                QCOMPARE(mask.isSet(x, y), pointInPolygon(x, y, vertices, xs.data(), ys.data()));
    }
}

// The tests work on arrays in memory, so no application object is created.
QTEST_APPLESS_MAIN(tst_PatchSampling)
#include "tst_patchsampling.moc"
