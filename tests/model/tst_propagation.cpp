// Tests of the propagation of edits between frames (LayerObject::propagatePoint,
// propagateTranslation, propagateScaling), driven the way the mouse handling
// drives them: pick, edit in one frame, propagate on release.
#include "layerobject.h"
#include "../common/warnings.h"

#include <QTest>

#include <cmath>

namespace {

// Size of the frame images the vertex anchors are judged against.
constexpr QSize frameSize(640, 480);

// The bounding box runs from (90, 95) to (150, 150), with its center at (120, 122.5). The tests
// address vertices by their index in this list, so reordering it changes what they check.
const QList<QPointF> hexagon = {{100, 100}, {130, 95},  {150, 120},
                                {135, 150}, {105, 148}, {90, 125}};

ContourLabel polygonAt(const QList<QPointF> &vertices, QPointF offset)
{
    ContourLabel contour;
    for (const QPointF &p : vertices)
        contour.appendPoint(p + offset, false);
    contour.updateBoundingBox();
    return contour;
}

// A box contour has no points from which a box could be derived, so the rectangle and its center
// are both set by hand and have to agree.
ContourLabel boxAt(const QRectF &rect)
{
    ContourLabel contour;
    contour.isPolygon = false;
    contour.boundingBox = rect;
    contour.center = rect.center();
    return contour;
}

// A layer over every frame of the video, frame f holding `contour` moved by
// (f * step, 0).
LayerObject layerOf(int numFrames, const ContourLabel &contour, double step = 0.0)
{
    LayerObject object;
    object.initEmpty(numFrames);
    // The range is set to span every frame, as the propagation tests expect edits to reach the
    // first and the last one.
    object.startFrame = 0;
    object.endFrame = numFrames - 1;
    for (int f = 0; f < numFrames; ++f) {
        object.contours[f] = contour;
        object.contours[f].translate(QPointF(f * step, 0));
        // The stored box is recomputed from the shifted points. Box contours are left out because
        // they have no points to compute it from.
        if (contour.isPolygon)
            object.contours[f].updateBoundingBox();
    }
    return object;
}

// Judges each axis separately, with the tolerance included. A NaN coordinate makes the comparison
// false, so it counts as not near.
bool near(QPointF a, QPointF b, double tolerance = 1e-6)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QString describe(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 12).arg(p.y(), 0, 'g', 12);
}

// Covers the box and the center as well as the points, since a scaling by a bad factor could spoil
// any of them. For a contour without points, the box and the center alone decide.
bool isFinite(const ContourLabel &contour)
{
    for (const QPointF &p : contour.points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    const QRectF &b = contour.boundingBox;
    return std::isfinite(b.x()) && std::isfinite(b.y()) && std::isfinite(b.width())
           && std::isfinite(b.height()) && std::isfinite(contour.center.x())
           && std::isfinite(contour.center.y());
}

// What a repaint does to the selected contour before the user grabs it.
void showSelected(LayerObject &object, int frame)
{
    // Callers take their grab positions from the center and the bounding box after this call, in
    // the order the user would meet them. Box contours are skipped.
    if (object.contours[frame].isPolygon)
        object.contours[frame].updateHandleBox(1.0);
}

} // namespace

// The tests build a layer with known frames, edit one frame and then check the other frames too,
// against positions worked out by hand or against a copy taken before the edit. The tests with
// drags keep the DragOrigin from before the edit, because its contour is what propagation compares
// the edited frame with.
class tst_Propagation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void translationFadesToKeyFrames_data();
    void translationFadesToKeyFrames();
    void translationWithoutKeyFrameCopies();
    void scalingFadesToKeyFrame();
    void boxResizeBlendsBoxes();
    void vertexBetweenAnchors();
    void vertexFromStartFrameWithoutLaterAnchor();
    void vertexFollowsSurroundingVertices();
    void degenerateContoursStayFinite_data();
    void degenerateContoursStayFinite();
};

void tst_Propagation::init()
{
    failOnUnexpectedWarnings();
}

void tst_Propagation::translationFadesToKeyFrames_data()
{
    QTest::addColumn<bool>("isPolygon");
    QTest::newRow("polygon") << true;
    QTest::newRow("box contour") << false;
}

