// Tests of DepthPlot: its signals as the dialog sees them, the axis arithmetic,
// the edit sequence behind interpolateDepth, and what ends up on the screen.
#include "../common/warnings.h"
#include "depthplot.h"
#include "layerfixture.h"

#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// The plot is built at a fixed size so that pixel positions can be worked out by hand. The area
// below leaves 480 - 30 - 435 = 15 pixels free at the right and 300 - 20 - 260 = 20 at the bottom,
// where the frame labels go.
const QSize StandardSize(480, 300);
// Plotting area of the standard size.
constexpr int Left = 30;
constexpr int Top = 20;
constexpr int Width = 435;
constexpr int Height = 260;

const QColor AreaGrey(128, 128, 128);

// Draws the widget into an image without showing a window. The checks use widget coordinates as
// image coordinates, which holds at a device pixel ratio of 1.
QImage render(DepthPlot &plot)
{
    return plot.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Takes the pixel that contains the point: x = 269.25 falls in column 269. Rounding to the nearest
// column could land beside a thin line.
QColor pixelAt(const QImage &image, QPointF p)
{
    return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}

// Dark (text) pixels in a box of the rendered widget.
int darkPixels(const QImage &image, const QRect &box)
{
    // The limit of 110 in the count lies below the area's grey of 128, so background, light grey
    // lines and white markers do not count as text, while the black border does. Boxes must
    // therefore keep clear of the border.
    int count = 0;
    // QRect::bottom() and right() name the last row and column inside the box, so both loops
    // include them.
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            count += qGray(image.pixel(x, y)) < 110 ? 1 : 0;
    }
    return count;
}

} // namespace

// Every test builds its own plot, so no state passes from one test to the next. QtTest does not
// run a slot ending in _data as a test: it calls it first to fill the table, then runs the test of
// the same name once per row, where QFETCH reads the columns by name.
class tst_DepthPlot : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void emptyPlotDrawsOnlyTheArea();
    void changeDepthIsTruncatedAndClamped_data();
    void changeDepthIsTruncatedAndClamped();
    void currentFrameBecomesLabeled();
    void setFrameIndexPicksALabeledFrame();
    void axisRange_data();
    void axisRange();
    void editWidensTheAxis();
    void frameScaleSpansTheWidth_data();
    void frameScaleSpansTheWidth();
    void singleFrameVideo();
    void interpolateDepth_data();
    void interpolateDepth();
    void interpolateDepthLeavesOtherLayers();
    void curveColour_data();
    void curveColour();
    void activeCurveIsDrawnOnTop_data();
    void activeCurveIsDrawnOnTop();
    void markersAtLabeledFrames();
    void currentFrameLine();
    void currentFrameLabel_data();
    void currentFrameLabel();
};

// With no layers loaded, an edit or a frame choice has nothing to act on: both calls must return
// without a signal and without reaching into the empty layer list.
void tst_DepthPlot::emptyPlotDrawsOnlyTheArea()
{
    DepthPlot plot(nullptr, StandardSize);
    QCOMPARE(plot.size(), StandardSize);
    QSignalSpy edited(&plot, &DepthPlot::LayerDepthInterpolated);
    QSignalSpy depth(&plot, &DepthPlot::changeDepth);
    plot.interpolateDepth(100);
    plot.setFrameIndex(0);
    QCOMPARE(edited.count(), 0);
    QCOMPARE(depth.count(), 0);

    const QImage image = render(plot);
    // Grey area with a one-pixel black border just outside it.
    QCOMPARE(image.pixelColor(Left, Top), AreaGrey);
    // The right and bottom border take the last column and row of the area, x = 464 and y = 279,
    // so the last grey pixel is at 463, 278. On the left and top the border lies outside, at 29
    // and 19.
    QCOMPARE(image.pixelColor(Left + Width - 2, Top + Height - 2), AreaGrey);
    QCOMPARE(image.pixelColor(Left - 1, Top - 1), QColor(Qt::black));
    QCOMPARE(image.pixelColor(Left + Width - 1, Top + Height - 1), QColor(Qt::black));
    QCOMPARE(image.pixelColor(Left + Width / 2, Top + Height - 1), QColor(Qt::black));
    QCOMPARE(image.pixelColor(Left - 1, Top + Height / 2), QColor(Qt::black));
    // No labels, ticks or curves.
    QCOMPARE(darkPixels(image, QRect(0, Top + Height, 480, 20)), 0);
    // The box is Left - 1 = 29 columns wide and ends at column 28, just before the black border at
    // 29, which would otherwise be counted.
    QCOMPARE(darkPixels(image, QRect(0, 0, Left - 1, 300)), 0);
    QCOMPARE(image.pixelColor(Left + 2, Top + Height / 2), AreaGrey);
}

