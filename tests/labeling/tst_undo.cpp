// The undo history of the labeling controller: every kind of edit is one
// step that takes the layers back exactly (the project written before the
// edit and after its undo are the same bytes) and redo brings the edit back;
// a new edit drops the steps undone; undo waits for a drag or a contour being
// drawn; the history is bounded.
#include "../common/warnings.h"
#include "labelingrig.h"
#include "projectwriter.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <climits>
#include <functional>

using Edit = std::function<void(LabelingRig &)>;
// Lets an Edit travel in a QVariant, which addColumn<Edit>() and QFETCH need for the data table.
// The macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Edit)

namespace {

// The project file of the controller's annotation, written at frame 0 so that
// the frame a command showed does not count, without the time of writing
// (the date element of every layer).
QByteArray projectBytes(const VideoLabeling &labeling, const QString &path)
{
    // This is a copy, so setting its frame to 0 leaves the controller on the frame it shows.
    ProjectData data = labeling.projectData();
    data.currentFrame = 0;
    QString reason;
    if (!writeProject(path, data, &reason))
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(reason));
    QFile file(path);
    // An unreadable file gives empty bytes. In undoRedoRestoresTheLayers two such results would be
    // equal and fail the check that the edit changed something.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The class [^<]* stops at the next tag, so a match covers a single date element and cannot
    // swallow the layers between two of them. Being static, the pattern is compiled once for all
    // calls.
    static const QRegularExpression date(QStringLiteral("<date>[^<]*</date>"));
    return QString::fromUtf8(file.readAll()).remove(date).toUtf8();
}

// Clicks `button` of the next message box.
std::unique_ptr<ModalAnswerer> answerBox(QMessageBox::StandardButton button)
{
    // Widgets other than a message box are left alone. The caller must create the answerer before
    // the command that opens the box, and keep the returned pointer while that command runs.
    return std::make_unique<ModalAnswerer>([button](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->button(button)->click();
    });
}

// Runs command `code`; a tracking command's run ends before this returns.
void command(LabelingRig &rig, int code)
{
    rig.labeling.executeCommand(code);
    // A failure here is recorded but returns from this helper only; the calling test goes on with
    // its next line.
    QVERIFY(waitForTracking(rig.labeling));
}

// A shaded disc centred at (x, 90) in a 320 x 180 frame: something the
// tracker can follow.
QImage discFrame(double x)
{
    QImage frame(320, 180, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the background has to be filled before painting.
    frame.fill(QColor(20, 30, 40));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient is centred up and to the left of the disc's centre and moves along with x, so
    // the shading travels with the disc from frame to frame and is not the same on all sides.
    QRadialGradient shade(QPointF(x - 15, 75), 63);
    shade.setColorAt(0, QColor(250, 240, 200));
    shade.setColorAt(1, QColor(120, 90, 60));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(QPointF(x, 90), 45, 45);
    return frame;
}

QList<QPointF> circle(double x, double y, double radius, int vertices)
{
    // Starts at (x + radius, y) and steps by 2π / vertices; the start is not repeated at the end.
    // With 30 vertices the points are 12 degrees apart.
    QList<QPointF> points;
    for (int k = 0; k < vertices; ++k) {
        const double t = 2 * M_PI * k / vertices;
        points.append(QPointF(x + radius * std::cos(t), y + radius * std::sin(t)));
    }
    return points;
}

} // namespace

// Each test makes its own LabelingRig, so layers and history never pass from one test to another.
// Shared are only the temporary directory and the folder of 20 frames that initTestCase() writes
// once.
class TestUndo : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString frames;

    // Three layers over 20 frames: a polygon over 3..12 made in frame 5, a
    // box over 5..8 and a polygon over the whole video made in frame 0.
    void fill(LabelingRig &rig)
    {
        // Leaves the history empty: setLayers() and changeLayer() record no step here, which is
        // why the tests can count steps from zero after calling this.
        rig.open(frames);
        VideoLabeling &c = rig.labeling;
        // The square spans 20..50 both ways, so (50, 20) is a vertex and (35, 20) the middle of
        // its top edge. The drags in the tests start from these points.
        c.setLayers(QList<LayerObject>(c.layers())
                    << polygonLayer(20, square(20, 20, 30), 3, 12, 10, 5));
        // The box spans x 90..130 and y 40..70, so its centre is (110, 55) and its bottom right
        // corner (130, 70).
        c.setLayers(QList<LayerObject>(c.layers())
                    << boxLayer(20, QRectF(90, 40, 40, 30), 5, 8, 20));
        c.setLayers(QList<LayerObject>(c.layers())
                    << polygonLayer(20, square(60, 70, 20), 0, 19, 40));
        changeLayer(c, 1, [&](LayerObject &l) { l.name = QStringLiteral("box"); });
        changeLayer(c, 2, [&](LayerObject &l) { l.depth.fill(40); });
        // The polygon's handle box as the screen shows it when selected.
        changeLayer(c, 0, [](LayerObject &l) { l.contours[5].updateHandleBox(1.0); });
    }

