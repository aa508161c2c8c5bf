// Tests of the depth curve drawing: one stroke per pixel column shows what drawing every
// segment shows, short clips are drawn segment by segment as before, and the plot's kept
// drawing of the other layers follows every change.
#include "../common/warnings.h"
#include "depthcurve.h"
#include "depthplot.h"
#include "layerfixture.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

const QSize StandardSize(480, 300);
const QColor AreaGrey(128, 128, 128);

// The standard plot's mapping for a video of numFrames frames and the axis of depths 0 ... 255.
DepthPlotMapping standardMapping(int numFrames)
{
    DepthPlotMapping m;
    m.left = 30;
    m.top = 20;
    m.plotHeight = 260;
    m.frameScale = 435.0 / (numFrames - 1);
    m.axisMinDepth = -17.85;
    m.depthScale = 260 / 290.7;
    return m;
}

using Draw = void (*)(QPainter &, const LayerDepth &, bool, const DepthPlotMapping &);

QImage drawn(Draw draw, const LayerDepth &layer, bool active, const DepthPlotMapping &m)
{
    QImage image(StandardSize, QImage::Format_RGB32);
    image.fill(AreaGrey);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, layer, active, m);
    return image;
}

// Pixels the curve covers at least half: their colour is nearer the curve's than the grey.
QList<QPoint> covered(const QImage &image)
{
    QList<QPoint> points;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The curve's colours have value 255; the grey has 128.
            if (c.value() >= 192)
                points.append(QPoint(x, y));
        }
    }
    return points;
}

// How many of `points` have no covered pixel of `image` within `reach` pixels.
int unmatched(const QList<QPoint> &points, const QImage &image, int reach)
{
    int count = 0;
    for (const QPoint &p : points) {
        bool found = false;
        for (int dy = -reach; dy <= reach && !found; ++dy) {
            for (int dx = -reach; dx <= reach && !found; ++dx) {
                const QPoint q = p + QPoint(dx, dy);
                found = image.valid(q) && image.pixelColor(q).value() >= 192;
            }
        }
        count += found ? 0 : 1;
    }
    return count;
}

QList<double> curve(int numFrames, const std::function<double(int)> &depthAt)
{
    QList<double> depths;
    for (int f = 0; f < numFrames; ++f)
        depths.append(depthAt(f));
    return depths;
}

} // namespace

class tst_DepthCurve : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void columnsShowWhatSegmentsShow_data();
    void columnsShowWhatSegmentsShow();
    void shortClipsAreDrawnSegmentBySegment_data();
    void shortClipsAreDrawnSegmentBySegment();
    void longClipsAreDrawnByColumn();
    void manyLayersAreAllDrawn();
    void keptCurvesFollowChanges_data();
    void keptCurvesFollowChanges();
};

void tst_DepthCurve::columnsShowWhatSegmentsShow_data()
{
    QTest::addColumn<QList<double>>("depths");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("active");
    // Whether the hue changes slowly along the curve, so that colours can be compared too.
    QTest::addColumn<bool>("smooth");

    const auto sine = [](int f) {
        return 128 + 100 * std::sin(f * 0.004);
    };
    QTest::newRow("flat, 2 frames a column")
        << curve(871, [](int) { return 90.0; }) << 0 << 870 << false << true;
    QTest::newRow("ramp, 10 frames a column")
        << curve(4351, [](int f) { return 250.0 * f / 4350; }) << 0 << 4350 << true << true;
    QTest::newRow("sine, 23 frames a column") << curve(10001, sine) << 0 << 10000 << false << true;
    QTest::newRow("part of the video") << curve(10001, sine) << 2500 << 7000 << true << true;
    QTest::newRow("steps") << curve(5001, [](int f) { return (f / 700) % 2 ? 220.0 : 30.0; }) << 0
                           << 5000 << false << false;
    QTest::newRow("every frame another depth")
        << curve(3001, [](int f) { return f % 2 ? 150.0 : 110.0; }) << 0 << 3000 << true << false;
}

void tst_DepthCurve::columnsShowWhatSegmentsShow()
{
    QFETCH(QList<double>, depths);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(bool, active);
    QFETCH(bool, smooth);
    LayerDepth layer;
    layer.initFromLayer(int(depths.size()), start, end, depths, {start});
    const DepthPlotMapping m = standardMapping(int(depths.size()));
    QVERIFY(m.frameScale < 1);

    const QImage segments = drawn(drawDepthSegments, layer, active, m);
    const QImage columns = drawn(drawDepthColumns, layer, active, m);
    const QList<QPoint> bySegment = covered(segments);
    const QList<QPoint> byColumn = covered(columns);
    QVERIFY(!bySegment.isEmpty());
    // The same pixels, give or take one at the stroke's edges. (The many overlapping segments
    // of a long clip pile up their antialiased edges, so drawing every segment shows a
    // slightly bolder line than the pen's width; the columns draw the pen's width.)
    QCOMPARE(unmatched(bySegment, columns, 1), 0);
    QCOMPARE(unmatched(byColumn, segments, 1), 0);
    if (!smooth)
        return;
    // In the colour of the depth there, where both drawings cover the pixel whole, away from
    // the curve's ends (the pen's square cap lies on the last segment alone).
    const double firstX = m.point(start, 0).x() + 3;
    const double lastX = m.point(end, 0).x() - 3;
    int compared = 0;
    for (const QPoint &p : byColumn) {
        if (p.x() < firstX || p.x() > lastX)
            continue;
        const QColor a = columns.pixelColor(p);
        const QColor b = segments.pixelColor(p);
        if (a.value() < 250 || b.value() < 250)
            continue;
        ++compared;
        // The hue of a depth the curve takes within three pixels across (a kept segment takes
        // the hue of its right end for the frames it stands for); the saturation as drawn.
        int leastHue = 255, greatestHue = 0;
        for (int f = start; f <= end; ++f) {
            if (std::abs(m.point(f, 0).x() - (p.x() + 0.5)) <= 3) {
                leastHue = std::min(leastHue, depthHue(depths.at(f)));
                greatestHue = std::max(greatestHue, depthHue(depths.at(f)));
            }
        }
        QVERIFY2(a.hsvHue() >= leastHue - 1 && a.hsvHue() <= greatestHue + 1
                     && std::abs(a.hsvSaturation() - b.hsvSaturation()) <= 8,
                 qPrintable(QStringLiteral("at %1, %2: hsv %3 %4 by column, %5 %6 by segment, hues "
                                           "%7 ... %8 there")
                                .arg(p.x())
                                .arg(p.y())
                                .arg(a.hsvHue())
                                .arg(a.hsvSaturation())
                                .arg(b.hsvHue())
                                .arg(b.hsvSaturation())
                                .arg(leastHue)
                                .arg(greatestHue)));
    }
    QVERIFY(compared > 100);
}