void tst_DepthPlot::changeDepthIsTruncatedAndClamped_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("expected");
    // This row tells cutting from rounding, 127 against 128. The other rows give the same result
    // either way because the clamp to 0..255 hides the difference.
    QTest::newRow("fraction is cut") << 127.6 << 127;
    QTest::newRow("below zero") << -20.0 << 0;
    QTest::newRow("just below 256") << 255.9 << 255;
    QTest::newRow("far above") << 1000.0 << 255;
    QTest::newRow("small negative fraction") << -0.5 << 0;
}

void tst_DepthPlot::changeDepthIsTruncatedAndClamped()
{
    QFETCH(double, depth);
    QFETCH(int, expected);
    DepthPlot plot(nullptr, StandardSize);
    QSignalSpy spy(&plot, &DepthPlot::changeDepth);

    // Frame 7 through setLayerDepthList, frame 3 through the combo box index.
    QList<double> depths(20, 50.0);
    depths[7] = depth;
    depths[3] = depth;
    plot.setLayerDepthList({layerWithDepths(depths, {3, 7})}, 0, 7);
    // Loading announces the current frame's depth once, which is how the slider gets its starting
    // value.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), expected);
    // The argument is a position in the labeled frames {3, 7}, not a frame number, so 0 means
    // frame 3. The signal must come although its value equals the previous one.
    plot.setFrameIndex(0);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), expected);
    QCOMPARE(plot.currentFrame(), 3);
}

// Loading with a current frame that has no label adds the label in sorted position, in the active
// layer alone, and announces the new list together with the current frame.
void tst_DepthPlot::currentFrameBecomesLabeled()
{
    DepthPlot plot(nullptr, StandardSize);
    QSignalSpy frames(&plot, &DepthPlot::changeLabeledFrames);
    QSignalSpy edited(&plot, &DepthPlot::LayerDepthInterpolated);
    const LayerDepth other = constantLayer(40, 0, 39, 10.0, {5});
    plot.setLayerDepthList({other, constantLayer(40, 0, 39, 60.0, {0, 9})}, 1, 30);

    QCOMPARE(frames.count(), 1);
    QCOMPARE(frames.at(0).at(0).value<QList<int>>(), QList<int>({0, 9, 30}));
    QCOMPARE(frames.at(0).at(1).toInt(), 30);
    QCOMPARE(plot.layerDepths().at(1).labeledFrames, QList<int>({0, 9, 30}));
    // 40 frames less the 3 labeled ones. The count has to follow the added label, or it would
    // still be 38.
    QCOMPARE(plot.layerDepths().at(1).unlabeledCount, 37);
    QCOMPARE(plot.layerDepths().at(0).labeledFrames, other.labeledFrames);
    // Loading alone edits nothing.
    QCOMPARE(edited.count(), 0);
    QCOMPARE(plot.activeLayer(), 1);
    QCOMPARE(plot.currentFrame(), 30);
}