// The shift fades linearly from the edited frame to the key frame on either side, which itself
// stays put. Polygons and boxes have to give the same result.
void tst_Propagation::translationFadesToKeyFrames()
{
    QFETCH(bool, isPolygon);

    // 11 frames with key frames 0 and 10; the contour is dragged in frame 5 by (10, 0).
    const ContourLabel contour =
        isPolygon ? polygonAt(hexagon, QPointF()) : boxAt(QRectF(100, 100, 40, 30));
    LayerObject object = layerOf(11, contour);
    object.globalLabel[0] = true;
    object.globalLabel[10] = true;
    showSelected(object, 5);
    const QPointF grab = object.contours[5].center;
    QVERIFY(object.pickByCenter(5, grab, 1.0));
    // Taken before the first drag step: it holds the grab position and the unmoved contour.
    const DragOrigin origin = object.dragOrigin(5, grab);
    object.dragContour(5, origin, grab + QPointF(4, 1));
    // Both steps are measured from the same origin, so the second replaces the first. The contour
    // ends up moved by (10, 0), not by the sum (14, 1).
    object.dragContour(5, origin, grab + QPointF(10, 0));
    object.propagateTranslation(5, origin.contour);

    // Frame f before the edit moves by 10 * f / 5, so frame 3 moves by 6; the frames after it
    // mirror this towards key frame 10.
    const double expected[] = {0, 2, 4, 6, 8, 10, 8, 6, 4, 2, 0};
    for (int f = 0; f < 11; ++f) {
        const ContourLabel &c = object.contours[f];
        const QPointF shift(expected[f], 0);
        if (isPolygon) {
            for (int i = 0; i < hexagon.size(); ++i)
                QVERIFY2(
                    near(c.points[i], hexagon[i] + shift, 1e-12),
                    qPrintable(QStringLiteral("frame %1: %2").arg(f).arg(describe(c.points[i]))));
            // Frame 5 is left out because it went through showSelected and was dragged, while the
            // other frames carry the box that propagation computed.
            if (f != 5)
                QCOMPARE(c.boundingBox, QPolygonF(c.points).boundingRect());
        } else {
            QCOMPARE(c.boundingBox, QRectF(100, 100, 40, 30).translated(shift));
            QCOMPARE(c.center, c.boundingBox.center());
        }
    }
    // The edited frame was no key frame before. It has become one, so it now bounds later
    // propagations itself.
    QCOMPARE(object.globalLabel[5], true);
}

// On a side without a key frame there is nothing to fade towards, so the edited contour is copied
// whole. The frames start 3 apart to tell a copy from a shift: frame 0 ends at offset 15 - 6 = 9,
// whereas a shift would leave it at -6.
void tst_Propagation::translationWithoutKeyFrameCopies()
{
    LayerObject object = layerOf(11, polygonAt(hexagon, QPointF()), 3.0);
    object.globalLabel[10] = true;
    // One flag is set so that the comparison below shows the labels being copied along with the
    // points.
    object.contours[5].labeled[1] = true;
    showSelected(object, 5);
    const QPointF grab = object.contours[5].center;
    QVERIFY(object.pickByCenter(5, grab, 1.0));
    const DragOrigin origin = object.dragOrigin(5, grab);
    object.dragContour(5, origin, grab + QPointF(-6, 8));
    object.propagateTranslation(5, origin.contour);

    const ContourLabel &edited = object.contours[5];
    for (int f = 0; f < 5; ++f) {
        QCOMPARE(object.contours[f].points, edited.points);
        QCOMPARE(object.contours[f].labeled, edited.labeled);
        QCOMPARE(object.contours[f].boundingBox, edited.boundingBox);
        QCOMPARE(object.contours[f].isPolygon, edited.isPolygon);
    }
    // Towards key frame 10: frame 6 is moved by 4/5 of the drag.
    QVERIFY(near(object.contours[6].points[0], hexagon[0] + QPointF(18, 0) + 0.8 * QPointF(-6, 8)));
    // The key frame keeps its own offset of 10 * 3 = 30.
    QCOMPARE(object.contours[10].points, polygonAt(hexagon, QPointF(30, 0)).points);
}

