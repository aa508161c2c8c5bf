// Tests of Image<T>: crop borders and messages, bilinear sampling at the borders, patches,
// rescaling sizes, grey conversion, differences, channel concatenation, weighted products and
// the conversions to and from QImage and image files.
#include "image.h"
#include "stdoutcapture.h"
#include "../common/warnings.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A one-channel image whose value at (x, y) is 10 x + y.
Image<double> coordinateImage(int width, int height)
{
    // The value is linear in x and y, so bilinear interpolation reproduces 10 x + y at fractional
    // positions too, and the tests can compute what they expect directly.
    Image<double> image(width, height, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.data[y * width + x] = 10 * x + y;
    return image;
}

const QByteArray boundaryMessage = "The cropping coordinate is outside the image boundary!";
const QByteArray patchMessage = "The patch to crop is invalid!";

} // namespace

class tst_Image : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void constructionAndCopies();
    void cropTo_data();
    void cropTo();
    void sampleBilinear_data();
    void sampleBilinear();
    void sampleBilinearTruncatesBytes();
    void extractPatchAtCorner();
    void scaledSizes_data();
    void scaledSizes();
    void halfScalePicksOddPixels();
    void scaleByEmptyImage();
    void toGrey_data();
    void toGrey();
    void subtract_data();
    void subtract();
    void appendChannels();
    void weightedProduct();
    void convertAndScaleToUnit();
    void fromQImage_data();
    void fromQImage();
    void readUnreadableFile();
    void writeFile_data();
    void writeFile();
};

void tst_Image::constructionAndCopies()
{
    // A default image owns no buffer and starts with the forward difference selected. Code that
    // wants the five-point derivative has to clear the flag itself.
    Image<double> empty;
    QVERIFY(!empty.data);
    QCOMPARE(empty.elementCount, 0);
    QVERIFY(empty.forwardDifference);
    QVERIFY(!empty.holdsDerivative);

    Image<double> image(4, 3, 2);
    // Pixels are 4 * 3 = 12 and elements 12 * 2 = 24, so loops over the data must use
    // elementCount. The last element shows that a new buffer is zeroed right to its end.
    QCOMPARE(image.pixelCount, 12);
    QCOMPARE(image.elementCount, 24);
    QCOMPARE(image.data[23], 0.0);
    image.data[5] = 7;
    image.holdsDerivative = true;
    image.forwardDifference = false;

    // The source is changed after the copy, so the 7 below survives only if the copy has a buffer
    // of its own. Both flags must travel with it.
    Image<double> copy = image;
    image.data[5] = 1;
    QCOMPARE(copy.data[5], 7.0);
    QVERIFY(copy.holdsDerivative);
    QVERIFY(!copy.forwardDifference);

    // Creating a buffer keeps the flags.
    copy.create(2, 2, 1);
    QVERIFY(copy.holdsDerivative);
    QCOMPARE(copy.elementCount, 4);

    // A negative size (from an invalid crop) gives an empty image instead of a bad buffer.
    copy.create(-3, 2, 1);
    QVERIFY(!copy.data);
    QCOMPARE(copy.elementCount, 0);
}

void tst_Image::cropTo_data()
{
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("cropWidth");
    QTest::addColumn<int>("cropHeight");
    QTest::addColumn<QByteArray>("message");
    // The source is 6 x 4.
    QTest::newRow("inside") << 1 << 1 << 3 << 2 << QByteArray();
    // Left 3 plus width 3 gives exactly 6, and top 2 plus height 2 exactly 4: a crop may end at
    // the border.
    QTest::newRow("reaching the last column and row") << 3 << 2 << 3 << 2 << QByteArray();
    QTest::newRow("whole image") << 0 << 0 << 6 << 4 << QByteArray();
    // This crop is too wide as well (6 + 1 > 6), but only the boundary message is expected. The
    // starting point is therefore checked first, and a failure there ends the call.
    QTest::newRow("starting at the width") << 6 << 0 << 1 << 1 << boundaryMessage;
    QTest::newRow("negative top") << 0 << -1 << 1 << 1 << boundaryMessage;
    // The starting point is valid here, so the size check has to catch it: 3 + 4 = 7 exceeds the
    // width of 6.
    QTest::newRow("one column too wide") << 3 << 0 << 4 << 1 << patchMessage;
    QTest::newRow("one row too high") << 0 << 1 << 1 << 4 << patchMessage;
    // A negative width passes any test of the form left + width <= 6, so it needs a check of its
    // own.
    QTest::newRow("negative width") << 0 << 0 << -2 << 1 << patchMessage;
}