void tst_DepthPlot::setFrameIndexPicksALabeledFrame()
{
    DepthPlot plot(nullptr, StandardSize);
    QList<double> depths(40, 0.0);
    depths[0] = 10;
    depths[9] = 90.7;
    depths[30] = 200;
    plot.setLayerDepthList({layerWithDepths(depths, {0, 9, 30})}, 0, 30);
    // The spies are attached after loading, so the signals of the load itself are not counted.
    QSignalSpy depth(&plot, &DepthPlot::changeDepth);
    QSignalSpy frames(&plot, &DepthPlot::changeLabeledFrames);

    plot.setFrameIndex(1);
    QCOMPARE(plot.currentFrame(), 9);
    QCOMPARE(depth.count(), 1);
    QCOMPARE(depth.at(0).at(0).toInt(), 90);
    // Choosing among existing labels leaves the list as it is, so it is not announced again.
    QCOMPARE(frames.count(), 0);

    // Not a labeled frame's index: the current frame stays.
    plot.setFrameIndex(3);
    // Index 3 is one past the last of the three labels, and -1 is what a QComboBox reports when no
    // entry is current, so both can be tried without a matching frame.
    plot.setFrameIndex(-1);
    QCOMPARE(plot.currentFrame(), 9);
    QCOMPARE(depth.count(), 1);
}

void tst_DepthPlot::axisRange_data()
{
    QTest::addColumn<QList<LayerDepth>>("layers");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    // The axis starts from 0..255, is widened to take in the layers' depths, and then gets 7
    // percent of that span at both ends: 0.07 * 255 = 17.85 gives -17.85 and 272.85.
    QTest::newRow("depths within 0..255")
        << QList<LayerDepth>{rampLayer(50), constantLayer(50, 10, 20, 30, {10})} << -17.85
        << 272.85;
    // The inactive layer's 300 stretches the span to 0..300, and 7 percent of it is 21. The lower
    // end moves too, although no depth lies below 0.
    QTest::newRow("300 in one layer widens for all")
        << QList<LayerDepth>{constantLayer(50, 0, 49, 100, {0}), constantLayer(50, 5, 9, 300, {5})}
        << -21.0 << 321.0;
    // The span runs from -20 to 255, which is 275, and 7 percent of it is 19.25.
    QTest::newRow("negative depth widens downwards")
        << QList<LayerDepth>{constantLayer(50, 0, 49, -20, {0})} << -20.0 - 19.25 << 255.0 + 19.25;
    LayerDepth inside;
    // The layer covers frames 2 and 3, so just 50 and 60 count; the 900 and -900 stored at frames
    // 0, 1 and 4 must not stretch the axis.
    inside.initFromLayer(5, 2, 3, {900, -900, 50, 60, 900}, {2});
    QTest::newRow("depths outside a layer's range do not count")
        << QList<LayerDepth>{inside, constantLayer(5, 2, 3, 100, {2})} << -17.85 << 272.85;
}

void tst_DepthPlot::axisRange()
{
    QFETCH(QList<LayerDepth>, layers);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    DepthPlot plot(nullptr, StandardSize);
    // The current frame is one that is already labeled, so loading does not alter the layer.
    plot.setLayerDepthList(layers, 0, layers.first().labeledFrames.first());
    QVERIFY(qAbs(plot.axisMinimum() - minimum) < 1e-9);
    QVERIFY(qAbs(plot.axisMaximum() - maximum) < 1e-9);
    // The axis ends map to the bottom and the top edge of the area.
    QVERIFY(qAbs(plot.plotPoint(0, minimum).y() - (Top + Height)) < 1e-9);
    QVERIFY(qAbs(plot.plotPoint(0, maximum).y() - Top) < 1e-9);
    // Pixels per unit of depth. For the plain 0..255 case this is 260 / 290.7, about 0.894, which
    // puts depths 0 and 255 about 228 pixels apart. Since y grows downwards, depth 0 has the
    // larger y.
    const double depthScale = Height / (maximum - minimum);
    QVERIFY(qAbs(plot.plotPoint(0, 0).y() - plot.plotPoint(0, 255).y() - 255 * depthScale) < 1e-9);
}

