#include "colourmodel.h"
#include "../common/warnings.h"

#include <QImage>
#include <QtTest>

#include <cmath>

namespace {

constexpr int side = 400;

// Pixel noise of a few levels on a colour, the same for every frame: a surface, not sensor noise.
QRgb jittered(QRgb colour, int x, int y, int amount)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    const auto shift = [&](int value, int k) {
        const int j = int((h >> (8 * k)) & 0xff) % (2 * amount + 1) - amount;
        return std::clamp(value + j, 0, 255);
    };
    return qRgb(shift(qRed(colour), 0), shift(qGreen(colour), 1), shift(qBlue(colour), 2));
}

// A frame of `background` with the rectangle `object` painted in `inside`.
Image<unsigned char> frameWith(const QRect &object, QRgb inside, QRgb background, int amount = 6)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y,
                           jittered(object.contains(x, y) ? inside : background, x, y, amount));
    }
    Image<unsigned char> frame;
    frame.fromQImage(image);
    return frame;
}

ColourBins binsOf(const Image<unsigned char> &frame)
{
    ColourBins bins;
    bins.assign(frame);
    return bins;
}

// The outline of the pixel rectangle `r` (pixel i sampled at coordinate i: its edges lie half a
// pixel outside its outermost pixels), `perSide` vertices a side, clockwise on screen.
QList<QPointF> outlineOf(const QRectF &r, int perSide = 10)
{
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    QList<QPointF> points;
    for (int c = 0; c < 4; ++c) {
        const QPointF a = corners[c], b = corners[(c + 1) % 4];
        for (int k = 0; k < perSide; ++k)
            points.append(a + (b - a) * (double(k) / perSide));
    }
    return points;
}

QRectF edgesOf(const QRect &pixels)
{
    return QRectF(pixels.left() - 0.5, pixels.top() - 0.5, pixels.width(), pixels.height());
}

const QRgb yellow = qRgb(230, 190, 40);
const QRgb darkBlue = qRgb(30, 40, 90);
const QRect box(100, 100, 200, 160);

} // namespace

class TestColourModel : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void learnsOnlyWhatTellsApart_data();
    void learnsOnlyWhatTellsApart();
    void followsTheOutline_data();
    void followsTheOutline();
    void leavesWhatTheColoursDoNotShow();
    void degenerateContours();
};

void TestColourModel::learnsOnlyWhatTellsApart_data()
{
    QTest::addColumn<QRgb>("inside");
    QTest::addColumn<QRgb>("outside");
    QTest::addColumn<int>("noise");
    QTest::addColumn<bool>("ready");
    QTest::newRow("yellow on dark blue") << yellow << darkBlue << 6 << true;
    QTest::newRow("near-white on grey") << qRgb(235, 235, 235) << qRgb(150, 150, 150) << 6 << true;
    // Both sides of one wide palette: what seems to differ is chance, and the other half of
    // the pixels shows it.
    QTest::newRow("one palette both sides")
        << qRgb(128, 128, 128) << qRgb(128, 128, 128) << 100 << false;
}

void TestColourModel::learnsOnlyWhatTellsApart()
{
    QFETCH(QRgb, inside);
    QFETCH(QRgb, outside);
    QFETCH(int, noise);
    QFETCH(bool, ready);
    const ColourBins frame = binsOf(frameWith(box, inside, outside, noise));
    ColourModel model;
    QCOMPARE(model.learn(frame, outlineOf(edgesOf(box)), {}), ready);
    QCOMPARE(model.isReady(), ready);
    if (ready) {
        QVERIFY(model.learntSeparation() > 0.8);
        QVERIFY(model.objectPosterior(frame.bins[size_t(180 * side + 200)]) > 0.9);
        QVERIFY(model.objectPosterior(frame.bins[size_t(20 * side + 20)]) < 0.1);
    }
}

void TestColourModel::followsTheOutline_data()
{
    QTest::addColumn<int>("grow");
    QTest::addColumn<int>("expectedMoved");
    // A face coming into view on the right; the object narrowing there (the contour lies on
    // the background); and the outline within the dead zone, where the texture's alignment is
    // the more precise one.
    QTest::newRow("wider by 7") << 7 << 9;
    QTest::newRow("narrower by 6") << -6 << 11;
    QTest::newRow("wider by 1") << 1 << 0;
}

