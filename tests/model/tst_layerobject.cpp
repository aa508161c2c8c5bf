// Tests of LayerObject: set-up, the flag table (which operation sets which
// flag), key-frame and point-anchor search, range operations, vertex insertion
// and deletion across frames, hit queries and the depth exchange.
#include "layerdepth.h"
#include "layerobject.h"
#include "../common/warnings.h"

#include <QTest>

#include <cmath>

namespace {

// Size of the frame images the vertex anchors are judged against.
constexpr QSize frameSize(640, 480);

// The vertices run top left, top right, bottom right, bottom left, so edge 2 is the bottom and
// edge 3 closes the contour on the left. The bounding box is updated once all the points are in.
ContourLabel square(QPointF offset = QPointF(), bool isLabeled = false)
{
    ContourLabel contour;
    for (const QPointF &p : {QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10)})
        contour.appendPoint(p + offset, isLabeled);
    contour.updateBoundingBox();
    return contour;
}

// A layer over frames start..end of a numFrames video, created in `created`,
// with an unlabeled square in every frame of the range (shifted by the frame
// number) and every flag clear.
LayerObject layer(int numFrames, int start, int end, int created)
{
    LayerObject object;
    // initEmpty comes first because it sizes the per-frame lists that the loop below indexes.
    object.initEmpty(numFrames);
    object.startFrame = start;
    object.endFrame = end;
    object.createdFrame = created;
    // The shift by the frame number makes each contour different, so an operation that copies from
    // or writes to the wrong frame shows up in a comparison of points.
    for (int f = start; f <= end; ++f)
        object.contours[f] = square(QPointF(f, 0));
    return object;
}

// Fills the whole lists, frames outside the layer's range included, so that a test can tell which
// of those frames an operation clears as well.
void setAllFlags(LayerObject &object)
{
    object.globalLabel.fill(true);
    object.localLabel.fill(true);
    object.tracked.fill(true);
    object.depthLabel.fill(true);
}

// The four flags of a frame as a string "gltd", a letter for each flag set.
QString flagsAt(const LayerObject &object, int frame)
{
    QString s;
    s += object.globalLabel[frame] ? QLatin1Char('g') : QLatin1Char('-');
    s += object.localLabel[frame] ? QLatin1Char('l') : QLatin1Char('-');
    s += object.tracked[frame] ? QLatin1Char('t') : QLatin1Char('-');
    s += object.depthLabel[frame] ? QLatin1Char('d') : QLatin1Char('-');
    return s;
}

// Scans every frame of the video and not just the layer's range, so a flag left or set outside the
// range is reported too.
QList<int> framesWithFlags(const LayerObject &object)
{
    QList<int> frames;
    for (int f = 0; f < object.numFrames; ++f) {
        if (flagsAt(object, f) != QStringLiteral("----"))
            frames.append(f);
    }
    return frames;
}

// All per-frame lists are indexed by the video's frame number, so each needs numFrames entries
// whatever the layer's range. A failing QCOMPARE returns from this helper only: the test is marked
// as failed, but the caller runs on.
void verifyListSizes(const LayerObject &object)
{
    QCOMPARE(object.contours.size(), object.numFrames);
    QCOMPARE(object.depth.size(), object.numFrames);
    QCOMPARE(object.globalLabel.size(), object.numFrames);
    QCOMPARE(object.localLabel.size(), object.numFrames);
    QCOMPARE(object.tracked.size(), object.numFrames);
    QCOMPARE(object.depthLabel.size(), object.numFrames);
}

// Selects the call that a row of flagTable makes. A new entry needs a row in flagTable_data and a
// case in the switch of flagTable.
enum class Operation {
    InsertPoint,
    MovePoint,
    DragContour,
    ResizeContour,
    SetTrackedContour,
    MakeLayerDepth,
    LabelAllPoints,
    UnlabelAllPoints,
    UnlabelPoint,
};

} // namespace

// Makes the enum known to Qt's meta-type system, which the addColumn<Operation> of flagTable_data
// relies on.
Q_DECLARE_METATYPE(Operation)

class tst_LayerObject : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for
    // the slot without that ending, which then runs once per row, with init() called before each
    // run.
    void init();
    void initNew_data();
    void initNew();
    void initEmpty();
    void flagTable_data();
    void flagTable();
    void lowConfidence_data();
    void lowConfidence();
    void rangeEnds_data();
    void rangeEnds();
    void keyFrames_data();
    void keyFrames();
    void pointAnchors_data();
    void pointAnchors();
    void replicateTo_data();
    void replicateTo();
    void cutAt_data();
    void cutAt();
    void removeBeforeAndAfter_data();
    void removeBeforeAndAfter();
    void removeTrackings();
    void insertPointInEveryFrame();
    void insertPointWithoutEdgeFollowsPickedVertex();
    void insertPointIntoEmptyContours();
    void deletePointInEveryFrame();
    void staleVertexIndexIsIgnored();
    void singleFrameOperationsGuardTheRange();
    void hitQueriesReportThePick();
    void setTrackedContourExtendsRange_data();
    void setTrackedContourExtendsRange();
    void depthExchange();
    void listsKeepOneEntryPerFrame();
};

void tst_LayerObject::init()
{
    failOnUnexpectedWarnings();
}

// The starting depth grows by 30 for each layer already there and is capped at 255: eight layers
// give 240, and nine would give 270, so 255 is used.
void tst_LayerObject::initNew_data()
{
    QTest::addColumn<int>("layerCount");
    QTest::addColumn<double>("depth");

    QTest::newRow("first layer") << 0 << 0.0;
    QTest::newRow("second layer") << 1 << 30.0;
    QTest::newRow("ninth layer") << 8 << 240.0;
    QTest::newRow("tenth layer is capped") << 9 << 255.0;
    QTest::newRow("many layers stay capped") << 40 << 255.0;
}

