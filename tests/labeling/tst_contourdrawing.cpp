// The drawing of one contour and one name: colours from the depth, the pens of
// the highlight states, the handle box of polygons and box contours, the fill
// under the cursor, and the diagnostic line for contradictory states.
#include "../common/warnings.h"
#include "../tracking/stdoutcapture.h"
#include "contourdrawing.h"
#include "contourlabel.h"
#include "layerobject.h"
#include "recordingdevice.h"

#include <QPainter>
#include <QTest>

namespace {

// The points are chosen so the extents come out round: x runs from 10 to 50 and y from 10 to 40, a
// 40 by 30 box that the handle box test builds on. The first and third points carry the true flag
// and the second does not, so the vertex checks can tell flagged points from the rest.
ContourLabel triangle()
{
    ContourLabel c;
    c.appendPoint(QPointF(10, 10), true);
    c.appendPoint(QPointF(50, 10), false);
    c.appendPoint(QPointF(30, 40), true);
    c.updateBoundingBox();
    return c;
}

// This contour has no points at all; its shape is the rectangle alone. Because the rectangle is
// assigned directly, the center is set by hand to match it, here (40, 40). Changing the rectangle
// means keeping that second assignment after it.
ContourLabel box()
{
    ContourLabel c;
    c.isPolygon = false;
    c.boundingBox = QRectF(20, 30, 40, 20);
    c.center = c.boundingBox.center();
    return c;
}

// The contour is passed by non-const reference, not copied, so a caller can check afterwards
// whether drawing altered it. The default depth of 100 is also the depth the tests pass to
// contourColours for their expected colours; changing one without the other breaks those
// comparisons.
QList<DrawOp> record(ContourLabel &c, bool active, bool creating, bool over, bool key = false,
                     int depth = 100, double zoom = 1.0, QPointF origin = QPointF(0, 0))
{
    RecordingDevice device;
    {
        // The inner scope destroys the painter, which ends painting, before the recorded
        // operations are read and before the device itself goes away.
        QPainter painter(&device);
        c.draw(painter, origin, zoom, depth, active, creating, over, key);
    }
    return device.ops();
}

// Filtering keeps the recorded order, so an index into the result still reflects what was painted
// first. The tests rely on this when they expect a shadow just before the stroke that covers it.
QList<DrawOp> ofKind(const QList<DrawOp> &ops, DrawOp::Kind kind)
{
    QList<DrawOp> out;
    for (const DrawOp &op : ops) {
        if (op.kind == kind)
            out.append(op);
    }
    return out;
}

} // namespace