void tst_Propagation::scalingFadesToKeyFrame()
{
    // Key frame 1, resize to twice the size in frame 5, no key frame after it.
    LayerObject object = layerOf(9, polygonAt(hexagon, QPointF()), 7.0);
    object.globalLabel[1] = true;
    // A full copy, since propagation overwrites the frames in place and the old points are needed
    // for the expected values.
    const LayerObject before = object;
    showSelected(object, 5);
    const ContourLabel &selected = object.contours[5];
    const QPointF corner = selected.boundingBox.bottomRight();
    const QPointF outward = corner - selected.center; // doubles the corner distance
    // Handles are numbered by corner: 2 is the bottom right one, and 0, used further down, is the
    // top left one.
    QCOMPARE(object.pickByHandle(5, corner, 1.0), 2);
    const DragOrigin origin = object.dragOrigin(5, corner);
    object.resizeContour(5, origin, corner + outward, 2);
    object.propagateScaling(5, origin.contour);

    // The factor grows linearly from 1 at key frame 1 to 2 at frame 5: frame 3 gets 1 + 2/4 = 1.5.
    // Frame 0 lies beyond the key frame and stays unscaled.
    const double factors[] = {1, 1, 1.25, 1.5, 1.75};
    for (int f = 0; f <= 4; ++f) {
        const ContourLabel &old = before.contours[f];
        // Each frame is scaled about the center of its own box. As frame f is shifted by 7 * f,
        // scaling about the center of frame 5 would also displace the contour.
        const QPointF c = QPolygonF(old.points).boundingRect().center();
        for (int i = 0; i < hexagon.size(); ++i) {
            const QPointF expected = c + (old.points[i] - c) * factors[f];
            QVERIFY2(near(object.contours[f].points[i], expected, 1e-9),
                     qPrintable(QStringLiteral("frame %1 vertex %2: %3")
                                    .arg(f)
                                    .arg(i)
                                    .arg(describe(object.contours[f].points[i]))));
        }
        QCOMPARE(object.contours[f].boundingBox,
                 QPolygonF(object.contours[f].points).boundingRect());
    }
    // No key frame follows, so these frames take over the resized contour, position included.
    for (int f = 6; f <= 8; ++f)
        QCOMPARE(object.contours[f].points, object.contours[5].points);
    QVERIFY(std::abs(object.contours[5].rmsRadius() / before.contours[5].rmsRadius() - 2) < 1e-12);
}

// Unlike a polygon, which is scaled about its center, a box keeps the corner opposite the handle.
// The frames in between are then interpolated from the boxes at the two ends, and their own former
// boxes play no part.
void tst_Propagation::boxResizeBlendsBoxes()
{
    LayerObject object = layerOf(9, boxAt(QRectF(100, 100, 40, 20)));
    object.contours[1] = boxAt(QRectF(60, 80, 20, 20));
    object.globalLabel[1] = true;
    object.globalLabel[7] = true;
    QCOMPARE(object.pickByHandle(5, QPointF(140, 120), 1.0), 2);
    const DragOrigin origin = object.dragOrigin(5, QPointF(140, 120));
    object.resizeContour(5, origin, QPointF(160, 140), 2); // box 100..160 x 100..140
    object.propagateScaling(5, origin.contour);

    QCOMPARE(object.contours[5].boundingBox, QRectF(100, 100, 60, 40));
    // Between key frame 1 (60..80 x 80..100) and frame 5, corner by corner.
    QCOMPARE(object.contours[3].boundingBox, QRectF(QPointF(80, 90), QPointF(120, 120)));
    // Frame 2 is one quarter of the way from frame 1 to frame 5: the left edge is 60 + 40/4 = 70
    // and the right edge 80 + 80/4 = 100.
    QCOMPARE(object.contours[2].boundingBox, QRectF(QPointF(70, 85), QPointF(100, 110)));
    // Between frame 5 and key frame 7: frame 6 halfway back to key frame 7's box.
    QCOMPARE(object.contours[6].boundingBox, QRectF(QPointF(100, 100), QPointF(150, 130)));
    // The key frames at both ends must come through unchanged, as they are the fixed ends of the
    // interpolation.
    QCOMPARE(object.contours[7].boundingBox, QRectF(100, 100, 40, 20));
    QCOMPARE(object.contours[1].boundingBox, QRectF(60, 80, 20, 20));
    // The center is stored separately from the box, so propagation has to update both.
    for (int f = 2; f <= 6; ++f)
        QCOMPARE(object.contours[f].center, object.contours[f].boundingBox.center());
}