void tst_Image::cropTo()
{
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, cropWidth);
    QFETCH(int, cropHeight);
    QFETCH(QByteArray, message);
    const Image<double> source = coordinateImage(6, 4);
    Image<double> out;
    StdoutCapture capture;
    source.cropTo(out, left, top, cropWidth, cropHeight);
    const QList<QByteArray> lines = capture.lines();
    if (!message.isEmpty()) {
        QCOMPARE(lines, QList<QByteArray>{message});
        // A refused crop may leave the output empty or allocated; either is accepted as long as it
        // holds nothing but zeros. For an empty output the loop does not run.
        for (int i = 0; i < out.elementCount; ++i)
            QCOMPARE(out.data[i], 0.0);
        return;
    }
    QVERIFY(lines.isEmpty());
    QCOMPARE(out.width, cropWidth);
    QCOMPARE(out.height, cropHeight);
    for (int y = 0; y < cropHeight; ++y)
        for (int x = 0; x < cropWidth; ++x)
            QCOMPARE(out.data[y * cropWidth + x], 10.0 * (left + x) + (top + y));
}

void tst_Image::sampleBilinear_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("expected");
    // The source is 5 x 4 with value 10 x + y.
    QTest::newRow("pixel centre") << 2.0 << 1.0 << 21.0;
    // 10 * 1.5 + 2.25 = 17.25, which needs all four neighbours with the right weights.
    QTest::newRow("between four pixels") << 1.5 << 2.25 << 17.25;
    QTest::newRow("last column exactly") << 4.0 << 1.0 << 41.0;
    // Positions past the border are clamped, not extrapolated: x = 4.5 reads column 4 and gives
    // 41, where the linear formula would give 46.
    QTest::newRow("half past the last column") << 4.5 << 1.0 << 41.0;
    QTest::newRow("half before column 0") << -0.5 << 2.0 << 2.0;
    // Clamped to column 4 and row 0, giving 40. The clamp has to come before the conversion to
    // int, because converting a double outside int's range is undefined behaviour.
    QTest::newRow("far outside") << 1e12 << -1e12 << 40.0;
    // NaN has to end up at column 0, giving 0 + 3 = 3. It fails every comparison, so a clamp
    // written with the tests in another order could let it through to the index.
    QTest::newRow("not a number") << qQNaN() << 3.0 << 3.0;
}

void tst_Image::sampleBilinear()
{
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, expected);
    const Image<double> source = coordinateImage(5, 4);
    // No pixel of the source is negative, so a sample that was never written shows up as -1.
    double value = -1;
    ::sampleBilinear(source.data, 5, 4, 1, x, y, &value);
    QCOMPARE(value, expected);
}

void tst_Image::sampleBilinearTruncatesBytes()
{
    // 0.5 * 3 = 1.5 is truncated to 1 before the second neighbour adds 0.5 * 4 = 2: 3, not 3.5
    // rounded.
    const unsigned char data[2] = {3, 4};
    unsigned char out = 0;
    ::sampleBilinear(data, 2, 1, 1, 0.5, 0, &out);
    QCOMPARE(int(out), 3);
}