void tst_DepthCurve::shortClipsAreDrawnSegmentBySegment_data()
{
    QTest::addColumn<int>("numFrames");
    QTest::newRow("11 frames") << 11;
    QTest::newRow("a frame a pixel") << 436;
}

void tst_DepthCurve::shortClipsAreDrawnSegmentBySegment()
{
    QFETCH(int, numFrames);
    const LayerDepth layer = rampLayer(numFrames);
    const DepthPlotMapping m = standardMapping(numFrames);
    for (const bool active : {false, true}) {
        QCOMPARE(drawn(drawDepthCurve, layer, active, m),
                 drawn(drawDepthSegments, layer, active, m));
    }
}

void tst_DepthCurve::longClipsAreDrawnByColumn()
{
    const LayerDepth layer = rampLayer(437);
    const DepthPlotMapping m = standardMapping(437);
    QCOMPARE(drawn(drawDepthCurve, layer, true, m), drawn(drawDepthColumns, layer, true, m));
}

void tst_DepthCurve::manyLayersAreAllDrawn()
{
    // Enough layers to be drawn in groups on several threads; each at its own depth, 5.4 pixels
    // from the next.
    QList<LayerDepth> layers;
    for (int k = 0; k < 40; ++k)
        layers.append(constantLayer(3000, 0, 2999, 5 + 6 * k, {0}));
    const int active = 17;
    DepthPlot plot(nullptr, StandardSize);
    plot.setLayerDepthList(layers, active, 0);
    const QImage image = plot.grab().toImage();
    for (int k = 0; k < layers.size(); ++k) {
        const double depth = 5 + 6 * k;
        const QPointF at = plot.plotPoint(1500, depth);
        const QColor colour = image.pixelColor(int(at.x()), int(at.y()));
        QVERIFY2(std::abs(colour.hsvHue() - depthHue(depth)) <= 2 && colour.value() >= 250
                     && std::abs(colour.hsvSaturation() - (k == active ? 255 : 120)) <= 3,
                 qPrintable(QStringLiteral("layer %1: hsv %2 %3 %4")
                                .arg(k)
                                .arg(colour.hsvHue())
                                .arg(colour.hsvSaturation())
                                .arg(colour.value())));
    }
}

void tst_DepthCurve::keptCurvesFollowChanges_data()
{
    QTest::addColumn<int>("numFrames");
    // Layers beyond the three, enough to be drawn in groups on several threads.
    QTest::addColumn<int>("moreLayers");
    QTest::newRow("short clip") << 40 << 0;
    QTest::newRow("long clip") << 3000 << 0;
    QTest::newRow("many layers") << 3000 << 40;
}

void tst_DepthCurve::keptCurvesFollowChanges()
{
    QFETCH(int, numFrames);
    QFETCH(int, moreLayers);
    const int last = numFrames - 1;
    QList<LayerDepth> layers{rampLayer(numFrames, {last / 2}),
                             constantLayer(numFrames, 0, last, 60, {0, last}),
                             constantLayer(numFrames, last / 3, last, 200, {last / 3})};
    for (int k = 0; k < moreLayers; ++k)
        layers.append(constantLayer(numFrames, k * 10, last, 100 + k, {k * 10}));
    DepthPlot plot(nullptr, StandardSize);
    // A plot loaded once with what `plot` holds now, to compare with.
    const auto fresh = [&] {
        auto other = std::make_unique<DepthPlot>(nullptr, StandardSize);
        other->setLayerDepthList(plot.layerDepths(), plot.activeLayer(), plot.currentFrame());
        return other->grab().toImage();
    };

    plot.setLayerDepthList(layers, 0, last / 2);
    QImage before = plot.grab().toImage();
    QCOMPARE(before, fresh());

    // An edit of the active layer.
    plot.interpolateDepth(30);
    QImage after = plot.grab().toImage();
    QVERIFY(after != before);
    QCOMPARE(after, fresh());

    // An edit that widens the axis: the other curves move too.
    plot.interpolateDepth(255);
    plot.setFrameIndex(0);
    plot.interpolateDepth(255);
    const double axisMaximum = plot.axisMaximum();
    QVERIFY(axisMaximum > 272.86);
    QCOMPARE(plot.grab().toImage(), fresh());

    // Another active layer, then the same layers loaded again.
    plot.setLayerDepthList(layers, 1, last);
    QCOMPARE(plot.grab().toImage(), fresh());
    plot.setLayerDepthList(layers, 0, last / 2);
    QCOMPARE(plot.grab().toImage(), before);
}

QTEST_MAIN(tst_DepthCurve)
#include "tst_depthcurve.moc"
