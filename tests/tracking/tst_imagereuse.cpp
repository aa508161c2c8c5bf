// Tests that images, pyramids and templates rebuilt in place give what fresh ones give: create
// keeping a larger buffer still yields a zero-filled image of the new size, and a frame pyramid
// or template pyramid rebuilt over one of another size equals one built from nothing.
#include "contourtemplates.h"
#include "filters.h"
#include "samebits.h"
#include "../common/warnings.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include <cstring>

namespace {

// Values are drawn from the caller's generator in element order, so a seed fixes the whole series
// of frames, and two calls in a row give different content even at equal sizes.
Image<unsigned char> randomFrame(QRandomGenerator &random, int width, int height)
{
    Image<unsigned char> frame(width, height, 3);
    for (int e = 0; e < frame.elementCount; ++e)
        frame.data[e] = static_cast<unsigned char>(random.bounded(256));
    return frame;
}

// The two derivative flags are compared along with the contents, so a flag left over from an
// earlier build fails the test even when the numbers agree.
bool sameImage(const Image<double> &a, const Image<double> &b)
{
    return sameBits(a, b) && a.forwardDifference == b.forwardDifference
           && a.holdsDerivative == b.holdsDerivative;
}

bool samePyramid(const ImPyramid &a, const ImPyramid &b)
{
    // The counts must agree before the loop, which indexes the levels of both pyramids up to a's
    // count.
    if (a.levelCount != b.levelCount)
        return false;
    for (int j = 0; j < a.levelCount; ++j)
        if (!sameImage(a.levels[j], b.levels[j]) || !sameImage(a.dxLevels[j], b.dxLevels[j])
            || !sameImage(a.dyLevels[j], b.dyLevels[j]))
            return false;
    return true;
}

} // namespace

class tst_ImageReuse : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void createKeepsLargerBufferZeroFilled();
    void pyramidRebuiltInPlace();
    void templatesRebuiltInPlace();
    void frameConvertedIntoEarlierBuffer();
};

void tst_ImageReuse::createKeepsLargerBufferZeroFilled()
{
    // 20 x 10 x 4 gives 800 elements, the size that the later calls to create stay below or
    // exceed.
    Image<double> image(20, 10, 4);
    // Non-zero values make any element that create fails to clear show up in the checks below.
    std::fill(image.data, image.data + image.elementCount, 3.0);
    image.create(7, 5, 2);
    QCOMPARE(image.width, 7);
    QCOMPARE(image.height, 5);
    QCOMPARE(image.channels, 2);
    QCOMPARE(image.pixelCount, 35);
    QCOMPARE(image.elementCount, 70);
    for (int e = 0; e < image.elementCount; ++e)
        QCOMPARE(image.data[e], 0.0);
    std::fill(image.data, image.data + image.elementCount, 5.0);
    // 1200 elements do not fit in the 800 allocated at first, so this call covers growth, where
    // the one before covered shrinking to 70.
    image.create(30, 10, 4);
    QCOMPARE(image.elementCount, 1200);
    for (int e = 0; e < image.elementCount; ++e)
        QCOMPARE(image.data[e], 0.0);

    // A copy holds exactly its own elements, whatever the source's buffer.
    image.create(2, 2, 1);
    // Index 3 is the last element of a 2 x 2 single-channel image, so the copy is checked at its
    // far end.
    image.data[3] = 1.5;
    const Image<double> copy = image;
    QCOMPARE(copy.elementCount, 4);
    QCOMPARE(copy.data[3], 1.5);
    // A zero width leaves no elements, and the data pointer must then be null although the image
    // held a buffer before.
    image.create(0, 3, 1);
    QVERIFY(!image.data);
    QCOMPARE(image.elementCount, 0);
}