// A new layer exists in its created frame alone: range, flags and contour all sit on frame 4. Only
// the depth is filled in for the whole video.
void tst_LayerObject::initNew()
{
    QFETCH(int, layerCount);
    QFETCH(double, depth);

    LayerObject object;
    object.initNew(10, 4, QPointF(3, 7), layerCount);
    verifyListSizes(object);
    QCOMPARE(object.numFrames, 10);
    QCOMPARE(object.startFrame, 4);
    QCOMPARE(object.endFrame, 4);
    QCOMPARE(object.createdFrame, 4);
    QCOMPARE(object.name, QStringLiteral("Unknown"));
    QCOMPARE(framesWithFlags(object), QList<int>{4});
    QCOMPARE(flagsAt(object, 4), QStringLiteral("gltd"));
    // The contour starts with two vertices at the same position, both labeled, and not with a
    // single one.
    QCOMPARE(object.contours[4].points, QList<QPointF>({{3, 7}, {3, 7}}));
    QCOMPARE(object.contours[4].labeled, QList<bool>({true, true}));
    QVERIFY(object.contours[4].isPolygon);
    for (int f = 0; f < 10; ++f) {
        QCOMPARE(object.depth[f], depth);
        if (f != 4)
            QVERIFY(object.contours[f].points.isEmpty());
    }
}

// Starts from a layer already in use, with 3 frames, flags and a depth of 60, so that initEmpty
// has to discard the old contents and not merely lengthen the lists.
void tst_LayerObject::initEmpty()
{
    LayerObject object;
    object.initNew(3, 1, QPointF(1, 1), 2);
    object.initEmpty(6);
    QCOMPARE(object.numFrames, 6);
    verifyListSizes(object);
    QVERIFY(framesWithFlags(object).isEmpty());
    QCOMPARE(object.depth, QList<double>(6, 0.0));
    for (const ContourLabel &contour : object.contours)
        QVERIFY(contour.points.isEmpty());
}

// One row per operation. A frame flag is expected only in the edited frame 5, while vertexFlags
// shows what became of the labels of the single vertices.
void tst_LayerObject::flagTable_data()
{
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("flags");           // at the edited frame 5
    QTest::addColumn<QList<bool>>("vertexFlags"); // of contour 5 afterwards

    // Contour 5 starts with vertices 0 and 2 labeled; the edits act on vertex 2.
    QTest::newRow("insertPoint") << Operation::InsertPoint << QStringLiteral("gl--")
                                 << QList<bool>{true, false, true, true, false};
    // Editing a single vertex marks the frame as both globally and locally labeled.
    QTest::newRow("movePoint") << Operation::MovePoint << QStringLiteral("gl--")
                               << QList<bool>{true, false, true, false};
    // Moving or resizing the contour as a whole sets the global flag only, and the labels of the
    // vertices stay as they were.
    QTest::newRow("dragContour") << Operation::DragContour << QStringLiteral("g---")
                                 << QList<bool>{true, false, true, false};
    QTest::newRow("resizeContour") << Operation::ResizeContour << QStringLiteral("g---")
                                   << QList<bool>{true, false, true, false};
    // The tracked contour replaces the four vertices by three, all unlabeled, so the old vertex
    // labels must not survive.
    QTest::newRow("setTrackedContour") << Operation::SetTrackedContour << QStringLiteral("--t-")
                                       << QList<bool>{false, false, false};
    QTest::newRow("makeLayerDepth") << Operation::MakeLayerDepth << QStringLiteral("---d")
                                    << QList<bool>{true, false, true, false};
    // The label and unlabel operations work on the vertices alone and leave all four frame flags
    // clear.
    QTest::newRow("labelAllPoints") << Operation::LabelAllPoints << QStringLiteral("----")
                                    << QList<bool>{true, true, true, true};
    QTest::newRow("unlabelAllPoints") << Operation::UnlabelAllPoints << QStringLiteral("----")
                                      << QList<bool>{false, false, false, false};
    QTest::newRow("unlabelPoint") << Operation::UnlabelPoint << QStringLiteral("----")
                                  << QList<bool>{true, false, false, false};
}

void tst_LayerObject::flagTable()
{
    QFETCH(Operation, operation);
    QFETCH(QString, flags);
    QFETCH(QList<bool>, vertexFlags);

    // Frame 5, where the edits happen, is neither the created frame nor an end of the range, so no
    // special case for those frames can colour the result.
    LayerObject object = layer(10, 2, 8, 4);
    // The labels are set before the drag origin is made from this contour, so a drag or resize
    // starts from the same labels that its row expects afterwards.
    object.contours[5].labeled = {true, false, true, false};
    const DragOrigin origin{object.contours[5], QPointF(5, 5)};
    LayerDepth depth;

    switch (operation) {
    case Operation::InsertPoint:
        // Contour 5 spans x 5..15 and y 0..10, so the position lies 3 pixels below the bottom
        // edge. The new vertex goes between vertices 2 and 3 and takes index 3, which is the extra
        // true in the row's vertex flags.
        object.insertPoint(5, QPointF(10.5, 13), 2); // nearest the edge from vertex 2 to 3
        break;
    case Operation::MovePoint:
        object.movePoint(5, 2, QPointF(20, 20));
        break;
    case Operation::DragContour:
        object.dragContour(5, origin, QPointF(7, 9));
        break;
    case Operation::ResizeContour:
        object.resizeContour(5, origin, QPointF(7, 9), 2);
        break;
    case Operation::SetTrackedContour:
        object.setTrackedContour(5, {{1, 1}, {5, 1}, {3, 4}});
        break;
    case Operation::MakeLayerDepth:
        object.makeLayerDepth(5, depth);
        break;
    case Operation::LabelAllPoints:
        object.labelAllPoints(5);
        break;
    case Operation::UnlabelAllPoints:
        object.unlabelAllPoints(5);
        break;
    case Operation::UnlabelPoint:
        object.unlabelPoint(5, 2);
        break;
    }

    QCOMPARE(flagsAt(object, 5), flags);
    // A row without any flag expects no flagged frame at all; every other row expects the edited
    // frame and no other.
    const QList<int> expectedFrames =
        flags == QStringLiteral("----") ? QList<int>{} : QList<int>{5};
    QCOMPARE(framesWithFlags(object), expectedFrames);
    QCOMPARE(object.contours[5].labeled, vertexFlags);
    // Points and labels are parallel lists, so an operation that adds or removes a vertex must
    // change both.
    QCOMPARE(object.contours[5].labeled.size(), object.contours[5].points.size());
    // No operation but insertPoint touches the other frames' vertices.
    for (int f = 2; f <= 8; ++f) {
        if (f != 5 && operation != Operation::InsertPoint)
            QCOMPARE(object.contours[f].points, square(QPointF(f, 0)).points);
    }
    verifyListSizes(object);
}

