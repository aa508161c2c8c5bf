// The main window as a user meets it: its actions, the folder command with its
// dialogs, and the frame controls that must stay in step with the controller.
#include "../common/filedialogchoice.h"
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "imageviewer.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

// Drives a real MainWindow through its actions, dialogs and keys, then reads its public members to
// see what changed. The tests build their own window, and those that need a video write small
// images to a temporary folder and open it with the openFolder helper. That helper arms its dialog
// answerers before it starts the command, because the command blocks in modal dialogs until
// something answers them. Slots ending in _data fill the rows for the test of the same name. Frame
// numbers are 1-based in the slider, the spin box and gotoFrame, but 0-based in currentFrame().
class TestMainWindow : public QObject
{
    Q_OBJECT

    static void writeFrames(const QString &folder, int count, const char *suffix = "png")
    {
        // Also runs for a count of 0, which leaves an existing but empty folder for the "no image"
        // case.
        QDir().mkpath(folder);
        for (int k = 0; k < count; ++k) {
            // The width tells the frames apart: index 0 is 40 pixels wide and index 3 is 43, so a
            // test can tell from the shown size which file was loaded.
            QImage image(40 + k, 30, QImage::Format_RGB32);
            image.fill(Qt::blue);
            // The suffix also selects the image format, since save() is given no format. A failed
            // check returns from this helper only; the calling test runs on, marked as failed.
            QVERIFY(image.save(folder + QStringLiteral("/f%1.").arg(k) + QLatin1String(suffix)));
        }
    }

