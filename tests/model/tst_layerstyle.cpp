// Layer colours and classes: the palette keeps new colours apart, a new layer
// never takes a colour in use, the hue follows the layer's colour or its
// depth as asked, and the project's classes gather the layers' classes.
#include "../common/warnings.h"
#include "layerobject.h"
#include "layerstyle.h"

#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

LayerObject layerAt(double depth, const QColor &colour)
{
    LayerObject layer;
    layer.initNew(3, 0, QPointF(1, 1), 0);
    layer.depth.fill(depth);
    layer.colour = colour;
    return layer;
}

int hueDistance(int a, int b)
{
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

} // namespace

class TestLayerStyle : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }

    // The first n colours lie at least about 360/n/2 degrees apart (the
    // golden angle's worst case is better than half the even spacing).
    void paletteKeepsColoursApart_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("minimumDistance");
        QTest::newRow("2 layers") << 2 << 130;
        QTest::newRow("5 layers") << 5 << 50;
        QTest::newRow("8 layers") << 8 << 30;
        QTest::newRow("20 layers") << 20 << 9;
    }

    void paletteKeepsColoursApart()
    {
        QFETCH(int, count);
        QFETCH(int, minimumDistance);
        for (int a = 0; a < count; ++a) {
            const QColor ca = layerPaletteColour(a);
            QCOMPARE(ca.alpha(), 255);
            QCOMPARE(ca, QColor(ca.rgb())); // held as 8-bit RGB, as files keep it
            for (int b = a + 1; b < count; ++b)
                QVERIFY2(hueDistance(ca.hsvHue(), layerPaletteColour(b).hsvHue())
                             >= minimumDistance,
                         qPrintable(QStringLiteral("%1 and %2").arg(a).arg(b)));
        }
    }

    void newLayersTakeAColourNotInUse()
    {
        QList<LayerObject> layers;
        QCOMPARE(unusedLayerColour(layers), layerPaletteColour(0));
        layers << layerAt(0, layerPaletteColour(0)) << layerAt(0, layerPaletteColour(1))
               << layerAt(0, layerPaletteColour(2));
        QCOMPARE(unusedLayerColour(layers), layerPaletteColour(3));
        // The colour of a deleted layer is free again; the others stay taken.
        layers.removeAt(0);
        QCOMPARE(unusedLayerColour(layers), layerPaletteColour(0));
        // A layer without a colour takes none.
        layers.prepend(layerAt(0, QColor()));
        QCOMPARE(unusedLayerColour(layers), layerPaletteColour(0));
    }

    void hueFollowsTheColourOrTheDepth_data()
    {
        QTest::addColumn<double>("depth");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<bool>("byDepth");
        QTest::addColumn<int>("hue");
        QTest::newRow("own colour") << 40.0 << QColor::fromHsv(200, 255, 255) << false << 200;
        QTest::newRow("own colour, whatever the depth")
            << 250.0 << QColor::fromHsv(200, 255, 255) << false << 200;
        QTest::newRow("by depth") << 40.7 << QColor::fromHsv(200, 255, 255) << true << 40;
        QTest::newRow("by depth, beyond 255") << 300.0 << QColor() << true << 255;
        QTest::newRow("by depth, negative") << -5.0 << QColor() << true << 0;
        QTest::newRow("no colour: by depth") << 77.0 << QColor() << false << 77;
        QTest::newRow("grey: by depth") << 77.0 << QColor(128, 128, 128) << false << 77;
    }

    void hueFollowsTheColourOrTheDepth()
    {
        QFETCH(double, depth);
        QFETCH(QColor, colour);
        QFETCH(bool, byDepth);
        QFETCH(int, hue);
        QCOMPARE(contourHue(layerAt(depth, colour), 1, byDepth), hue);
    }

    void nameOnScreenCarriesTheClass()
    {
        LayerObject layer;
        layer.name = QStringLiteral("Bob");
        QCOMPARE(labelText(layer), QStringLiteral("Bob"));
        layer.layerClass = QStringLiteral("person");
        QCOMPARE(labelText(layer), QStringLiteral("Bob (person)"));
    }

    void classesGatherTheLayersClasses()
    {
        QList<LayerObject> layers(4);
        layers[0].layerClass = QStringLiteral("person");
        layers[1].layerClass = QStringLiteral("car");
        layers[3].layerClass = QStringLiteral("person");
        QCOMPARE(classesInUse({}, layers), (QStringList{"person", "car"}));
        QCOMPARE(classesInUse({"car", "dog"}, layers), (QStringList{"car", "dog", "person"}));
        QCOMPARE(classesInUse({"dog"}, {}), QStringList{"dog"});
    }
};

QTEST_MAIN(TestLayerStyle)
#include "tst_layerstyle.moc"
