// The overlay painting of the current frame: layers far to near by their
// drawing key, each exactly once even beyond 255 layers, the highlight state
// of the active layer for each mode, and the hovered layer's name on top;
// the cached plain drawing and the next frame's overlay drawn ahead, both
// giving the pixels of drawing every layer directly.
#include "../common/warnings.h"
#include "changelayer.h"
#include "contourdrawing.h"
#include "labelingbuilder.h"
#include "recordingdevice.h"
#include "videolabeling.h"

#include "overlaycache.h"

#include "framecanvas.h"
#include "framefolder.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <cmath>
#include <memory>
#include <numeric>
#include <tuple>

namespace {

// A layer over frames 0..2 of a 3-frame video with one polygon at every frame.
LayerObject layerWith(const QList<QPointF> &points, double depth, const QString &name = "L")
{
    LayerObject layer;
    layer.initNew(3, 0, points.first(), 0);
    layer.contours[0].setPoints(points);
    layer.contours[0].setAllLabeled(true);
    layer.replicateTo(2);
    layer.depth.fill(depth);
    layer.name = name;
    return layer;
}

QList<QPointF> triangleAt(double x, double y)
{
    return {QPointF(x, y), QPointF(x + 30, y), QPointF(x + 15, y + 20)};
}

// The layers in the order their vertex shadows were drawn, told apart by their
// first vertex's x (layer i at x = 2i).
QList<int> drawnLayers(const QList<DrawOp> &ops, double vertexShadowWidth)
{
    QList<int> out;
    for (const DrawOp &op : ops) {
        if (op.kind == DrawOp::Points && op.width() == vertexShadowWidth && op.points.size() == 3)
            out.append(int(op.points.first().x() / 2));
    }
    return out;
}

// What happens between two paints in the cache comparison.
enum class Step {
    Hover,         // the cursor over layer `target` (mode CursorOver)
    Select,        // layer `target` selected (mode Active)
    Create,        // layer `target` being created (mode Creating)
    Idle,          // nothing highlighted
    MoveVertex,    // a vertex of layer `target` moved
    Depth,         // layer `target` moved in depth, changing the drawing order
    NextFrame,     // frame 1 shown
    Zoom,          // zoom 2, image shifted
    ZoomIn,        // zoom 4, the image's middle in view
    ShiftView,     // the image shifted by a few device pixels
    NewFrameImage, // the viewer's pixels under the overlay change
};

struct Action
{
    Step step;
    int target = 0;
};

// Twelve wavy polygons over frames 0..frames-1, overlapping their
// neighbours at scattered depths, and one box contour; layer 11 ends at frame 0.
QList<LayerObject> cacheScene(int frames = 2)
{
    QRandomGenerator random(5);
    QList<LayerObject> layers;
    for (int i = 0; i < 12; ++i) {
        const QPointF c(40 + 50 * (i % 4), 40 + 45 * (i / 4));
        LayerObject layer;
        layer.initNew(frames, 0, c, 0);
        layer.endFrame = frames - 1;
        for (int frame = 0; frame < frames; ++frame) {
            // Layer 4's vertices lie closer than their squares are wide.
            const int count = i == 4 ? 70 : 24;
            QList<QPointF> points;
            for (int k = 0; k < count; ++k) {
                const double a = 2 * M_PI * k / count;
                const double r = 32 + 5 * std::sin(3 * a + i + frame);
                points.append(c + QPointF(frame * 3 + r * std::cos(a), 0.8 * r * std::sin(a)));
            }
            layer.contours[frame].setPoints(points);
            layer.contours[frame].setAllLabeled(i % 3 == 0);
        }
        layer.depth.clear();
        for (int frame = 0; frame < frames; ++frame)
            layer.depth.append(random.bounded(256.0));
        layer.globalLabel = QList<bool>(frames, false);
        layer.globalLabel[0] = i % 5 == 0;
        layer.name = QStringLiteral("Layer %1").arg(i);
        if (i == 11)
            layer.removeAfter(0);
        layers.append(layer);
    }
    LayerObject box;
    box.initNew(frames, 0, QPointF(120, 90), 0);
    box.endFrame = frames - 1;
    for (int frame = 0; frame < frames; ++frame) {
        box.contours[frame].isPolygon = false;
        box.contours[frame].boundingBox = QRectF(100 + 4 * frame, 70, 60, 40);
        box.contours[frame].center = box.contours[frame].boundingBox.center();
        box.depth[frame] = frame % 2 == 0 ? 100 : 20;
    }
    box.globalLabel = QList<bool>(frames, true);
    box.name = QStringLiteral("Box");
    layers.append(box);
    return layers;
}

// A noisy frame image as the viewer leaves it before the overlay.
QImage frameImage(QSize size, int seed)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(static_cast<uint>(seed));
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(int(random.bounded(256)), (x * 3) % 256, (y * 5) % 256));
    }
    return image;
}

