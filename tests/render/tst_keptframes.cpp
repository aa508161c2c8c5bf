// Frames seen before: the overlay cache takes back the drawing of a frame it
// drew earlier instead of drawing every layer again, only while that
// drawing is still right (the same layers, view and frame pixels), always
// with the pixels of drawing every layer directly; it keeps a few frames.
#include "../common/warnings.h"
#include "layerpainter.h"
#include "overlaycache.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <numeric>

namespace {

constexpr int Frames = 6;

// Three polygons moving right by 3 pixels a frame over a video of 6 frames.
QList<LayerObject> movingLayers()
{
    QList<LayerObject> layers;
    for (int i = 0; i < 3; ++i) {
        LayerObject layer;
        layer.initNew(Frames, 0, QPointF(0, 0), i);
        layer.endFrame = Frames - 1;
        for (int f = 0; f < Frames; ++f) {
            QList<QPointF> points;
            for (int k = 0; k < 12; ++k) {
                const double a = 2 * M_PI * k / 12;
                points.append(QPointF(40 + 50 * i + 3 * f + 25 * std::cos(a),
                                      60 + 20 * i + 18 * std::sin(a)));
            }
            layer.contours[f].setPoints(points);
        }
        layer.depth.fill(50.0 * i);
        layers.append(layer);
    }
    return layers;
}

// The frame image of `frame`, as the viewer puts it under the overlay.
QImage frameImage(int frame, int seed = 0)
{
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv((40 * frame + seed) % 360, 90, 140));
    return image;
}

QList<int> farToNear(const QList<LayerObject> &layers)
{
    QList<int> order(layers.size());
    std::iota(order.rbegin(), order.rend(), 0);
    return order;
}

// Paints `frame` through the cache and compares it with every layer drawn directly.
bool paintMatches(OverlayCache &cache, const QList<LayerObject> &layers, int frame, int seed = 0)
{
    const QList<int> order = farToNear(layers);
    QImage cached = frameImage(frame, seed);
    QImage direct = cached;
    {
        QPainter painter(&cached);
        painter.setRenderHint(QPainter::Antialiasing);
        if (!cache.paint(layers, order, frame, QPointF(), 1.0, {}, painter))
            return false;
    }
    QPainter painter(&direct);
    painter.setRenderHint(QPainter::Antialiasing);
    paintLayers(painter, layers, order, frame, ViewGeometry{}, {}, {});
    painter.end();
    return cached == direct;
}

enum class Change { None, EditOfTheKeptFrame, OtherFramePixels, NoneKept };

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_KeptFrames : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void frameSeenBeforeIsTakenBack_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<int>("recalls");
        QTest::newRow("back to the frame left") << Change::None << 1;
        QTest::newRow("a layer edited in the frame left") << Change::EditOfTheKeptFrame << 0;
        QTest::newRow("the frame's image changed") << Change::OtherFramePixels << 0;
        QTest::newRow("no frames kept") << Change::NoneKept << 0;
    }

    // Frames 0, 1, then 0 again.
    void frameSeenBeforeIsTakenBack()
    {
        QFETCH(Change, change);
        QFETCH(int, recalls);
        QList<LayerObject> layers = movingLayers();
        OverlayCache cache;
        if (change == Change::NoneKept)
            cache.setKeptFrameCount(0);
        QVERIFY(paintMatches(cache, layers, 0));
        QVERIFY(paintMatches(cache, layers, 1));
        QCOMPARE(cache.keptCount(), change == Change::NoneKept ? 0 : 1);
        if (change == Change::EditOfTheKeptFrame)
            layers[1].contours[0].setPoint(4, QPointF(90, 20), true);
        QVERIFY(paintMatches(cache, layers, 0, change == Change::OtherFramePixels ? 7 : 0));
        QCOMPARE(cache.recallCount(), recalls);
        QCOMPARE(cache.rebuildCount(), 3 - recalls);
        // Frame 1 is now the one kept, and comes back in turn.
        QVERIFY(paintMatches(cache, layers, 1));
        QCOMPARE(cache.recallCount(), change == Change::NoneKept ? 0 : recalls + 1);
    }

    void aFewFramesAreKept()
    {
        const QList<LayerObject> layers = movingLayers();
        OverlayCache cache;
        for (int f = 0; f < Frames; ++f)
            QVERIFY(paintMatches(cache, layers, f));
        QCOMPARE(cache.keptCount(), 3);
        // Frames 4, 3 and 2 are kept, 1 and 0 are not.
        for (int f : {4, 3, 2, 1, 0})
            QVERIFY(paintMatches(cache, layers, f));
        QCOMPARE(cache.recallCount(), 3);
        QCOMPARE(cache.rebuildCount(), Frames + 2);
        cache.clear();
        QCOMPARE(cache.keptCount(), 0);
    }
};

QTEST_MAIN(tst_KeptFrames)
#include "tst_keptframes.moc"
