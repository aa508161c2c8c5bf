// The mouse state machine as a user drives it through the viewer's mouse
// signal: drawing polygons and boxes, naming them, hovering, picking within
// the zoom-dependent tolerances, inserting and dragging vertices, resizing and
// moving whole contours, and what is refused or ignored meanwhile.
#include "../common/warnings.h"
#include "labelingrig.h"

#include <QTemporaryDir>

using Mode = VideoLabeling::Mode;
Q_DECLARE_METATYPE(QList<QPointF>)

class TestMouseInteraction : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Written once by initTestCase and only read by the tests. It is a subfolder of dir, so the
    // project file createBox saves beside it never lies among the frames.
    QString frames; // 25 frames of 160 x 120

    // Compares within a millionth of an image pixel, for points that may have been computed on the
    // way, such as a vertex carried to other frames. Points that should come through untouched are
    // compared exactly with QCOMPARE instead.
    static bool near(QPointF a, QPointF b) { return QLineF(a, b).length() < 1e-6; }

private slots:
    // Qt Test runs this once before the test functions, so they share one set of frames on disk,
    // while each test builds its own LabelingRig and starts from fresh state.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        frames = dir.filePath("frames");
        writeFrames(frames, 25);
    }

    // Qt Test calls this before every data row, so the check for warnings is set up again for each
    // of them.
    void init() { failOnUnexpectedWarnings(); }

    // Both rows accept the dialog; cancelling it is covered by cancelledNameCreatesNoLayer.
    void createPolygonByClicks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("name");
        QTest::newRow("typed name") << "Car" << true << "Car";
        QTest::newRow("empty answer keeps the preset") << "" << true << "Unknown";
    }

    void createPolygonByClicks()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accept);
        QFETCH(QString, name);
        LabelingRig rig;
        rig.open(frames);
        // gotoFrame counts frames from one, while startFrame and currentFrame count from zero, so
        // 4 here gives startFrame 3 below.
        rig.labeling.gotoFrame(4);

        // The press alone must create the layer and enter Creating. The release is sent only after
        // these checks, so they cannot pass because of it.
        rig.press(QPointF(30, 30));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Creating);
        QCOMPARE(rig.labeling.layers().size(), 1);
        QCOMPARE(rig.layer(0).startFrame, 3);
        // The click point, and a vertex that follows the mouse.
        QCOMPARE(rig.contour(0).points, QList<QPointF>({QPointF(30, 30), QPointF(30, 30)}));
        rig.release(QPointF(30, 30));
        rig.move(QPointF(60, 30));
        QCOMPARE(rig.contour(0).points, QList<QPointF>({QPointF(30, 30), QPointF(60, 30)}));
        rig.click(QPointF(60, 30));
        rig.move(QPointF(60, 70));
        rig.click(QPointF(60, 70));
        rig.move(QPointF(45, 90));
        // Three clicked vertices plus the one that follows the mouse make four. The fourth is the
        // one that must be gone once the outline is finished.
        QCOMPARE(rig.contour(0).points.size(), 4);
        // Taken just before the finishing click, so the last comparison counts only what finishing
        // and naming cause: one update for both together.
        const int updatesBefore = int(rig.updates->size());

        // The right click finishes the outline as clicked: no vertex where it is.
        NameDialogAnswer dialog(answer, accept);
        // The name is asked for during this press, so the object that answers the dialog has to
        // exist before it.
        rig.rightPress(QPointF(45, 90));
        QVERIFY(dialog.answered());
        QCOMPARE(dialog.title, QStringLiteral("Annotation"));
        QCOMPARE(dialog.label, QStringLiteral("Please name the object:"));
        QCOMPARE(dialog.preset, QStringLiteral("Unknown"));

        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        QCOMPARE(rig.layer(0).name, name);
        const ContourLabel &c = rig.contour(0);
        QVERIFY(c.isPolygon);
        // The following vertex stood at (45, 90), exactly where the right click came. It is
        // dropped, not fixed there.
        QCOMPARE(c.points, QList<QPointF>({QPointF(30, 30), QPointF(60, 30), QPointF(60, 70)}));
        QCOMPARE(c.labeled, QList<bool>({true, true, true}));
        QCOMPARE(rig.updates->size(), updatesBefore + 1);
    }

    // However an outline is finished, it is the vertices clicked: no vertex
    // is added where the finishing happens.
    void finishingAddsNoVertex_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("right click") << "right";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Return") << "return";
        QTest::newRow("double click on the last vertex") << "double";
        QTest::newRow("click on the first vertex") << "first";
    }

    // Fixes two vertices in the same way for each row, then places the third and finishes as the
    // row says. All rows must end with the same three points, the same name and one more undo
    // step.
    void finishingAddsNoVertex()
    {
        QFETCH(QString, how);
        LabelingRig rig;
        rig.open(frames);
        const QList<QPointF> clicked{QPointF(30, 30), QPointF(60, 30), QPointF(60, 70)};
        for (const QPointF &p : clicked.mid(0, 2)) {
            rig.move(p);
            rig.click(p);
        }
        // Counted in the middle of the drawing, so the comparison at the end shows that the finish
        // adds exactly one undo step, naming included.
        const int steps = rig.labeling.undoStack()->count();
        NameDialogAnswer dialog("Pole");
        // The double click both places the third vertex and finishes, so in this branch the vertex
        // is not clicked beforehand.
        if (how == "double") {
            rig.move(clicked.last());
            rig.doubleClick(clicked.last());
        } else {
            rig.move(clicked.last());
            rig.click(clicked.last());
            // Far from all three vertices, so a vertex wrongly added at the cursor would show in
            // the compared points.
            const QPointF elsewhere(44, 95);
            // (31, 31) is about 1.41 pixels from the first vertex: near enough to count as a click
            // on it, yet not equal to it, so a vertex added there would be noticed.
            rig.move(how == "first" ? QPointF(31, 31) : elsewhere);
            if (how == "right")
                rig.rightPress(elsewhere);
            else if (how == "first")
                rig.click(QPointF(31, 31));
            else
                QTest::keyClick(rig.viewer, how == "enter" ? Qt::Key_Enter : Qt::Key_Return);
        }
        QVERIFY(dialog.answered());
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        QCOMPARE(rig.labeling.layers().size(), 1);
        QCOMPARE(rig.contour(0).points, clicked);
        QVERIFY(rig.contour(0).isPolygon);
        QCOMPARE(rig.layer(0).name, QStringLiteral("Pole"));
        QCOMPARE(rig.labeling.undoStack()->count(), steps + 1);
    }

    // Backspace takes the last vertex fixed back, and after the first the
    // whole drawing; Escape cancels it. Neither leaves a layer or a step.
    void backspaceAndEscapeWhileDrawing()
    {
        LabelingRig rig;
        rig.open(frames);
        for (const QPointF &p : {QPointF(30, 30), QPointF(60, 30), QPointF(60, 70)}) {
            rig.move(p);
            rig.click(p);
        }
        // Moves the following vertex away from the last click, so that the checks below can tell
        // it from the fixed ones.
        rig.move(QPointF(40, 80));
        // Removes (60, 70), the last fixed vertex. The following vertex stays at the cursor, so
        // three points remain: two fixed ones and (40, 80).
        QTest::keyClick(rig.viewer, Qt::Key_Backspace);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Creating);
        QCOMPARE(rig.contour(0).points,
                 QList<QPointF>({QPointF(30, 30), QPointF(60, 30), QPointF(40, 80)}));
        QTest::keyClick(rig.viewer, Qt::Key_Backspace);
        QCOMPARE(rig.contour(0).points, QList<QPointF>({QPointF(30, 30), QPointF(40, 80)}));
        // Only (30, 30) is still fixed. Taking it back leaves nothing to draw from, so the layer
        // goes and the mode returns to Idle.
        QTest::keyClick(rig.viewer, Qt::Key_Backspace);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QVERIFY(rig.labeling.layers().isEmpty());

        // Starts a second drawing in the same rig, which also shows that the one taken back with
        // Backspace left nothing that hinders a new one.
        rig.click(QPointF(30, 30));
        rig.move(QPointF(60, 30));
        rig.click(QPointF(60, 30));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Creating);
        QTest::keyClick(rig.viewer, Qt::Key_Escape);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QVERIFY(rig.labeling.layers().isEmpty());
        // Covers both drawings, the one taken back vertex by vertex and the one cancelled with
        // Escape: neither may have left an undo step or an open edit.
        QCOMPARE(rig.labeling.undoStack()->count(), 0);
        QVERIFY(!rig.labeling.isEditOpen());
        // Outside a drawing the keys are not taken.
        QVERIFY(!rig.labeling.drawingKey(Qt::Key_Escape));
    }

    // Cancelling the name dialog takes the new layer away: no layer, no step.
    void cancelledNameCreatesNoLayer()
    {
        LabelingRig rig;
        rig.open(frames);
        for (const QPointF &p : {QPointF(30, 30), QPointF(60, 30), QPointF(60, 70)}) {
            rig.move(p);
            rig.click(p);
        }
        // The false makes the answer a cancel, so the text Bus must not matter.
        NameDialogAnswer dialog("Bus", false);
        rig.rightPress(QPointF(40, 80));
        QVERIFY(dialog.answered());
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QVERIFY(rig.labeling.layers().isEmpty());
        QCOMPARE(rig.labeling.undoStack()->count(), 0);
        // selectedLayer gives -1 when no layer is selected. An index kept from the removed layer
        // would point at nothing in the empty list.
        QCOMPARE(rig.labeling.selectedLayer(), -1);
    }

    // Two clicks a few pixels apart, quick enough for a double click, are two
    // vertices; only a double click on one spot finishes.
    void quickClicksApartAreTwoVertices()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.click(QPointF(30, 30));
        rig.move(QPointF(60, 30));
        rig.click(QPointF(60, 30));
        rig.move(QPointF(63, 31));
        // The double-click event is sent by itself, about 3.2 pixels from the vertex at (60, 30).
        // That is a different spot, so it has to act as an ordinary press.
        rig.send(ImageViewer::DoubleClick, QPointF(63, 31));
        rig.release(QPointF(63, 31));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Creating);
        // (63, 31) appears twice because a press fixes a vertex and the new following vertex
        // starts at the same place, as after the first press in createPolygonByClicks.
        QCOMPARE(rig.contour(0).points,
                 QList<QPointF>({QPointF(30, 30), QPointF(60, 30), QPointF(63, 31), QPointF(63, 31)}));
    }

    // Click, move, right click: the two clicks span a box.
    void createBox_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("second");
        QTest::newRow("zoom 1") << 1.0 << QPointF(30, 30) << QPointF(70, 60);
        QTest::newRow("zoom 2") << 2.0 << QPointF(30, 30) << QPointF(70, 60);
        QTest::newRow("zoom 0.5") << 0.5 << QPointF(30, 30) << QPointF(70, 60);
        QTest::newRow("zoom 4, 10 x 10") << 4.0 << QPointF(30, 30) << QPointF(40, 40);
        // The second point lies above and to the left of the first, so the rectangle between them
        // has negative width and height until it is normalized.
        QTest::newRow("drawn up and left") << 1.0 << QPointF(70, 60) << QPointF(30, 30);
    }

    // Two clicks make a box that is exactly the rectangle between them,
    // whatever the zoom, in the layer and in the saved project.
    void createBox()
    {
        QFETCH(double, zoom);
        QFETCH(QPointF, first);
        QFETCH(QPointF, second);
        LabelingRig rig;
        rig.open(frames);
        rig.setZoom(zoom);
        rig.press(first);
        rig.release(first);
        rig.move(second);
        NameDialogAnswer dialog("Box");
        // Only one vertex has been clicked, so the right press supplies the opposite corner and
        // the contour becomes a box. After three clicked vertices the same press closes a polygon,
        // as in createPolygonByClicks.
        rig.rightPress(second);
        QVERIFY(dialog.answered());
        const ContourLabel &c = rig.contour(0);
        QVERIFY(!c.isPolygon);
        // For the row drawn up and left, the points (70, 60) and (30, 30) give a rectangle of
        // width -40 and height -30. Normalized, it starts at (30, 30) and measures 40 x 30, with
        // its center at (50, 45).
        const QRectF clicked = QRectF(first, second).normalized();
        QCOMPARE(c.boundingBox, clicked);
        QCOMPARE(c.center, clicked.center());
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);

        const QString project = dir.filePath(QStringLiteral("box.xml"));
        QVERIFY(rig.labeling.saveProject(project));
        // A second rig does the loading, so the box compared below can only come from the file and
        // not from the state of the rig that drew it.
        LabelingRig reader;
        QVERIFY(reader.labeling.loadProject(project));
        QCOMPARE(reader.layer(0).contours[0].boundingBox, clicked);
    }

    void doubleClickEndsContour()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.click(QPointF(30, 30));
        rig.move(QPointF(60, 30));
        rig.click(QPointF(60, 30));
        rig.move(QPointF(60, 70));
        NameDialogAnswer dialog("Tree");
        // Two vertices are fixed before this, so the double click has to add the third and finish
        // in one go.
        rig.doubleClick(QPointF(60, 70));
        QVERIFY(dialog.answered());
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        QCOMPARE(rig.contour(0).points,
                 QList<QPointF>({QPointF(30, 30), QPointF(60, 30), QPointF(60, 70)}));
        QVERIFY(rig.contour(0).isPolygon);
    }

    void hoverSwitchesBetweenLayers()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(25, square(20, 20, 30), 0, 0),
                                polygonLayer(25, square(100, 20, 30), 0, 0)});

        // Outside the square whose corner is at (20, 20), but only about 1.41 pixels from that
        // corner, so the layer is picked by tolerance and not by being inside.
        rig.move(QPointF(19, 19));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::CursorOver);
        QCOMPARE(rig.labeling.activeLayerIndex(), 0);
        // The count follows changes of the hovered layer, not mouse moves: 1 on entering the first
        // layer, 2 on passing to the second, 3 on leaving both, with the moves in between adding
        // nothing.
        QCOMPARE(rig.updates->size(), 1);

        rig.move(QPointF(21, 20)); // still on the first layer: no repaint
        QCOMPARE(rig.updates->size(), 1);
        rig.move(QPointF(35, 21)); // its edge
        QCOMPARE(rig.updates->size(), 1);

        rig.move(QPointF(101, 21));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::CursorOver);
        QCOMPARE(rig.labeling.activeLayerIndex(), 1);
        QCOMPARE(rig.updates->size(), 2);

        rig.move(QPointF(80, 100));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QCOMPARE(rig.updates->size(), 3);
        rig.move(QPointF(80, 101)); // nothing under the cursor, nothing changes
        QCOMPARE(rig.updates->size(), 3);
    }

    // At zoom 4: a layer is picked within 7/√4 = 3.5 image pixels of a vertex
    // and 4/√4 = 2 of an edge; strictly.
    void hoverPickingAtZoom4_data()
    {
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<bool>("picked");
        // The nearest point of every edge is also this corner, 3.25 away and so beyond the edge
        // tolerance of 2. Only the vertex tolerance can pick the layer here.
        QTest::newRow("vertex, 3.25 away") << QPointF(36.75, 40) << true;
        // Quarter pixels and the square root of 4 are exact in binary, so the distance equals the
        // limit without rounding and the row really tests that the comparison is strict.
        QTest::newRow("vertex, exactly 3.5 away") << QPointF(36.5, 40) << false;
        QTest::newRow("vertex, 3.75 away") << QPointF(36.25, 40) << false;
        // 20 pixels from the nearest vertex along the edge, so only the edge tolerance can pick
        // the layer here.
        QTest::newRow("edge, 1.75 away") << QPointF(60, 38.25) << true;
        QTest::newRow("edge, exactly 2 away") << QPointF(60, 38) << false;
        QTest::newRow("beside, far from every edge") << QPointF(90, 90) << false;
        // 20 pixels from each edge of the square from 40 to 80: being inside is enough, with no
        // tolerance involved.
        QTest::newRow("inside, far from every edge") << QPointF(60, 60) << true;
    }

    void hoverPickingAtZoom4()
    {
        QFETCH(QPointF, pos);
        QFETCH(bool, picked);
        LabelingRig rig;
        rig.open(frames);
        rig.setZoom(4);
        rig.labeling.setLayers({polygonLayer(25, square(40, 40, 40), 0, 0)});
        rig.move(pos);
        QCOMPARE(rig.labeling.mode(), picked ? VideoLabeling::CursorOver : VideoLabeling::Idle);
    }

    // A left press on the active polygon grabs a vertex only within 7/4 =
    // 1.75 image pixels; farther (but still on the layer) it inserts one.
    // The handle box a paint showed around the selected polygon is what a
    // press on its corner grabs; the paint itself changes no layer.
    void pressOnTheShownHandleBox()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(25, square(40, 40, 40), 0, 0)});
        rig.click(QPointF(40, 40)); // select
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        const LayerObject before = rig.layer(0);
        // The handle box is known only once a paint has shown it; selecting the layer does not set
        // it.
        QVERIFY(rig.labeling.handleBoxShown().isNull());
        // Rendering the widget into a pixmap forces a paint at once, without waiting for the event
        // loop. The comparison with the copy taken before it shows that painting leaves the
        // layer's state alone.
        rig.viewer->grab();
        QVERIFY(rig.layer(0).sameState(before));
        const QRectF shown = rig.labeling.handleBoxShown();
        QCOMPARE(shown, rig.contour(0).handleBox(rig.viewer->zoom()));
        // Its bottom-right corner, 6 screen pixels beyond the nearest vertex.
        rig.press(shown.bottomRight());
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Resizing);
        // No move is sent between press and release, so the release position alone has to resize
        // the polygon.
        rig.release(shown.bottomRight() + QPointF(10, 10));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        QVERIFY(rig.contour(0).points != before.contours[0].points);
    }

    // The column grabbed is the index the pressed vertex has afterwards. For an inserted vertex
    // that is one past the start of its edge, since it goes between the two ends of that edge.
    void grabOrInsertAtZoom4_data()
    {
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("grabbed");
        QTest::newRow("1.5 from vertex 0 grabs it") << QPointF(41.5, 40) << 4 << 0;
        // On the limit itself the vertex is no longer grabbed. The point lies on the edge from
        // vertex 0 to vertex 1, so the new vertex gets index 1.
        QTest::newRow("exactly 1.75 inserts") << QPointF(41.75, 40) << 5 << 1;
        QTest::newRow("3.25, picked by the vertex, inserts") << QPointF(43.25, 40) << 5 << 1;
        QTest::newRow("on the edge far from vertices inserts") << QPointF(60, 40) << 5 << 1;
        // The bottom edge runs from vertex 2 at (80, 80) to vertex 3 at (40, 80), so the new
        // vertex takes index 3 and the old vertex 3 moves up to 4.
        QTest::newRow("beside the third edge inserts there") << QPointF(60, 80.5) << 5 << 3;
    }

    void grabOrInsertAtZoom4()
    {
        QFETCH(QPointF, pos);
        QFETCH(int, vertices);
        QFETCH(int, grabbed);
        LabelingRig rig;
        rig.open(frames);
        rig.setZoom(4);
        rig.labeling.setLayers({polygonLayer(25, square(40, 40, 40), 0, 0)});
        rig.click(QPointF(40, 40)); // select
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);

        rig.press(pos);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::MovingPoint);
        QCOMPARE(rig.contour(0).points.size(), vertices);
        QCOMPARE(rig.labeling.grabbedVertex(), grabbed);
        // An inserted vertex sits where the press was and is not pulled onto the edge: (60, 80.5)
        // stays half a pixel below it. It also counts as placed by the user.
        if (vertices == 5) {
            QCOMPARE(rig.contour(0).points.at(grabbed), pos);
            QVERIFY(rig.contour(0).labeled.at(grabbed));
        }
        // The same press goes on to drag the vertex, whether grabbed or inserted. The vertex jumps
        // to the cursor and keeps no grab offset: pressed at (41.5, 40) and moved here, vertex 0
        // ends at (50, 20), not at (48.5, 20).
        rig.move(QPointF(50, 20));
        QCOMPARE(rig.contour(0).points.at(grabbed), QPointF(50, 20));
        rig.release(QPointF(50, 20));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
    }

    // A vertex dragged in one frame of a layer over frames 0..20 with no other
    // user-placed occurrence moves in every frame of the layer on release.
    void dragVertexPropagates_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("unlabelFirstFrame");
        QTest::newRow("in the first frame") << 0 << false;
        QTest::newRow("in the middle, nothing placed by the user") << 10 << true;
        QTest::newRow("in the last frame") << 20 << true;
    }

    void dragVertexPropagates()
    {
        QFETCH(int, frame);
        QFETCH(bool, unlabelFirstFrame);
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(25, square(20, 20, 40), 0, 20)});
        // When a later frame is dragged, points marked as user-placed in frame 0 would be another
        // occurrence to respect. Clearing them leaves the dragged frame as the only one placed by
        // the user.
        if (unlabelFirstFrame)
            changeLayer(rig.labeling, 0, [](LayerObject &l) { l.unlabelAllPoints(0); });
        rig.labeling.gotoFrame(frame + 1);
        QCOMPARE(rig.labeling.currentFrame(), frame);

        // The first click only selects the layer. The press after it, now on a selected polygon,
        // is what grabs the vertex.
        rig.click(QPointF(60, 60)); // select by vertex 2
        rig.press(QPointF(60, 60));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::MovingPoint);
        rig.move(QPointF(70, 65));
        // Until the release only this frame has moved.
        const int other = frame == 0 ? 1 : frame - 1;
        // Looks at a neighbouring frame: 1 for frame 0, 9 for frame 10 and 19 for frame 20. The
        // vertex there must still be at its old place while the drag goes on.
        QCOMPARE(rig.layer(0).contours[other].points.at(2), QPointF(60, 60));
        const int updates = int(rig.updates->size());
        rig.release(QPointF(70, 65));
        // The release changes all 21 frames of the layer but asks for a single update.
        QCOMPARE(rig.updates->size(), updates + 1);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);

        for (int g = 0; g <= 20; ++g) {
            const ContourLabel &c = rig.layer(0).contours[g];
            QCOMPARE(c.points.size(), 4);
            QVERIFY2(near(c.points.at(2), QPointF(70, 65)), qPrintable(QString::number(g)));
            // The opposite vertex was not dragged and must keep its place in every frame, so only
            // the one vertex is carried over.
            QVERIFY(near(c.points.at(0), QPointF(20, 20)));
        }
        QVERIFY(rig.layer(0).contours[frame].labeled.at(2));
        // The layer ends at frame 20. Carrying the vertex on must not create a contour in the
        // frame after it.
        QVERIFY(rig.layer(0).contours[21].points.isEmpty());
    }

    void resizeBoxFromCorner_data()
    {
        QTest::addColumn<int>("corner");
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<QRectF>("result");
        // Box x 40..100, y 40..80; each corner is dragged by (+10, +5).
        QTest::newRow("top-left") << 0 << QPointF(40, 40)
                                  << QRectF(QPointF(50, 45), QPointF(100, 80));
        QTest::newRow("top-right")
            << 1 << QPointF(100, 40) << QRectF(QPointF(40, 45), QPointF(110, 80));
        QTest::newRow("bottom-right")
            << 2 << QPointF(100, 80) << QRectF(QPointF(40, 40), QPointF(110, 85));
        QTest::newRow("bottom-left")
            << 3 << QPointF(40, 80) << QRectF(QPointF(50, 40), QPointF(100, 85));
    }

    void resizeBoxFromCorner()
    {
        QFETCH(int, corner);
        QFETCH(QPointF, grab);
        QFETCH(QRectF, result);
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({boxLayer(25, QRectF(40, 40, 60, 40), 0, 0)});
        rig.click(QPointF(70, 60)); // select by the center
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);

        rig.press(grab);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Resizing);
        // Corner handles are numbered clockwise from the top-left one, 0 to 3, in the order of the
        // rows.
        QCOMPARE(rig.labeling.handleIndex(), corner);
        rig.move(grab + QPointF(4, 2));
        // Both moves are given relative to the grab point, so the corner must end at (+10, +5).
        // Adding the two offsets up would give (+14, +7).
        rig.move(grab + QPointF(10, 5));
        QCOMPARE(rig.contour(0).boundingBox, result);
        rig.release(grab + QPointF(10, 5));
        QCOMPARE(rig.contour(0).boundingBox, result);
        // The center must follow the resize. For the top-left row the box spans x 50 to 100 and y
        // 45 to 80, so the center is (75, 62.5).
        QCOMPARE(rig.contour(0).center, result.center());
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
    }

    void dragBox_data()
    {
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<int>("handle");
        QTest::newRow("by the center") << QPointF(70, 60) << -1; // no handle
        // (70, 40) is the middle of the top side, away from the corners. It counts as handle 4,
        // and dragging it moves the box instead of resizing it.
        QTest::newRow("by the border") << QPointF(70, 40) << 4;
    }

    void dragBox()
    {
        QFETCH(QPointF, grab);
        QFETCH(int, handle);
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({boxLayer(25, QRectF(40, 40, 60, 40), 0, 4)});
        rig.click(QPointF(70, 60));
        rig.press(grab);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::MovingContour);
        QCOMPARE(rig.labeling.handleIndex(), handle);
        rig.move(grab + QPointF(5, -3));
        rig.release(grab + QPointF(5, -3));
        // The position shifts by the drag, 40 + 5 and 40 - 3, while the size stays 60 x 40.
        QCOMPARE(rig.contour(0).boundingBox, QRectF(45, 37, 60, 40));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        // No key frame after this one: the move is carried to the range's end.
        QCOMPARE(rig.layer(0).contours[4].boundingBox, QRectF(45, 37, 60, 40));
    }

    void activeLeftPress_data()
    {
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("layers");
        // Beside: deselects, and the press starts an outline as any press on nothing.
        QTest::newRow("beside the selected contour starts an outline")
            << QPointF(120, 100) << int(Mode::Creating) << 2 << 3;
        QTest::newRow("another polygon's outline selects it")
            << QPointF(100, 20) << int(Mode::Active) << 1 << 2;
        QTest::newRow("inside another polygon selects it")
            << QPointF(115, 35) << int(Mode::Active) << 1 << 2;
        // Inside the selected square but 10 pixels from its nearest edge, so the press neither
        // grabs nor inserts a vertex and the mode stays Active.
        QTest::newRow("inside the selected one keeps it")
            << QPointF(30, 40) << int(Mode::Active) << 0 << 2;
        QTest::newRow("the selected one grabs a vertex")
            << QPointF(20, 20) << int(Mode::MovingPoint) << 0 << 2;
    }

    void activeLeftPress()
    {
        QFETCH(QPointF, pos);
        QFETCH(int, mode);
        QFETCH(int, active);
        QFETCH(int, layers);
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(25, square(20, 20, 30), 0, 0),
                                polygonLayer(25, square(100, 20, 30), 0, 0)});
        rig.click(QPointF(20, 20));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        const int updates = int(rig.updates->size());
        rig.press(pos);
        QCOMPARE(int(rig.labeling.mode()), mode);
        // The outline started beside the contours is appended as a third layer, index 2, and
        // becomes the active one.
        QCOMPARE(rig.labeling.activeLayerIndex(), layers == 3 ? 2 : active);
        QCOMPARE(rig.labeling.layers().size(), layers);
        // One update for each press, even where it both deselects a layer and starts an outline,
        // or leaves the selection as it was.
        QCOMPARE(rig.updates->size(), updates + 1);
    }

    // A right click inside a layer opens its menu, that layer selected, from
    // a hover or with another layer selected.
    void rightClickInsideOpensTheMenu_data()
    {
        QTest::addColumn<bool>("selectFirst");
        QTest::newRow("hovering") << false;
        QTest::newRow("another layer selected") << true;
    }

    void rightClickInsideOpensTheMenu()
    {
        QFETCH(bool, selectFirst);
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(25, square(20, 20, 30), 0, 0),
                                polygonLayer(25, square(100, 20, 30), 0, 0)});
        if (selectFirst)
            rig.click(QPointF(20, 20));
        rig.move(QPointF(115, 35));
        // Answers in place of real dialogs, which would block the test. It counts the menus and
        // notes which layer is active at the moment a menu opens, since the selection has to be
        // made before that.
        struct Prompts : LabelingPrompts
        {
            int menus = 0;
            // -2 is neither a layer index nor the -1 that selectedLayer gives without a selection,
            // so it can only mean that no menu was opened.
            int selectedThen = -2;
            VideoLabeling *labeling = nullptr;
            std::optional<QString> askText(const QString &, const QString &,
                                           const QString &) override
            {
                return std::nullopt;
            }
            bool confirm(const QString &, const QString &) override { return false; }
            int chooseCommand(const QList<LayerMenuEntry> &) override
            {
                ++menus;
                selectedThen = labeling->activeLayerIndex();
                // Choosing nothing keeps the menu from changing the layers, so the test is only
                // about its opening.
                return LayerCommands::NoCommand;
            }
        } prompts;
        // Must be set before the right press, because chooseCommand reads the active layer through
        // this pointer.
        prompts.labeling = &rig.labeling;
        rig.labeling.setPrompts(&prompts);
        rig.rightPress(QPointF(115, 35));
        QCOMPARE(prompts.menus, 1);
        QCOMPARE(prompts.selectedThen, 1);
        // prompts is declared after rig and so is destroyed first. Taking the pointer back here
        // keeps the controller from holding it beyond that.
        rig.labeling.setPrompts(nullptr);
    }

    void rightPressBesideDeselects()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(25, square(20, 20, 30), 0, 0)});
        rig.click(QPointF(20, 20));
        const int updates = int(rig.updates->size());
        rig.rightPress(QPointF(120, 100));
        // Unlike a left press at the same kind of place, which goes on to start an outline (see
        // activeLeftPress), the right press only deselects.
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QCOMPARE(rig.updates->size(), updates + 1);
    }

    // No frame change while a contour is being created or dragged.
    void frameRefusedWhileEditing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("creating") << int(Mode::Creating);
        QTest::newRow("moving a point") << int(Mode::MovingPoint);
        QTest::newRow("resizing") << int(Mode::Resizing);
        QTest::newRow("moving a contour") << int(Mode::MovingContour);
    }

    void frameRefusedWhileEditing()
    {
        QFETCH(int, mode);
        LabelingRig rig;
        rig.open(frames);
        // One-based, so index 2 is shown. The frames asked for below, indices 3, 1 and 5, all
        // exist among the 25, so a refusal cannot be due to the range.
        rig.labeling.gotoFrame(3);
        rig.labeling.setLayers({polygonLayer(25, square(20, 20, 30), 0, 5),
                                boxLayer(25, QRectF(80, 40, 40, 40), 0, 5)});
        // Brings the controller into the mode by mouse events, as a user would. The three dragging
        // modes need a click to select the layer first and then a press that is left without a
        // release.
        switch (mode) {
        case Mode::Creating:
            rig.press(QPointF(140, 110));
            break;
        case Mode::MovingPoint:
            rig.click(QPointF(20, 20));
            rig.press(QPointF(20, 20));
            break;
        case Mode::Resizing:
            rig.click(QPointF(100, 60));
            // (80, 40) is the top-left corner of the box, so the press resizes. The default case
            // presses the center (100, 60) instead, which moves the whole box.
            rig.press(QPointF(80, 40));
            break;
        default:
            rig.click(QPointF(100, 60));
            rig.press(QPointF(100, 60));
            break;
        }
        QCOMPARE(int(rig.labeling.mode()), mode);
        QSignalSpy frameIndex(&rig.labeling.sequence(), &VideoSequence::FrameIndexChanged);
        // The signal spy is created and the updates are cleared only after the mode has been set
        // up, so both count nothing but the effect of the refused frame changes.
        rig.updates->clear();
        rig.labeling.gotoNextFrame();
        rig.labeling.gotoPreFrame();
        rig.labeling.gotoFrame(6);
        QCOMPARE(rig.labeling.currentFrame(), 2);
        QCOMPARE(frameIndex.size(), 0);
        QCOMPARE(rig.updates->size(), 0);
        QCOMPARE(int(rig.labeling.mode()), mode);
    }

    void mouseIgnored_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("before a folder is opened") << false << true;
        QTest::newRow("during tracking or export") << true << false;
    }

    void mouseIgnored()
    {
        QFETCH(bool, opened);
        QFETCH(bool, enabled);
        LabelingRig rig;
        if (opened)
            rig.open(frames);
        rig.labeling.interactionEnabled = enabled;
        rig.updates->clear();
        // Goes through every kind of mouse event used in these tests. The left press comes first
        // because it would start an outline on an empty frame, giving the later events something
        // to act on if it were not ignored.
        for (auto a :
             {ImageViewer::LeftButtonPress, ImageViewer::MouseMove, ImageViewer::RightButtonPress,
              ImageViewer::DoubleClick, ImageViewer::ButtonRelease})
            rig.send(a, QPointF(30, 30));
        QCOMPARE(rig.labeling.layers().size(), 0);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QCOMPARE(rig.updates->size(), 0);
    }

    // A tracking run lets the event loop run with the mouse switched off; a
    // drag in progress must not continue meanwhile.
    void dragFrozenWhileDisabled()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(25, square(20, 20, 30), 0, 0)});
        rig.click(QPointF(20, 20));
        rig.press(QPointF(20, 20));
        rig.labeling.interactionEnabled = false;
        rig.move(QPointF(10, 10));
        rig.release(QPointF(10, 10));
        QCOMPARE(rig.contour(0).points.at(0), QPointF(20, 20));
        // The release is ignored along with the move, so the drag is neither carried on nor ended:
        // the vertex stays at (20, 20) and the mode stays MovingPoint.
        QCOMPARE(rig.labeling.mode(), VideoLabeling::MovingPoint);
    }
};

// Supplies a main with the application object that the viewer widget needs. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMouseInteraction)
#include "tst_mouseinteraction.moc"
