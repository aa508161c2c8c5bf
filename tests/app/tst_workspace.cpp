// The workspace around the viewer, driven through the real widgets: the layers
// panel and the canvas in step, hidden layers, the key-frame timeline, drops of
// folders and projects, the recent entries, the status bar and the empty hint.
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "../tracking/syntheticsequence.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "layerspanel.h"
#include "mainwindow.h"
#include "overlaycache.h"
#include "recentfiles.h"
#include "trackingprogress.h"
#include "videolabeling.h"
#include "workspacestatus.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeView>

namespace {

// Answers the next message box with `button`, recording its text.
struct MessageAnswer
{
    // Stays null until a message box has been met, so a test that compares it also proves that a
    // QMessageBox, and no other dialog, came up.
    QString text;
    std::unique_ptr<ModalAnswerer> answerer;

    // The handler keeps `this`, so the object must stay where it was built for as long as the
    // answerer can fire. Build it before the action that opens the box: a modal box holds that
    // action up until somebody clicks.
    explicit MessageAnswer(QMessageBox::StandardButton button)
    {
        answerer = std::make_unique<ModalAnswerer>([this, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            // Read before the click, since the click closes the box and its owner may then destroy
            // it.
            text = box->text();
            // QMessageBox::button() returns null for a button the box does not offer, so `button`
            // has to be one of those shown.
            box->button(button)->click();
        });
    }
    bool answered() const { return answerer->answered(); }
};

} // namespace

// Qt Test runs the slots on one object, in the order they are declared, and they share one
// temporary directory. What a test writes is therefore still there for the later ones. New tests
// should take folder and file names of their own; "clip" is the exception, written again by each
// openWindow() call.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A window showing a 10-frame clip (160 x 120) at zoom 1.
    std::unique_ptr<MainWindow> openWindow()
    {
        auto w = std::make_unique<MainWindow>();
        // A fixed size gives every test the same room around the picture, so that clicks at image
        // positions land on the canvas.
        w->resize(1000, 760);
        w->show();
        writeFrames(dir.filePath("clip"), 10);
        // QVERIFY leaves a function with a bare `return`, which this one cannot do as it returns a
        // value. A failure comes back as null instead, and each caller checks the pointer before
        // using it.
        if (!w->openFolderPath(dir.filePath("clip")))
            return nullptr;
        // Opening fits the view to the window; the tests below work at 100 %.
        w->normalSizeAct->trigger();
        return w;
    }

    // Turns image coordinates into whole pixels of the viewer. lround() goes to the nearest pixel
    // on both sides of zero, where a bare cast would cut towards zero; positions left of the
    // picture, such as (-20, 5) in statusBarAndFrameTotal(), need that too.
    static QPoint device(const MainWindow &w, QPointF image)
    {
        const QPointF p = w.imageViewer->mapToView(image);
        return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    }
    static void canvasClick(MainWindow &w, QPointF image, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(w.imageViewer, button, {}, device(w, image));
    }
    static void canvasMove(MainWindow &w, QPointF image)
    {
        QTest::mouseMove(w.imageViewer, device(w, image));
    }

    // Draws a triangle on the canvas and names it through the name dialog.
    static void drawLayer(MainWindow &w, QPointF at, const QString &name)
    {
        // Three left clicks set the corners and a right click on the last one closes the contour.
        // For `at` = (10, 10) the corners are (10, 10), (40, 10) and (10, 40). The window has to
        // be in a state where a left click on empty picture starts a layer.
        canvasClick(w, at);
        canvasClick(w, at + QPointF(30, 0));
        canvasClick(w, at + QPointF(0, 30));
        NameDialogAnswer answer(name);
        // The answer is set up before this click and checked right after it, because the name
        // dialog opens and closes within the click.
        canvasClick(w, at + QPointF(0, 30), Qt::RightButton);
        // A failing QVERIFY returns from drawLayer() only. The calling test runs on, with the
        // failure already recorded.
        QVERIFY(answer.answered());
    }

    // The index is fetched anew at each use: a plain QModelIndex is not kept up to date when rows
    // come or go, and these tests add and delete layers between checks.
    static QModelIndex row(const MainWindow &w, int r)
    {
        return w.layersPanel->model()->index(r, LayerListModel::NameColumn);
    }
    // Gives -1 both for no selected row and for more than one, so that it can be compared directly
    // with selectedLayer(), which is -1 when no layer is selected.
    static int panelRow(const MainWindow &w)
    {
        const QModelIndexList rows = w.layersPanel->view()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows.first().row() : -1;
    }
    static void clickRow(MainWindow &w, int r)
    {
        // visualRect() is in the coordinates of the viewport, so the click is sent there and not
        // to the view itself. The 20 pixels to the right keep it away from the check box at the
        // left of the cell, which a click would toggle.
        QTreeView *view = w.layersPanel->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(row(w, r)).center() + QPoint(20, 0));
    }

    // The drop of `path` onto the window, as a file manager sends it.
    static bool drop(MainWindow &w, const QString &path)
    {
        // Both events hold only a pointer to the mime data, so it has to outlive them.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        w.dragEnterEvent(&enter);
        // As in a real drag, a window that refuses the enter event never gets the drop. The result
        // is false for a refusal at either step.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, {});
        w.dropEvent(&dropped);
        return dropped.isAccepted();
    }