void tst_Image::extractPatchAtCorner()
{
    // The patch is centred at (0.5, 0.25) with radius 2, so its samples run from -1.5 to 2.5 in x
    // and from -1.75 to 2.25 in y, and the first two columns and rows fall outside.
    const Image<double> source = coordinateImage(6, 6);
    Image<double> patch(5, 5, 1);
    for (int i = 0; i < patch.elementCount; ++i)
        patch.data[i] = 99; // a reused patch is cleared first
    source.extractPatch(patch, 0.5, 0.25, 2);
    QCOMPARE(patch.width, 5);
    for (int row = 0; row < 5; ++row) {
        for (int column = 0; column < 5; ++column) {
            const double x = 0.5 + column - 2;
            const double y = 0.25 + row - 2;
            // Samples outside the image are 0 here, whereas sampleBilinear() repeats the border.
            // Column 1, at x = -0.5, is 0 although it is half a pixel from valid data; the patch
            // centre is 5 + 0.25 = 5.25.
            const double expected = (x < 0 || y < 0) ? 0.0 : 10 * x + y;
            QCOMPARE(patch.data[row * 5 + column], expected);
        }
    }
}

void tst_Image::scaledSizes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("expectedWidth");
    QTest::addColumn<int>("expectedHeight");
    // Sizes are truncated, not rounded: 3.5 becomes 3 and 2.5 becomes 2.
    QTest::newRow("7 x 5 halved") << 7 << 5 << 0.5 << 3 << 2;
    QTest::newRow("100 x 80 halved") << 100 << 80 << 0.5 << 50 << 40;
    // One third is not exact in binary, yet 3 times it has to come out as 1. A product just below
    // 1 would be truncated to 0 and lose the image.
    QTest::newRow("3 x 3 by a third") << 3 << 3 << 1.0 / 3 << 1 << 1;
    // 0.5 truncates to 0 in both directions, so shrinking a valid image can give an empty one, and
    // the element count must follow.
    QTest::newRow("1 x 1 halved") << 1 << 1 << 0.5 << 0 << 0;
    QTest::newRow("5 x 2 doubled") << 5 << 2 << 2.0 << 10 << 4;
}

void tst_Image::scaledSizes()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, ratio);
    QFETCH(int, expectedWidth);
    QFETCH(int, expectedHeight);
    const Image<double> source(width, height, 3);
    Image<double> out;
    source.scaledCopy(out, ratio);
    QCOMPARE(out.width, expectedWidth);
    QCOMPARE(out.height, expectedHeight);
    QCOMPARE(out.elementCount, expectedWidth * expectedHeight * 3);
    // scaleBy() replaces the image's own content, so it works on a copy. It has to arrive at the
    // same size as scaledCopy().
    Image<double> inPlace = source;
    QVERIFY(inPlace.scaleBy(ratio));
    QCOMPARE(inPlace.width, expectedWidth);
    QCOMPARE(inPlace.elementCount, out.elementCount);
}

void tst_Image::halfScalePicksOddPixels()
{
    // The 7 x 5 image becomes 3 x 2, built from columns 1, 3, 5 and rows 1, 3. These are whole
    // positions, so no neighbours are blended, and column 0 and row 0 are not used.
    const Image<double> source = coordinateImage(7, 5);
    Image<double> out;
    source.scaledCopy(out, 0.5);
    for (int j = 0; j < out.height; ++j)
        for (int i = 0; i < out.width; ++i)
            QCOMPARE(out.data[j * out.width + i], 10.0 * (2 * i + 1) + (2 * j + 1));
}

void tst_Image::scaleByEmptyImage()
{
    Image<double> empty;
    // The false result is how a caller learns that there was nothing to scale; the image stays
    // empty.
    QVERIFY(!empty.scaleBy(0.5));
    QCOMPARE(empty.width, 0);
}