    // Chooses `folder` in the folder dialog (or cancels it when empty).
    static ModalAnswerer *chooseFolder(const QString &folder)
    {
        // The caller owns the returned answerer. The folder is captured by value because the
        // lambda runs after this function has returned.
        return new ModalAnswerer([folder](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Specify path for video frames"));
            if (folder.isEmpty()) {
                dialog->reject();
                return;
            }
            dialog->setDirectory(folder);
            chooseInFileDialog(dialog, folder);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object system.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }

    // Opens `folder` through the real command; a warning box, if any, is answered
    // with Ok and its text returned.
    static QString openFolder(MainWindow &w, const QString &folder)
    {
        // Must exist before w.openFolder() is called, as that call does not return until its
        // dialog is closed.
        QScopedPointer<ModalAnswerer> chooser(chooseFolder(folder));
        QString warning;
        QScopedPointer<ModalAnswerer> warner;
        // A zero timer fires only when events are processed, so the second answerer is created
        // while the command is already running, not alongside the first. The captured locals stay
        // valid because this function is still waiting in w.openFolder() then.
        QTimer::singleShot(0, [&] {
            warner.reset(new ModalAnswerer([&](QWidget *box) {
                auto *message = qobject_cast<QMessageBox *>(box);
                // Any other widget is left alone and the returned text stays empty.
                if (!message)
                    return;
                // Title and text are joined by a bar so that one comparison covers both, as in
                // "Warning|No or not enough images found in the folder!".
                warning = message->windowTitle() + QLatin1Char('|') + message->text();
                QCOMPARE(message->standardButtons(), QMessageBox::Ok);
                // Closes the box, without which w.openFolder() would keep waiting.
                message->button(QMessageBox::Ok)->click();
            }));
        });
        w.openFolder();
        return warning;
    }

private slots:
    // Qt Test calls this before every test function and again before each data row.
    void init() { failOnUnexpectedWarnings(); }

    void windowLayout()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Movarin"));
        QCOMPARE(w.findChildren<QToolBar *>().size(), 4);
        QCOMPARE(w.toolBarArea(w.frameToolBar), Qt::BottomToolBarArea);
        QCOMPARE(w.toolBarArea(w.timelineToolBar), Qt::BottomToolBarArea);
        // Named, so that their positions are saved and restored.
        for (const QToolBar *bar : w.findChildren<QToolBar *>())
            QVERIFY2(!bar->objectName().isEmpty(), qPrintable(bar->windowTitle()));
        QCOMPARE(w.toolBarArea(w.fileToolBar), Qt::TopToolBarArea);
        QCOMPARE(w.toolBarArea(w.zoomToolBar), Qt::TopToolBarArea);
        QCOMPARE(w.frameToolBar->windowTitle(), QStringLiteral("&Change frames"));
        QCOMPARE(w.centralWidget(), w.scrollArea);
        QCOMPARE(w.scrollArea->widget(), w.imageViewer);
        QCOMPARE(w.frameSlider->width(), 550);
        // With no video open both controls end at 10; opening a folder sets the maximum to its
        // number of frames.
        QCOMPARE(w.frameSlider->maximum(), 10);
        QCOMPARE(w.frameSpinBox->maximum(), 10);
        QStringList menus;
        for (const QAction *menu : w.menuBar()->actions())
            menus << menu->text();
        QCOMPARE(menus, QStringList({QStringLiteral("&File"), QStringLiteral("&Edit"),
                                     QStringLiteral("&View"), QStringLiteral("&Tracking"),
                                     QStringLiteral("&Help")}));
        // The specified entries keep their order; Import video, Recent and
        // the "Export" submenu sit among them.
        const QList<QAction *> fileActions = w.fileMenu->actions();
        // The whole list is compared, so an added separator or a swapped entry fails too. The
        // submenu has no member in the window, so entry 7 is compared with itself here and is
        // identified by its menu and text below.
        QCOMPARE(fileActions, QList<QAction *>({w.openFolderAct, w.importVideoAct, w.loadAct,
                                                w.recentMenu->menuAction(), w.saveAct, w.saveAsAct,
                                                w.exportAct, fileActions.at(7), w.exitAct}));
        QVERIFY(fileActions.at(7)->menu());
        QCOMPARE(fileActions.at(7)->text(), QStringLiteral("Export"));
        QCOMPARE(fileActions.at(7)->menu()->actions().size(), 4);
        QCOMPARE(w.fileToolBar->actions(),
                 QList<QAction *>({w.openFolderAct, w.loadAct, w.saveAct}));
        // Without a parent the controller is not deleted by Qt's child cleanup; it knows its
        // window through the mainWindow pointer.
        QVERIFY(w.videoLabeling->parent() == nullptr);
        QCOMPARE(w.videoLabeling->mainWindow, &w);
    }

    // The icons are part of the program: they show from a folder that has no icons/.
    void iconsDoNotDependOnTheWorkingDirectory()
    {
        QTemporaryDir elsewhere;
        const QString previous = QDir::currentPath();
        // The window has to be built while the working directory is the empty folder, or icons
        // found by a relative path would still load.
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        MainWindow w;
        // Restored before the icon checks, so that a failing one cannot leave later tests in a
        // folder that is about to be deleted.
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(!w.windowIcon().isNull());
        for (QAction *action :
             {w.openFolderAct, w.loadAct, w.saveAct, w.zoomInAct, w.zoomOutAct, w.normalSizeAct,
              w.nextFrameAct, w.preFrameAct, w.firstFrameAct, w.lastFrameAct}) {
            QVERIFY2(!action->icon().isNull(), qPrintable(action->text()));
            // An icon can be non-null and still have nothing to draw, for instance when its file
            // is absent, so a pixmap is rendered as well.
            QVERIFY(!action->icon().pixmap(16, 16).isNull());
        }
        QVERIFY(w.exitAct->icon().isNull());
    }

    // One row per action. Several shortcuts are joined by a bar in their order, and "enabled" is
    // the state of a new window with no video open.
    void actions_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shortcuts");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("open folder") << "openFolderAct"
                                     << "&Open folder..."
                                     << "Ctrl+O" << true;
        QTest::newRow("import video") << "importVideoAct"
                                      << "&Import video..."
                                      << "Ctrl+I" << true;
        QTest::newRow("load") << "loadAct"
                              << "&Load project..."
                              << "Ctrl+P" << true;
        QTest::newRow("save") << "saveAct"
                              << "&Save project..."
                              << "Ctrl+S" << false;
        QTest::newRow("save as") << "saveAsAct"
                                 << "Save &as project..."
                                 << "Ctrl+Shift+S" << false;
        QTest::newRow("export") << "exportAct"
                                << "Export labeling..."
                                << "Ctrl+E" << false;
        QTest::newRow("exit") << "exitAct"
                              << "E&xit"
                              << "Ctrl+Q" << true;
        QTest::newRow("zoom in is = not +") << "zoomInAct"
                                            << "Zoom &In"
                                            << "=" << true;
        QTest::newRow("zoom out") << "zoomOutAct"
                                  << "Zoom &Out"
                                  << "-" << true;
        QTest::newRow("normal size") << "normalSizeAct"
                                     << "&Normal Size"
                                     << "S" << true;
        QTest::newRow("next") << "nextFrameAct"
                              << "Next frame"
                              << "Right" << false;
        QTest::newRow("previous, also Space") << "preFrameAct"
                                              << "Previous frame"
                                              << "Left|Space" << false;
        QTest::newRow("first") << "firstFrameAct"
                               << "First frame"
                               << "Home" << false;
        QTest::newRow("last") << "lastFrameAct"
                              << "Last frame"
                              << "End" << false;
    }