void tst_Propagation::vertexBetweenAnchors()
{
    // Frame f holds the hexagon moved by (f, 0); vertex 2 was placed by the user
    // in frames 2 and 8. Moving it by (0, 6) in frame 5 moves it in frames 3, 4
    // and 6, 7 by the share of the nearer end: 2/3 next to frame 5, 1/3 next
    // to the anchors.
    LayerObject object = layerOf(11, polygonAt(hexagon, QPointF()), 1.0);
    // The labeled flag makes a vertex an anchor in that frame: propagation from another frame
    // stops there.
    object.contours[2].labeled[2] = true;
    object.contours[8].labeled[2] = true;
    const LayerObject before = object;
    int vertex = -1;
    // In frame 5 vertex 2 lies at (155, 120) and the position asked for is (155, 121), so the
    // distance is 1. The index of the vertex found comes back through the last argument.
    QVERIFY(object.nearestVertexDistance(5, hexagon[2] + QPointF(5, 1), vertex) < 2);
    QCOMPARE(vertex, 2);
    object.movePoint(5, vertex, hexagon[2] + QPointF(5, 6));
    object.propagatePoint(5, vertex, frameSize);

    // Frame 4 gets 2/3 of the 6 pixels and frame 3 gets 1/3. Frames 0, 1, 9 and 10 lie beyond the
    // anchors and do not move.
    const double lift[] = {0, 0, 0, 2, 4, 6, 4, 2, 0, 0, 0};
    for (int f = 0; f < 11; ++f) {
        const ContourLabel &c = object.contours[f];
        const QPointF expected = hexagon[2] + QPointF(f, lift[f]);
        QVERIFY2(near(c.points[2], expected),
                 qPrintable(QStringLiteral("frame %1: %2").arg(f).arg(describe(c.points[2]))));
        for (int i = 0; i < hexagon.size(); ++i) {
            if (i != 2)
                QCOMPARE(c.points[i], before.contours[f].points[i]);
        }
        // The edited vertex becomes an anchor itself. The interpolated ones do not, so a later
        // edit can still move them.
        QCOMPARE(c.labeled[2], f == 2 || f == 5 || f == 8);
        if (f != 5)
            QCOMPARE(c.boundingBox, QPolygonF(c.points).boundingRect());
    }
    QCOMPARE(object.contours[2].points, before.contours[2].points);
    QCOMPARE(object.contours[8].points, before.contours[8].points);
}

// With no anchor ahead, the edit reaches the last frame at full strength. Vertex 4 starts at (105,
// 148), so in frame 7 it lands on (105 + 14 - 3, 148 + 5) = (116, 153).
void tst_Propagation::vertexFromStartFrameWithoutLaterAnchor()
{
    LayerObject object = layerOf(8, polygonAt(hexagon, QPointF()), 2.0);
    object.movePoint(0, 4, hexagon[4] + QPointF(-3, 5));
    object.propagatePoint(0, 4, frameSize);
    for (int f = 1; f < 8; ++f) {
        const QPointF expected = hexagon[4] + QPointF(2.0 * f - 3, 5);
        QVERIFY2(
            near(object.contours[f].points[4], expected),
            qPrintable(
                QStringLiteral("frame %1: %2").arg(f).arg(describe(object.contours[f].points[4]))));
        QCOMPARE(object.contours[f].labeled[4], false);
    }
}

// The rotation is an affine motion, which the five other vertices determine completely, so the
// moved vertex must land exactly where the same rotation takes it. Adding the plain offset (-8,
// -4) in every frame would miss, by more the further the frame is turned.
void tst_Propagation::vertexFollowsSurroundingVertices()
{
    // The later frames are rotated about the hexagon's middle: the propagated
    // vertex turns with its neighbours instead of keeping its offset.
    LayerObject object = layerOf(4, polygonAt(hexagon, QPointF()));
    const QPointF pivot(120, 122);
    const auto rotate = [&](QPointF p, double angle) {
        const QPointF q = p - pivot;
        return pivot
               + QPointF(std::cos(angle) * q.x() - std::sin(angle) * q.y(),
                         std::sin(angle) * q.x() + std::cos(angle) * q.y());
    };
    for (int f = 1; f < 4; ++f) {
        for (QPointF &p : object.contours[f].points)
            p = rotate(p, 0.3 * f);
    }
    const QPointF moved = hexagon[0] + QPointF(-8, -4);
    object.movePoint(0, 0, moved);
    object.propagatePoint(0, 0, frameSize);
    for (int f = 1; f < 4; ++f)
        QVERIFY2(near(object.contours[f].points[0], rotate(moved, 0.3 * f)),
                 qPrintable(describe(object.contours[f].points[0])));
}