private slots:
    // Qt Test calls init() before each test function and before each data row, so the check for
    // warnings is set up afresh every time.
    void init() { failOnUnexpectedWarnings(); }

    void panelFollowsTheCanvas()
    {
        auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        // The two triangles lie apart, the first within (10, 10) to (40, 40) and the second within
        // (100, 60) to (130, 90), so a click on one cannot pick the other.
        drawLayer(*w, QPointF(10, 10), QStringLiteral("car"));
        drawLayer(*w, QPointF(100, 60), QStringLiteral("dog"));
        QCOMPARE(w->layersPanel->model()->rowCount(), 2);
        QCOMPARE(row(*w, 0).data().toString(), QStringLiteral("car"));
        QCOMPARE(row(*w, 1).data().toString(), QStringLiteral("dog"));
        // Frames count from 0 in the layers and from 1 in the panel. A contour drawn on frame 0
        // covers that frame alone, which reads 1–1.
        QCOMPARE(row(*w, 0).siblingAtColumn(LayerListModel::RangeColumn).data().toString(),
                 QStringLiteral("1\u20131"));
        QCOMPARE(panelRow(*w), 1); // the layer just drawn is selected

        // A click on another layer's contour selects it at once.
        canvasClick(*w, QPointF(10, 10));
        QCOMPARE(c->selectedLayer(), 0);
        QCOMPARE(panelRow(*w), 0);
        // A click on empty picture ends the selection on both sides.
        canvasClick(*w, QPointF(150, 5), Qt::RightButton);
        // The click used the right button because a left click on empty picture can start a new
        // layer, as hiddenLayersAreNeitherDrawnNorPicked() shows.
        QCOMPARE(c->selectedLayer(), -1);
        QCOMPARE(panelRow(*w), -1);

        // Canvas command: delete the first layer.
        canvasClick(*w, QPointF(10, 10));
        {
            MessageAnswer yes(QMessageBox::Yes);
            // The command works on the selected layer, hence the click on the first contour before
            // it. The question box opens and is answered inside this call.
            c->executeCommand(VideoLabeling::DeleteContour);
            QVERIFY(yes.answered());
        }
        QCOMPARE(w->layersPanel->model()->rowCount(), 1);
        // The remaining layer moves up from row 1 to row 0.
        QCOMPARE(row(*w, 0).data().toString(), QStringLiteral("dog"));
    }

    void canvasFollowsThePanel()
    {
        auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        // The ranges 0 to 2 and 5 to 8 do not touch. From frame 0 the second layer lies ahead, and
        // from frame 5 the first one lies behind, so each selection below has to move the frame.
        c->setLayers({polygonLayer(10, square(10, 10, 20), 0, 2),
                      polygonLayer(10, square(80, 50, 20), 5, 8)});
        changeLayer(*c, 0, [&](LayerObject &l) { l.name = QStringLiteral("near"); });
        changeLayer(*c, 1, [&](LayerObject &l) { l.name = QStringLiteral("later"); });
        // The names were changed directly in the data, so the signal is sent by hand to let the
        // listeners take them up.
        emit c->layersChanged();
        QCOMPARE(w->layersPanel->model()->rowCount(), 2);

        // Selecting a layer whose range lies after the frame shown shows its first frame.
        clickRow(*w, 1);
        QCOMPARE(c->selectedLayer(), 1);
        QCOMPARE(c->mode(), VideoLabeling::Active);
        QCOMPARE(c->currentFrame(), 5);
        // The slider counts from 1, so frame 5 stands at 6.
        QCOMPARE(w->frameSlider->value(), 6);
        // And one before it, its last frame.
        clickRow(*w, 0);
        QCOMPARE(c->selectedLayer(), 0);
        QCOMPARE(c->currentFrame(), 2);

        // A double click renames, with the command's dialog and rules.
        {
            NameDialogAnswer answer(QStringLiteral("person"));
            // Emitting the view's signal reaches whatever is connected to it without depending on
            // the double-click interval or the mouse position.
            emit w->layersPanel->view()->doubleClicked(row(*w, 1));
            QVERIFY(answer.answered());
            QCOMPARE(answer.label, QStringLiteral("Rename the object:"));
        }
        QCOMPARE(c->layers()[1].name, QStringLiteral("person"));
        QCOMPARE(row(*w, 1).data().toString(), QStringLiteral("person"));
        {
            // The braces matter: with parentheses this line would declare a function instead of an
            // object.
            NameDialogAnswer empty{QString()}; // an empty name keeps the old one
            emit w->layersPanel->view()->doubleClicked(row(*w, 1));
            QVERIFY(empty.answered());
        }
        QCOMPARE(c->layers()[1].name, QStringLiteral("person"));

        // Delete asks; No keeps the layer, Yes removes it.
        w->layersPanel->view()->setFocus();
        {
            MessageAnswer no(QMessageBox::No);
            // The key works on the selected layer, which by now is row 1, the one renamed last:
            // after Yes below, "near" is the layer left.
            QTest::keyClick(w->layersPanel->view(), Qt::Key_Delete);
            QVERIFY(no.answered());
            QCOMPARE(no.text, QStringLiteral("Are you sure deleting this contour?"));
        }
        QCOMPARE(c->layers().size(), 2);
        {
            MessageAnswer yes(QMessageBox::Yes);
            QTest::keyClick(w->layersPanel->view(), Qt::Key_Delete);
            QVERIFY(yes.answered());
        }
        QCOMPARE(c->layers().size(), 1);
        QCOMPARE(c->layers()[0].name, QStringLiteral("near"));
        QCOMPARE(w->layersPanel->model()->rowCount(), 1);
        // Nothing takes the place of the deleted selection, although a row remains.
        QCOMPARE(panelRow(*w), -1);
    }

    void hiddenLayersAreNeitherDrawnNorPicked()
    {
        auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        // The canvas is compared pixel for pixel in this test, so frame, zoom and mode have to be
        // the same at each grab. A step added between the grabs must not leave a trace on the
        // picture.
        const QImage empty = w->imageViewer->grab().toImage();
        c->setLayers({polygonLayer(10, square(20, 20, 40), 0, 9)});
        emit c->layersChanged();
        const QImage shown = w->imageViewer->grab().toImage();
        QVERIFY(shown != empty);

        // An item view's check box writes its new state through this same call, so it stands for a
        // click on the box.
        QVERIFY(w->layersPanel->model()->setData(row(*w, 0), Qt::Unchecked, Qt::CheckStateRole));
        QVERIFY(c->layers()[0].hidden);
        QCOMPARE(row(*w, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(w->imageViewer->grab().toImage(), empty);

        // Not picked: hovering its vertex does nothing, a click there starts a new layer.
        canvasMove(*w, QPointF(20, 20));
        // With the layer visible the same move gives CursorOver, as the end of this test shows.
        QCOMPARE(c->mode(), VideoLabeling::Idle);
        canvasClick(*w, QPointF(20, 20));
        QCOMPARE(c->mode(), VideoLabeling::Creating);
        QCOMPARE(c->layers().size(), 2);
        // The click added an unfinished layer at the end, which made two. Keeping the first size -
        // 1 = 1 layers takes it away again.
        c->setLayers(c->layers().mid(0, c->layers().size() - 1));
        // The labeling must not stay in Creating once the layer being drawn is gone; the hover
        // check below needs Idle to start from.
        build(*c).mode(VideoLabeling::Idle);
        emit c->layersChanged();

        // Shown again: drawn and picked.
        QVERIFY(w->layersPanel->model()->setData(row(*w, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(w->imageViewer->grab().toImage(), shown);
        // The cursor still stands on the vertex from the click above. It goes away first so that
        // the next line is a real move onto it.
        canvasMove(*w, QPointF(150, 100));
        canvasMove(*w, QPointF(20, 20));
        QCOMPARE(c->mode(), VideoLabeling::CursorOver);
    }

    void hidingTheSelectedLayerEndsTheSelection()
    {
        auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        c->setLayers({polygonLayer(10, square(20, 20, 40), 0, 9)});
        emit c->layersChanged();
        QVERIFY(c->selectLayer(0));
        QCOMPARE(panelRow(*w), 0);
        // The layer is hidden through VideoLabeling here and not through the check box, so the
        // panel has to learn of it. The selection must end because a hidden layer cannot be picked
        // on the canvas.
        c->setLayerHidden(0, true);
        QCOMPARE(c->selectedLayer(), -1);
        QCOMPARE(panelRow(*w), -1);
    }

    void timelineMarks()
    {
        auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        // The range is frames 2 to 8. All marks are cleared first so that only those set below
        // count: global labels on 2 and 8 and a local one on 5 make the key frames, while 6 and 7
        // are marked as tracked.
        LayerObject layer = polygonLayer(10, square(10, 10, 20), 2, 8);
        layer.globalLabel.fill(false);
        layer.localLabel.fill(false);
        layer.tracked.fill(false);
        layer.globalLabel[2] = true;
        layer.localLabel[5] = true;
        layer.globalLabel[8] = true;
        layer.tracked[6] = true;
        layer.tracked[7] = true;
        c->setLayers({layer});
        emit c->layersChanged();
        QVERIFY(c->selectLayer(0));
        KeyFrameTimeline *t = w->timeline;
        QCOMPARE(t->shownLayer(), 0);
        QCOMPARE(t->keyFrames(), QList<int>({2, 5, 8}));
        // Tracked: frames of the range that hold a contour but are not key frames.
        QCOMPARE(t->trackedFrames(), QList<int>({3, 4, 6, 7}));
        // Frames 3 and 4 carry no tracked mark, yet the list above has them: holding a contour
        // inside the range without being a key frame is enough.
        QVERIFY(t->lowConfidenceFrames().isEmpty());
        // Frames 6 and 7 are both tracked ones. A confidence of 0.2 counts as low and 0.9 does
        // not, so only 6 may be listed.
        changeLayer(*c, 0, [&](LayerObject &l) { l.confidence[6] = 0.2; });
        changeLayer(*c, 0, [&](LayerObject &l) { l.confidence[7] = 0.9; });
        emit c->layersChanged();
        QCOMPARE(t->lowConfidenceFrames(), QList<int>{6});

        // Key-frame jumps.
        c->gotoFrame(5); // frame 4
        // gotoFrame() counts from 1 and currentFrame() from 0, so the jumps start on frame 4. Each
        // goes to the nearest key frame strictly beyond the current one: 4 to 5, 5 to 8, and from
        // 8 nowhere. Going back from 8 gives 5.
        w->nextKeyFrameAct->trigger();
        QCOMPARE(c->currentFrame(), 5);
        w->nextKeyFrameAct->trigger();
        QCOMPARE(c->currentFrame(), 8);
        w->nextKeyFrameAct->trigger(); // none after
        QCOMPARE(c->currentFrame(), 8);
        w->previousKeyFrameAct->trigger();
        QCOMPARE(c->currentFrame(), 5);
        QCOMPARE(w->previousKeyFrameAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+Left")));
        QCOMPARE(w->nextKeyFrameAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+Right")));

        // An edit shows at once: the range now ends here, a key frame.
        c->gotoFrame(8); // frame 7
        // The range shrinks from 2–8 to 2–7, and the key frame on 8 goes with it. Frame 7, a
        // tracked one until now, closes the range as a key frame, which leaves 3, 4 and 6 as
        // tracked.
        c->executeCommand(VideoLabeling::RemoveAfter);
        QCOMPARE(t->keyFrames(), QList<int>({2, 5, 7}));
        QCOMPARE(t->trackedFrames(), QList<int>({3, 4, 6}));

        // A click and a drag show the frame under the cursor.
        build(*c).mode(VideoLabeling::Idle);
        const int y = t->height() / 2;
        // frameX() is the left edge of a frame's span and may be a fraction. If it were 40.7, the
        // cast alone would give 40, a pixel that begins in the frame before; one more gives 41,
        // which is inside.
        QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(int(t->frameX(1)) + 1, y));
        QCOMPARE(c->currentFrame(), 1);
        QCOMPARE(w->frameSlider->value(), 2);
        QTest::mousePress(t, Qt::LeftButton, {}, QPoint(int(t->frameX(3)) + 1, y));
        // In a drag no button changes during the move, but the left one is held. The event has to
        // say both: NoButton as its cause and LeftButton as the state.
        QMouseEvent drag(QEvent::MouseMove, QPointF(t->frameX(7) + 1, y),
                         t->mapToGlobal(QPointF(t->frameX(7) + 1, y)), Qt::NoButton, Qt::LeftButton,
                         {});
        // sendEvent() delivers before it returns, so the frame can be checked on the next line.
        QApplication::sendEvent(t, &drag);
        QCOMPARE(c->currentFrame(), 7);
        QTest::mouseRelease(t, Qt::LeftButton, {}, QPoint(int(t->frameX(7)) + 1, y));
    }

    void timelineFrameMapping_data()
    {
        QTest::addColumn<int>("frames");
        QTest::newRow("few") << 3;
        QTest::newRow("more frames than pixels") << 5000;
    }
    void timelineFrameMapping()
    {
        QFETCH(int, frames);
        // No folder is opened. The timeline needs only a number of frames here, and it is set
        // before the timeline is built.
        VideoLabeling c(nullptr);
        c.sequence().numFrames = frames;
        KeyFrameTimeline t(&c);
        // At 400 pixels, 3 frames get many columns each, while 5000 frames get at most 0.08 of a
        // pixel each, so a dozen or more share one column.
        t.resize(400, t.sizeHint().height());
        // Every column between the margins shows the frame whose span holds it.
        for (int x = int(t.frameX(0)); x < int(t.frameX(frames)); ++x) {
            const int f = t.frameAt(x);
            // A column is judged at its middle: the frame must begin at or before x + 0.5 and end
            // after x. When several frames share the column, more than one answer passes.
            QVERIFY2(t.frameX(f) <= x + 0.5 && x < t.frameX(f + 1), qPrintable(QString::number(x)));
        }
        // Tests the first, a middle and the last frame. The middle of a frame's span, rounded to
        // the nearest pixel, has to lead back to that very frame.
        for (int f : {0, frames / 2, frames - 1})
            QCOMPARE(t.frameAt(int(t.frameX(f) + 0.5 + 0.5 * (t.frameX(f + 1) - t.frameX(f)))), f);
        // Positions beyond either end give the nearest frame and not an index out of range.
        QCOMPARE(t.frameAt(-50), 0);
        QCOMPARE(t.frameAt(5000), frames - 1);
    }

    void dropOpensAFolder()
    {
        MainWindow w;
        // The hint shows only while nothing is open, which is why this test builds a bare window
        // instead of calling openWindow().
        QVERIFY(!w.imageViewer->hint().isEmpty());
        writeFrames(dir.filePath("dropped"), 4);
        QVERIFY(drop(w, dir.filePath("dropped")));
        QCOMPARE(w.videoLabeling->numFrames(), 4);
        // The window keeps the folder with a slash at its end, while the recent entry below is the
        // path without one. The project name comes from the folder's name.
        QCOMPARE(w.frameFolder, dir.filePath("dropped") + QLatin1Char('/'));
        QCOMPARE(w.projectFileName, QStringLiteral("dropped.xml"));
        QVERIFY(w.saveAct->isEnabled());
        QVERIFY(w.imageViewer->hint().isEmpty());
        QCOMPARE(w.recentFiles->entries(RecentFiles::Folder), QStringList{dir.filePath("dropped")});

        // A folder without frames warns as the command does and changes nothing.
        QDir().mkpath(dir.filePath("nothing"));
        // The temporary QFile closes at the end of the statement and leaves an empty text file:
        // the folder is not empty, but holds no image.
        QFile(dir.filePath("nothing/readme.txt")).open(QIODevice::WriteOnly);
        MessageAnswer warning(QMessageBox::Ok);
        // The result of the drop is not checked. What counts is the warning and that the 4 frames
        // opened before are still there.
        drop(w, dir.filePath("nothing"));
        QVERIFY(warning.answered());
        QCOMPARE(warning.text, QStringLiteral("No or not enough images found in the folder!"));
        QCOMPARE(w.videoLabeling->numFrames(), 4);

        // Anything else is not taken.
        QVERIFY(!drop(w, dir.filePath("nothing/readme.txt")));
    }

    void dropLoadsAProject()
    {
        const QString project = dir.filePath("dropped.xml");
        {
            // This window is gone before the other one loads the project, so whatever is checked
            // below comes from the file. The frames in "clip" stay on disk for it.
            auto saver = openWindow();
            QVERIFY(saver);
            saver->videoLabeling->setLayers({polygonLayer(10, square(10, 10, 20), 0, 3)});
            QVERIFY(saver->videoLabeling->saveProject(project));
        }
        MainWindow w;
        QVERIFY(drop(w, project));
        QCOMPARE(w.videoLabeling->numFrames(), 10);
        QCOMPARE(w.layersPanel->model()->rowCount(), 1);
        QVERIFY(w.hasProjectFile);
        QCOMPARE(w.projectFileName, QStringLiteral("dropped.xml"));
        QCOMPARE(w.recentFiles->entries(RecentFiles::Project), QStringList{project});

        // A damaged project warns as Load project does.
        const QString bad = dir.filePath("bad.xml");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<annotation><NumFrames>-4</NumFrames></annotation>");
        f.close();
        MessageAnswer warning(QMessageBox::Ok);
        // The drop is still accepted, since the file is taken as a project by its kind. The
        // failure shows in the warning, and the layer loaded before stays.
        QVERIFY(drop(w, bad));
        QVERIFY(warning.answered());
        QCOMPARE(warning.text, QStringLiteral("Fail to load the video trevane xml file!"));
        QCOMPARE(w.layersPanel->model()->rowCount(), 1);
    }

    void recentEntries()
    {
        MainWindow w;
        // Ten folders are more than the list holds. The newest goes to the front and the oldest
        // fall off the end, which leaves r9 down to r2.
        for (int k = 0; k < 10; ++k) {
            writeFrames(dir.filePath(QStringLiteral("r%1").arg(k)), 2);
            QVERIFY(w.openFolderPath(dir.filePath(QStringLiteral("r%1").arg(k))));
        }
        const QStringList folders = w.recentFiles->entries(RecentFiles::Folder);
        QCOMPARE(folders.size(), RecentFiles::maxEntries);
        QCOMPARE(folders.first(), dir.filePath("r9"));
        // The menu has one action for each entry, in the same order, so the number of an action is
        // also that of its entry.
        QCOMPARE(w.recentMenu->actions().size(), RecentFiles::maxEntries);

        // A folder gone since: dropped from the list, with a message.
        QDir(dir.filePath("r8")).removeRecursively();
        MessageAnswer notice(QMessageBox::Ok);
        // Action 1 is the second newest folder, r8, the one just removed from the disk.
        w.recentMenu->actions().at(1)->trigger();
        QVERIFY(notice.answered());
        QVERIFY(notice.text.contains(QStringLiteral("no longer exists")));
        QVERIFY(!w.recentFiles->entries(RecentFiles::Folder).contains(dir.filePath("r8")));
        // The failed opening leaves the folder shown before in place.
        QCOMPARE(w.videoLabeling->sequence().folder, dir.filePath("r9") + QLatin1Char('/'));

        // An existing one opens.
        w.recentMenu->actions().last()->trigger();
        // The last entry is r2, because r0 and r1 were pushed out when r8 and r9 came in.
        QCOMPARE(w.videoLabeling->sequence().folder, dir.filePath("r2") + QLatin1Char('/'));
    }

    void statusBarAndFrameTotal()
    {
        auto w = openWindow();
        QVERIFY(w);
        QCOMPARE(w->status->frameLabel->text(), QStringLiteral("Frame 1 / 10"));
        // File names count from 0 and the frame label from 1, so frame 1 shows f000.png and frame
        // 10 shows f009.png.
        QCOMPARE(w->status->fileLabel->text(), QStringLiteral("f000.png"));
        QCOMPARE(w->frameSpinBox->suffix(), QStringLiteral(" / 10"));
        w->videoLabeling->gotoLastFrame();
        QCOMPARE(w->status->frameLabel->text(), QStringLiteral("Frame 10 / 10"));
        QCOMPARE(w->status->fileLabel->text(), QStringLiteral("f009.png"));
        QCOMPARE(w->status->zoomLabel->text(), QStringLiteral("100 %"));
        w->zoomInAct->trigger();
        QCOMPARE(w->status->zoomLabel->text(), QStringLiteral("120 %"));
        w->normalSizeAct->trigger();
        canvasMove(*w, QPointF(12, 34));
        QCOMPARE(w->status->positionLabel->text(), QStringLiteral("x 12, y 34"));
        canvasMove(*w, QPointF(-20, 5));
        // Left of the picture there is no pixel to name, so the label goes empty instead of
        // showing a negative x.
        QCOMPARE(w->status->positionLabel->text(), QString());

        w->videoLabeling->setLayers({polygonLayer(10, square(10, 10, 20), 0, 9)});
        changeLayer(*w->videoLabeling, 0, [&](LayerObject &l) { l.name = QStringLiteral("tree"); });
        emit w->videoLabeling->layersChanged();
        QVERIFY(w->videoLabeling->selectLayer(0));
        QCOMPARE(w->status->layerLabel->text(), QStringLiteral("tree"));
    }

    void stoppingARunKeepsTheFramesTracked_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("Stop button after 1") << false << 1;
        QTest::newRow("Stop button after 3") << false << 3;
        QTest::newRow("Escape after 4") << true << 4;
    }
    void stoppingARunKeepsTheFramesTracked()
    {
        QFETCH(bool, escape);
        QFETCH(int, stopAfter);
        // A still textured blob, which every frame tracks.
        Synthetic::Layer blob = Synthetic::movingObject(20, 120, 90);
        // With no motion and no turning, tracking has no cause to end by itself. A run that gave
        // up early would leave fewer frames than `stopAfter` and fail the counts below.
        blob.velocity = QPointF(0, 0);
        blob.rotationRate = 0;
        const Synthetic::Sequence clip = Synthetic::render(120, 90, 12, blob);
        const QString folder = dir.filePath("still");
        QDir().mkpath(folder);
        // Numbers padded to three digits, f000.png to f011.png, keep the order of the names the
        // same as that of the frames.
        for (int k = 0; k < clip.frames.size(); ++k)
            QVERIFY(clip.frames[k].save(
                folder + QStringLiteral("/f%1.png").arg(k, 3, 10, QLatin1Char('0'))));

        MainWindow w;
        w.show();
        QVERIFY(w.openFolderPath(folder));
        VideoLabeling *c = w.videoLabeling;
        // The layer covers frame 0 alone, so each frame the run tracks makes its range one longer.
        c->setLayers({polygonLayer(12, clip.objectContours[0], 0, 0, 50)});
        emit c->layersChanged();
        QVERIFY(c->selectLayer(0));
        QCOMPARE(w.trackingProgress->stopAction()->shortcut(), QKeySequence(Qt::Key_Escape));
        // A disabled action ignores its shortcut, so Escape does not reach Stop while no run is
        // on.
        QVERIFY(!w.trackingProgress->stopAction()->isEnabled());

        int lastDone = 0;
        QString shown;
        // The lambda writes to local variables by reference. That holds because the wait below
        // keeps this function going until the tracking is over.
        connect(c, &VideoLabeling::trackingProgress, this, [&](int done, int) {
            lastDone = done;
            QVERIFY(w.trackingProgress->isVisible());
            shown = w.trackingProgress->label->text();
            // Stop is asked for while the progress of frame `stopAfter` is being reported. One
            // more tracked frame would push `lastDone` past it.
            if (done != stopAfter)
                return;
            // The Escape rows trigger the action that owns the shortcut, which was checked above;
            // no key press is sent.
            if (escape)
                w.trackingProgress->stopAction()->trigger();
            else
                w.trackingProgress->stopButton->click();
        });
        c->trackFrames(true, 10);
        // The wait runs the event loop, which the run needs to deliver its progress, and gives up
        // after a minute.
        QTRY_VERIFY_WITH_TIMEOUT(!c->isTracking(), 60000);

        QCOMPARE(lastDone, stopAfter);
        QVERIFY(shown.startsWith(QStringLiteral("Tracking: %1 / 10 frames").arg(stopAfter)));
        QVERIFY(!w.trackingProgress->isVisible());
        const LayerObject &layer = c->layers()[0];
        int tracked = 0;
        // Starts at 1, since frame 0 holds the contour that was given and not a tracked one.
        for (int f = 1; f < 12; ++f)
            tracked += layer.tracked[f] ? 1 : 0;
        // Stopped after 3, frames 1, 2 and 3 are tracked, the range ends at 3 and frame 3 is
        // shown. The panel then reads 1–4, and the timeline has 1 key frame and 3 tracked ones, 4
        // in all.
        QCOMPARE(tracked, stopAfter);
        QCOMPARE(layer.endFrame, stopAfter);
        QCOMPARE(c->currentFrame(), stopAfter);
        // The panel and the timeline show the range the run left.
        QCOMPARE(row(w, 0).siblingAtColumn(LayerListModel::RangeColumn).data().toString(),
                 QStringLiteral("1\u2013%1").arg(stopAfter + 1));
        // Every frame of the range is a key frame or a tracked one.
        QCOMPARE(w.timeline->keyFrames().size() + w.timeline->trackedFrames().size(),
                 stopAfter + 1);
    }

    // After a scroll the viewer repaints only the part that came into view;
    // the next frame's overlay is still drawn ahead for the whole visible
    // part, which the step to that frame then repaints.
    void stepAfterScrollingTakesTheFrameDrawnAhead()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("The next frame is drawn ahead only on machines of two or more cores");
        auto w = openWindow();
        QVERIFY(w);
        // Only an exposed window gets paint events, and the work ahead that this test counts is
        // started by painting.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        VideoLabeling *c = w->videoLabeling;
        OverlayCache &cache = c->paintCache();
        // Zooms in until the picture is wider than the view. Without that there would be nothing
        // to scroll, which the check of the bar's maximum guards.
        for (int k = 0; k < 9; ++k)
            w->imageViewer->zoomIn();
        c->setLayers({polygonLayer(10, square(20, 20, 40), 0, 9, 30),
                      polygonLayer(10, square(100, 50, 30), 0, 9, 120)});
        emit c->layersChanged();
        emit c->Update();
        QTRY_COMPARE(cache.prefetchFrame(), 1);
        QScrollBar *bar = w->scrollArea->horizontalScrollBar();
        QVERIFY(bar->maximum() > 40);
        // Taken just before the scroll, because the paints up to here may have started any number
        // of jobs.
        const int started = cache.prefetchCount();
        bar->setValue(bar->value() + 40);
        // The strip's paint replaces the job by one for the scrolled view.
        QTRY_COMPARE(cache.prefetchCount(), started + 1);
        // The job has to be finished before the step, so that there is a complete overlay to take
        // over.
        QTRY_VERIFY(cache.prefetchFinished());
        const int rebuilds = cache.rebuildCount();
        c->gotoNextFrame();
        QTRY_COMPARE(cache.adoptionCount(), 1);
        // One adoption and no further rebuild together show that the step used the overlay drawn
        // ahead and did not draw it again.
        QCOMPARE(cache.rebuildCount(), rebuilds);
    }

    void haloIsAnOptionOffByDefault()
    {
        auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        c->setLayers({polygonLayer(10, square(20, 20, 40), 0, 9)});
        emit c->layersChanged();
        QVERIFY(!w->haloAct->isChecked());
        QVERIFY(!c->drawingOptions.halo);
        const QImage plain = w->imageViewer->grab().toImage();
        w->haloAct->trigger();
        QVERIFY(c->drawingOptions.halo);
        const QImage halo = w->imageViewer->grab().toImage();
        QVERIFY(halo != plain);
        // The halo reaches beyond the plain outline: a pixel 6 pixels outside an edge.
        const QPoint outside = device(*w, QPointF(40, 20)) - QPoint(0, 6);
        // (40, 20) is the middle of the square's top edge, which runs from x = 20 to 60. The 6
        // pixels up are taken in the view, after the mapping, so they do not depend on the zoom.
        QVERIFY(halo.pixelColor(outside) != plain.pixelColor(outside));
        w->haloAct->trigger();
        QCOMPARE(w->imageViewer->grab().toImage(), plain);
    }
};

// Widgets need a QApplication, which this macro creates. The moc file is included below because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestMainWindow)
#include "tst_workspace.moc"