// An end counts only if the video goes on beyond it, which means there is a frame the layer could
// still be extended into.
void tst_LayerObject::rangeEnds_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("frame");
    QTest::addColumn<bool>("forwardEnd");
    QTest::addColumn<bool>("backwardEnd");

    QTest::newRow("inner frame") << 2 << 6 << 4 << false << false;
    QTest::newRow("last frame with frames after it") << 2 << 6 << 6 << true << false;
    // Frame 9 ends the range, but it is also the last of the 10 frames, so there is nothing after
    // it to extend into.
    QTest::newRow("last frame of the video") << 2 << 9 << 9 << false << false;
    QTest::newRow("first frame with frames before it") << 2 << 6 << 2 << false << true;
    QTest::newRow("first frame of the video") << 0 << 6 << 0 << false << false;
    // With start and end equal, the same frame is the end in both directions.
    QTest::newRow("single frame inside the video") << 5 << 5 << 5 << true << true;
}

void tst_LayerObject::rangeEnds()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, frame);
    QFETCH(bool, forwardEnd);
    QFETCH(bool, backwardEnd);
    const LayerObject object = layer(10, start, end, start);
    QCOMPARE(object.isAtForwardEnd(frame), forwardEnd);
    QCOMPARE(object.isAtBackwardEnd(frame), backwardEnd);
}

// When nothing is found, the search returns the frame just outside the range: 1 before the start
// 2, and 10 after the end 9. Such a result is no usable key frame, so the found flag has to be
// checked along with it.
void tst_LayerObject::keyFrames_data()
{
    QTest::addColumn<QList<int>>("global");
    QTest::addColumn<QList<int>>("local");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("previous");
    QTest::addColumn<bool>("foundPrevious");
    QTest::addColumn<int>("next");
    QTest::addColumn<bool>("foundNext");

    // Range 2..9.
    QTest::newRow("nearest on each side")
        << QList<int>{2, 4, 8, 9} << QList<int>{} << 6 << 4 << true << 8 << true;
    QTest::newRow("local labels count as key frames")
        << QList<int>{} << QList<int>{3, 7} << 5 << 3 << true << 7 << true;
    // The only key frame is the one asked about. The search starts at the neighbouring frames, so
    // it finds none on either side.
    QTest::newRow("none on either side")
        << QList<int>{5} << QList<int>{} << 5 << 1 << false << 10 << false;
    QTest::newRow("the frame itself is not its own key frame")
        << QList<int>{6} << QList<int>{6} << 6 << 1 << false << 10 << false;
    // At the start of the range there is nothing earlier to search, so the previous key frame is
    // the start itself. Whether it counts as found depends on its global label alone, as the next
    // row shows with a local one.
    QTest::newRow("range start reports itself, found by its global label")
        << QList<int>{2} << QList<int>{} << 2 << 2 << true << 10 << false;
    QTest::newRow("range start with only a local label is not found")
        << QList<int>{} << QList<int>{2} << 2 << 2 << false << 10 << false;
    // The same rule mirrored at the end of the range: the next key frame of frame 9 is frame 9
    // itself.
    QTest::newRow("range end reports itself, found by its global label")
        << QList<int>{9} << QList<int>{} << 9 << 1 << false << 9 << true;
    QTest::newRow("range end with only a local label is not found")
        << QList<int>{} << QList<int>{9} << 9 << 1 << false << 9 << false;
    QTest::newRow("key frames outside the range do not count")
        << QList<int>{0, 1, 10, 11} << QList<int>{} << 5 << 1 << false << 10 << false;
}

void tst_LayerObject::keyFrames()
{
    QFETCH(QList<int>, global);
    QFETCH(QList<int>, local);
    QFETCH(int, frame);
    QFETCH(int, previous);
    QFETCH(bool, foundPrevious);
    QFETCH(int, next);
    QFETCH(bool, foundNext);

    LayerObject object = layer(12, 2, 9, 5);
    for (int f : global)
        object.globalLabel[f] = true;
    for (int f : local)
        object.localLabel[f] = true;
    // found starts with the opposite of the expected value, so a search that returns without
    // writing it fails the test.
    bool found = !foundPrevious;
    QCOMPARE(object.previousKeyFrame(frame, found), previous);
    QCOMPARE(found, foundPrevious);
    found = !foundNext;
    QCOMPARE(object.nextKeyFrame(frame, found), next);
    QCOMPARE(found, foundNext);
}