    void actions()
    {
        QFETCH(QString, member);
        QFETCH(QString, text);
        QFETCH(QString, shortcuts);
        QFETCH(bool, enabled);
        MainWindow w;
        QAction *action = nullptr;
        // Rows are made before any window exists, so they name the action and the pointer is
        // looked up here.
        const QHash<QString, QAction *> byName = {{"openFolderAct", w.openFolderAct},
                                                  {"importVideoAct", w.importVideoAct},
                                                  {"loadAct", w.loadAct},
                                                  {"saveAct", w.saveAct},
                                                  {"saveAsAct", w.saveAsAct},
                                                  {"exportAct", w.exportAct},
                                                  {"exitAct", w.exitAct},
                                                  {"zoomInAct", w.zoomInAct},
                                                  {"zoomOutAct", w.zoomOutAct},
                                                  {"normalSizeAct", w.normalSizeAct},
                                                  {"nextFrameAct", w.nextFrameAct},
                                                  {"preFrameAct", w.preFrameAct},
                                                  {"firstFrameAct", w.firstFrameAct},
                                                  {"lastFrameAct", w.lastFrameAct}};
        // An unknown name yields null, which the next check reports before the pointer is used.
        action = byName.value(member);
        QVERIFY(action);
        QCOMPARE(action->text(), text);
        QStringList keys;
        // toString() gives the portable form by default, so "Ctrl+O" is the expected text on every
        // platform.
        for (const QKeySequence &k : action->shortcuts())
            keys << k.toString();
        QCOMPARE(keys.join(QLatin1Char('|')), shortcuts);
        QCOMPARE(action->isEnabled(), enabled);
        QCOMPARE(action->parent(), &w);
    }