void tst_ImageReuse::pyramidRebuiltInPlace()
{
    QRandomGenerator random(3);
    const Image<unsigned char> large = randomFrame(random, 97, 81);
    const Image<unsigned char> small = randomFrame(random, 64, 50);
    const Image<unsigned char> wide = randomFrame(random, 120, 40);

    // This one pyramid lives through all the builds, while its counterpart in the loop starts
    // empty each time. The sizes shrink and grow again, and the 120 x 40 frame has longer rows
    // than the 97 x 81 one but fewer pixels, so a row length or pixel count kept from the earlier
    // build would show.
    ImPyramid reused;
    for (const Image<unsigned char> *frame : {&large, &small, &wide, &large}) {
        reused.build(*frame, 5);
        ImPyramid fresh;
        fresh.build(*frame, 5);
        QVERIFY(samePyramid(reused, fresh));
    }
    // Going from 5 levels to 3 checks that the count follows the new build and does not keep the
    // two surplus levels.
    reused.build(small, 3);
    ImPyramid fresh;
    fresh.build(small, 3);
    QVERIFY(samePyramid(reused, fresh));
}

void tst_ImageReuse::templatesRebuiltInPlace()
{
    QRandomGenerator random(5);
    // 90 x 70 and 70 x 90 hold the same 6300 pixels but differ in row length, so an index computed
    // with the earlier width would pick other pixels without leaving the buffer.
    ImPyramid first, second;
    first.build(randomFrame(random, 90, 70), 5);
    second.build(randomFrame(random, 70, 90), 5);
    const QList<QPointF> many = {QPointF(20, 20), QPointF(60, 25), QPointF(55, 60), QPointF(30, 55),
                                 QPointF(2, 40)};
    const QList<QPointF> few = {QPointF(35, 30), QPointF(50, 70), QPointF(20, 75)};

    ContourPatchPyramid reused;
    reused.build(first, many);
    // Five points become three here, so the patch lists have to shrink as well as take new
    // contents.
    reused.build(second, few);
    ContourPatchPyramid fresh;
    fresh.build(second, few);
    QCOMPARE(reused.levelCount, fresh.levelCount);
    QCOMPARE(reused.pointCount, fresh.pointCount);
    for (int level = 0; level < fresh.levelCount; ++level) {
        QCOMPARE(reused.levels[level].pointCount, fresh.levels[level].pointCount);
        // Equal list sizes are required before patches are indexed by point, and they also show
        // that no patch of the five earlier points remains.
        QCOMPARE(reused.levels[level].patches.size(), fresh.levels[level].patches.size());
        for (int k = 0; k < fresh.pointCount; ++k) {
            QVERIFY(sameImage(reused.levels[level].patches[k], fresh.levels[level].patches[k]));
            QVERIFY(sameImage(reused.levels[level].weights[k], fresh.levels[level].weights[k]));
        }
    }
}

void tst_ImageReuse::frameConvertedIntoEarlierBuffer()
{
    // A tracking run converts every frame into the buffer of the one before: a smaller frame
    // after a larger one must come out as a fresh conversion does, with no value of the larger.
    QRandomGenerator random(5);
    // The generator is captured by reference, so each image continues the series and differs from
    // the last. The OR sets the top byte of every pixel to 255, which is full alpha.
    const auto randomQImage = [&](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, random.generate() | 0xFF000000u);
        return image;
    };
    const QImage large = randomQImage(37, 29);
    // 12 x 30 has 360 pixels against the 1073 of 37 x 29, yet one row more, so neither dimension
    // can be carried over unnoticed.
    const QImage small = randomQImage(12, 30);
    Image<unsigned char> reused;
    for (const QImage *frame : {&large, &small, &large}) {
        reused.fromQImage(*frame);
        Image<unsigned char> fresh;
        fresh.fromQImage(*frame);
        QCOMPARE(reused.width, fresh.width);
        QCOMPARE(reused.height, fresh.height);
        QCOMPARE(reused.elementCount, fresh.elementCount);
        // memcmp counts bytes, and elementCount serves as the length only because an element is
        // one unsigned char.
        QVERIFY(std::memcmp(reused.data, fresh.data, fresh.elementCount) == 0);
    }
    // A null image has to empty the target even though it still holds the large frame from the
    // last pass.
    reused.fromQImage(QImage());
    QVERIFY(!reused.data);
    QCOMPARE(reused.elementCount, 0);
}

QTEST_APPLESS_MAIN(tst_ImageReuse)
#include "tst_imagereuse.moc"