void tst_Image::toGrey_data()
{
    QTest::addColumn<QList<double>>("pixel");
    QTest::addColumn<double>("expected");
    QTest::newRow("one channel copied") << QList<double>{0.4} << 0.4;
    // Three channels are taken in blue, green, red order, so the first element gets the smallest
    // weight. The three weights sum to 1, which keeps white at full brightness.
    QTest::newRow("blue") << QList<double>{1, 0, 0} << 0.114;
    QTest::newRow("green") << QList<double>{0, 1, 0} << 0.587;
    QTest::newRow("red") << QList<double>{0, 0, 1} << 0.299;
    // Other channel counts get a plain mean, (1 + 2 + 3 + 6) / 4 = 3, with no assumption about
    // what the channels hold.
    QTest::newRow("four channels averaged") << QList<double>{1, 2, 3, 6} << 3.0;
    QTest::newRow("two channels averaged") << QList<double>{1, 2} << 1.5;
}

void tst_Image::toGrey()
{
    QFETCH(QList<double>, pixel);
    QFETCH(double, expected);
    const int channels = static_cast<int>(pixel.size());
    // Both pixels are equal and the second one is checked below, so a conversion that does not
    // step by the channel count fails.
    Image<double> image(2, 1, channels);
    for (int p = 0; p < 2; ++p)
        for (int c = 0; c < channels; ++c)
            image.data[p * channels + c] = pixel[c];
    Image<double> grey;
    image.toGrey(grey);
    QCOMPARE(grey.channels, 1);
    QCOMPARE(grey.pixelCount, 2);
    QCOMPARE(grey.data[1], expected);
}

void tst_Image::subtract_data()
{
    QTest::addColumn<int>("channelsOfB");
    QTest::addColumn<int>("widthOfB");
    QTest::addColumn<bool>("fails");
    QTest::newRow("equal dimensions") << 2 << 3 << false;
    // A 6 x 2 image with one channel has 12 elements, just like the 3 x 2 image with two.
    // Comparing the counts alone would let this through, so each dimension must be compared.
    QTest::newRow("same element count, other channels") << 1 << 6 << true;
    QTest::newRow("other width") << 2 << 4 << true;
}

void tst_Image::subtract()
{
    QFETCH(int, channelsOfB);
    QFETCH(int, widthOfB);
    QFETCH(bool, fails);
    Image<double> a(3, 2, 2);
    Image<double> b(widthOfB, 2, channelsOfB);
    for (int i = 0; i < a.elementCount; ++i)
        a.data[i] = i;
    for (int i = 0; i < b.elementCount; ++i)
        b.data[i] = 2 * i;
    // A result of another size with a marker value: on failure both must remain, and on success it
    // must be resized from 1 to 12 elements.
    Image<double> result(1, 1, 1);
    result.data[0] = 42;
    StdoutCapture capture;
    result.Subtract(a, b);
    const QList<QByteArray> lines = capture.lines();
    if (fails) {
        QCOMPARE(lines,
                 QList<QByteArray>{"Error in image dimensions--function Image<T>::Subtract()!"});
        QCOMPARE(result.elementCount, 1);
        QCOMPARE(result.data[0], 42.0);
        return;
    }
    QVERIFY(lines.isEmpty());
    QCOMPARE(result.elementCount, a.elementCount);
    // The inputs are i and 2 i, so the sign shows the order of the operands: a - b is -i.
    for (int i = 0; i < result.elementCount; ++i)
        QCOMPARE(result.data[i], -double(i));
}

void tst_Image::appendChannels()
{
    Image<double> colour(2, 2, 3);
    Image<double> extra(2, 2, 1);
    for (int i = 0; i < colour.elementCount; ++i)
        colour.data[i] = i;
    for (int i = 0; i < extra.elementCount; ++i)
        extra.data[i] = 100 + i;
    Image<double> joined;
    colour.appendChannels(extra, joined);
    QCOMPARE(joined.channels, 4);
    // Pixel 3 takes its colours from elements 9 to 11 and its extra channel from element 3, value
    // 103. Channels are interleaved per pixel, so they start at 3 * 4 = 12.
    const double pixel3[4] = {9, 10, 11, 103};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(joined.data[3 * 4 + c], pixel3[c]);

    // Another size: a copy of the image itself.
    const Image<double> other(3, 2, 1);
    // The same output is used again while it still has four channels, so falling back to a plain
    // copy must also shrink it to three.
    colour.appendChannels(other, joined);
    QCOMPARE(joined.channels, 3);
    QCOMPARE(joined.elementCount, colour.elementCount);
    QCOMPARE(joined.data[11], 11.0);
}