// The search goes by the labels of one vertex and not by the frame flags. As with key frames, a
// search without result returns the frame just outside the range, here 0 or 11, with the found
// flag false.
void tst_LayerObject::pointAnchors_data()
{
    QTest::addColumn<QList<int>>("labeledIn"); // frames where vertex 1 is labeled
    QTest::addColumn<QList<int>>("outsideIn"); // frames where vertex 1 is off the image
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("previous");
    QTest::addColumn<bool>("foundPrevious");
    QTest::addColumn<int>("next");
    QTest::addColumn<bool>("foundNext");

    // Range 1..10 of 12 frames.
    QTest::newRow("labeled frames on each side")
        << QList<int>{2, 8} << QList<int>{} << 5 << 2 << true << 8 << true;
    QTest::newRow("nearest labeled frame wins")
        << QList<int>{2, 3, 7, 8} << QList<int>{} << 5 << 3 << true << 7 << true;
    QTest::newRow("no labeled frame")
        << QList<int>{} << QList<int>{} << 5 << 0 << false << 11 << false;
    // At an end of the range the frame reports itself, as with key frames, but here the label of
    // the vertex decides whether it counts as found.
    QTest::newRow("at the range start, found by its vertex flag")
        << QList<int>{1} << QList<int>{} << 1 << 1 << true << 11 << false;
    QTest::newRow("at the range start with the vertex unlabeled")
        << QList<int>{} << QList<int>{} << 1 << 1 << false << 11 << false;
    QTest::newRow("at the range end, found by its vertex flag")
        << QList<int>{10} << QList<int>{} << 10 << 0 << false << 10 << true;
    // Vertex 1 is off the image in frames 3 to 6. Asked in frame 5, the search accepts the nearest
    // frames where the vertex is inside, 2 and 7, although it is labeled in neither.
    QTest::newRow("vertex off the image: nearest frame where it is inside")
        << QList<int>{} << QList<int>{3, 4, 5, 6} << 5 << 2 << true << 7 << true;
    // Vertex 1 is inside the image in the asked frame 5, so only labels would count, and there are
    // none.
    QTest::newRow("vertex inside the image: being inside elsewhere is no anchor")
        << QList<int>{} << QList<int>{3, 7} << 5 << 0 << false << 11 << false;
    QTest::newRow("vertex off the image everywhere")
        << QList<int>{} << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 5 << 0 << false << 11
        << false;
}

void tst_LayerObject::pointAnchors()
{
    QFETCH(QList<int>, labeledIn);
    QFETCH(QList<int>, outsideIn);
    QFETCH(int, frame);
    QFETCH(int, previous);
    QFETCH(bool, foundPrevious);
    QFETCH(int, next);
    QFETCH(bool, foundNext);

    // Vertex 1 lies at (10 + f, 0) here, on the top border of the image. The rows rely on that
    // position counting as inside.
    LayerObject object = layer(12, 1, 10, 5);
    for (int f : labeledIn)
        object.contours[f].labeled[1] = true;
    for (int f : outsideIn)
        object.contours[f].points[1] = QPointF(700, 5); // image is 640 x 480
    // Preset to the wrong value, as in keyFrames(), so that the search has to write the flag
    // itself.
    bool found = !foundPrevious;
    QCOMPARE(object.previousPointAnchor(frame, 1, frameSize, found), previous);
    QCOMPARE(found, foundPrevious);
    found = !foundNext;
    QCOMPARE(object.nextPointAnchor(frame, 1, frameSize, found), next);
    QCOMPARE(found, foundNext);
}

// The target is clamped to the video, and the return value is the frame actually reached: 25 gives
// 9, the last of 10 frames, and -5 gives 0.
void tst_LayerObject::replicateTo_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("reached");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    // Range 4..6 of 10 frames.
    QTest::newRow("inside the range changes nothing") << 5 << 5 << 4 << 6;
    QTest::newRow("forwards") << 8 << 8 << 4 << 8;
    QTest::newRow("forwards past the video stops at its last frame") << 25 << 9 << 4 << 9;
    QTest::newRow("backwards") << 2 << 2 << 2 << 6;
    QTest::newRow("backwards past the video stops at frame 0") << -5 << 0 << 0 << 6;
}

void tst_LayerObject::replicateTo()
{
    QFETCH(int, target);
    QFETCH(int, reached);
    QFETCH(int, start);
    QFETCH(int, end);

    // The two ends of the range are made to differ in points, shape type and depth, so a copy
    // taken from the wrong end is noticed.
    LayerObject object = layer(10, 4, 6, 5);
    object.contours[4].setAllLabeled(true);
    object.contours[6].setAllLabeled(true);
    object.contours[6].isPolygon = false;
    for (int f = 0; f < 10; ++f)
        object.depth[f] = 10.0 * f;
    // Flags on both ends of the range must stay where they are: the copies are neither labeled nor
    // tracked, so frames 4 and 6 remain the only flagged ones.
    object.globalLabel[4] = true;
    object.localLabel[6] = true;
    const LayerObject before = object;

    QCOMPARE(object.replicateTo(target), reached);
    QCOMPARE(object.startFrame, start);
    QCOMPARE(object.endFrame, end);
    QCOMPARE(framesWithFlags(object), QList<int>({4, 6}));
    for (int f = 0; f < 10; ++f) {
        const ContourLabel &contour = object.contours[f];
        // Frames already in the range keep their own points, labels and depth; nothing is copied
        // over them.
        if (f >= 4 && f <= 6) {
            QCOMPARE(contour.points, before.contours[f].points);
            QCOMPARE(contour.labeled, before.contours[f].labeled);
            QCOMPARE(object.depth[f], before.depth[f]);
        } else if (f >= start && f <= end) {
            // New frames take the contour and depth of the nearest end. For target 8, frames 7 and
            // 8 get the points of frame 6 and its depth of 60; for target 2, frames 2 and 3 get
            // those of frame 4 and its depth of 40.
            const int source = f < 4 ? 4 : 6;
            QCOMPARE(contour.points, before.contours[source].points);
            QCOMPARE(contour.isPolygon, before.contours[source].isPolygon);
            // The copies come from fully labeled contours, yet their vertices are unlabeled, since
            // nobody placed them in those frames.
            QCOMPARE(contour.labeled, QList<bool>(4, false));
            QCOMPARE(object.depth[f], before.depth[source]);
        } else {
            // Frames that were not reached keep their empty contour and their own depth.
            QVERIFY(contour.points.isEmpty());
            QCOMPARE(object.depth[f], before.depth[f]);
        }
    }
}

// The side facing away from the created frame is cut off. A cut at 7, after the created frame 5,
// ends the range at 7 and clears the flags of frames 8 and 9; a cut at 3 starts the range at 3 and
// clears those of frames 0 to 2.
void tst_LayerObject::cutAt_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<int>>("flagged");

    // Range 2..8 of 10 frames, created in 5, every flag of every frame set.
    QTest::newRow("after the created frame") << 7 << 2 << 7 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7};
    QTest::newRow("before the created frame") << 3 << 3 << 8 << QList<int>{3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("at the created frame changes nothing")
        << 5 << 2 << 8 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("beyond the range end changes nothing")
        << 9 << 2 << 8 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    QTest::newRow("before the range start changes nothing")
        << 1 << 2 << 8 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}

