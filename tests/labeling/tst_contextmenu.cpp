// The context menu: which entries it offers for the situation, how a right
// click reaches it, and what each command does to the active layer, the mode
// and the display; also that no command touches a layer that is gone.
#include "../common/movingboxclip.h"
#include "../common/warnings.h"
#include "changelayer.h"
#include "labelingrig.h"

#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The menu as text: entries by their text, "-" for a separator, a submenu as
// "Title>entry|entry|...".
QStringList entries(QMenu &menu)
{
    // Flattening the menu to strings lets one list comparison cover the texts, the order, the
    // separators and the nesting.
    QStringList out;
    for (QAction *a : menu.actions()) {
        if (a->isSeparator())
            out << "-";
        else if (a->menu()) {
            QStringList sub;
            for (QAction *s : a->menu()->actions())
                sub << s->text();
            out << a->text() + ">" + sub.join('|');
        } else
            out << a->text();
    }
    return out;
}

// The four submenus as entries() flattens them. They offer the same four distances, so only the
// title tells them apart.
const QString forwardTracking = "Forward tracking>1 frame|5 frames|10 frames|All frames";
const QString backwardTracking = "Backward tracking>1 frame|5 frames|10 frames|All frames";
const QString forwardReplicate = "Forward replicate>1 frame|5 frames|10 frames|All frames";
const QString backwardReplicate = "Backward replicate>1 frame|5 frames|10 frames|All frames";

} // namespace

class TestContextMenu : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString frames; // 100 frames of 160 x 120

    // One layer over [start, end] of the 100 frames, created in `created`,
    // shown at `frame` and selected.
    static void setUp(LabelingRig &rig, bool box, int start, int end, int created, int frame)
    {
        // The polygon is a square from (40, 40) to (80, 80) with its corners in the order
        // top-left, top-right, bottom-right, bottom-left; the box ends at y 70. The positions
        // clicked in the tests below depend on these numbers.
        rig.labeling.setLayers(
            {box ? boxLayer(100, QRectF(40, 40, 40, 30), start, end, 0, created)
                 : polygonLayer(100, square(40, 40, 40), start, end, 0, created)});
        // selectAt() clears the recorded updates last, so the repaint counts checked later start
        // at zero after this call.
        rig.selectAt(frame);
    }