void TestColourModel::followsTheOutline()
{
    QFETCH(int, grow);
    QFETCH(int, expectedMoved);
    const QList<QPointF> first = outlineOf(edgesOf(box));
    const ColourBins start = binsOf(frameWith(box, yellow, darkBlue));
    ColourModel model;
    QVERIFY(model.learn(start, first, {}));
    model.calibrate(start, first);

    const QRect now = box.adjusted(0, 0, grow, 0);
    QList<QPointF> contour = first;
    const int moved = model.snapToOutline(binsOf(frameWith(now, yellow, darkBlue)), contour,
                                          QList<bool>(contour.size(), true));
    // The right side's vertices; its corners too where the object narrows (where it widens,
    // they still lie on the top and bottom outline, and move only along their normals).
    QCOMPARE(moved, expectedMoved);
    const double right = edgesOf(now).right();
    for (int i = 0; i < contour.size(); ++i) {
        const QPointF was = first.at(i);
        if (expectedMoved > 0 && std::abs(was.x() - edgesOf(box).right()) < 1e-9
            && was.y() > box.top() && was.y() < box.bottom()) {
            QVERIFY2(std::abs(contour.at(i).x() - right) <= 1.0,
                     qPrintable(QStringLiteral("vertex %1 at x %2, outline at %3")
                                    .arg(i)
                                    .arg(contour.at(i).x())
                                    .arg(right)));
            QCOMPARE(contour.at(i).y(), was.y());
        }
        if (std::abs(was.x() - edgesOf(box).left()) < 1e-9)
            QCOMPARE(contour.at(i), was);
    }
}

void TestColourModel::leavesWhatTheColoursDoNotShow()
{
    const QList<QPointF> first = outlineOf(edgesOf(box));
    const ColourBins start = binsOf(frameWith(box, yellow, darkBlue));
    ColourModel model;
    QVERIFY(model.learn(start, first, {}));
    model.calibrate(start, first);
    const QList<bool> all(first.size(), true);

    // The light has changed: the colours are not those learnt, and nothing moves though the
    // object is wider.
    {
        QList<QPointF> contour = first;
        const ColourBins other =
            binsOf(frameWith(box.adjusted(0, 0, 8, 0), qRgb(120, 100, 20), qRgb(10, 10, 40)));
        QCOMPARE(model.snapToOutline(other, contour, all), 0);
        QCOMPARE(contour, first);
    }
    // Vertices not to be moved (hidden by a layer in front) stay.
    {
        QList<QPointF> contour = first;
        QCOMPARE(model.snapToOutline(binsOf(frameWith(box.adjusted(0, 0, 8, 0), yellow, darkBlue)),
                                     contour, QList<bool>(first.size(), false)),
                 0);
        QCOMPARE(contour, first);
    }
    // A stripe of the background's colour inside the object along its right side: there the
    // colours never showed the outline where it is, and that side never moves.
    {
        QImage image(side, side, QImage::Format_RGB32);
        const QRect stripe(box.right() - 9, box.top(), 10, box.height());
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const bool object = box.contains(x, y) && !stripe.contains(x, y);
                image.setPixel(x, y, jittered(object ? yellow : darkBlue, x, y, 6));
            }
        }
        Image<unsigned char> striped;
        striped.fromQImage(image);
        ColourModel fooled;
        QVERIFY(fooled.learn(binsOf(striped), first, {}));
        fooled.calibrate(binsOf(striped), first);
        QList<QPointF> contour = first;
        fooled.snapToOutline(binsOf(striped), contour, all);
        for (int i = 0; i < first.size(); ++i) {
            if (std::abs(first.at(i).x() - edgesOf(box).right()) < 1e-9)
                QCOMPARE(contour.at(i), first.at(i));
        }
    }
}

void TestColourModel::degenerateContours()
{
    const ColourBins frame = binsOf(frameWith(box, yellow, darkBlue));
    const QList<QList<QPointF>> contours = {
        {},
        {QPointF(150, 150)},
        {QPointF(150, 150), QPointF(160, 150)},
        QList<QPointF>(12, QPointF(150, 150)),
        {QPointF(-1e9, 0), QPointF(1e9, 0), QPointF(0, 1e9)},
    };
    for (const QList<QPointF> &c : contours) {
        ColourModel model;
        model.learn(frame, c, {});
        model.calibrate(frame, c);
        QList<QPointF> contour = c;
        model.snapToOutline(frame, contour, QList<bool>(c.size(), true));
        for (const QPointF &p : contour)
            QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
    // A vertex beside one at infinity has no normal: it stays where it is, finite.
    {
        ColourModel model;
        const QList<QPointF> first = outlineOf(edgesOf(box));
        QVERIFY(model.learn(frame, first, {}));
        model.calibrate(frame, first);
        QList<QPointF> contour = first;
        contour[5] = QPointF(qInf(), 0);
        model.snapToOutline(frame, contour, QList<bool>(contour.size(), true));
        for (int i = 0; i < contour.size(); ++i) {
            if (i != 5)
                QVERIFY(std::isfinite(contour[i].x()) && std::isfinite(contour[i].y()));
        }
    }
    // An empty frame.
    ColourModel model;
    QVERIFY(!model.learn(ColourBins(), outlineOf(edgesOf(box)), {}));
    QList<QPointF> contour = outlineOf(edgesOf(box));
    QCOMPARE(model.snapToOutline(ColourBins(), contour, QList<bool>(contour.size(), true)), 0);
}

QTEST_APPLESS_MAIN(TestColourModel)
#include "tst_colourmodel.moc"