void tst_DepthPlot::editWidensTheAxis()
{
    // Full depth between two low ends: the smoothing solve overshoots above
    // 255 around the edited frame, and the axis must follow.
    DepthPlot plot(nullptr, StandardSize);
    QList<double> depths(31, 0.0);
    depths[10] = 255;
    plot.setLayerDepthList({layerWithDepths(depths, {0, 10, 20, 30})}, 0, 20);
    QCOMPARE(plot.axisMaximum(), 272.85);
    // This raises frame 20 from 0 to 255, level with frame 10, while the labeled ends at 0 and 30
    // stay low.
    plot.interpolateDepth(255);
    const LayerDepth &layer = plot.layerDepths().first();
    const double highest = layer.maxDepth();
    QVERIFY2(highest > 255, qPrintable(QString::number(highest)));
    // The solve may also dip below 0, and the padding is taken from the whole span, so the lowest
    // depth has to enter the expected value.
    const double span = highest - std::min(layer.minDepth(), 0.0);
    QVERIFY(qAbs(plot.axisMaximum() - (highest + 0.07 * span)) < 1e-9);
}

void tst_DepthPlot::frameScaleSpansTheWidth_data()
{
    QTest::addColumn<int>("numFrames");
    // Two frames are the smallest case with a distance between frames: numFrames - 1 is 1.
    // rampLayer divides by the same number and so cannot be used for a single frame.
    QTest::newRow("two frames") << 2;
    QTest::newRow("hundred frames") << 100;
    QTest::newRow("ten thousand frames") << 10000;
}

void tst_DepthPlot::frameScaleSpansTheWidth()
{
    QFETCH(int, numFrames);
    DepthPlot plot(nullptr, StandardSize);
    plot.setLayerDepthList({rampLayer(numFrames)}, 0, 0);
    QCOMPARE(plot.plotPoint(0, 0).x(), double(Left));
    // The scale is 435 / (numFrames - 1) pixels per frame, so the last frame, not the one after
    // it, meets the right edge: 100 frames stand about 4.39 pixels apart.
    QVERIFY(qAbs(plot.plotPoint(numFrames - 1, 0).x() - (Left + Width)) < 1e-9);
}

void tst_DepthPlot::singleFrameVideo()
{
    // A project may name a single frame: it stands at the left edge, and the
    // plot still draws and edits.
    DepthPlot plot(nullptr, StandardSize);
    QSignalSpy edited(&plot, &DepthPlot::LayerDepthInterpolated);
    plot.setLayerDepthList({constantLayer(1, 0, 0, 80, {0})}, 0, 0);
    plot.interpolateDepth(120);
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).value<LayerDepth>().depth, QList<double>{120});
    const QPointF point = plot.plotPoint(0, 120);
    // With one frame, numFrames - 1 is 0, and dividing the width by it would give an infinite or
    // undefined position.
    QVERIFY(std::isfinite(point.x()) && std::isfinite(point.y()));
    QCOMPARE(point.x(), double(Left));
    const QImage image = render(plot);
    QCOMPARE(pixelAt(image, point), QColor(Qt::white));
    // The frame's label "1" sits under the left edge.
    QVERIFY(darkPixels(image, QRect(Left - 6, Top + Height + 2, 13, 11)) > 0);
}