void tst_LayerObject::cutAt()
{
    QFETCH(int, frame);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QList<int>, flagged);

    LayerObject object = layer(10, 2, 8, 5);
    setAllFlags(object);
    // The contours are kept for comparison because a cut changes only the range and the flags. The
    // points of the frames cut off stay in the list, so their presence does not mean that the
    // layer exists there.
    const QList<ContourLabel> contours = object.contours;
    object.cutAt(frame);
    QCOMPARE(object.startFrame, start);
    QCOMPARE(object.endFrame, end);
    QCOMPARE(framesWithFlags(object), flagged);
    for (int f = 0; f < 10; ++f)
        QCOMPARE(object.contours[f].points, contours[f].points);
}

// Unlike cutAt, these operations do not care where the layer was created: the layer is created in
// frame 3, and removing before 5 still leaves 5 to 8.
void tst_LayerObject::removeBeforeAndAfter_data()
{
    QTest::addColumn<bool>("before");
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QList<int>>("flagged");

    // Range 2..8 of 10 frames; frames 0, 1, 4, 6 and 9 carry a tracked flag.
    QTest::newRow("before an inner frame") << true << 5 << 5 << 8 << QList<int>{5, 6, 9};
    // The range stays as it is, but the flags of frames 0 and 1 ahead of it are cleared and frame
    // 2, the new first frame, gains a flag.
    QTest::newRow("before the range start") << true << 2 << 2 << 8 << QList<int>{2, 4, 6, 9};
    QTest::newRow("before a frame ahead of the range changes nothing")
        << true << 1 << 2 << 8 << QList<int>{0, 1, 4, 6, 9};
    QTest::newRow("before a frame past the range changes nothing")
        << true << 9 << 2 << 8 << QList<int>{0, 1, 4, 6, 9};
    // Frames 6 and 9 lose their flags, one inside the old range and one outside it, and frame 5
    // gains one as the new end.
    QTest::newRow("after an inner frame") << false << 5 << 2 << 5 << QList<int>{0, 1, 4, 5};
    QTest::newRow("after the range end") << false << 8 << 2 << 8 << QList<int>{0, 1, 4, 6, 8};
    QTest::newRow("after a frame past the range changes nothing")
        << false << 9 << 2 << 8 << QList<int>{0, 1, 4, 6, 9};
    QTest::newRow("after a frame ahead of the range changes nothing")
        << false << 1 << 2 << 8 << QList<int>{0, 1, 4, 6, 9};
}

void tst_LayerObject::removeBeforeAndAfter()
{
    QFETCH(bool, before);
    QFETCH(int, frame);
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QList<int>, flagged);

    LayerObject object = layer(10, 2, 8, 3);
    for (int f : {0, 1, 4, 6, 9})
        object.tracked[f] = true;
    if (before)
        object.removeBefore(frame);
    else
        object.removeAfter(frame);
    QCOMPARE(object.startFrame, start);
    QCOMPARE(object.endFrame, end);
    QCOMPARE(framesWithFlags(object), flagged);
    // Where the range has shrunk, the frame at the new end must be globally labeled. The first
    // letter of the flag string is the global flag.
    if (start != 2 || end != 8)
        QCOMPARE(flagsAt(object, frame).at(0), QLatin1Char('g'));
}

// The layer shrinks to its created frame, which keeps all its flags. Flags are cleared only in the
// rest of the old range, 3 to 6 and 8 to 12. Those of frames outside it survive, whereas cutAt
// clears them up to the end of the video.
void tst_LayerObject::removeTrackings()
{
    LayerObject object = layer(15, 3, 12, 7);
    setAllFlags(object);
    object.removeTrackings();
    QCOMPARE(object.startFrame, 7);
    QCOMPARE(object.endFrame, 7);
    QCOMPARE(flagsAt(object, 7), QStringLiteral("gltd"));
    QCOMPARE(framesWithFlags(object), QList<int>({0, 1, 2, 7, 13, 14}));
}

void tst_LayerObject::insertPointInEveryFrame()
{
    // Five frames; frame f holds the square scaled by 1 + f/4 and shifted.
    LayerObject object = layer(7, 1, 5, 1);
    // The side of the square grows from 12.5 pixels in frame 1 to 22.5 in frame 5 and is 17.5 in
    // the edited frame 3. The same offset in pixels would therefore be wrong in every frame but
    // frame 3.
    for (int f = 1; f <= 5; ++f) {
        ContourLabel &contour = object.contours[f];
        contour.scaleAboutCenter(1.0 + f / 4.0);
        contour.translate(QPointF(3 * f, -f));
    }
    // The expected positions are worked out from this copy, because the insertion shifts the
    // vertex indices in all frames of the range.
    const LayerObject before = object;
    // On the first edge of frame 3, a quarter along it and 1 pixel outside.
    const ContourLabel &edited = before.contours[3];
    const QPointF a = edited.points[0];
    const QPointF b = edited.points[1];
    // y grows downwards, so -1 puts the position above the top edge and outside the square. The
    // new vertex belongs between vertices 0 and 1 and gets index 1; the fallback index 3 passed
    // below plays no part when an edge is found.
    const QPointF pos = a + 0.25 * (b - a) + QPointF(0, -1);
    QCOMPARE(object.insertPoint(3, pos, 3), 1);

    // The vertex is added in all five frames, but only the frame the user edited is flagged.
    QCOMPARE(framesWithFlags(object), QList<int>{3});
    QCOMPARE(flagsAt(object, 3), QStringLiteral("gl--"));
    for (int f = 1; f <= 5; ++f) {
        const ContourLabel &contour = object.contours[f];
        QCOMPARE(contour.points.size(), 5);
        // The new vertex is labeled in frame 3 alone; in the other frames its position is computed
        // and not placed by hand.
        QCOMPARE(contour.labeled, QList<bool>({false, f == 3, false, false, false}));
        const ContourLabel &old = before.contours[f];
        QCOMPARE(contour.points[0], old.points[0]);
        // The old vertices keep their positions; those after the new one just move up by one
        // index.
        QCOMPARE(contour.points.mid(2), old.points.mid(1));
        // The same place relative to the neighbours in every frame: a quarter
        // along the edge, outside it by 1 pixel scaled with the edge's length.
        const double scale = (old.points[1].x() - old.points[0].x()) / (b.x() - a.x());
        // For frame 1 the scale is 12.5 / 17.5, so the vertex is expected about 0.71 pixels
        // outside the edge, a quarter of the way along it.
        const QPointF expected =
            old.points[0] + 0.25 * (old.points[1] - old.points[0]) + QPointF(0, -scale);
        QVERIFY2(std::abs(contour.points[1].x() - expected.x()) < 1e-9
                     && std::abs(contour.points[1].y() - expected.y()) < 1e-9,
                 qPrintable(QString::number(f)));
    }
    // Frames outside the range must not receive a vertex.
    QCOMPARE(object.contours[0].points.size(), 0);
    QCOMPARE(object.contours[6].points.size(), 0);
}