void tst_Image::weightedProduct()
{
    Image<double> a(2, 1, 2);
    Image<double> b(2, 1, 2);
    // One weight per pixel, shared by its channels, so it is indexed by pixel and not by element.
    Image<double> w(2, 1, 1);
    const double av[4] = {1, 2, 3, 4};
    const double bv[4] = {5, 6, 7, 8};
    std::copy(av, av + 4, a.data);
    std::copy(bv, bv + 4, b.data);
    w.data[0] = 0.25;
    w.data[1] = 0.75;
    // 0.25 (5 + 12) / 2 + 0.75 (21 + 32) / 2
    QCOMPARE(::weightedProduct(a, b, w), 0.25 * 17 / 2 + 0.75 * 53 / 2);
    // A zero weight keeps a non-finite value out of the sum.
    a.data[0] = qInf();
    // Infinity times 0 is NaN, so multiplying by the weight is not enough: a pixel of weight 0 has
    // to be skipped. Only the second pixel remains, 0.75 * 53 / 2 = 19.875.
    w.data[0] = 0;
    QCOMPARE(::weightedProduct(a, b, w), 0.75 * 53 / 2);
}

void tst_Image::convertAndScaleToUnit()
{
    Image<unsigned char> bytes(2, 1, 3);
    bytes.data[0] = 255;
    bytes.data[5] = 51;
    bytes.forwardDifference = false;
    Image<double> real;
    // The conversion changes the type but not the range, so 255 stays 255.0. The derivative flag
    // is carried over along with the values.
    real.convertFrom(bytes);
    QCOMPARE(real.elementCount, 6);
    QVERIFY(!real.forwardDifference);
    QCOMPARE(real.data[0], 255.0);
    // Divides by 255, so 51 becomes 0.2.
    real.scaleToUnit();
    QCOMPARE(real.data[0], 1.0);
    QCOMPARE(real.data[5], 0.2);
    // On a byte image the call must leave the values alone, since dividing would turn nearly
    // everything into 0.
    bytes.scaleToUnit();
    QCOMPARE(int(bytes.data[0]), 255);
}

void tst_Image::fromQImage_data()
{
    QTest::addColumn<QImage>("image");
    QImage rgb(2, 1, QImage::Format_RGB32);
    rgb.setPixel(0, 0, qRgb(10, 20, 30));
    rgb.setPixel(1, 0, qRgb(200, 100, 50));
    QTest::newRow("32-bit RGB") << rgb;
    // The same two colours in other pixel layouts, so each conversion path has to give the same
    // channel order. The indexed image is reached through its colour table, not through its raw
    // bytes.
    QTest::newRow("32-bit ARGB") << rgb.convertToFormat(QImage::Format_ARGB32);
    QTest::newRow("8-bit indexed") << rgb.convertToFormat(QImage::Format_Indexed8);
    QTest::newRow("24-bit RGB") << rgb.convertToFormat(QImage::Format_RGB888);
    // A grey image still has to yield three channels, all 77, so later code can count on three per
    // pixel.
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.fill(77);
    QTest::newRow("8-bit grey") << grey;
}