class TestContourDrawing : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again for each data row, so the warning
    // check is in force for each row separately.
    void init() { failOnUnexpectedWarnings(); }

    void colours_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("sameAs");
        QTest::newRow("negative clamps to 0") << -10 << 0;
        QTest::newRow("above 255 clamps to 255") << 300 << 255;
        QTest::newRow("inside the range is its own hue") << 120 << 120;
    }

    void colours()
    {
        QFETCH(int, depth);
        QFETCH(int, sameAs);
        // Both highlight states are run for each depth, since saturation and value differ between
        // them while the hue must not.
        for (bool highlighted : {false, true}) {
            const ContourColours c = contourColours(depth, highlighted);
            const ContourColours r = contourColours(sameAs, highlighted);
            QCOMPARE(c.vertex, r.vertex);
            QCOMPARE(c.line, r.line);
            QCOMPARE(c.shadow, r.shadow);
            QCOMPARE(c.fill, r.fill);
            // The comparisons above only show that two depths give the same colours, and for the
            // row 120 they compare a depth with itself. This line ties the result to an absolute
            // hue: -10 must give hue 0 and 300 must give hue 255.
            QCOMPARE(c.line.hsvHue(), sameAs);
            QCOMPARE(c.vertex.hsvSaturation(), highlighted ? 255 : 100);
            QCOMPARE(c.line.hsvSaturation(), highlighted ? 250 : 180);
            QCOMPARE(c.shadow.value(), highlighted ? 60 : 40);
            QCOMPARE(c.fill.alpha(), 128);
        }
    }

    void truncatedDepthSaturates_data()
    {
        QTest::addColumn<double>("depth");
        QTest::addColumn<int>("expected");
        // 50.9 must give 50, which rules out rounding to 51; the next row, -0.5 to 0, rules out
        // flooring to -1.
        QTest::newRow("toward zero, positive") << 50.9 << 50;
        QTest::newRow("toward zero, negative") << -0.5 << 0;
        QTest::newRow("negative") << -3.7 << -3;
        // Converting a double outside the range of int is undefined behaviour in C++, as is
        // converting a NaN, so these rows pin down explicit results: the nearest int limit for
        // huge values and 0 for NaN.
        QTest::newRow("huge") << 1e300 << INT_MAX;
        QTest::newRow("huge negative") << -1e300 << INT_MIN;
        QTest::newRow("not a number") << std::nan("") << 0;
    }

    void truncatedDepthSaturates()
    {
        QFETCH(double, depth);
        QFETCH(int, expected);
        QCOMPARE(truncatedDepth(depth), expected);
    }

    // Each polygon state: pens of the edges and vertices, whether the box,
    // the fill and the closing edge are drawn.
    void polygonStates_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("creating");
        QTest::addColumn<bool>("over");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<int>("edges");
        // Three points give three edges when the outline is closed. The row for a polygon being
        // created expects two, because the edge from the last point back to the first is left out.
        QTest::newRow("normal") << false << false << false << false << false << 3;
        QTest::newRow("active shows its handle box")
            << true << false << false << false << true << 3;
        QTest::newRow("being created is open, with its box")
            << false << true << false << false << true << 2;
        QTest::newRow("under the cursor is filled, no box")
            << false << false << true << true << false << 3;
    }

    void polygonStates()
    {
        QFETCH(bool, active);
        QFETCH(bool, creating);
        QFETCH(bool, over);
        QFETCH(bool, filled);
        QFETCH(bool, boxShown);
        QFETCH(int, edges);
        // Any one of the three states is enough for the highlighted colours and widths; what
        // separates the states is the fill, the box and the closing edge.
        const bool highlighted = active || creating || over;
        const ContourColours colours = contourColours(100, highlighted);
        const ContourPenWidths widths = contourPenWidths(highlighted);

        ContourLabel c = triangle();
        const QList<DrawOp> ops = record(c, active, creating, over);

        const QList<DrawOp> polygons = ofKind(ops, DrawOp::Polygon);
        QCOMPARE(polygons.size(), filled ? 1 : 0);
        if (filled) {
            QCOMPARE(polygons.first().brush.color(), colours.fill);
            QCOMPARE(polygons.first().brush.style(), Qt::SolidPattern);
        }
        // A shown box counts as two rectangles, a wide dark one and a narrow one on top of it.
        QCOMPARE(ofKind(ops, DrawOp::Rect).size(), boxShown ? 2 : 0);

        // Edges: shadow stroke then line stroke, edge by edge.
        QList<DrawOp> edgeOps;
        // The handle box also records lines, for its corner ticks and center cross, so edges are
        // picked out by their two depth-derived colours. In the active state this leaves 6 of the
        // recorded lines, a shadow and a line stroke for each of 3 edges.
        for (const DrawOp &op : ofKind(ops, DrawOp::Line)) {
            if (op.colour() == colours.shadow || op.colour() == colours.line)
                edgeOps.append(op);
        }
        QCOMPARE(edgeOps.size(), 2 * edges);
        for (int i = 0; i < edges; ++i) {
            // Even positions hold the shadow and odd ones the line over it, both with identical
            // end points. Drawing all shadows first and all lines afterwards would fail here, even
            // with the same set of strokes.
            QCOMPARE(edgeOps[2 * i].colour(), colours.shadow);
            QCOMPARE(edgeOps[2 * i].width(), widths.shadow);
            QCOMPARE(edgeOps[2 * i + 1].colour(), colours.line);
            QCOMPARE(edgeOps[2 * i + 1].width(), widths.line);
            QCOMPARE(edgeOps[2 * i].points, edgeOps[2 * i + 1].points);
        }

        // Vertices: shadow squares, coloured cores, white or light gray cores
        // on the user-placed ones; drawn after every edge.
        const QList<DrawOp> points = ofKind(ops, DrawOp::Points);
        // QCOMPARE returns from the test on failure, so this guards the indexing below against a
        // negative position. The three vertex passes are taken from the end of the list, which
        // leaves room for other point operations before them.
        QCOMPARE(points.size() >= 3, true);
        const DrawOp &shadow = points[points.size() - 3];
        const DrawOp &core = points[points.size() - 2];
        const DrawOp &placed = points.last();
        QCOMPARE(shadow.colour(), colours.shadow);
        QCOMPARE(shadow.width(), widths.vertexShadow);
        QCOMPARE(shadow.points.size(), 3);
        QCOMPARE(core.colour(), colours.vertex);
        QCOMPARE(core.width(), widths.vertex);
        QCOMPARE(placed.colour(), highlighted ? QColor(Qt::white) : QColor(Qt::lightGray));
        // The point (50, 10) was appended with false, so it gets a shadow and a coloured core but
        // is missing from this last pass.
        QCOMPARE(placed.points, QList<QPointF>({QPointF(10, 10), QPointF(30, 40)}));
        QCOMPARE(ops.last().kind, DrawOp::Points);

        // The brush does not outlive the fill.
        QCOMPARE(ops.last().brush.style(), Qt::NoBrush);
    }

    // The other polygon test takes its expected widths from contourPenWidths itself and would
    // follow any change to it. The literal values here are what fix the actual numbers.
    void penWidths()
    {
        const ContourPenWidths normal = contourPenWidths(false);
        const ContourPenWidths high = contourPenWidths(true);
        QCOMPARE(normal.shadow, 3.0);
        QCOMPARE(normal.line, 1.2);
        QCOMPARE(normal.vertexShadow, 4.5);
        QCOMPARE(normal.vertex, 2.5);
        QCOMPARE(high.shadow, 4.0);
        QCOMPARE(high.line, 2.2);
        QCOMPARE(high.vertexShadow, 6.0);
        QCOMPARE(high.vertex, 3.5);
    }

    // The active polygon's handle box: 6 screen pixels around the vertices,
    // whatever the zoom, with corner ticks 4·zoom long and a center cross.
    void activePolygonHandleBox_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<bool>("key");
        QTest::newRow("zoom 1") << 1.0 << false;
        QTest::newRow("zoom 3, key frame") << 3.0 << true;
    }

    void activePolygonHandleBox()
    {
        QFETCH(double, zoom);
        QFETCH(bool, key);
        const QPointF origin(7, 5);
        ContourLabel c = triangle();
        // The copy is taken before drawing so that the later equality check covers the whole
        // contour as its comparison operator sees it, not just the box.
        const ContourLabel before = c;
        const QList<DrawOp> ops = record(c, true, false, false, key, 100, zoom, origin);

        // Drawn, not stored: the drawing changes nothing; updateHandleBox
        // stores the same box when an edit asks for it.
        const QRectF expectedImageBox(10 - 6 / zoom, 10 - 6 / zoom, 40 + 12 / zoom, 30 + 12 / zoom);
        QCOMPARE(c.handleBox(zoom), expectedImageBox);
        // This has to come before updateHandleBox, which overwrites the stored bounding box and
        // would make the contours differ.
        QVERIFY(c == before);
        c.updateHandleBox(zoom);
        QCOMPARE(c.boundingBox, expectedImageBox);
        const QRectF screen(origin.x() + zoom * expectedImageBox.x(),
                            origin.y() + zoom * expectedImageBox.y(),
                            zoom * expectedImageBox.width(), zoom * expectedImageBox.height());
        const QList<DrawOp> rects = ofKind(ops, DrawOp::Rect);
        QCOMPARE(rects.size(), 2);
        QCOMPARE(rects[0].rect, screen);
        QCOMPARE(rects[0].colour(), QColor(60, 60, 60));
        QCOMPARE(rects[0].width(), 3.0);
        QCOMPARE(rects[1].colour(), key ? QColor(255, 255, 50) : QColor(200, 200, 200));
        QCOMPARE(rects[1].width(), 1.0);

        const QList<DrawOp> lines = ofKind(ops, DrawOp::Line);
        int ticks = 0;
        // Ticks are recognised by their green colour alone. Their length scales with zoom, 4 at
        // zoom 1 and 12 at zoom 3, unlike the margin of the box, which stays constant on screen.
        for (const DrawOp &op : lines) {
            if (op.colour() != QColor(Qt::green))
                continue;
            ++ticks;
            QCOMPARE(QLineF(op.points[0], op.points[1]).length(), 4 * zoom);
        }
        QCOMPARE(ticks, 8);
        const QPointF center = origin + zoom * c.center;
        int crossLines = 0;
        // The cross is four lines, counting a dark and a light set together. Each is 10 pixels
        // long at either zoom, and its midpoint must fall on the contour's center mapped to the
        // screen by origin plus zoom times position.
        for (const DrawOp &op : lines) {
            if (op.colour() == QColor(40, 40, 40) || op.colour() == QColor(240, 240, 240)) {
                ++crossLines;
                QCOMPARE((op.points[0] + op.points[1]) / 2, center);
                QCOMPARE(QLineF(op.points[0], op.points[1]).length(), 10.0);
            }
        }
        QCOMPARE(crossLines, 4);
    }

    // A box contour always shows its box, corner dots and center cross.
    void boxContour_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("over");
        QTest::addColumn<bool>("key");
        QTest::addColumn<QColor>("outer");
        QTest::addColumn<double>("outerWidth");
        QTest::addColumn<QColor>("dots");
        QTest::addColumn<double>("dotWidth");
        QTest::addColumn<QColor>("ticks");
        // The unhighlighted shadow colour depends on the depth, so it is computed for 100, the
        // default in record. The highlighted rows expect plain black instead.
        const QColor shadow = contourColours(100, false).shadow;
        QTest::newRow("normal") << false << false << false << shadow << 3.0 << shadow << 5.0
                                << QColor(200, 200, 200);
        // A key frame changes only the colour of the outer frame. Width, dots and ticks stay as in
        // the row without it, and the same holds for the active pair below.
        QTest::newRow("normal, key frame") << false << false << true << QColor(100, 100, 0) << 3.0
                                           << shadow << 5.0 << QColor(200, 200, 200);
        QTest::newRow("active") << true << false << false << QColor(Qt::black) << 4.0
                                << QColor(Qt::black) << 6.0 << QColor(Qt::white);
        QTest::newRow("active, key frame") << true << false << true << QColor(160, 160, 0) << 4.0
                                           << QColor(Qt::black) << 6.0 << QColor(Qt::white);
        QTest::newRow("under the cursor") << false << true << false << QColor(Qt::black) << 4.0
                                          << QColor(Qt::black) << 6.0 << QColor(Qt::white);
    }

    void boxContour()
    {
        QFETCH(bool, active);
        QFETCH(bool, over);
        QFETCH(bool, key);
        QFETCH(QColor, outer);
        QFETCH(double, outerWidth);
        QFETCH(QColor, dots);
        QFETCH(double, dotWidth);
        QFETCH(QColor, ticks);
        ContourLabel c = box();
        const QList<DrawOp> ops = record(c, active, false, over, key);
        QCOMPARE(c.boundingBox, QRectF(20, 30, 40, 20)); // a box is its own shape

        const QList<DrawOp> rects = ofKind(ops, DrawOp::Rect);
        QCOMPARE(rects.size(), 2);
        // With zoom 1 and a zero origin, screen and image coordinates coincide. The frame sits
        // exactly on the rectangle, without the 6 pixel margin that a polygon's handle box gets.
        QCOMPARE(rects[0].rect, QRectF(20, 30, 40, 20));
        QCOMPARE(rects[0].colour(), outer);
        QCOMPARE(rects[0].width(), outerWidth);
        const bool highlighted = active || over;
        // The inner frame keeps the depth colour even on a key frame. For a polygon's handle box
        // it is the other way round: there the inner frame turns yellow.
        QCOMPARE(rects[1].colour(), contourColours(100, highlighted).line);
        QCOMPARE(rects[1].width(), highlighted ? 2.0 : 1.0);

        const QList<DrawOp> points = ofKind(ops, DrawOp::Points);
        QCOMPARE(points.size(), 2); // corner dots, then corner points; no vertices
        // The corners are expected clockwise from the top left, with 20 + 40 = 60 on the right and
        // 30 + 20 = 50 at the bottom. The comparison is on the ordered list, so another order
        // fails.
        const QList<QPointF> corners = {QPointF(20, 30), QPointF(60, 30), QPointF(60, 50),
                                        QPointF(20, 50)};
        QCOMPARE(points[0].points, corners);
        QCOMPARE(points[0].colour(), dots);
        QCOMPARE(points[0].width(), dotWidth);
        QCOMPARE(points[1].colour(), ticks);
        QCOMPARE(points[1].width(), highlighted ? 4.0 : 3.0);

        int crossLines = 0;
        // Only the light strokes of the cross are counted, hence 2 here against 4 in the polygon
        // test, which counts the dark ones as well.
        for (const DrawOp &op : ofKind(ops, DrawOp::Line))
            crossLines += op.colour() == QColor(240, 240, 240) ? 1 : 0;
        QCOMPARE(crossLines, 2);
    }

    // The first contour is drawn as active, so even the handle box must be absent when there are
    // no points. The box contour has no points either and still has to draw, which shows that an
    // empty point list alone does not suppress drawing.
    void emptyPolygonDrawsNothing()
    {
        ContourLabel c;
        QVERIFY(record(c, true, false, false).isEmpty());
        ContourLabel b = box();
        QVERIFY(!record(b, false, false, false).isEmpty());
    }

    void contradictoryStates_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("creating");
        QTest::addColumn<bool>("over");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("active and under the cursor")
            << true << false << true
            << QByteArray("Error: IsActive=1 IsCreating=0 IsCursorOver=1 only one of them can "
                          "be true");
        QTest::newRow("all three") << true << true << true
                                   << QByteArray("Error: IsActive=1 IsCreating=1 IsCursorOver=1 "
                                                 "only one of them can be true");
        // An empty byte array stands for no output at all; the test turns it into an empty list of
        // lines, not a list with one empty line.
        QTest::newRow("one state is fine") << false << true << false << QByteArray();
        QTest::newRow("none is fine") << false << false << false << QByteArray();
    }

    void contradictoryStates()
    {
        QFETCH(bool, active);
        QFETCH(bool, creating);
        QFETCH(bool, over);
        QFETCH(QByteArray, line);
        ContourLabel c = triangle();
        QList<DrawOp> ops;
        // The capture starts right before the drawing call, and its lines are read before any
        // check runs, so only what the drawing prints is compared.
        StdoutCapture capture;
        ops = record(c, active, creating, over);
        const QList<QByteArray> lines = capture.lines();
        // Whole lists are compared, so a contradictory state must print its message exactly once
        // per draw, with nothing else beside it.
        QCOMPARE(lines, line.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{line});
        QVERIFY(!ofKind(ops, DrawOp::Points).isEmpty()); // drawing goes on
    }

    void name_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<double>("shift");
        // The rows lie on 10 + 10 * zoom for the pixel size and 1.6 + 0.4 * zoom for the shift.
        // The text therefore grows more slowly than the image: doubling the zoom from 1 to 2
        // raises it from 20 to 30, not to 40.
        QTest::newRow("zoom 1") << 1.0 << 20 << 2.0;
        QTest::newRow("zoom 2") << 2.0 << 30 << 2.4;
        QTest::newRow("zoom 0.5") << 0.5 << 15 << 1.8;
    }

    void name()
    {
        QFETCH(double, zoom);
        QFETCH(int, pixelSize);
        QFETCH(double, shift);
        ContourLabel c = box();
        RecordingDevice device;
        {
            QPainter painter(&device);
            c.drawName(painter, QPointF(3, 4), zoom, QStringLiteral("Car"));
        }
        const QList<DrawOp> texts = ofKind(device.ops(), DrawOp::Text);
        // The name is drawn twice, the dark copy first, so the white one ends up on top of it.
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0].text, QStringLiteral("Car"));
        QCOMPARE(texts[0].font.pixelSize(), pixelSize);
        QCOMPARE(texts[0].colour(), QColor(40, 40, 40));
        QCOMPARE(texts[1].colour(), QColor(Qt::white));
        // The shadow sits 2d down and right of the name (the text layout
        // places glyphs on whole pixels).
        const QPointF offset = texts[0].points[0] - texts[1].points[0];
        // The tolerance of one pixel still checks the direction: the smallest expected shift is
        // 1.8, so an offset below 0.8, or one to the other side, fails.
        QVERIFY2(qAbs(offset.x() - shift) <= 1.0, qPrintable(QString::number(offset.x())));
        QVERIFY2(qAbs(offset.y() - shift) <= 1.0, qPrintable(QString::number(offset.y())));
    }

    void layerDrawing_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("drawn");
        QTest::newRow("before the range") << 1 << false;
        QTest::newRow("in the range") << 3 << true;
        QTest::newRow("after the range") << 6 << false;
    }

    void layerDrawing()
    {
        QFETCH(int, frame);
        QFETCH(bool, drawn);
        LayerObject layer;
        layer.initNew(8, 2, QPointF(10, 10), 0);
        // The contour is placed on frame 2 and replicated up to 5. The rows use 1 and 6, just
        // outside these limits, and 3 from the middle.
        layer.contours[2] = triangle();
        layer.replicateTo(5);
        // Depth and key flag are set for frame 3 alone, the one frame the drawn row asks for.
        // Truncation gives 77, while rounding would give 78 and a different hue.
        layer.depth[3] = 77.9;
        layer.globalLabel[3] = true;
        layer.name = QStringLiteral("Dog");
        RecordingDevice device;
        {
            QPainter painter(&device);
            // The layer is drawn as active, which brings in the handle box. The check of the
            // yellow inner frame and the highlighted line colour below both depend on that.
            layer.draw(frame, painter, QPointF(0, 0), 1.0, true, false, false);
            layer.drawName(frame, painter, QPointF(0, 0), 1.0);
        }
        const QList<DrawOp> &ops = device.ops();
        // The device receives both the contour and the name, so outside the range neither call may
        // record anything.
        QCOMPARE(!ops.isEmpty(), drawn);
        if (!drawn)
            return;
        // Depth 77.9 colours as 77; the key frame gives the yellow inner frame.
        const QList<DrawOp> rects = ofKind(ops, DrawOp::Rect);
        QCOMPARE(rects[1].colour(), QColor(255, 255, 50));
        bool sawLine = false;
        // One matching stroke is enough, because the lines also include edge shadows and the ticks
        // and cross of the handle box.
        for (const DrawOp &op : ofKind(ops, DrawOp::Line))
            sawLine = sawLine || op.colour() == contourColours(77, true).line;
        QVERIFY(sawLine);
        QCOMPARE(ofKind(ops, DrawOp::Text).last().text, QStringLiteral("Dog"));
    }
};

QTEST_MAIN(TestContourDrawing)
#include "tst_contourdrawing.moc"