void tst_LayerObject::insertPointWithoutEdgeFollowsPickedVertex()
{
    // Beyond the ends of every edge: the vertex goes in at the fallback (the
    // nearest vertex, as the mouse handling passes it), so the new vertex is
    // the picked one.
    LayerObject object = layer(5, 0, 2, 0);
    // Contour 1 ends at its corner (11, 10), and (26, 25) lies past it in both directions. The
    // vertex takes the fallback index 2, and the old vertex 2 moves to 3.
    QCOMPARE(object.insertPoint(1, QPointF(25, 25) + QPointF(1, 0), 2), 2);
    // In the edited frame the vertex stays exactly where it was asked for.
    QCOMPARE(object.contours[1].points[2], QPointF(26, 25));
    QCOMPARE(object.contours[1].labeled, QList<bool>({false, false, true, false, false}));
    for (int f = 0; f <= 2; ++f)
        QCOMPARE(object.contours[f].points.size(), 5);
}

void tst_LayerObject::insertPointIntoEmptyContours()
{
    LayerObject object = layer(4, 0, 3, 0);
    // The range still covers all four frames, so the insertion must work on contours that have no
    // vertices at all.
    for (int f = 0; f <= 3; ++f)
        object.contours[f] = ContourLabel();
    // A stale fallback, from some earlier layer.
    QCOMPARE(object.insertPoint(2, QPointF(7, 8), 5), 0);
    // The fallback 5 is brought down to 0, the only valid place in an empty list. Without
    // neighbours to place the vertex by, every frame gets the same position, and only the edited
    // frame 2 has it labeled.
    for (int f = 0; f <= 3; ++f) {
        QCOMPARE(object.contours[f].points, QList<QPointF>{QPointF(7, 8)});
        QCOMPARE(object.contours[f].labeled, QList<bool>{f == 2});
    }
    // A second vertex next to the only one: no chord, finite placement.
    object.insertPoint(2, QPointF(9, 8), 0);
    // With a single old vertex, both neighbours of the new one are the same point and the distance
    // between them is 0. A division by that length would give infinite or NaN coordinates, which
    // isfinite catches.
    for (int f = 0; f <= 3; ++f) {
        QCOMPARE(object.contours[f].points.size(), 2);
        for (const QPointF &p : object.contours[f].points)
            QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
}

void tst_LayerObject::deletePointInEveryFrame()
{
    LayerObject object = layer(8, 2, 5, 2);
    object.contours[7] = square(); // stale contour outside the range
    // Only the vertex about to be deleted is labeled. If the labels did not shrink at the same
    // index as the points, a true would be left behind on one of the other vertices.
    for (int f = 2; f <= 5; ++f)
        object.contours[f].labeled[2] = true;
    object.deletePoint(2);
    for (int f = 2; f <= 5; ++f) {
        QCOMPARE(object.contours[f].points,
                 QList<QPointF>({QPointF(f, 0), QPointF(10 + f, 0), QPointF(f, 10)}));
        QCOMPARE(object.contours[f].labeled, QList<bool>(3, false));
    }
    // The deletion stops at the range, so the contour in frame 7 keeps its four vertices.
    QCOMPARE(object.contours[7].points.size(), 4);
}

void tst_LayerObject::staleVertexIndexIsIgnored()
{
    // After deleting vertices the picked index can point past the contour.
    LayerObject object = layer(4, 0, 3, 0);
    // Each contour has four vertices, so 9 is past the end of the points and of the labels alike.
    const int stale = 9;
    object.movePoint(1, stale, QPointF(3, 3));
    object.unlabelPoint(1, stale);
    object.deletePoint(stale);
    object.propagatePoint(1, stale, frameSize);
    // An ignored edit must not label the frame either: movePoint would otherwise mark frame 1
    // although nothing moved.
    QCOMPARE(framesWithFlags(object), QList<int>{});
    for (int f = 0; f <= 3; ++f)
        QCOMPARE(object.contours[f].points, square(QPointF(f, 0)).points);
}

// Each operation on a single frame has to check the frame before it touches the lists. Queries
// return a value that means no hit, and edits do nothing.
void tst_LayerObject::singleFrameOperationsGuardTheRange()
{
    LayerObject object = layer(10, 3, 6, 3);
    const LayerObject before = object;
    const DragOrigin origin{square(), QPointF()};
    // Passed to the distance queries as their output. It must still be 1 after the loop, so a
    // query that finds nothing leaves it alone.
    int index = 1;
    // Frames 2 and 7 have list entries but lie just outside the range 3 to 6; -1 and 10 lie
    // outside the lists themselves.
    for (int f : {-1, 2, 7, 10}) {
        // 100000 is the distance reported when there is nothing to measure, far more than any
        // distance that could count as a hit.
        QCOMPARE(object.nearestVertexDistance(f, QPointF(3, 0), index), 100000.0);
        QCOMPARE(object.nearestEdgeDistance(f, QPointF(3, 0), index), 100000.0);
        QVERIFY(!object.pickByCenter(f, QPointF(5, 5), 1.0));
        QCOMPARE(object.pickByHandle(f, QPointF(0, 0), 1.0), -1);
        object.appendPoint(f, QPointF(1, 1), true);
        object.setLastPoint(f, QPointF(1, 1), true);
        object.removeLastPoint(f);
        // Without an insertion, the fallback index passed in comes back unchanged.
        QCOMPARE(object.insertPoint(f, QPointF(5, 0), 1), 1);
        object.movePoint(f, 1, QPointF(1, 1));
        object.dragContour(f, origin, QPointF(1, 1));
        object.resizeContour(f, origin, QPointF(1, 1), 2);
        object.labelAllPoints(f);
        object.unlabelAllPoints(f);
        object.unlabelPoint(f, 1);
        object.propagatePoint(f, 1, frameSize);
        object.propagateTranslation(f, origin.contour);
        object.propagateScaling(f, origin.contour);
    }
    QCOMPARE(index, 1);
    QCOMPARE(framesWithFlags(object), QList<int>{});
    for (int f = 0; f < 10; ++f) {
        QCOMPARE(object.contours[f].points, before.contours[f].points);
        QCOMPARE(object.contours[f].labeled, before.contours[f].labeled);
    }
}

// Contour f spans x from f to 10 + f and y from 0 to 10; all distances below follow from that.
void tst_LayerObject::hitQueriesReportThePick()
{
    LayerObject object = layer(5, 0, 4, 0);
    const LayerObject before = object;
    int index = 0;
    // In frame 2 the nearest corner is vertex 2 at (12, 10), 1 pixel away in x and in y.
    QCOMPARE(object.nearestVertexDistance(2, QPointF(13, 11), index), std::sqrt(1.0 + 1.0));
    QCOMPARE(index, 2);
    // (5, 12) lies 2 pixels below the bottom edge, which runs from vertex 2 to vertex 3 and so has
    // index 2.
    QCOMPARE(object.nearestEdgeDistance(2, QPointF(5, 12), index), 2.0);
    QCOMPARE(index, 2);
    // The nearest edge is the closing one, from vertex 3 back to vertex 0. It has the index of the
    // vertex it starts from, like the others.
    QCOMPARE(object.nearestEdgeDistance(2, QPointF(1, 5), index), 1.0);
    QCOMPARE(index, 3);

    // Prepares the box around contour 3 at zoom 1, the same zoom that the picks by centre and by
    // handle below use.
    object.contours[3].updateHandleBox(1.0);
    // The centre of contour 3 is (8, 5). A position 5 pixels below it is a miss, and one 1 pixel
    // below it is a hit.
    QVERIFY(!object.pickByCenter(3, QPointF(8, 10), 1.0));
    QVERIFY(object.pickByCenter(3, QPointF(8, 6), 1.0));
    // The drag origin records the contour as it was grabbed together with the position of the
    // grab; dragging and resizing take both as their starting point.
    const DragOrigin grab = object.dragOrigin(3, QPointF(8, 6));
    QCOMPARE(grab.contour.points, object.contours[3].points);
    QCOMPARE(grab.position, QPointF(8, 6));

    // The position is 6 pixels left of and 3 above the top left corner, so the handle reaches out
    // past the contour itself. It is handle 0.
    QCOMPARE(object.pickByHandle(3, QPointF(-3, -3), 1.0), 0);
    QCOMPARE(object.dragOrigin(3, QPointF(-3, -3)).contour.boundingBox,
             object.contours[3].boundingBox);
    // Straight below the middle of the bottom edge, handle 4 is reported; near the centre there is
    // no handle, so the next line expects -1.
    QCOMPARE(object.pickByHandle(3, QPointF(8, 17), 1.0), 4);
    QCOMPARE(object.pickByHandle(3, QPointF(8, 6), 1.0), -1);
    // The queries change nothing.
    for (int f = 0; f < 5; ++f)
        QCOMPARE(object.contours[f].points, before.contours[f].points);
}

// The range grows by the one frame the tracker has just filled in, at either end, while a frame
// already inside leaves it as it is.
void tst_LayerObject::setTrackedContourExtendsRange_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    // Range 3..5 of 10 frames.
    QTest::newRow("the frame after the range") << 6 << 3 << 6;
    QTest::newRow("the frame before the range") << 2 << 2 << 5;
    QTest::newRow("a frame inside the range") << 4 << 3 << 5;
}