void tst_DepthPlot::interpolateDepth_data()
{
    QTest::addColumn<LayerDepth>("layer");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<double>>("expected"); // empty: only the checks below
    QTest::addColumn<bool>("smoothed");

    // Frame 5 gets its label from loading and is then the single one, so its value fills the
    // layer's whole range 2..9. Frames 0, 1, 10 and 11 lie outside and keep 40.
    QTest::newRow("only labeled frame fills its range")
        << constantLayer(12, 2, 9, 40, {}) << 5 << 200
        << QList<double>{40, 40, 200, 200, 200, 200, 200, 200, 200, 200, 40, 40} << false;
    // 7 frames less 3 labels leave 4 unlabeled, and the fill rises by 150 / 3 = 50 per frame.
    // Together with the next row, where 8 less 3 leave 5, this fixes the count at which smoothing
    // sets in.
    QTest::newRow("four unlabeled frames: linear fill only")
        << layerWithDepths({0, 5, 5, 5, 5, 5, 0}, {0, 3, 6}) << 3 << 150
        << QList<double>{0, 50, 100, 150, 100, 50, 0} << false;
    QTest::newRow("five unlabeled frames: smoothed")
        << layerWithDepths({0, 5, 5, 5, 5, 5, 5, 0}, {0, 3, 7}) << 3 << 150 << QList<double>{}
        << true;
    QTest::newRow("tent over twenty frames: smoothed")
        << constantLayer(21, 0, 20, 0, {0, 10, 20}) << 10 << 200 << QList<double>{} << true;
    // Frames before the first label take its value, 90. Frame 4 lies halfway between 90 and 7, at
    // 48.5.
    QTest::newRow("first labeled frame extends backwards")
        << layerWithDepths({7, 7, 7, 7, 7, 7}, {3, 5}) << 3 << 90
        << QList<double>{90, 90, 90, 90, 48.5, 7} << false;
}

void tst_DepthPlot::interpolateDepth()
{
    QFETCH(LayerDepth, layer);
    QFETCH(int, frame);
    QFETCH(int, value);
    QFETCH(QList<double>, expected);
    QFETCH(bool, smoothed);
    DepthPlot plot(nullptr, StandardSize);
    QSignalSpy edited(&plot, &DepthPlot::LayerDepthInterpolated);
    plot.setLayerDepthList({layer}, 0, frame);
    QCOMPARE(edited.count(), 0);

    plot.interpolateDepth(value);
    QCOMPARE(edited.count(), 1);
    const LayerDepth sent = edited.at(0).at(0).value<LayerDepth>();
    const LayerDepth &kept = plot.layerDepths().first();
    QCOMPARE(sent.depth, kept.depth);
    QCOMPARE(sent.labeledFrames, kept.labeledFrames);
    // Smoothing must leave the edited frame on exactly the chosen value, or the slider and the
    // stored depth would drift apart.
    QCOMPARE(sent.depth.at(frame), double(value));
    QVERIFY(sent.labeledFrames.contains(frame));
    if (!expected.isEmpty()) {
        for (int f = 0; f < expected.size(); ++f)
            QVERIFY2(qAbs(sent.depth.at(f) - expected.at(f)) < 1e-9,
                     qPrintable(QString::number(f)));
    }
    // Where the smoothing ran, the frame after the edited one leaves the
    // straight ramp towards the next labeled frame.
    const qsizetype position = sent.labeledFrames.indexOf(frame);
    // The last labeled frame has no ramp after it to compare with, so a row that edits it must
    // expect no smoothing.
    if (position + 1 < sent.labeledFrames.size()) {
        const int next = sent.labeledFrames.at(position + 1);
        // Where the straight line stands one frame on. In the tent row it is 200 + (0 - 200) / 10
        // = 180, and smoothing has to move frame 11 away from that.
        const double ramp = value + (sent.depth.at(next) - value) / double(next - frame);
        QCOMPARE(qAbs(sent.depth.at(frame + 1) - ramp) > 1e-3, smoothed);
    } else {
        QVERIFY(!smoothed);
    }
}

void tst_DepthPlot::interpolateDepthLeavesOtherLayers()
{
    DepthPlot plot(nullptr, StandardSize);
    const LayerDepth other = rampLayer(30, {12});
    plot.setLayerDepthList({other, constantLayer(30, 0, 29, 100, {0, 29})}, 1, 29);
    QSignalSpy edited(&plot, &DepthPlot::LayerDepthInterpolated);
    // Two edits in a row, as from two slider steps: both are sent, and the second starts from the
    // result of the first.
    plot.interpolateDepth(10);
    plot.interpolateDepth(11);
    QCOMPARE(edited.count(), 2);
    const LayerDepth sent = edited.at(1).at(0).value<LayerDepth>();
    QCOMPARE(sent.depth.at(29), 11.0);
    // Two labeled ends: the smoothing keeps the straight line.
    QVERIFY(qAbs(sent.depth.at(28) - (100 + (11 - 100) * 28 / 29.0)) < 1e-3);
    QCOMPARE(plot.layerDepths().at(0).depth, other.depth);
}