void tst_Propagation::degenerateContoursStayFinite_data()
{
    QTest::addColumn<QList<QPointF>>("vertices");

    QTest::newRow("no vertex") << QList<QPointF>{};
    QTest::newRow("one vertex") << QList<QPointF>{{50, 50}};
    QTest::newRow("two vertices in one place, as a new contour holds them")
        << QList<QPointF>{{50, 50}, {50, 50}};
    QTest::newRow("two vertices") << QList<QPointF>{{50, 50}, {70, 40}};
    QTest::newRow("three vertices") << QList<QPointF>{{50, 50}, {70, 40}, {60, 70}};
    QTest::newRow("collinear vertices")
        << QList<QPointF>{{50, 50}, {60, 55}, {70, 60}, {80, 65}, {90, 70}};
}

// Runs one sequence of edits on a single layer, so each step starts from what the previous one
// left behind. The checks ask for finite values and equal vertex counts, not for particular
// positions.
void tst_Propagation::degenerateContoursStayFinite()
{
    QFETCH(QList<QPointF>, vertices);

    // Every edit the user can reach on such a contour, each followed by its
    // propagation; frames move a little so that the mappings have work to do.
    LayerObject object = layerOf(7, polygonAt(vertices, QPointF()), 1.5);
    object.globalLabel[0] = true;
    object.globalLabel[6] = true;
    const int f = 3;
    // A failing check returns from this lambda but not from the test function; the failure is
    // recorded and the edits that follow still run.
    const auto verify = [&](const char *step) {
        for (int g = 0; g < 7; ++g) {
            QVERIFY2(isFinite(object.contours[g]), step);
            // Vertices correspond by index across frames, so inserting or deleting one has to
            // change every frame alike.
            QCOMPARE(object.contours[g].points.size(), object.contours[f].points.size());
        }
    };

    showSelected(object, f);
    // This is -1 for the row without vertices, so moving, propagating and inserting are also
    // called with an index that names no vertex.
    const int last = int(vertices.size()) - 1;
    object.movePoint(f, last, QPointF(55, 45));
    object.propagatePoint(f, last, frameSize);
    verify("after moving a vertex");

    // The start of the last drag, as the mouse handling keeps it.
    showSelected(object, f);
    const QPointF center = object.contours[f].center;
    QVERIFY(object.pickByCenter(f, center, 1.0));
    DragOrigin origin = object.dragOrigin(f, center);
    object.dragContour(f, origin, origin.position + QPointF(3, -2));
    object.propagateTranslation(f, origin.contour);
    verify("after dragging the contour");

    showSelected(object, f);
    const QPointF corner = object.contours[f].boundingBox.topLeft();
    QCOMPARE(object.pickByHandle(f, corner, 1.0), 0);
    origin = object.dragOrigin(f, corner);
    object.resizeContour(f, origin, corner + QPointF(-4, -4), 0);
    object.propagateScaling(f, origin.contour);
    verify("after growing the contour");
    // Again measured from the origin of the growing step. The contours are at most a few dozen
    // pixels wide, so 400 pixels carry the corner far beyond the center, where a plain ratio of
    // distances no longer describes a shrinking.
    object.resizeContour(f, origin, corner + QPointF(400, 400), 0);
    object.propagateScaling(f, origin.contour);
    verify("after shrinking the contour past its center");

    const int inserted = object.insertPoint(f, QPointF(58, 52), last);
    object.propagatePoint(f, inserted, frameSize);
    verify("after inserting a vertex");

    // The largest row has five vertices and the insertion adds one, so eight rounds go on after
    // the contour is empty and edit a contour with nothing left.
    for (int i = 0; i < 8; ++i) {
        object.deletePoint(0);
        object.movePoint(f, 0, QPointF(52, 48));
        object.propagatePoint(f, 0, frameSize);
        showSelected(object, f);
        const QPointF handle = object.contours[f].boundingBox.bottomRight();
        // When no handle is hit, the origin of an earlier drag stays in use. The contour in it can
        // then have more vertices than the current one, and resizing and propagation must cope
        // with that.
        if (object.pickByHandle(f, handle, 1.0) >= 0)
            origin = object.dragOrigin(f, handle);
        object.resizeContour(f, origin, origin.position + QPointF(2, 2), 2);
        object.propagateScaling(f, origin.contour);
        verify("after deleting vertices down to none");
    }
    QVERIFY(object.contours[f].points.isEmpty());
}

QTEST_APPLESS_MAIN(tst_Propagation)
#include "tst_propagation.moc"