// The overlay drawn the plain way: every layer in drawing order straight onto
// the frame image, the active one with its mode's flags, then the hovered
// layer's name.
QImage drawnDirectly(const VideoLabeling &labeling, const QImage &frame, const ViewGeometry &view,
                     QPoint shift = {})
{
    QImage image = frame.copy();
    QList<LayerObject> layers = labeling.layers();
    const int f = labeling.currentFrame();
    const int mode = labeling.mode();
    QPainter painter(&image);
    painter.translate(-shift);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int g : labeling.drawingOrder(f)) {
        if (layers.at(g).hidden)
            continue;
        const bool active = g == labeling.activeLayerIndex();
        layers[g].draw(f, painter, view.origin, view.zoom, active && mode >= VideoLabeling::Active,
                       active && mode == VideoLabeling::Creating,
                       active && mode == VideoLabeling::CursorOver);
    }
    if (mode == VideoLabeling::CursorOver)
        layers[labeling.activeLayerIndex()].drawName(f, painter, view.origin, view.zoom);
    // The selected polygon's rotate and scale handles on top.
    if (mode == VideoLabeling::Active || mode == VideoLabeling::Rotating
        || mode == VideoLabeling::Scaling)
        EditingTool::paintHandles(painter, labeling.handleBoxShown(), view);
    return image;
}

// What happens between the paint that starts the drawing ahead and the step.
enum class Change {
    None,
    HoverAtStep,      // the cursor over a layer when the step's paint comes
    EditPrepared,     // a vertex moved in the prepared frame, no paint since
    EditAndRepaint,   // the same, then a paint of the frame shown
    HideLayer,        // a layer hidden, no paint since
    Zoom,             // zoom 2, no paint since
    Scroll,           // another part of the view exposed, no paint since
    FrameFileChanged, // the prepared frame's file written anew, no paint since
};

// A video of `frames` noisy frames of 220 x 170 pixels in `dir`, as PNG files.
void writeFrames(const QTemporaryDir &dir, int frames, int seed = 10)
{
    for (int k = 0; k < frames; ++k)
        QVERIFY(frameImage(QSize(220, 170), seed + k)
                    .convertToFormat(QImage::Format_RGB32)
                    .save(dir.filePath(QStringLiteral("f%1.png").arg(k))));
}

// The viewer's layout of a 220 x 170 frame in a 300 x 240 buffer showing
// the widget from (`scroll`, `scroll`) on.
FrameCanvas canvasFor(double zoom, int scroll = 4)
{
    FrameCanvas canvas;
    canvas.pixels = QSize(300, 240);
    canvas.exposedTopLeft = QPoint(scroll, scroll);
    canvas.background = QColor(60, 60, 70);
    canvas.imageOrigin = QPoint(int(30 * zoom) + 1, int(25 * zoom) + 1);
    canvas.display = QSize(int(220 * zoom), int(170 * zoom));
    canvas.zoom = zoom;
    canvas.imageSize = QSize(220, 170);
    return canvas;
}

// The viewer's paint of the current frame: the back buffer laid out as
// `canvas` says, the overlay painted over it through Paint. `before` gets
// the buffer as it was before the overlay.
QImage viewerPaint(VideoLabeling &labeling, const FrameCanvas &canvas, QImage *before = nullptr)
{
    QImage buffer;
    paintFrameCanvas(buffer, canvas,
                     scaledFrame(labeling.sequence().image, canvas.zoom, canvas.display));
    if (before)
        *before = buffer.copy();
    QPainter painter(&buffer);
    painter.translate(-canvas.exposedTopLeft);
    painter.setPen(QPen(Qt::black));
    painter.setRenderHint(QPainter::Antialiasing);
    labeling.Paint(ViewGeometry{QPointF(canvas.imageOrigin), canvas.zoom}, painter, canvas);
    painter.end();
    return buffer;
}

} // namespace