private slots:
    void initTestCase()
    {
        // Without a valid temporary folder the frames would have nowhere to go, and the later
        // tests would fail for an unrelated reason.
        QVERIFY(dir.isValid());
        frames = dir.filePath("frames");
        // Written once for the whole class, since the tests only read the frames.
        writeFrames(frames, 100, QSize(160, 120));
    }

    void init() { failOnUnexpectedWarnings(); }

    void menuEntries_data()
    {
        QTest::addColumn<bool>("box");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("created");
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("pointHit");
        QTest::addColumn<QStringList>("expected");
        // These three come in each situation tested below, after the two vertex entries if there
        // are any.
        const QStringList common = {"Delete &Contour", "&Rename...", "&Change depth"};
        // Expected only where the shown frame is not the one the layer was created in; the rows
        // with equal `created` and `frame` leave them out.
        const QStringList userLabels = {"-", "Enforce this frame to key frame",
                                        "Remove all the user labels"};

        // A layer of one frame has its first and last frame in one, so both directions are
        // offered. It has nothing to cut or remove, which leaves a separator at the end of the
        // list.
        QTest::newRow("vertex hit, single frame layer in its created frame")
            << false << 10 << 10 << 10 << 10 << true
            << (QStringList{"Delete &Point", "Delete &Label"} + common
                + QStringList{"-", forwardTracking, backwardTracking, "Track all the frames", "-",
                              forwardReplicate, backwardReplicate, "Replicate to the rest", "-"});
        // Inside the range neither end can be extended from here, so the directional submenus are
        // gone and only the commands for all the frames remain.
        QTest::newRow("edge hit in the middle of the range")
            << false << 10 << 20 << 10 << 15 << false
            << (common + userLabels
                + QStringList{"-", "Track all the frames", "-", "Replicate to the rest", "-",
                              "Cut labeling beyond this frame", "Remove all trackings"});
        // Frame 20 is the layer's end and the video goes on to 99, so only the forward submenus
        // appear.
        QTest::newRow("last frame of a layer ending before the video")
            << false << 10 << 20 << 10 << 20 << false
            << (common + userLabels
                + QStringList{"-", forwardTracking, "Track all the frames", "-", forwardReplicate,
                              "Replicate to the rest", "-", "Cut labeling beyond this frame",
                              "Remove all trackings"});
        // The mirror case: at the first frame, with free frames before it, only the backward
        // submenus appear. Created in frame 20, the layer also shows the user label entries here.
        QTest::newRow("first frame, created later")
            << false << 10 << 20 << 20 << 10 << false
            << (common + userLabels
                + QStringList{"-", backwardTracking, "Track all the frames", "-", backwardReplicate,
                              "Replicate to the rest", "-", "Cut labeling beyond this frame",
                              "Remove all trackings"});
        // The range 0 to 99 leaves no frame to extend into, so tracking and replicating disappear
        // altogether.
        QTest::newRow("layer spanning the whole video, created here")
            << false << 0 << 99 << 0 << 0 << false
            << (common + QStringList{"-", "Remove all trackings"});
        // Boxes are tracked and replicated from their ends like polygons.
        const QStringList removals = {"Remove all the annotations before this frame",
                                      "Remove all the annotations after this frame"};
        // Compared with a polygon, a box has no "Track all the frames", and the two removals take
        // the place of the cut and of "Remove all trackings".
        QTest::newRow("box contour without a vertex hit")
            << true << 10 << 20 << 10 << 10 << false
            << (common
                + QStringList{"-", backwardTracking, "-", backwardReplicate,
                              "Replicate to the rest", "-"}
                + removals);
        // The hit alone adds the two vertex entries in front; the rest equals the row above.
        QTest::newRow("box contour with a vertex hit")
            << true << 10 << 20 << 10 << 10 << true
            << (QStringList{"Delete &Point", "Delete &Label"} + common
                + QStringList{"-", backwardTracking, "-", backwardReplicate,
                              "Replicate to the rest", "-"}
                + removals);
        QTest::newRow("box contour away from its created frame")
            << true << 10 << 20 << 10 << 12 << false
            << (common + userLabels + QStringList{"-", "Replicate to the rest", "-"} + removals);
        QTest::newRow("box contour at its last frame")
            << true << 10 << 20 << 10 << 20 << false
            << (common + userLabels
                + QStringList{"-", forwardTracking, "-", forwardReplicate,
                              "Replicate to the rest", "-"}
                + removals);
        // With no free frame on either side, the user label entries are followed directly by the
        // removals.
        QTest::newRow("box contour over the whole video")
            << true << 0 << 99 << 0 << 50 << false
            << (common + userLabels + QStringList{"-"} + removals);
    }

    void menuEntries()
    {
        QFETCH(bool, box);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, created);
        QFETCH(int, frame);
        QFETCH(bool, pointHit);
        QFETCH(QStringList, expected);
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, box, start, end, created, frame);
        QMenu menu;
        // The menu is filled from the list of entries without being popped up, so the comparison
        // needs no modal loop.
        buildContextMenu(menu, rig.labeling.contextMenuEntries(pointHit));
        QCOMPARE(entries(menu), expected);
    }

    // Every entry carries its command code.
    void menuCodes()
    {
        LabelingRig rig;
        rig.open(frames);
        // The last frame of the range, away from the created one, together with a vertex hit
        // brings up the vertex, user label, forward, cut and removal entries in a single menu.
        setUp(rig, false, 10, 20, 15, 20);
        QMenu menu;
        buildContextMenu(menu, rig.labeling.contextMenuEntries(true));
        QMap<QString, int> codes;
        for (QAction *a : menu.actions()) {
            if (QMenu *sub = a->menu()) {
                // The submenu's title becomes part of the key, because "1 frame" occurs under
                // tracking and under replicating with different codes.
                for (QAction *s : sub->actions())
                    codes[a->text() + ">" + s->text()] = s->data().toInt();
            } else if (!a->isSeparator()) {
                codes[a->text()] = a->data().toInt();
            }
        }
        // The numbers are written out and not taken from the enum, so a renumbering shows up here.
        // Within a submenu they follow one pattern: base, base + 1, base + 2, and base + 6 for all
        // frames.
        const QMap<QString, int> expected = {
            {"Delete &Point", 0},
            {"Delete &Label", -2},
            {"Delete &Contour", 1},
            {"&Rename...", 2},
            {"&Change depth", 3},
            {"Enforce this frame to key frame", 30},
            {"Remove all the user labels", 31},
            {"Forward tracking>1 frame", 11},
            {"Forward tracking>5 frames", 12},
            {"Forward tracking>10 frames", 13},
            {"Forward tracking>All frames", 17},
            {"Track all the frames", 100},
            {"Forward replicate>1 frame", 51},
            {"Forward replicate>5 frames", 52},
            {"Forward replicate>10 frames", 53},
            {"Forward replicate>All frames", 57},
            {"Replicate to the rest", 70},
            {"Cut labeling beyond this frame", 40},
            {"Remove all trackings", 41},
        };
        // Comparing whole maps also catches an extra entry, not just a missing or changed one.
        QCOMPARE(codes, expected);
        QMenu backward;
        // The same layer at its first frame, where the backward submenus are offered.
        setUp(rig, false, 10, 20, 15, 10);
        buildContextMenu(backward, rig.labeling.contextMenuEntries(false));
        for (QAction *a : backward.actions()) {
            if (QMenu *sub = a->menu()) {
                // Tracking counts from 21 and replicating from 61, so "All frames" must carry 27
                // and 67.
                const int base = a->text() == "Backward tracking" ? 21 : 61;
                QCOMPARE(sub->actions().at(0)->data().toInt(), base);
                QCOMPARE(sub->actions().at(3)->data().toInt(), base + 6);
            }
        }
    }

    // A right click reaches the menu with the vertex commands only on a vertex.
    void rightClickOpensTheMenu_data()
    {
        QTest::addColumn<bool>("box");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPointF>("pos");
        QTest::addColumn<QString>("firstEntry");
        const int active = VideoLabeling::Active;
        // (80, 40) is the top-right corner of the square.
        QTest::newRow("on a vertex") << false << active << QPointF(80, 40) << "Delete &Point";
        // One pixel below the top edge and 20 from the nearest corners: close enough for the
        // contour, too far for a vertex.
        QTest::newRow("on an edge") << false << active << QPointF(60, 41) << "Delete &Contour";
        // The press is exactly on the box's corner, yet the menu starts without the vertex
        // entries: a handle does not count as a vertex hit.
        QTest::newRow("on a box's top-left handle")
            << true << active << QPointF(40, 40) << "Delete &Contour";
        QTest::newRow("hovering") << false << int(VideoLabeling::CursorOver) << QPointF(60, 40)
                                  << "Delete &Contour";
    }

    void rightClickOpensTheMenu()
    {
        QFETCH(bool, box);
        QFETCH(int, mode);
        QFETCH(QPointF, pos);
        QFETCH(QString, firstEntry);
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, box, 0, 0, 0, 0);
        build(rig.labeling).mode(mode);
        QStringList seen;
        // The press does not return until the menu is closed, so whatever closes it must be in
        // place beforehand.
        ModalAnswerer closer([&seen](QWidget *w) {
            auto *menu = qobject_cast<QMenu *>(w);
            // In a lambda QVERIFY returns from the lambda only; the test goes on, but is marked as
            // failed.
            QVERIFY(menu);
            seen = entries(*menu);
            menu->close();
        });
        rig.rightPress(pos);
        // Fails if no menu opened, in which case `seen` would be empty as well.
        QVERIFY(closer.answered());
        // value(0) gives an empty string for an empty list, so the comparison fails with a message
        // where at(0) would assert.
        QCOMPARE(seen.value(0), firstEntry);
        // Closed without a choice: nothing changes.
        QCOMPARE(int(rig.labeling.mode()), mode);
        QCOMPARE(rig.labeling.layers().size(), 1);
        // Opening and dismissing the menu must not cost a repaint.
        QCOMPARE(rig.updates->size(), 0);
    }

    // The whole path: right click on a vertex, choose "Delete &Point".
    void chooseFromThePopup()
    {
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, false, 0, 3, 0, 0);
        ModalAnswerer chooser([](QWidget *w) {
            auto *menu = qobject_cast<QMenu *>(w);
            QVERIFY(menu);
            QAction *entry = menu->actions().at(0);
            QCOMPARE(entry->text(), QStringLiteral("Delete &Point"));
            // A real click on the entry, so the popup's own choice is what comes back as the
            // command; calling the action directly would skip that step.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        });
        // (80, 80) is the third corner, index 2 in the list of points.
        rig.rightPress(QPointF(80, 80));
        QVERIFY(chooser.answered());
        // The point disappears from the four frames of the range, not only from the shown one, so
        // the contours keep equal numbers of vertices.
        for (int g = 0; g <= 3; ++g) {
            QCOMPARE(rig.layer(0).contours[g].points,
                     QList<QPointF>({QPointF(40, 40), QPointF(80, 40), QPointF(40, 80)}));
        }
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        // One repaint for the whole command, although four frames changed.
        QCOMPARE(rig.updates->size(), 1);
    }

    void replicate_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("newStart");
        QTest::addColumn<int>("newEnd");
        QTest::addColumn<int>("shown");
        QTest::newRow("forward 1") << 51 << 10 << 20 << 20 << 10 << 21 << 21;
        QTest::newRow("forward 5") << 52 << 10 << 20 << 20 << 10 << 25 << 25;
        // 95 + 10 would be 105; the video ends at frame 99.
        QTest::newRow("forward 10 near the end is clamped")
            << 53 << 90 << 95 << 95 << 90 << 99 << 99;
        QTest::newRow("forward all") << 57 << 10 << 20 << 20 << 10 << 99 << 99;
        QTest::newRow("backward 1") << 61 << 10 << 20 << 10 << 9 << 20 << 9;
        QTest::newRow("backward 5") << 62 << 10 << 20 << 10 << 5 << 20 << 5;
        // 4 - 10 would be -6, so the range starts at frame 0.
        QTest::newRow("backward 10 near the start is clamped")
            << 63 << 4 << 20 << 4 << 0 << 20 << 0;
        QTest::newRow("backward all") << 67 << 10 << 20 << 10 << 0 << 20 << 0;
        // Extends both ends at once, which is why the view has no single new end to jump to and
        // stays at frame 15. The directional commands show the end they reached.
        QTest::newRow("to the rest, frame kept") << 70 << 10 << 20 << 15 << 0 << 99 << 15;
    }

    void replicate()
    {
        QFETCH(int, code);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, frame);
        QFETCH(int, newStart);
        QFETCH(int, newEnd);
        QFETCH(int, shown);
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, false, start, end, start, frame);
        // The code is executed directly, without a menu, so the row for the middle frame needs no
        // entry to be found first.
        rig.labeling.executeCommand(code);
        QCOMPARE(rig.layer(0).startFrame, newStart);
        QCOMPARE(rig.layer(0).endFrame, newEnd);
        QCOMPARE(rig.labeling.currentFrame(), shown);
        // Each row extends at least one end. Checking both covers the copied contour as well as
        // the original at the other end, which must not have changed.
        QCOMPARE(rig.layer(0).contours[newEnd].points, square(40, 40, 40));
        QCOMPARE(rig.layer(0).contours[newStart].points, square(40, 40, 40));
    }

    // A box chosen "Forward replicate > 5 frames" from its menu: the box
    // itself in the five frames after.
    void boxReplicatesFromItsMenu()
    {
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, true, 10, 20, 10, 20);
        // The list of entries is plain data, so the offer can be checked without opening a popup.
        const QList<LayerMenuEntry> menu = rig.labeling.contextMenuEntries(false);
        const bool offered = std::any_of(menu.begin(), menu.end(), [](const LayerMenuEntry &e) {
            return e.code == VideoLabeling::ReplicateForward5;
        });
        QVERIFY(offered);
        rig.labeling.executeCommand(VideoLabeling::ReplicateForward5);
        QCOMPARE(rig.layer(0).endFrame, 25);
        // The old end was 20, so the new frames are 21 to 25. They must stay boxes: copied as
        // polygons, they would lose the box commands in the menu.
        for (int g = 21; g <= 25; ++g) {
            QVERIFY(!rig.layer(0).contours[g].isPolygon);
            // Replicating copies, so the rectangle is compared exactly; the tracking test below
            // has to allow a deviation.
            QCOMPARE(rig.layer(0).contours[g].boundingBox, QRectF(40, 40, 40, 30));
        }
    }

    // A box chosen "Forward tracking > 5 frames" from its menu: a box in each
    // of the five frames after, following the object as it moves and grows.
    void boxTracksFromItsMenu()
    {
        QTemporaryDir clipDir;
        QVERIFY(clipDir.isValid());
        const MovingBoxClip clip = movingBoxClip(8);
        // Single-digit names suffice for eight frames and still sort in order of time when the
        // folder is scanned.
        for (int f = 0; f < 8; ++f)
            QVERIFY(clip.frames.at(f).save(clipDir.filePath(QStringLiteral("f%1.png").arg(f))));
        LabelingRig rig;
        rig.open(clipDir.path());
        // The rig starts in classic mode, so the choice has to come after its construction and
        // before the command.
        rig.labeling.trackingMode = TrackingMode::Robust;
        // The layer exists in frame 0 only, so the boxes found in frames 1 to 5 must come from the
        // tracking run.
        rig.labeling.setLayers({boxLayer(8, clip.boxes.first(), 0, 0, 0, 0)});
        rig.selectAt(0);
        const QList<LayerMenuEntry> menu = rig.labeling.contextMenuEntries(false);
        QVERIFY(std::any_of(menu.begin(), menu.end(), [](const LayerMenuEntry &e) {
            return e.code == VideoLabeling::TrackForward5;
        }));
        rig.labeling.executeCommand(VideoLabeling::TrackForward5);
        // Tracking runs on a worker thread and delivers its frames through the event loop. Without
        // the wait the layer would be read before the run has finished.
        QVERIFY(waitForTracking(rig.labeling));
        // From frame 0, five frames end at 5; the clip reaches 7, so the end is not clamped.
        QCOMPARE(rig.layer(0).endFrame, 5);
        for (int g = 1; g <= 5; ++g) {
            const ContourLabel &contour = rig.layer(0).contours[g];
            QVERIFY(!contour.isPolygon);
            // The flag shows that the frame came from the tracker and not from a plain copy.
            QVERIFY(rig.layer(0).tracked.at(g));
            // The clip knows the true box of each frame, so the result is measured against it with
            // a small tolerance.
            QVERIFY2(boxSideError(contour.boundingBox, clip.boxes.at(g)) < 2.0,
                     qPrintable(QStringLiteral("frame %1").arg(g)));
        }
    }

    // The range and label commands: effect on the range, the current frame's
    // flags, the mode and the number of repaints.
    void rangeAndLabelCommands_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("newStart");
        QTest::addColumn<int>("newEnd");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("repaints");
        // Selecting a layer leaves the mode at Active, so an Active result means that the command
        // kept it.
        const int active = VideoLabeling::Active;
        // Layer over 10..20, created in 12.
        QTest::newRow("enforce key frame") << 30 << 15 << 10 << 20 << active << 1;
        QTest::newRow("remove the user labels") << 31 << 12 << 10 << 20 << active << 1;
        // The cut keeps the side that holds the created frame 12. At frame 15 the later frames go,
        // leaving 10 to 15; at frame 11 the earlier ones go, leaving 11 to 20.
        QTest::newRow("cut beyond, after the created frame") << 40 << 15 << 10 << 15 << active << 0;
        QTest::newRow("cut beyond, before the created frame")
            << 40 << 11 << 11 << 20 << active << 0;
        // Only the created frame 12 remains, so the layer no longer exists at the shown frame 15:
        // the mode falls back to Idle and the view is repainted. Run in frame 12 itself, the layer
        // stays visible and selected.
        QTest::newRow("remove trackings, away from the created frame")
            << 41 << 15 << 12 << 12 << int(VideoLabeling::Idle) << 1;
        QTest::newRow("remove trackings in the created frame")
            << 41 << 12 << 12 << 12 << active << 0;
        // Unlike the cut, these two ignore the created frame: removing what lies before 15 drops
        // frame 12 as well.
        QTest::newRow("remove before") << 81 << 15 << 15 << 20 << active << 1;
        QTest::newRow("remove after") << 82 << 15 << 10 << 15 << active << 1;
        QTest::newRow("nothing chosen") << -1 << 15 << 10 << 20 << active << 0;
    }

    void rangeAndLabelCommands()
    {
        QFETCH(int, code);
        QFETCH(int, frame);
        QFETCH(int, newStart);
        QFETCH(int, newEnd);
        QFETCH(int, mode);
        QFETCH(int, repaints);
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, false, 10, 20, 12, frame);
        // A copy, because layer() returns a reference into the controller and would show the state
        // after the command.
        const LayerObject before = rig.layer(0);
        rig.labeling.executeCommand(code);
        const LayerObject &after = rig.layer(0);
        QCOMPARE(after.startFrame, newStart);
        QCOMPARE(after.endFrame, newEnd);
        QCOMPARE(int(rig.labeling.mode()), mode);
        QCOMPARE(rig.updates->size(), repaints);
        // None of these commands moves the view, even when the layer no longer covers the shown
        // frame.
        QCOMPARE(rig.labeling.currentFrame(), frame);
        // The square has four vertices, and all of them must become user-placed.
        if (code == 30)
            QCOMPARE(after.contours[frame].labeled, QList<bool>(4, true));
        if (code == 31) {
            QCOMPARE(after.contours[frame].labeled, QList<bool>(4, false));
            // Only this frame's flags change.
            for (int g = 0; g < 100; ++g) {
                if (g != frame)
                    QCOMPARE(after.contours[g].labeled, before.contours[g].labeled);
            }
            // The frame-level label is kept apart from the vertex flags, and clearing the vertices
            // must leave it as it was.
            QCOMPARE(after.globalLabel, before.globalLabel);
        }
    }

    // "Enforce this frame to key frame" at a frame the robust tracker was
    // unsure of makes it a key frame, which clears the mark. The classic
    // command only places the frame's vertices.
    void enforceKeyFrameClearsTheUnsureMark_data()
    {
        QTest::addColumn<bool>("robust");
        QTest::newRow("robust") << true;
        QTest::newRow("classic") << false;
    }

    void enforceKeyFrameClearsTheUnsureMark()
    {
        QFETCH(bool, robust);
        LabelingRig rig;
        rig.open(frames);
        // The mode decides how the command behaves, so it is set before the command runs.
        rig.labeling.trackingMode = robust ? TrackingMode::Robust : TrackingMode::Classic;
        setUp(rig, false, 10, 20, 10, 15);
        // Puts frame 15 into the state of a tracked frame with a poor result: marked as tracked,
        // not a key frame, confidence 0.2. No tracker has to run for it.
        changeLayer(rig.labeling, 0, [](LayerObject &l) {
            l.tracked[15] = true;
            l.globalLabel[15] = false;
            l.localLabel[15] = false;
            l.setConfidence(15, 0.2);
        });
        // Confirms the starting state; otherwise the robust case could pass without a mark ever
        // having been there.
        QVERIFY(rig.layer(0).isLowConfidence(15));
        rig.labeling.executeCommand(VideoLabeling::EnforceKeyFrame);
        // Common to both modes, whereas the two checks after it depend on the mode.
        QCOMPARE(rig.layer(0).contours[15].labeled, QList<bool>(4, true));
        QCOMPARE(rig.layer(0).globalLabel[15], robust);
        QCOMPARE(rig.layer(0).isLowConfidence(15), !robust);
        QCOMPARE(rig.updates->size(), 1);
    }

    void deleteLabel()
    {
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, false, 0, 3, 0, 0);
        // Starts from hovering, so the check for Active further down shows a real change of mode.
        build(rig.labeling).mode(VideoLabeling::CursorOver);
        // The second argument is the index of the vertex that was hit.
        rig.labeling.executeCommand(VideoLabeling::DeleteLabel, 2);
        // Only the flag of vertex 2 is cleared. The vertex itself stays, which separates this
        // command from "Delete &Point".
        QCOMPARE(rig.contour(0).labeled, QList<bool>({true, true, false, true}));
        QCOMPARE(rig.contour(0).points.size(), 4);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        QCOMPARE(rig.updates->size(), 1);
    }

    void deleteContour_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes removes the layer") << true;
        QTest::newRow("no keeps it and its selection") << false;
    }

    void deleteContour()
    {
        QFETCH(bool, yes);
        LabelingRig rig;
        rig.open(frames);
        // Three squares at different places, so the survivors can be told apart by their
        // coordinates.
        rig.labeling.setLayers({polygonLayer(100, square(10, 10, 20), 0, 0),
                                polygonLayer(100, square(50, 10, 20), 0, 0),
                                polygonLayer(100, square(90, 10, 20), 0, 0)});
        // The last layer is active: once it is removed, its index 2 no longer exists and has to be
        // replaced.
        build(rig.labeling).active(2, VideoLabeling::Active);
        QString title, text;
        // The captured locals are filled while the question is open, that is, within
        // executeCommand() below.
        ModalAnswerer answer([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
            // Clicks the actual button, so the answer takes the same way as a user's.
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        rig.labeling.executeCommand(VideoLabeling::DeleteContour);
        QVERIFY(answer.answered());
        QCOMPARE(title, QStringLiteral("Warning!"));
        QCOMPARE(text, QStringLiteral("Are you sure deleting this contour?"));
        QCOMPARE(rig.labeling.layers().size(), yes ? 2 : 3);
        // After the deletion the index returns to 0, and the Idle mode next to it means that layer
        // 0 is not thereby selected.
        QCOMPARE(rig.labeling.activeLayerIndex(), yes ? 0 : 2);
        QCOMPARE(rig.labeling.mode(), yes ? VideoLabeling::Idle : VideoLabeling::Active);
        QCOMPARE(rig.updates->size(), yes ? 1 : 0);
        if (yes)
            QCOMPARE(rig.layer(1).contours[0].points, square(50, 10, 20));
    }

    // With the last layer deleted (active index 0 of an empty list) no command,
    // menu, paint or mouse event may reach for it.
    void nothingActsOnAMissingLayer()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(100, square(10, 10, 20), 0, 5)});
        build(rig.labeling).mode(VideoLabeling::Active);
        ModalAnswerer answer([](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(QMessageBox::Yes)->click();
        });
        rig.labeling.executeCommand(VideoLabeling::DeleteContour);
        QVERIFY(answer.answered());
        QVERIFY(rig.labeling.layers().isEmpty());
        // Index 0 is now outside the empty list. The rest of the test starts from this state, so
        // it is checked first.
        QCOMPARE(rig.labeling.activeLayerIndex(), 0);
        // The deletion caused updates of its own, and the count below is meant for the commands
        // alone.
        rig.updates->clear();

        // "&Change depth" announces itself through this signal and not through a repaint, so it
        // needs its own spy.
        QSignalSpy depth(&rig.labeling, &VideoLabeling::changeLayerDepth);
        // The codes from menuCodes() with their backward counterparts and the two removals, 81 and
        // 82.
        for (int code : {0,  -2, 1,  2,  3,  11, 12, 13, 17, 21, 22, 23, 27, 30, 31,
                         40, 41, 51, 52, 53, 57, 61, 62, 63, 67, 70, 81, 82, 100})
            rig.labeling.executeCommand(code);
        QCOMPARE(rig.updates->size(), 0);
        QCOMPARE(depth.size(), 0);
        // With no layer there is nothing to choose from, so the result is the same as for no
        // choice.
        QCOMPARE(rig.labeling.contextMenu(true), int(VideoLabeling::NoCommand));

        // A mode left behind by a caller does not make the mouse reach for it.
        for (int mode = VideoLabeling::CursorOver; mode <= VideoLabeling::MovingContour; ++mode) {
            // Forces a mode that normally requires a layer, then sends a press, a move and a
            // release and changes the frame. There is no comparison here: the check is that none
            // of it indexes the empty list.
            build(rig.labeling).mode(mode);
            rig.rightPress(QPointF(50, 50));
            rig.move(QPointF(50, 50));
            rig.release(QPointF(50, 50));
            rig.labeling.gotoFrame(2);
        }
        // An image serves as paint device, so no window has to be shown. It is declared before the
        // painter and therefore outlives it, as QPainter requires.
        QImage image(160, 120, QImage::Format_ARGB32);
        QPainter painter(&image);
        rig.labeling.Paint(ViewGeometry{}, painter);
    }

    void rename_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("name");
        QTest::newRow("new name") << "Cyclist" << true << "Cyclist";
        // Accepting an empty text counts as keeping the old name, so a layer cannot lose its name
        // this way.
        QTest::newRow("empty answer") << "" << true << "Car";
        QTest::newRow("cancel") << "Cyclist" << false << "Car";
    }

    void rename()
    {
        QFETCH(QString, answer);
        QFETCH(bool, accept);
        QFETCH(QString, name);
        LabelingRig rig;
        rig.open(frames);
        setUp(rig, false, 0, 3, 0, 0);
        // The name is written straight into the layer, so the dialog has a known preset.
        changeLayer(rig.labeling, 0, [](LayerObject &l) { l.name = "Car"; });
        // Must exist before the command, which returns only once the dialog has been closed.
        NameDialogAnswer dialog(answer, accept);
        rig.labeling.executeCommand(VideoLabeling::Rename);
        QVERIFY(dialog.answered());
        QCOMPARE(dialog.title, QStringLiteral("Annotation"));
        QCOMPARE(dialog.label, QStringLiteral("Rename the object:"));
        QCOMPARE(dialog.preset, QStringLiteral("Car"));
        QCOMPARE(rig.layer(0).name, name);
        // Renaming does not change the picture, so no repaint is expected even when the name is
        // new.
        QCOMPARE(rig.updates->size(), 0);
    }

    // "&Change depth" hands one model per layer to whoever shows the dialog,
    // which answers synchronously; afterwards the depth outside the active
    // layer's range follows its ends.
    void changeDepth()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(100, square(10, 10, 20), 0, 99, 50),
                                polygonLayer(100, square(50, 10, 20), 10, 20, 70)});
        // gotoFrame() counts from 1, so this shows frame index 15, in the middle of the second
        // layer's range.
        rig.labeling.gotoFrame(16);
        build(rig.labeling).active(1, VideoLabeling::Active);
        QList<LayerDepth> received;
        int receivedActive = -1;
        int receivedFrame = -1;
        // Sender and receiver live in the same thread, so the slot runs inside the emit and the
        // edit is stored before executeCommand() returns.
        QObject::connect(&rig.labeling, &VideoLabeling::changeLayerDepth, &rig.labeling,
                         [&](const QList<LayerDepth> &list, int active, int frame) {
                             received = list;
                             receivedActive = active;
                             receivedFrame = frame;
                             // The list arrives as const, so a copy is edited and then handed back
                             // through setLayerDepth().
                             LayerDepth edit = list.at(active);
                             edit.setDepth(10, 30);
                             edit.setDepth(20, 90);
                             edit.interpolateLinear(20);
                             rig.labeling.setLayerDepth(edit);
                         });
        rig.labeling.executeCommand(VideoLabeling::ChangeDepth);
        QCOMPARE(received.size(), 2);
        QCOMPARE(receivedActive, 1);
        QCOMPARE(receivedFrame, 15);
        QCOMPARE(received.at(1).startFrame, 10);
        QCOMPARE(received.at(1).endFrame, 20);
        // The shown frame counts as a labeled depth in both layers, in the models handed out as
        // well as in the stored layers, although only the second layer is edited.
        QVERIFY(received.at(0).labeledFrames.contains(15));
        QVERIFY(rig.layer(0).depthLabel.at(15));
        QVERIFY(rig.layer(1).depthLabel.at(15));

        const LayerObject &layer = rig.layer(1);
        QCOMPARE(layer.depth.at(10), 30.0);
        QCOMPARE(layer.depth.at(20), 90.0);
        // Frames before the range take the depth of its first frame, 30, and those after it the
        // depth of its last, 90. The 70 it was built with must not survive there.
        QCOMPARE(layer.depth.at(0), 30.0);
        QCOMPARE(layer.depth.at(99), 90.0);
        // The other layer keeps its 50 in all 100 frames: the edit reaches only the layer it was
        // made for.
        QCOMPARE(rig.layer(0).depth, QList<double>(100, 50.0));
    }
};

// The menus, dialogs and viewer are widgets, so a full application object is needed here.
QTEST_MAIN(TestContextMenu)
#include "tst_contextmenu.moc"