void tst_LayerObject::setTrackedContourExtendsRange()
{
    QFETCH(int, frame);
    QFETCH(int, start);
    QFETCH(int, end);

    LayerObject object = layer(10, 3, 5, 3);
    object.setTrackedContour(frame, {{1, 2}, {5, 2}, {3, 9}});
    QCOMPARE(object.startFrame, start);
    QCOMPARE(object.endFrame, end);
    // Only the tracked frame is flagged, and only as tracked. Extending the range must not turn
    // the old end frame into a key frame.
    QCOMPARE(framesWithFlags(object), QList<int>{frame});
    QCOMPARE(flagsAt(object, frame), QStringLiteral("--t-"));
    QCOMPARE(object.contours[frame].labeled, QList<bool>(3, false));
    // The bounding box is derived from the new points: x runs from 1 to 5 and y from 2 to 9, which
    // gives a width of 4 and a height of 7.
    QCOMPARE(object.contours[frame].boundingBox, QRectF(1, 2, 4, 7));
}

void tst_LayerObject::depthExchange()
{
    LayerObject object = layer(12, 3, 9, 3);
    for (int f = 0; f < 12; ++f)
        object.depth[f] = 5.0 * f;
    object.depthLabel[1] = true; // outside the range: not a labeled frame
    // Frame 8 is set before frame 4 on purpose of the check below: the model must list the labeled
    // frames in frame order.
    object.depthLabel[8] = true;
    object.depthLabel[4] = true;

    LayerDepth model;
    // Opening frame 6 for depth editing labels it first and then fills the model, so 6 shows up
    // among the labeled frames. The depths are handed over for the whole video, not just for the
    // range.
    object.makeLayerDepth(6, model);
    QCOMPARE(model.labeledFrames, QList<int>({4, 6, 8}));
    QCOMPARE(model.startFrame, 3);
    QCOMPARE(model.endFrame, 9);
    QCOMPARE(model.depth, object.depth);
    QVERIFY(object.depthLabel[6]);

    // Frame 11 lies outside the range 3 to 9. Its flag is set all the same, but the model lists
    // labeled frames of the range only, so the list stays as it was.
    object.makeLayerDepth(11, model);
    QCOMPARE(model.labeledFrames, QList<int>({4, 6, 8}));
    QVERIFY(object.depthLabel[11]);

    for (int f = 0; f < 12; ++f)
        model.depth[f] = 100.0 + f;
    // Only frames 3 to 9 are written back; the others keep their old depth of 5 * f although the
    // model holds different values for them.
    object.setDepthFrom(model);
    for (int f = 0; f < 12; ++f)
        QCOMPARE(object.depth[f], f >= 3 && f <= 9 ? 100.0 + f : 5.0 * f);

    // The depths at the ends of the range are carried outwards: frames 0 to 2 get the 103 of frame
    // 3, and frames 10 and 11 the 109 of frame 9.
    object.extendDepthOutsideRange();
    for (int f = 0; f < 12; ++f)
        QCOMPARE(object.depth[f], 100.0 + std::clamp(f, 3, 9));
}