private slots:
    // Qt Test calls this before every test function, and before every row of a data-driven one.
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        // When a check fails in initTestCase(), Qt Test runs none of the tests, so none of them
        // needs to look at the directory again.
        QVERIFY(dir.isValid());
        frames = dir.filePath(QStringLiteral("frames"));
        writeFrames(frames, 20);
    }

    // Each row selects `layer` in `frame`, runs `edit`, and expects one step whose undo text is
    // exactly `step`. Frames count from 0 here.
    void undoRedoRestoresTheLayers_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("layer");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("step");

        // The halfway move gives the drag more than one mouse move, and the row still expects a
        // single step from press to release.
        const auto drag = [](QPointF from, QPointF to) {
            return Edit([from, to](LabelingRig &rig) {
                rig.press(from);
                rig.move((from + to) / 2);
                rig.move(to);
                rig.release(to);
            });
        };
        const auto code = [](int c) {
            return Edit([c](LabelingRig &rig) { command(rig, c); });
        };

        QTest::newRow("vertex drag") << 5 << 0 << drag({50, 20}, {56, 14}) << "Move vertex";
        QTest::newRow("vertex inserted and dragged")
            << 5 << 0 << drag({35, 20}, {35, 10}) << "Insert vertex";
        QTest::newRow("box moved") << 6 << 1 << drag({110, 55}, {118, 61}) << "Move contour";
        QTest::newRow("box resized") << 6 << 1 << drag({130, 70}, {140, 78}) << "Resize contour";
        // The grab point lies 6 pixels outside the polygon's corner (50, 50), on the handle box
        // that fill() prepared for frame 5. Without that handle box the press would not be sure to
        // meet a handle.
        QTest::newRow("polygon resized") << 5 << 0 << drag({56, 56}, {66, 66}) << "Resize contour";
        QTest::newRow("layer created") << 6 << 0 << Edit([](LabelingRig &rig) {
            build(rig.labeling).mode(VideoLabeling::Idle);
            // Has to exist before the double click that closes the contour, since the name is
            // asked for during that click.
            NameDialogAnswer name(QStringLiteral("car"));
            rig.click({140, 95});
            rig.move({150, 100});
            rig.click({150, 100});
            rig.move({145, 110});
            rig.doubleClick({145, 110});
            QVERIFY(name.answered());
            QCOMPARE(rig.labeling.layers().size(), 4);
        }) << "Create layer";
        QTest::newRow("delete vertex") << 6 << 0 << Edit([](LabelingRig &rig) {
            // Calls executeCommand() directly because command() has no way to pass the second
            // argument.
            rig.labeling.executeCommand(VideoLabeling::DeletePoint, 1);
        }) << "Delete vertex";
        QTest::newRow("delete label") << 5 << 0 << Edit([](LabelingRig &rig) {
            rig.labeling.executeCommand(VideoLabeling::DeleteLabel, 2);
        }) << "Delete vertex label";
        QTest::newRow("delete contour") << 6 << 1 << Edit([](LabelingRig &rig) {
            auto yes = answerBox(QMessageBox::Yes);
            command(rig, VideoLabeling::DeleteContour);
            QCOMPARE(rig.labeling.layers().size(), 2);
        }) << "Delete contour";
        QTest::newRow("rename") << 6 << 2 << Edit([](LabelingRig &rig) {
            NameDialogAnswer name(QStringLiteral("tree"));
            command(rig, VideoLabeling::Rename);
        }) << "Rename layer";
        QTest::newRow("depth dialog session") << 6 << 0 << Edit([](LabelingRig &rig) {
            VideoLabeling &c = rig.labeling;
            // Two edits in one session of the dialog make one step.
            const auto connection =
                QObject::connect(&c, &VideoLabeling::changeLayerDepth, &c,
                                 [&c](const QList<LayerDepth> &models, int, int) {
                                     c.setLayerDepth(models.at(2));
                                     c.setLayerDepth(models.at(1));
                                 });
            command(rig, VideoLabeling::ChangeDepth);
            // Cut again so that the handler does not answer later signals of this controller, such
            // as during the undo and redo that follow.
            QObject::disconnect(connection);
        }) << "Change depth";
        // Frame 6 and not 5: the polygon already has a key frame in 5, where this command would
        // make no step.
        QTest::newRow("key frame")
            << 6 << 0 << code(VideoLabeling::EnforceKeyFrame) << "Enforce key frame";
        QTest::newRow("remove user labels")
            << 5 << 0 << code(VideoLabeling::RemoveUserLabels) << "Remove user labels";
        QTest::newRow("cut beyond") << 8 << 0 << code(VideoLabeling::CutBeyond) << "Cut labeling";
        QTest::newRow("remove trackings")
            << 6 << 0 << code(VideoLabeling::RemoveTrackings) << "Remove trackings";
        // Frame 12 is the polygon's last and frame 3, in the next row, its first, so replication
        // has empty frames to fill in both directions.
        QTest::newRow("replicate forward 5")
            << 12 << 0 << code(VideoLabeling::ReplicateForward5) << "Forward replicate";
        QTest::newRow("replicate backward all")
            << 3 << 0 << code(VideoLabeling::ReplicateBackwardAll) << "Backward replicate";
        QTest::newRow("replicate to the rest")
            << 6 << 0 << code(VideoLabeling::ReplicateToRest) << "Replicate to the rest";
        QTest::newRow("box replicated forward, visiting frames")
            << 8 << 1 << code(VideoLabeling::ReplicateForward10) << "Forward replicate";
        // The box covers 5..8, so from frame 6 there is something to remove on either side: frame
        // 5 before it, frames 7 and 8 after it.
        QTest::newRow("remove before")
            << 6 << 1 << code(VideoLabeling::RemoveBefore) << "Remove annotations before";
        QTest::newRow("remove after")
            << 6 << 1 << code(VideoLabeling::RemoveAfter) << "Remove annotations after";
        QTest::newRow("selected box follows two frames") << 8 << 1 << Edit([](LabelingRig &rig) {
            // gotoFrame() counts from 1 while layers count from 0. Starting at frame 8, the calls
            // show frames 9 and 10, the box grows from its end at 8 to 10, and both visits must
            // merge into one step.
            rig.labeling.gotoFrame(10);
            rig.labeling.gotoFrame(11);
            QCOMPARE(rig.layer(1).endFrame, 10);
        }) << "Extend box";
    }

    void undoRedoRestoresTheLayers()
    {
        QFETCH(int, frame);
        QFETCH(int, layer);
        QFETCH(Edit, edit);
        QFETCH(QString, step);
        LabelingRig rig;
        fill(rig);
        rig.selectAt(frame, layer);
        VideoLabeling &c = rig.labeling;
        QUndoStack &history = *c.undoStack();
        const QString path = dir.filePath(QStringLiteral("check.xml"));
        const QByteArray before = projectBytes(c, path);
        const int activeBefore = c.activeLayerIndex();

        // A check that fails inside the edit leaves only the edit's function; the checks below
        // still run.
        edit(rig);
        QVERIFY(!c.isEditOpen());
        QCOMPARE(history.count(), 1);
        QCOMPARE(history.undoText(), step);
        QVERIFY(!history.isClean());
        const QByteArray after = projectBytes(c, path);
        // Guards the rest of the test: if the edit changed nothing, comparing the bytes after undo
        // would prove nothing.
        QVERIFY(after != before);
        const int activeAfter = c.activeLayerIndex();

        QVERIFY(c.undo());
        QCOMPARE(projectBytes(c, path), before);
        QCOMPARE(c.activeLayerIndex(), activeBefore);
        QVERIFY(history.isClean());
        // With a single step in the history, a second undo has nothing to take back and must
        // report false.
        QVERIFY(!c.undo());

        QVERIFY(c.redo());
        QCOMPARE(projectBytes(c, path), after);
        QCOMPARE(c.activeLayerIndex(), activeAfter);
        QVERIFY(!c.redo());

        // And back once more: the step holds its own copies.
        QVERIFY(c.undo());
        QCOMPARE(projectBytes(c, path), before);
    }

    void trackingRunIsOneStep()
    {
        const QString folder = dir.filePath(QStringLiteral("disc"));
        QDir().mkpath(folder);
        // The disc's centre moves 8 pixels a frame, from x = 60 to x = 100, and with its radius of
        // 45 it stays inside the 320 pixel width.
        for (int k = 0; k < 6; ++k)
            QVERIFY(discFrame(60 + 8 * k).save(folder + QStringLiteral("/f%1.png").arg(k)));
        LabelingRig rig;
        rig.open(folder);
        VideoLabeling &c = rig.labeling;
        // The outline matches the disc of frame 0 and covers that frame only, so later frames can
        // come only from the tracker.
        c.setLayers(QList<LayerObject>(c.layers())
                    << polygonLayer(6, circle(60, 90, 45, 30), 0, 0, 0, 0));
        rig.selectAt(0, 0);
        const QString path = dir.filePath(QStringLiteral("track.xml"));
        const QByteArray before = projectBytes(c, path);

        command(rig, VideoLabeling::TrackForward5);
        // At least two frames must have been tracked, otherwise a single step would not show that
        // a run over several frames is joined.
        QVERIFY(c.layers().at(0).endFrame >= 2);
        QCOMPARE(c.undoStack()->count(), 1);
        QCOMPARE(c.undoStack()->undoText(), QStringLiteral("Forward tracking"));
        const QByteArray after = projectBytes(c, path);

        QVERIFY(c.undo());
        QCOMPARE(projectBytes(c, path), before);
        QVERIFY(c.redo());
        QCOMPARE(projectBytes(c, path), after);
    }

    void newEditDropsTheUndoneSteps()
    {
        LabelingRig rig;
        fill(rig);
        rig.selectAt(6, 0);
        VideoLabeling &c = rig.labeling;
        command(rig, VideoLabeling::EnforceKeyFrame);
        command(rig, VideoLabeling::RemoveTrackings);
        // Leaves one step done and one undone. The new edit replaces the undone one, so the count
        // is 2 again and only the undo text and canRedo() tell the difference.
        QVERIFY(c.undo());
        QVERIFY(c.undoStack()->canRedo());
        rig.selectAt(5, 0);
        command(rig, VideoLabeling::RemoveUserLabels);
        QVERIFY(!c.undoStack()->canRedo());
        QCOMPARE(c.undoStack()->count(), 2);
        QCOMPARE(c.undoStack()->undoText(), QStringLiteral("Remove user labels"));
    }

    void commandThatChangesNothingMakesNoStep()
    {
        LabelingRig rig;
        fill(rig);
        rig.selectAt(5, 0);
        command(rig, VideoLabeling::EnforceKeyFrame); // frame 5 is a key frame already
        {
            // The second argument makes the answerer cancel the dialog. The block ends its life
            // before the click below.
            NameDialogAnswer cancel(QString(), false);
            command(rig, VideoLabeling::Rename);
        }
        rig.click({50, 20}); // grabs the vertex, moves it nowhere
        QCOMPARE(rig.labeling.undoStack()->count(), 0);
    }

    void undoWaitsForTheDragToEnd()
    {
        LabelingRig rig;
        fill(rig);
        rig.selectAt(6, 0);
        VideoLabeling &c = rig.labeling;
        // Puts a step in the history first, so that the undo refused below is refused because of
        // the drag and not because there is nothing to undo.
        command(rig, VideoLabeling::EnforceKeyFrame);
        // A copy, to be compared once the drag has been undone: that undo must stop at the key
        // frame step.
        const LayerObject keyed = c.layers().at(0);

        rig.press({50, 20});
        rig.move({58, 12});
        QCOMPARE(c.mode(), VideoLabeling::MovingPoint);
        QVERIFY(c.isEditOpen());
        QVERIFY(!c.undo());
        QCOMPARE(c.mode(), VideoLabeling::MovingPoint);
        rig.release({58, 12});
        QCOMPARE(c.undoStack()->count(), 2);
        QVERIFY(c.undo());
        QVERIFY(sameLayer(c.layers().at(0), keyed));
    }

    void undoWaitsForTheNewContour()
    {
        LabelingRig rig;
        fill(rig);
        VideoLabeling &c = rig.labeling;
        rig.selectAt(6, 0);
        command(rig, VideoLabeling::EnforceKeyFrame);
        build(c).mode(VideoLabeling::Idle);
        rig.click({140, 95});
        rig.move({150, 100});
        QCOMPARE(c.mode(), VideoLabeling::Creating);
        QVERIFY(!c.undo());
        // The contour being drawn already counts as a fourth layer, and the refused undo must not
        // have removed it.
        QCOMPARE(c.layers().size(), 4);
        NameDialogAnswer name(QStringLiteral("car"));
        // The right press finishes the contour and asks for its name, so the answerer is made just
        // before it.
        rig.rightPress({150, 100});
        QVERIFY(name.answered());
        QCOMPARE(c.undoStack()->count(), 2);
        QVERIFY(c.undo());
        QCOMPARE(c.layers().size(), 3);
        QCOMPARE(c.activeLayerIndex(), 0);
    }

    void newFolderEmptiesTheHistory()
    {
        LabelingRig rig;
        fill(rig);
        rig.selectAt(6, 0);
        command(rig, VideoLabeling::EnforceKeyFrame);
        QVERIFY(rig.labeling.undoStack()->canUndo());
        // Opening the very same folder is enough to empty the history.
        rig.open(frames);
        QVERIFY(!rig.labeling.undoStack()->canUndo());
        QVERIFY(rig.labeling.undoStack()->isClean());
    }

    void savingMarksTheCleanState()
    {
        LabelingRig rig;
        fill(rig);
        rig.selectAt(6, 0);
        VideoLabeling &c = rig.labeling;
        command(rig, VideoLabeling::EnforceKeyFrame);
        QVERIFY(!c.undoStack()->isClean());
        QVERIFY(c.saveProject(dir.filePath(QStringLiteral("saved.xml"))));
        QVERIFY(c.undoStack()->isClean());
        command(rig, VideoLabeling::RemoveTrackings);
        QVERIFY(!c.undoStack()->isClean());
        // Undoing the second command returns to the saved state, which is clean although the first
        // step is still in the history.
        QVERIFY(c.undo());
        QVERIFY(c.undoStack()->isClean());
    }

    void historyIsBounded()
    {
        LabelingRig rig;
        fill(rig);
        VideoLabeling &c = rig.labeling;
        rig.selectAt(6, 2);
        // The names run from 0 to undoLimit + 19. The oldest 20 steps, which set names 0 to 19,
        // fall out, so undoing all that remain ends at "name 19" and not at the name fill() left.
        for (int k = 0; k < VideoLabeling::undoLimit + 20; ++k) {
            NameDialogAnswer name(QStringLiteral("name %1").arg(k));
            command(rig, VideoLabeling::Rename);
            QVERIFY(name.answered());
        }
        QCOMPARE(c.undoStack()->count(), VideoLabeling::undoLimit);
        // undo() returns false once nothing is left, which ends the loop.
        while (c.undo()) {
        }
        QCOMPARE(c.layers().at(2).name, QStringLiteral("name 19"));
    }

    void frameIndexExtremesAreRefused_data()
    {
        // With 20 frames counted from 1, the valid indexes are 1..20, so 0 and 21 lie just
        // outside. INT_MIN is there because subtracting 1 from it would overflow.
        QTest::addColumn<int>("index");
        QTest::newRow("smallest int") << INT_MIN;
        QTest::newRow("zero") << 0;
        QTest::newRow("past the end") << 21;
        QTest::newRow("largest int") << INT_MAX;
    }

    void frameIndexExtremesAreRefused()
    {
        QFETCH(int, index);
        LabelingRig rig;
        fill(rig);
        // Frame 8 is the box's last. A selected box follows moves to later frames, so an index
        // wrongly accepted could show up as a changed box or a new step as well as in the current
        // frame.
        rig.selectAt(8, 1);
        const LayerObject box = rig.layer(1);
        rig.labeling.gotoFrame(index);
        QCOMPARE(rig.labeling.currentFrame(), 8);
        QVERIFY(sameLayer(rig.layer(1), box));
        QCOMPARE(rig.labeling.undoStack()->count(), 0);
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestUndo)
#include "tst_undo.moc"