void tst_Image::fromQImage()
{
    QFETCH(QImage, image);
    Image<unsigned char> bytes;
    bytes.fromQImage(image);
    QCOMPARE(bytes.width, 2);
    QCOMPARE(bytes.height, 1);
    QCOMPARE(bytes.channels, 3);
    Image<double> real;
    real.fromQImage(image);
    for (int x = 0; x < 2; ++x) {
        // The expected colour is read from the converted QImage itself, so any change made by the
        // format conversion in the data function does not count as an error here.
        const QRgb pixel = image.pixel(x, 0);
        QCOMPARE(int(bytes.data[3 * x]), qBlue(pixel));
        QCOMPARE(int(bytes.data[3 * x + 1]), qGreen(pixel));
        QCOMPARE(int(bytes.data[3 * x + 2]), qRed(pixel));
        // Reading into doubles scales to 0..1 at once, unlike convertFrom(), which keeps 0..255.
        // Calling scaleToUnit() afterwards would divide twice.
        QCOMPARE(real.data[3 * x + 2], qRed(pixel) / 255.0);
    }
}

void tst_Image::readUnreadableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes the text to disk, so readFile() below meets a file that exists but cannot be
    // decoded.
    file.close();
    // Starts with a buffer so that the check below means something: a failed read must drop the
    // old pixels, not leave them looking like the new image.
    Image<unsigned char> image(3, 3, 3);
    QVERIFY(!image.readFile(path));
    QVERIFY(!image.data);
    QVERIFY(!image.readFile(dir.filePath(QStringLiteral("missing.png"))));
}

void tst_Image::writeFile_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("derivative");
    QTest::addColumn<QList<double>>("values"); // element values of a 2 x 1 image
    QTest::addColumn<QList<QRgb>>("expected"); // written pixels
    // 0.5 * 255 = 127.5 is truncated to 127, and 2.0 is clamped to 255 instead of wrapping around
    // in the byte.
    QTest::newRow("one channel is grey") << 1 << false << QList<double>{0.5, 2.0}
                                         << QList<QRgb>{qRgb(127, 127, 127), qRgb(255, 255, 255)};
    // The values are in blue, green, red order while qRgb() takes red first. Blue 1.0, green 0.2
    // and red -0.3 thus become (0, 51, 255), with the negative red clamped to 0.
    QTest::newRow("colour, clamped") << 3 << false << QList<double>{1.0, 0.2, -0.3, 0.0, 0.0, 1.0}
                                     << QList<QRgb>{qRgb(0, 51, 255), qRgb(255, 0, 0)};
    // Derivatives have a sign, so 0 is placed at the middle, 0.5 * 255 truncated to 127, and the
    // most negative value here becomes black.
    QTest::newRow("derivative maps 0 to mid-grey")
        << 1 << true << QList<double>{0.0, -2.0} << QList<QRgb>{qRgb(127, 127, 127), qRgb(0, 0, 0)};
    QTest::newRow("derivative all zero") << 1 << true << QList<double>{0.0, 0.0}
                                         << QList<QRgb>{qRgb(127, 127, 127), qRgb(127, 127, 127)};
}

void tst_Image::writeFile()
{
    QFETCH(int, channels);
    QFETCH(bool, derivative);
    QFETCH(QList<double>, values);
    QFETCH(QList<QRgb>, expected);
    Image<double> image(2, 1, channels);
    // Each row must supply exactly 2 * channels values, since the copy runs to the end of the list
    // whatever the size of the image.
    std::copy(values.cbegin(), values.cend(), image.data);
    image.holdsDerivative = derivative;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.png"));
    // PNG is lossless, so the pixels read back can be compared exactly; a lossy format would need
    // a tolerance.
    QVERIFY(image.writeFile(path, 100));
    const QImage read(path);
    QCOMPARE(read.size(), QSize(2, 1));
    for (int x = 0; x < 2; ++x)
        QCOMPARE(read.pixel(x, 0), expected[x]);
    // An empty image has nothing to write, and the call must report that with false.
    QVERIFY(!Image<double>().writeFile(path));
}

QTEST_GUILESS_MAIN(tst_Image)
#include "tst_image.moc"