// Runs one layer through a long chain of edits that grow and shrink its range and checks that no
// list has gained or lost an entry. The order matters, because each call works on the range left
// by the one before.
void tst_LayerObject::listsKeepOneEntryPerFrame()
{
    LayerObject object;
    object.initNew(9, 4, QPointF(10, 10), 1);
    object.appendPoint(4, QPointF(20, 10), true);
    object.appendPoint(4, QPointF(20, 20), true);
    object.replicateTo(7);
    // -3 is clamped to 0, so the range is now 0 to 7, and the tracked contour in frame 8 then
    // extends it by one more frame.
    object.replicateTo(-3);
    object.setTrackedContour(8, {{1, 1}, {2, 2}, {3, 1}});
    object.insertPoint(4, QPointF(15, 9), 0);
    object.deletePoint(0);
    // From here the range shrinks step by step around the created frame 4: to 0..6, 2..6, 2..5 and
    // finally 4..4.
    object.cutAt(6);
    object.removeBefore(2);
    object.removeAfter(5);
    object.removeTrackings();
    LayerDepth model;
    object.makeLayerDepth(4, model);
    object.setDepthFrom(model);
    object.extendDepthOutsideRange();
    verifyListSizes(object);
    // The model takes one depth per frame of the video as well, even though the layer is down to a
    // single frame.
    QCOMPARE(model.depth.size(), 9);
}

// Rows with an empty fixedBy test the confidence alone; the others start at 0.2, which would be
// low, and name the change that must lift the warning.
void tst_LayerObject::lowConfidence_data()
{
    QTest::addColumn<double>("confidence");
    QTest::addColumn<QString>("fixedBy"); // "", "key frame", "vertex", "retracked", "cut"
    QTest::addColumn<bool>("low");

    QTest::newRow("unsure tracking") << 0.2 << QString() << true;
    // The comparison is strict: a confidence equal to the threshold is good enough.
    QTest::newRow("at the threshold") << LayerObject::lowConfidenceThreshold << QString() << false;
    QTest::newRow("sure tracking") << 0.9 << QString() << false;
    QTest::newRow("NaN counts as unsure") << std::nan("") << QString() << true;
    // A negative value makes the test skip setConfidence, so the frame is tracked but has no
    // confidence, which must not count as low.
    QTest::newRow("none computed") << -1.0 << QString() << false;
    QTest::newRow("made a key frame") << 0.2 << QStringLiteral("key frame") << false;
    QTest::newRow("vertex placed there") << 0.2 << QStringLiteral("vertex") << false;
    QTest::newRow("tracked again by the classic mode")
        << 0.2 << QStringLiteral("retracked") << false;
    QTest::newRow("cut off the range") << 0.2 << QStringLiteral("cut") << false;
}

// Only a tracked frame the tracker doubted and nobody has fixed since asks for
// the user's attention.
void tst_LayerObject::lowConfidence()
{
    QFETCH(double, confidence);
    QFETCH(QString, fixedBy);
    QFETCH(bool, low);

    LayerObject object = layer(6, 0, 2, 0);
    // Frame 3 follows the range 0 to 2, so storing the tracked contour extends the range to it and
    // marks it as tracked.
    object.setTrackedContour(3, square().points);
    // NaN needs its own test because every ordered comparison with it is false, so confidence >= 0
    // alone would skip it.
    if (confidence >= 0 || std::isnan(confidence))
        object.setConfidence(3, confidence);
    // Tracking again passes no new confidence, so the old 0.2 has to go with the old contour. The
    // cut at 2 leaves frame 3 outside the range, since the layer was created in frame 0.
    if (fixedBy == QLatin1String("key frame"))
        object.globalLabel[3] = true;
    else if (fixedBy == QLatin1String("vertex"))
        object.localLabel[3] = true;
    else if (fixedBy == QLatin1String("retracked"))
        object.setTrackedContour(3, square(QPointF(1, 0)).points);
    else if (fixedBy == QLatin1String("cut"))
        object.cutAt(2);

    QCOMPARE(object.isLowConfidence(3), low);
    // Frame 1 is in the range but was never tracked. Frames -1 and 6 lie just outside the six list
    // entries and must be answered with false.
    QVERIFY(!object.isLowConfidence(1));
    QVERIFY(!object.isLowConfidence(-1));
    QVERIFY(!object.isLowConfidence(6));
}

// Runs the tests without creating an application object, so nothing here may depend on one, such
// as an event loop.
QTEST_APPLESS_MAIN(tst_LayerObject)
#include "tst_layerobject.moc"