void tst_DepthPlot::curveColour_data()
{
    QTest::addColumn<double>("depth");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("saturation");
    // The depth, cut to a whole number and clamped to 0..255, serves as the HSV hue. The active
    // curve has full saturation and the others 120.
    QTest::newRow("active, depth 100") << 100.0 << true << 100 << 255;
    QTest::newRow("inactive, depth 100") << 100.0 << false << 100 << 120;
    QTest::newRow("above 255 takes hue 255") << 300.0 << true << 255 << 255;
    QTest::newRow("below 0 takes hue 0") << -20.0 << true << 0 << 255;
    QTest::newRow("fraction is cut") << 30.9 << true << 30 << 255;
}

void tst_DepthPlot::curveColour()
{
    QFETCH(double, depth);
    QFETCH(bool, active);
    QFETCH(int, hue);
    QFETCH(int, saturation);
    // The layer under test is alone in its rows of pixels; a far layer is active
    // when the layer under test is not.
    DepthPlot plot(nullptr, StandardSize);
    const LayerDepth layer = constantLayer(11, 0, 10, depth, {0});
    // The second layer is placed at 250 or 0, whichever is far away. For depth 100 that is 150
    // units, about 134 pixels, so the curves cannot touch.
    const LayerDepth far = constantLayer(11, 0, 10, depth < 150 ? 250 : 0, {0});
    plot.setLayerDepthList({layer, far}, active ? 0 : 1, 0);
    // Frame 5.5 is well away from the marker and the current-frame line, both at frame 0, so the
    // pixel shows the curve alone.
    const QColor colour = pixelAt(render(plot), plot.plotPoint(5.5, depth));
    // The colour was stored as 8-bit RGB, and turning it back into HSV can shift it slightly,
    // hence the tolerances.
    QVERIFY2(qAbs(colour.hsvHue() - hue) <= 2 && qAbs(colour.hsvSaturation() - saturation) <= 3
                 && colour.value() >= 252,
             qPrintable(QStringLiteral("hsv %1 %2 %3")
                            .arg(colour.hsvHue())
                            .arg(colour.hsvSaturation())
                            .arg(colour.value())));
}

void tst_DepthPlot::activeCurveIsDrawnOnTop_data()
{
    QTest::addColumn<int>("activeIndex");
    QTest::newRow("active layer first in the list") << 0;
    QTest::newRow("active layer in the middle") << 1;
    QTest::newRow("active layer last in the list") << 2;
}

void tst_DepthPlot::activeCurveIsDrawnOnTop()
{
    QFETCH(int, activeIndex);
    // Three layers on the same line: only the active one is fully saturated.
    DepthPlot plot(nullptr, StandardSize);
    // The curves coincide, so the one painted last decides the colour. Saturation 120 instead of
    // 255 would show that an inactive curve covers the active one.
    QList<LayerDepth> layers(3, constantLayer(21, 0, 20, 100, {0}));
    plot.setLayerDepthList(layers, activeIndex, 0);
    const QImage image = render(plot);
    for (double frame : {4.5, 10.5, 17.5}) {
        const QColor colour = pixelAt(image, plot.plotPoint(frame, 100));
        QVERIFY2(colour.hsvSaturation() >= 250, qPrintable(QString::number(frame)));
    }
}