Q_DECLARE_METATYPE(QList<Action>)
Q_DECLARE_METATYPE(Change)

class TestOverlayPainting : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void drawingOrder_data()
    {
        QTest::addColumn<QList<double>>("depths");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("far (200) before near (10)") << QList<double>{10, 200} << QList<int>{1, 0};
        QTest::newRow("same truncated depth: higher index first")
            << QList<double>{50.2, 50.9} << QList<int>{1, 0};
        QTest::newRow("negative depth first, as a large unsigned key")
            << QList<double>{5, -1} << QList<int>{1, 0};
        QTest::newRow("negative depth first, whatever its index")
            << QList<double>{-1, 5} << QList<int>{0, 1};
        QTest::newRow("negative fraction truncates to 0")
            << QList<double>{-0.5, 0.5} << QList<int>{1, 0};
        QTest::newRow("three layers") << QList<double>{100, 0, 255} << QList<int>{2, 0, 1};
    }

    void drawingOrder()
    {
        QFETCH(QList<double>, depths);
        QFETCH(QList<int>, order);
        QWidget window;
        VideoLabeling labeling(&window);
        for (int i = 0; i < depths.size(); ++i)
            labeling.setLayers(QList<LayerObject>(labeling.layers())
                               << layerWith(triangleAt(2 * i, 10), depths[i]));
        QCOMPARE(labeling.drawingOrder(1), order);

        RecordingDevice device;
        {
            QPainter painter(&device);
            labeling.Paint(ViewGeometry{}, painter);
        }
        QCOMPARE(drawnLayers(device.ops(), contourPenWidths(false).vertexShadow), order);
    }

    // Beyond 255 layers keys collide; every layer is still drawn once, and
    // wherever two keys differ the larger one comes first.
    void manyLayersEachDrawnOnce()
    {
        QWidget window;
        VideoLabeling labeling(&window);
        const int n = 300;
        // Layers 0..44 at depth 1 and 255..299 at depth 0 share the keys 255..299.
        for (int i = 0; i < n; ++i)
            labeling.setLayers(QList<LayerObject>(labeling.layers()) << layerWith(
                                   triangleAt(2 * i, 10), i < 255 ? 1.0 + (i % 2) * 0.5 : 0.0));
        const QList<int> order = labeling.drawingOrder(0);
        QList<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        QList<int> all(n);
        std::iota(all.begin(), all.end(), 0);
        QCOMPARE(sorted, all);
        auto key = [&](int i) {
            return quint32(int(labeling.layers()[i].depth[0])) * 255u + quint32(i);
        };
        int collisions = 0;
        for (int j = 1; j < n; ++j) {
            QVERIFY(key(order[j - 1]) >= key(order[j]));
            collisions += key(order[j - 1]) == key(order[j]) ? 1 : 0;
        }
        QVERIFY(collisions > 0); // the case this is about

        RecordingDevice device(1000, 200);
        {
            QPainter painter(&device);
            labeling.Paint(ViewGeometry{}, painter);
        }
        QCOMPARE(drawnLayers(device.ops(), contourPenWidths(false).vertexShadow), order);
    }

    // Where two contours share an edge, the nearer layer's line is on top.
    void nearerEdgeOnTop_data()
    {
        QTest::addColumn<double>("depth0");
        QTest::addColumn<double>("depth1");
        QTest::addColumn<int>("onTop");
        QTest::newRow("first layer nearer") << 10.0 << 200.0 << 0;
        QTest::newRow("second layer nearer") << 200.0 << 10.0 << 1;
        QTest::newRow("negative depth is drawn below") << 100.0 << -5.0 << 0;
    }

    void nearerEdgeOnTop()
    {
        QFETCH(double, depth0);
        QFETCH(double, depth1);
        QFETCH(int, onTop);
        QWidget window;
        VideoLabeling labeling(&window);
        // Both share the edge (20, 50.5) - (80, 50.5), which covers pixel row 50.
        labeling.setLayers(
            {layerWith({QPointF(20, 50.5), QPointF(80, 50.5), QPointF(50, 20)}, depth0),
             layerWith({QPointF(20, 50.5), QPointF(80, 50.5), QPointF(50, 90)}, depth1)});
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::black);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            labeling.Paint(ViewGeometry{QPointF(0, 0), 1.0}, painter);
        }
        const int depth = int(onTop == 0 ? depth0 : depth1);
        QCOMPARE(image.pixelColor(50, 50).rgba(), contourColours(depth, false).line.rgba());
    }

    // Filled (as in a label image) polygons overlapping: the translucent fill
    // of the nearer one lies over the farther one.
    void nearerFillOnTop()
    {
        QWidget window;
        VideoLabeling labeling(&window);
        labeling.setLayers(
            {layerWith({QPointF(10, 10), QPointF(70, 10), QPointF(70, 70), QPointF(10, 70)}, 20),
             layerWith({QPointF(40, 40), QPointF(95, 40), QPointF(95, 95), QPointF(40, 95)}, 180)});
        auto render = [&](const QList<int> &order) {
            QImage image(100, 100, QImage::Format_ARGB32);
            image.fill(Qt::black);
            QPainter painter(&image);
            for (int g : order)
                labeling.layers()[g].draw(0, painter, QPointF(0, 0), 1.0, false, false, true);
            painter.end();
            return image.pixelColor(55, 55);
        };
        const QList<int> order = labeling.drawingOrder(0);
        QCOMPARE(order, QList<int>({1, 0}));
        QCOMPARE(render(order).rgba(), render({1, 0}).rgba());
        QVERIFY(render({1, 0}).rgba() != render({0, 1}).rgba()); // the pixel tells the order
    }

    // The active layer's state follows the mode; other layers stay plain.
    void highlightFollowsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("handleBox");
        QTest::addColumn<int>("edges");
        QTest::addColumn<bool>("name");
        QTest::newRow("idle") << int(VideoLabeling::Idle) << false << false << 3 << false;
        QTest::newRow("cursor over")
            << int(VideoLabeling::CursorOver) << true << false << 3 << true;
        QTest::newRow("creating") << int(VideoLabeling::Creating) << false << true << 2 << false;
        QTest::newRow("active") << int(VideoLabeling::Active) << false << true << 3 << false;
        QTest::newRow("moving point")
            << int(VideoLabeling::MovingPoint) << false << true << 3 << false;
        QTest::newRow("resizing") << int(VideoLabeling::Resizing) << false << true << 3 << false;
        QTest::newRow("moving contour")
            << int(VideoLabeling::MovingContour) << false << true << 3 << false;
    }

    void highlightFollowsMode()
    {
        QFETCH(int, mode);
        QFETCH(bool, filled);
        QFETCH(bool, handleBox);
        QFETCH(int, edges);
        QFETCH(bool, name);
        QWidget window;
        VideoLabeling labeling(&window);
        labeling.setLayers({layerWith(triangleAt(0, 10), 30, "far"),
                            layerWith(triangleAt(100, 10), 100, "hovered")});
        build(labeling).active(1, mode);
        RecordingDevice device;
        {
            QPainter painter(&device);
            labeling.Paint(ViewGeometry{}, painter);
        }
        const QList<DrawOp> &ops = device.ops();
        const bool highlighted = mode != VideoLabeling::Idle;
        const QColor activeLine = contourColours(100, highlighted).line;
        const QColor otherLine = contourColours(30, false).line;
        int polygons = 0, rects = 0, activeEdges = 0, otherEdges = 0;
        QStringList texts;
        for (const DrawOp &op : ops) {
            polygons += op.kind == DrawOp::Polygon ? 1 : 0;
            rects += op.kind == DrawOp::Rect ? 1 : 0;
            if (op.kind == DrawOp::Line && op.colour() == activeLine)
                ++activeEdges;
            if (op.kind == DrawOp::Line && op.colour() == otherLine)
                ++otherEdges;
            if (op.kind == DrawOp::Text)
                texts << op.text;
        }
        QCOMPARE(polygons, filled ? 1 : 0);
        QCOMPARE(rects, handleBox ? 2 : 0);
        QCOMPARE(activeEdges, edges);
        QCOMPARE(otherEdges, 3);
        if (name) {
            // Drawn last, over every contour.
            QCOMPARE(texts, QStringList({"hovered", "hovered"}));
            QCOMPARE(ops.last().kind, DrawOp::Text);
            QCOMPARE(ops[ops.size() - 2].kind, DrawOp::Text);
        } else {
            QVERIFY(texts.isEmpty());
        }
    }

    // Paint keeps the plainly drawn layers between paints and redraws only
    // around the highlighted layer; after every step of each row the pixels
    // must equal drawing every layer directly. `rebuilds` is how many paints
    // of the row drew every layer again. Each row runs with the drawing split
    // among 1, 2 and 3 threads, so in bands whose borders cross the contours.
    void cachedPaintMatchesDirectDrawing_data()
    {
        QTest::addColumn<QList<Action>>("actions");
        QTest::addColumn<int>("rebuilds");
        QTest::addColumn<int>("threads");

        const QList<std::tuple<const char *, QList<Action>, int>> rows = {
            {"hover change",
             {{Step::Hover, 5}, {Step::Hover, 6}, {Step::Hover, 1}, {Step::Hover, 5}},
             1},
            {"hover over the box contour", {{Step::Hover, 12}, {Step::Hover, 2}, {Step::Idle}}, 1},
            {"active change",
             {{Step::Select, 2}, {Step::Select, 9}, {Step::Idle}, {Step::Select, 12}},
             1},
            {"contour being created", {{Step::Create, 7}, {Step::Idle}}, 1},
            {"drag a vertex of the selected layer",
             {{Step::Select, 5}, {Step::MoveVertex, 5}, {Step::MoveVertex, 5}, {Step::Hover, 6}},
             2},
            {"edit of another layer",
             {{Step::Hover, 5}, {Step::MoveVertex, 4}, {Step::Hover, 5}},
             2},
            {"depth change reorders",
             {{Step::Hover, 5}, {Step::Depth, 5}, {Step::Depth, 6}, {Step::Hover, 6}},
             2},
            {"frame change", {{Step::Hover, 5}, {Step::NextFrame}, {Step::Hover, 6}}, 2},
            {"zoom", {{Step::Hover, 5}, {Step::Zoom}, {Step::Hover, 2}}, 2},
            {"zoom, partly outside the view",
             {{Step::Hover, 5}, {Step::ZoomIn}, {Step::Hover, 1}, {Step::Select, 6}},
             2},
            {"view shifted", {{Step::Select, 5}, {Step::ShiftView}, {Step::Select, 6}}, 2},
            {"new frame image under the overlay",
             {{Step::Hover, 5}, {Step::NewFrameImage}, {Step::Hover, 5}},
             2},
        };
        for (const auto &[name, actions, rebuilds] : rows) {
            for (int threads : {1, 2, 3})
                QTest::addRow("%s, %d threads", name, threads) << actions << rebuilds << threads;
        }
    }

    void cachedPaintMatchesDirectDrawing()
    {
        QFETCH(QList<Action>, actions);
        QFETCH(int, rebuilds);
        QFETCH(int, threads);

        VideoLabeling labeling(nullptr);
        labeling.paintCache().setThreadCount(threads);
        labeling.sequence().numFrames = 2;
        labeling.setLayers(cacheScene());
        ViewGeometry view{QPointF(10, 6), 1.0};
        QImage frame = frameImage(QSize(260, 200), 1);

        auto paintAndCompare = [&](const QString &when) {
            QImage cached = frame.copy();
            {
                QPainter painter(&cached);
                painter.setRenderHint(QPainter::Antialiasing);
                labeling.Paint(view, painter);
            }
            const QImage direct = drawnDirectly(labeling, frame, view);
            QVERIFY2(cached == direct, qPrintable(when));
        };

        paintAndCompare(QStringLiteral("first paint"));
        for (const Action &action : actions) {
            switch (action.step) {
            case Step::Hover:
            case Step::Select:
            case Step::Create:
                build(labeling).active(action.target,
                                       action.step == Step::Hover    ? VideoLabeling::CursorOver
                                       : action.step == Step::Select ? VideoLabeling::Active
                                                                     : VideoLabeling::Creating);
                break;
            case Step::Idle:
                build(labeling).mode(VideoLabeling::Idle);
                break;
            case Step::MoveVertex:
                changeLayer(labeling, action.target, [&](LayerObject &l) {
                    ContourLabel &c = l.contourAt(labeling.currentFrame());
                    c.setPoint(3, c.points[3] + QPointF(9, -7), true);
                });
                break;
            case Step::Depth:
                changeLayer(labeling, action.target, [&](LayerObject &l) {
                    l.depth[labeling.currentFrame()] = 300 - 7 * action.target;
                });
                break;
            case Step::NextFrame:
                labeling.sequence().currentFrame = 1;
                break;
            case Step::Zoom:
                view = ViewGeometry{QPointF(-60, -40), 2.0};
                break;
            case Step::ZoomIn:
                view = ViewGeometry{QPointF(-330, -260), 4.0};
                break;
            case Step::ShiftView:
                view.origin += QPointF(3, 2);
                break;
            case Step::NewFrameImage:
                frame = frameImage(frame.size(), 2);
                break;
            }
            paintAndCompare(QStringLiteral("after step %1 on layer %2")
                                .arg(int(action.step))
                                .arg(action.target));
        }
        QCOMPARE(labeling.paintCache().rebuildCount(), rebuilds);
    }

    // After each paint the overlay of the frame most likely shown next (the
    // following one, the preceding one after a step back or at the video's
    // end) is drawn ahead; a step there takes it instead of drawing every
    // layer, unless anything it was drawn from changed since. After every
    // step the pixels must equal drawing every layer directly. `steps` are
    // the frames shown after frame 0, each once the job has ended, or at
    // once when `waitForJob` is false; `change` happens before the first
    // step; a step against the last one is not foreseen. `adoptions` and
    // `rebuilds` count the paints that took a prepared frame and that drew
    // every layer (-1: not counted, when the job may or may not have ended).
    void preparedFrameMatchesDirectDrawing_data()
    {
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("waitForJob");
        QTest::addColumn<int>("adoptions");
        QTest::addColumn<int>("rebuilds");
        QTest::newRow("steps forward") << QList<int>{1, 2, 3} << Change::None << true << 3 << 1;
        QTest::newRow("steps back from the last frame")
            << QList<int>{3, 2, 1, 0} << Change::None << true << 3 << 2;
        // Frame 0, left for frame 1, is taken back as it was drawn.
        QTest::newRow("back and forth") << QList<int>{1, 0, 1, 2} << Change::None << true << 3 << 1;
        QTest::newRow("hovered layer at the step")
            << QList<int>{1, 2} << Change::HoverAtStep << true << 2 << 1;
        QTest::newRow("jump to another frame")
            << QList<int>{2, 3} << Change::None << true << 1 << 2;
        QTest::newRow("edit in the prepared frame")
            << QList<int>{1} << Change::EditPrepared << true << 0 << 2;
        QTest::newRow("edit, repainted before the step")
            << QList<int>{1} << Change::EditAndRepaint << true << 1 << 1;
        QTest::newRow("layer hidden") << QList<int>{1} << Change::HideLayer << true << 0 << 2;
        QTest::newRow("zoom") << QList<int>{1} << Change::Zoom << true << 0 << 2;
        QTest::newRow("scrolled") << QList<int>{1} << Change::Scroll << true << 0 << 2;
        QTest::newRow("frame file written anew")
            << QList<int>{1} << Change::FrameFileChanged << true << 0 << 2;
        QTest::newRow("steps while the job runs")
            << QList<int>{1, 2, 3, 2, 1} << Change::None << false << -1 << -1;
    }

    void preparedFrameMatchesDirectDrawing()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("The next frame is drawn ahead only on machines of two or more cores");
        QFETCH(QList<int>, steps);
        QFETCH(Change, change);
        QFETCH(bool, waitForJob);
        QFETCH(int, adoptions);
        QFETCH(int, rebuilds);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeFrames(dir, 4);
        VideoLabeling labeling(nullptr);
        labeling.setFrames(dir.path() + QLatin1Char('/'), scanFrameFolder(dir.path()));
        QCOMPARE(labeling.numFrames(), 4);
        labeling.setLayers(cacheScene(4));
        FrameCanvas canvas = canvasFor(1.0);
        OverlayCache &cache = labeling.paintCache();

        auto paintAndCompare = [&](const QString &when) {
            QImage before;
            const QImage painted = viewerPaint(labeling, canvas, &before);
            const QImage direct = drawnDirectly(
                labeling, before, ViewGeometry{QPointF(canvas.imageOrigin), canvas.zoom},
                canvas.exposedTopLeft);
            QVERIFY2(painted == direct, qPrintable(when));
        };
        auto waitForTheJob = [&] {
            QTRY_VERIFY_WITH_TIMEOUT(cache.prefetchFinished(), 10000);
        };

        paintAndCompare(QStringLiteral("first paint"));
        QCOMPARE(cache.prefetchFrame(), 1);
        if (waitForJob)
            waitForTheJob();
        switch (change) {
        case Change::None:
            break;
        case Change::HoverAtStep:
            build(labeling).active(5, VideoLabeling::CursorOver);
            break;
        case Change::EditPrepared:
        case Change::EditAndRepaint: {
            changeLayer(labeling, 6, [](LayerObject &l) {
                ContourLabel &c = l.contourAt(1);
                c.setPoint(3, c.points[3] + QPointF(9, -7), true);
            });
            if (change == Change::EditAndRepaint) {
                paintAndCompare(QStringLiteral("repaint after the edit"));
                waitForTheJob();
            }
            break;
        }
        case Change::HideLayer:
            changeLayer(labeling, 6, [&](LayerObject &l) { l.hidden = true; });
            break;
        case Change::Zoom:
            canvas = canvasFor(2.0);
            break;
        case Change::Scroll:
            canvas = canvasFor(1.0, 9);
            break;
        case Change::FrameFileChanged:
            QVERIFY(frameImage(QSize(220, 170), 99)
                        .convertToFormat(QImage::Format_RGB32)
                        .save(dir.filePath(QStringLiteral("f1.png"))));
            break;
        }
        for (int step : steps) {
            labeling.gotoFrame(step + 1);
            QCOMPARE(labeling.currentFrame(), step);
            paintAndCompare(QStringLiteral("frame %1").arg(step));
            if (waitForJob)
                waitForTheJob();
        }
        if (adoptions >= 0)
            QCOMPARE(cache.adoptionCount(), adoptions);
        if (rebuilds >= 0)
            QCOMPARE(cache.rebuildCount(), rebuilds);
        QVERIFY(cache.rebuildCount() + cache.adoptionCount() >= 1);
    }

    // Nothing is drawn ahead without layers, during a tracking run's paints,
    // or once a new folder replaced the video.
    void nothingPreparedWithoutLayersOrAfterANewFolder()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("The next frame is drawn ahead only on machines of two or more cores");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeFrames(dir, 3);
        VideoLabeling labeling(nullptr);
        labeling.setFrames(dir.path() + QLatin1Char('/'), scanFrameFolder(dir.path()));
        const FrameCanvas canvas = canvasFor(1.0);
        viewerPaint(labeling, canvas);
        QCOMPARE(labeling.paintCache().prefetchCount(), 0);

        // Layers that end at frame 0 leave nothing to draw at frame 1.
        labeling.setLayers(cacheScene(3));
        changeEveryLayer(labeling, [](LayerObject &layer) { layer.removeAfter(0); });
        viewerPaint(labeling, canvas);
        QCOMPARE(labeling.paintCache().prefetchCount(), 0);

        labeling.setLayers(cacheScene(3));
        viewerPaint(labeling, canvas);
        QCOMPARE(labeling.paintCache().prefetchFrame(), 1);
        labeling.setFrames(dir.path() + QLatin1Char('/'), scanFrameFolder(dir.path()));
        QCOMPARE(labeling.paintCache().prefetchFrame(), -1);
    }

    // The controller or the cache may go while a job draws, or while one
    // waits behind a job told to stop.
    void destroyedWhileAJobRuns_data()
    {
        QTest::addColumn<bool>("cacheAlone");
        QTest::addColumn<bool>("secondJob");
        QTest::newRow("controller") << false << false;
        QTest::newRow("controller, a second job queued") << false << true;
        QTest::newRow("cache alone") << true << false;
        QTest::newRow("cache alone, a second job queued") << true << true;
    }

    void destroyedWhileAJobRuns()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("The next frame is drawn ahead only on machines of two or more cores");
        QFETCH(bool, cacheAlone);
        QFETCH(bool, secondJob);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeFrames(dir, 3);
        const FrameCanvas canvas = canvasFor(1.0);
        const QString folder = dir.path() + QLatin1Char('/');
        // Many layers, so that the job is still drawing when the owner goes.
        QList<LayerObject> layers;
        for (int copy = 0; copy < 8; ++copy)
            layers += cacheScene(3);
        if (cacheAlone) {
            auto cache = std::make_unique<OverlayCache>();
            QImage target;
            paintFrameCanvas(target, canvas, QImage(QSize(220, 170), QImage::Format_RGB32));
            QList<int> order(layers.size());
            std::iota(order.begin(), order.end(), 0);
            {
                QPainter painter(&target);
                painter.setRenderHint(QPainter::Antialiasing);
                QVERIFY(
                    cache->paint(layers, order, 0, QPointF(canvas.imageOrigin), 1.0, {}, painter));
            }
            cache->prefetch(layers, order, 1, QPointF(canvas.imageOrigin), 1.0, canvas,
                            folder + QStringLiteral("f1.png"));
            QCOMPARE(cache->prefetchFrame(), 1);
            if (secondJob) {
                cache->prefetch(layers, order, 2, QPointF(canvas.imageOrigin), 1.0, canvas,
                                folder + QStringLiteral("f2.png"));
                QCOMPARE(cache->prefetchFrame(), 2);
            }
            cache.reset();
        } else {
            auto labeling = std::make_unique<VideoLabeling>(nullptr);
            labeling->setFrames(folder, scanFrameFolder(dir.path()));
            labeling->setLayers(layers);
            viewerPaint(*labeling, canvas);
            QCOMPARE(labeling->paintCache().prefetchFrame(), 1);
            if (secondJob) {
                changeLayer(*labeling, 2, [](LayerObject &l) {
                    l.contourAt(1).center += QPointF(1, 0);
                    l.contourAt(1).setPoint(0, QPointF(5, 5), true);
                });
                viewerPaint(*labeling, canvas);
                QCOMPARE(labeling->paintCache().prefetchCount(), 2);
            }
            labeling.reset();
        }
    }

    void layerOutsideItsRangeDrawsNothing()
    {
        QWidget window;
        VideoLabeling labeling(&window);
        LayerObject layer = layerWith(triangleAt(0, 10), 30);
        layer.cutAt(1);
        layer.removeAfter(0);
        labeling.setLayers({layer});
        labeling.sequence().currentFrame = 2;
        build(labeling).mode(VideoLabeling::CursorOver);
        RecordingDevice device;
        {
            QPainter painter(&device);
            labeling.Paint(ViewGeometry{}, painter);
        }
        QVERIFY(device.ops().isEmpty());
    }

    // Layers wholly outside the painted area are skipped, but a contour just
    // beyond the edge still leaves its stroke, and the active layer is always
    // drawn so that its handle box follows the zoom.
    void layersOutsideThePaintedAreaAreSkipped_data()
    {
        QTest::addColumn<double>("x"); // left of a 30-wide triangle, image pixels
        QTest::addColumn<bool>("strokeVisible");
        QTest::newRow("far right") << 300.0 << false;
        QTest::newRow("edge 1 pixel beyond the right border") << 101.0 << true;
        QTest::newRow("far left") << -200.0 << false;
        QTest::newRow("inside") << 40.0 << true;
    }

    void layersOutsideThePaintedAreaAreSkipped()
    {
        QFETCH(double, x);
        QFETCH(bool, strokeVisible);
        VideoLabeling labeling(nullptr);
        labeling.sequence().numFrames = 3;
        // Layer 0 is the culled one; layer 1, active and far outside, is drawn anyway.
        labeling.setLayers(QList<LayerObject>(labeling.layers()) << layerWith(
                               triangleAt(x, 40), 10) << layerWith(triangleAt(500, 500), 20));
        build(labeling).active(1, VideoLabeling::Active);
        QImage image(100, 100, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        changeLayer(labeling, 1, [](LayerObject &l) { l.contours[0].boundingBox = QRectF(); });
        labeling.Paint(ViewGeometry{QPointF(0, 0), 1.0}, painter);
        painter.end();
        bool touched = false;
        for (int y = 0; y < 100 && !touched; ++y) {
            for (int px = 0; px < 100; ++px) {
                if (image.pixel(px, y) != qRgb(0, 0, 0)) {
                    touched = true;
                    break;
                }
            }
        }
        QCOMPARE(touched, strokeVisible);
        // The active layer's handle box, although it lies outside, is the one
        // shown at this zoom; the paint wrote nothing into the layer.
        QCOMPARE(labeling.handleBoxShown(), labeling.layer(1).contours[0].handleBox(1.0));
        QVERIFY(labeling.layer(1).contours[0].boundingBox.isNull());
    }
};

QTEST_MAIN(TestOverlayPainting)
#include "tst_overlaypainting.moc"