    void openFolderTakesFramesAndDerivesTheProjectFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/walk");
        writeFrames(folder, 4);
        MainWindow w;
        QCOMPARE(openFolder(w, folder), QString());
        // The folder is kept with a trailing slash. The project file is placed beside it, not
        // inside: <dir>/walk gives project folder <dir> and file name walk.xml.
        QCOMPARE(w.frameFolder, folder + QLatin1Char('/'));
        QCOMPARE(w.projectFolder, dir.path());
        QCOMPARE(w.projectFileName, QStringLiteral("walk.xml"));
        QCOMPARE(w.videoLabeling->numFrames(), 4);
        QCOMPARE(w.videoLabeling->sequence().folder, folder + QLatin1Char('/'));
        QVERIFY(w.saveAct->isEnabled());
        QVERIFY(w.saveAsAct->isEnabled());
        QVERIFY(w.exportAct->isEnabled());
        // Only a name has been derived so far; no project file has been loaded or saved.
        QVERIFY(!w.hasProjectFile);
        QCOMPARE(w.frameSlider->maximum(), 4);
        QCOMPARE(w.frameSpinBox->maximum(), 4);
        QVERIFY(!w.firstFrameAct->isEnabled());
        QVERIFY(w.nextFrameAct->isEnabled());
        // A width of 40 identifies the frame at index 0.
        QCOMPARE(w.imageViewer->image.size(), QSize(40, 30));
    }

    void openFolderRefusals_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("one image") << 1 << false;
        QTest::newRow("no image") << 0 << false;
        // Three images would be accepted, so only the cancelling can keep this folder from
        // opening.
        QTest::newRow("dialog cancelled") << 3 << true;
    }

    // A refused or cancelled folder leaves the open video as it was.
    void openFolderRefusals()
    {
        QFETCH(int, images);
        QFETCH(bool, cancel);
        QTemporaryDir dir;
        const QString first = dir.path() + QStringLiteral("/first");
        const QString second = dir.path() + QStringLiteral("/second");
        writeFrames(first, 3);
        writeFrames(second, images);
        MainWindow w;
        openFolder(w, first);
        // Moves off the first frame, so that a reset to index 0 would show up in the
        // currentFrame() check below.
        w.videoLabeling->gotoFrame(2);

        const QString warning = openFolder(w, cancel ? QString() : second);
        if (cancel) {
            QCOMPARE(warning, QString());
            // frameFolder is empty after a cancel, while the folder of the open video is still
            // held by sequence().
            QVERIFY(w.frameFolder.isEmpty());
        } else {
            QCOMPARE(warning,
                     QStringLiteral("Warning|No or not enough images found in the folder!"));
        }
        QCOMPARE(w.videoLabeling->sequence().folder, first + QLatin1Char('/'));
        QCOMPARE(w.videoLabeling->numFrames(), 3);
        QCOMPARE(w.videoLabeling->currentFrame(), 1);
        QCOMPARE(w.projectFileName, QStringLiteral("first.xml"));
        QCOMPARE(w.projectFolder, dir.path());
        QVERIFY(w.saveAct->isEnabled());
    }

    void spinBoxAndSliderStayInStep()
    {
        QTemporaryDir dir;
        writeFrames(dir.path(), 5);
        MainWindow w;
        openFolder(w, dir.path());
        // Value 4 is index 3, whose picture is 40 + 3 = 43 pixels wide, so the check on the width
        // proves that the image followed too.
        w.frameSpinBox->setValue(4);
        QCOMPARE(w.frameSlider->value(), 4);
        QCOMPARE(w.videoLabeling->currentFrame(), 3);
        QCOMPARE(w.imageViewer->image.width(), 43);
        w.frameSlider->setValue(2);
        QCOMPARE(w.frameSpinBox->value(), 2);
        QCOMPARE(w.videoLabeling->currentFrame(), 1);
        // The other direction: the controller moves and the controls follow, index 4 showing as 5.
        w.videoLabeling->gotoLastFrame();
        QCOMPARE(w.frameSlider->value(), 5);
        QCOMPARE(w.frameSpinBox->value(), 5);
        QVERIFY(!w.lastFrameAct->isEnabled());
        QVERIFY(w.preFrameAct->isEnabled());
    }

    // The test starts from gotoFrame(3), which is index 2: one step back gives 1, one step on
    // gives 3, and the ends of five frames are 0 and 4.
    void keysStepThroughFrames_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expectedFrame");
        QTest::newRow("Space steps back") << int(Qt::Key_Space) << 1;
        QTest::newRow("Left steps back") << int(Qt::Key_Left) << 1;
        QTest::newRow("Right steps on") << int(Qt::Key_Right) << 3;
        QTest::newRow("Home") << int(Qt::Key_Home) << 0;
        QTest::newRow("End") << int(Qt::Key_End) << 4;
    }

    void keysStepThroughFrames()
    {
        QFETCH(int, key);
        QFETCH(int, expectedFrame);
        QTemporaryDir dir;
        writeFrames(dir.path(), 5);
        MainWindow w;
        openFolder(w, dir.path());
        w.show();
        w.activateWindow();
        // Shortcuts are matched only in the active window, so a key sent earlier could be lost.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.videoLabeling->gotoFrame(3);
        // Keeps the focus off the spin box and the slider, which use arrow, Home and End keys
        // themselves.
        w.imageViewer->setFocus();
        QTest::keyClick(w.imageViewer, Qt::Key(key));
        QCOMPARE(w.videoLabeling->currentFrame(), expectedFrame);
    }

    void zoomActionsFollowTheLimits()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // More steps than are needed to reach the limit; trigger() does nothing once the action is
        // disabled.
        for (int i = 0; i < 10; ++i)
            w.zoomInAct->trigger();
        QVERIFY(!w.zoomInAct->isEnabled());
        const double atMax = w.imageViewer->zoom();
        // The key is the shortcut of the action that is now disabled, so it must not zoom past the
        // limit either.
        QTest::keyClick(w.imageViewer, Qt::Key_Equal);
        QCOMPARE(w.imageViewer->zoom(), atMax);
        w.zoomOutAct->trigger();
        QVERIFY(w.zoomInAct->isEnabled());
        w.normalSizeAct->trigger();
        QCOMPARE(w.imageViewer->zoom(), 1.0);
    }

    void zoomKeepsTheCentreInView()
    {
        QTemporaryDir dir;
        for (int k = 0; k < 2; ++k) {
            // Larger than the visible area at zoom 1, so that both scroll bars have a range to
            // move in.
            QImage image(2000, 1600, QImage::Format_RGB32);
            image.fill(Qt::gray);
            QVERIFY(image.save(dir.filePath(QStringLiteral("big%1.png").arg(k))));
        }
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        openFolder(w, dir.path());
        // Fixes the starting zoom at 1, so that the next step scales by exactly 1.2.
        w.normalSizeAct->trigger();
        QScrollBar *h = w.scrollArea->horizontalScrollBar();
        QScrollBar *v = w.scrollArea->verticalScrollBar();
        h->setValue(300);
        v->setValue(200);
        // Read before zooming, since the expected positions are worked out from the old page size.
        const int hPage = h->pageStep(), vPage = v->pageStep();
        w.zoomInAct->trigger();
        // The visible centre is value + page / 2, and it must scale with the image. With a page of
        // 500 the centre 300 + 250 = 550 moves to 660, so the bar goes to 660 - 250 = 410, which
        // is 1.2 * 300 + 0.2 * 500 * 0.5. The cast drops any fraction.
        QCOMPARE(h->value(), int(1.2 * 300 + 0.2 * hPage * 0.5));
        QCOMPARE(v->value(), int(1.2 * 200 + 0.2 * vPage * 0.5));
    }
};

// Creates the application object that widgets need, then runs the private slots. The moc output is
// included after it because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