void tst_DepthPlot::markersAtLabeledFrames()
{
    DepthPlot plot(nullptr, StandardSize);
    QList<double> depths;
    for (int f = 0; f < 41; ++f)
        depths.append(20 + 5 * f);
    // An inactive layer labeled elsewhere gets no markers.
    plot.setLayerDepthList({layerWithDepths(depths, {8, 16, 33}), layerWithDepths(depths, {24})}, 0,
                           16);
    const QImage image = render(plot);
    const QColor light(Qt::lightGray);
    QCOMPARE(pixelAt(image, plot.plotPoint(8, depths[8])), light);
    // The current frame's marker is white and must cover both the curve and the light grey line
    // through that frame.
    QCOMPARE(pixelAt(image, plot.plotPoint(16, depths[16])), QColor(Qt::white));
    QCOMPARE(pixelAt(image, plot.plotPoint(33, depths[33])), light);
    // Frames 12 and 28 have no label, and 24 is labeled in the inactive layer, whose curve runs
    // through the same points. A white or grey marker would have saturation 0, so a high value
    // proves that the bare curve is visible.
    for (int f : {12, 24, 28}) {
        const QColor colour = pixelAt(image, plot.plotPoint(f, depths[f]));
        QVERIFY2(colour.hsvSaturation() > 200, qPrintable(QString::number(f)));
    }
}

void tst_DepthPlot::currentFrameLine()
{
    DepthPlot plot(nullptr, StandardSize);
    // A flat layer at the bottom keeps the upper part of the area free.
    plot.setLayerDepthList({constantLayer(41, 0, 40, 0, {4, 20})}, 0, 20);
    QImage image = render(plot);
    const int y = Top + 10;
    // Frames are 435 / 40 = 10.875 pixels apart, so frame 20 at x = 247.5 gives column 247 and
    // frame 4 at 73.5 gives column 73.
    auto lineX = [&](int frame) {
        return int(plot.plotPoint(frame, 0).x());
    };
    QCOMPARE(image.pixelColor(lineX(20), y), QColor(Qt::lightGray));
    QCOMPARE(image.pixelColor(lineX(4), y), AreaGrey);

    // Index 0 is frame 4. The line must move there, and its old column must turn grey again.
    plot.setFrameIndex(0);
    image = render(plot);
    QCOMPARE(image.pixelColor(lineX(4), y), QColor(Qt::lightGray));
    QCOMPARE(image.pixelColor(lineX(20), y), AreaGrey);
}

void tst_DepthPlot::currentFrameLabel_data()
{
    // At 10.875 pixels per frame, 3 frames are about 32.6 pixels and 4 are 43.5. The current
    // frame's label is left out at the shorter distance from a mark and drawn at the longer one,
    // on either side.
    QTest::addColumn<int>("frame");
    QTest::addColumn<bool>("labeled");
    // 41 frames: the five marks stand at frames 0, 10, 20, 30 and 40.
    QTest::newRow("3 after the first mark") << 3 << false;
    QTest::newRow("4 after the first mark") << 4 << true;
    QTest::newRow("4 before the middle mark") << 16 << true;
    QTest::newRow("3 before the middle mark") << 17 << false;
    QTest::newRow("4 after the middle mark") << 24 << true;
    QTest::newRow("4 before the last mark") << 36 << true;
    QTest::newRow("3 before the last mark") << 37 << false;
}

void tst_DepthPlot::currentFrameLabel()
{
    QFETCH(int, frame);
    QFETCH(bool, labeled);
    DepthPlot plot(nullptr, StandardSize);
    plot.setLayerDepthList({constantLayer(41, 0, 40, 100, {frame})}, 0, frame);
    const QImage image = render(plot);
    // The text frame + 1, centred under the frame; the marks' own labels are
    // at least 27 pixels away.
    const int x = int(plot.plotPoint(frame, 0).x());
    // The box covers 6 pixels to both sides of the frame and starts two rows below the area, so
    // the black border does not count as text.
    const QRect box(x - 6, Top + Height + 2, 13, 11);
    QCOMPARE(darkPixels(image, box) > 0, labeled);
    // The marks' labels are always there.
    for (int mark : {0, 10, 20, 30, 40}) {
        const int markX = int(plot.plotPoint(mark, 0).x());
        QVERIFY(darkPixels(image, QRect(markX - 6, Top + Height + 2, 13, 11)) > 0);
    }
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(tst_DepthPlot)
#include "tst_depthplot.moc"
