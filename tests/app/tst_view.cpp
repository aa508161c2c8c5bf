// The view of the real window as a user drives it: fitting on opening, zoom
// about the cursor with the wheel, panning with the middle button, the view
// keys whatever has focus, playing the clip, the shortcut list, and what the
// window shows after a project is loaded.
#include "../common/warnings.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "layerspanel.h"
#include "mainwindow.h"
#include "playback.h"
#include "shortcutsdialog.h"
#include "videolabeling.h"
#include "workspacestatus.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>

// Drives a real main window with synthetic input and checks zoom, scroll position, current frame
// and status texts. Most tests write a small image folder into the shared temporary directory,
// show and activate the window, open the folder, and only then send events. Wheel and mouse events
// go straight to the viewer, while keys go to the viewer or to whichever widget has the focus. The
// tests read the window's members directly, and the directory lives as long as the test object, so
// folder names are shared between tests.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // `count` frames of `size` with a gradient, so every image point differs.
    QString writeClip(const QString &name, QSize size, int count)
    {
        const QString folder = dir.filePath(name);
        QDir().mkpath(folder);
        QImage image(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, 90));
        // Each frame is the same picture. Files from an earlier call with the same name are
        // overwritten but not cleared, so a smaller count later would find extra frames in the
        // folder.
        for (int k = 0; k < count; ++k) {
            // The number is padded to three digits, f000.png, f001.png and so on, so that sorting
            // by name gives the frame order.
            if (!image.save(folder + QStringLiteral("/f%1.png").arg(k, 3, 10, QLatin1Char('0'))))
                return {};
        }
        return folder;
    }

    // Waits until the window is active, since Qt gives keyboard focus and runs window shortcuts
    // only in an active window.
    static void showWindow(MainWindow &w)
    {
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
    }

    // Sends one wheel event at a position in the widget's own coordinates. The delta is in eighths
    // of a degree, so 120 is one notch of a usual mouse wheel. Delivery is direct, and the handler
    // has run by the time this returns.
    static void wheel(QWidget *widget, QPoint at, int delta, Qt::KeyboardModifiers modifiers)
    {
        QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }

    // For a press or release, `button` is the one that changed; for a move it is NoButton. `held`
    // is the state after the event, so it includes the button on a press and no longer does on a
    // release.
    static void mouse(QWidget *widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    // A 768 x 576 clip in the 1000 x 760 window needs no scroll bars after
    // opening; F fits again after another zoom.
    void openingFitsTheWindow()
    {
        const QString folder = writeClip(QStringLiteral("pal"), QSize(768, 576), 2);
        QVERIFY(!folder.isEmpty());
        MainWindow w;
        showWindow(w);
        QVERIFY(w.openFolderPath(folder));
        const double fit = w.imageViewer->zoom();
        // A fit below 1 shows that the clip really had to be shrunk. At 1 or more, the scroll bar
        // checks would say nothing about fitting.
        QVERIFY2(fit < 1.0, qPrintable(QString::number(fit)));
        QCOMPARE(fit, w.imageViewer->fitZoom());
        // The scroll ranges may settle only when the event loop has handled the new layout, hence
        // the retrying comparison.
        QTRY_COMPARE(w.scrollArea->horizontalScrollBar()->maximum(), 0);
        QTRY_COMPARE(w.scrollArea->verticalScrollBar()->maximum(), 0);
        // Leaves the fitted zoom first, so that F has something to restore.
        w.normalSizeAct->trigger();
        QCOMPARE(w.imageViewer->zoom(), 1.0);
        QTest::keyClick(w.imageViewer, Qt::Key_F);
        QCOMPARE(w.imageViewer->zoom(), fit);
    }

    void wheelZoomsAboutTheCursor_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("plain wheel in") << 120 << int(Qt::NoModifier);
        QTest::newRow("plain wheel out") << -120 << int(Qt::NoModifier);
        QTest::newRow("ctrl wheel in, two notches") << 240 << int(Qt::ControlModifier);
        QTest::newRow("ctrl wheel out") << -120 << int(Qt::ControlModifier);
    }

    // The image point under the cursor stays under it (within a widget pixel,
    // the rounding of the scroll position and origin).
    void wheelZoomsAboutTheCursor()
    {
        QFETCH(int, delta);
        QFETCH(int, modifiers);
        const QString folder = writeClip(QStringLiteral("big"), QSize(1600, 1200), 2);
        MainWindow w;
        showWindow(w);
        QVERIFY(w.openFolderPath(folder));
        // At 100 % the 1600 x 1200 image is larger than the viewport, which gives the scroll bars
        // room for the positions set next.
        w.normalSizeAct->trigger();
        w.scrollArea->horizontalScrollBar()->setValue(400);
        w.scrollArea->verticalScrollBar()->setValue(300);
        const QPoint inViewport(250, 180);
        // The cursor is fixed in the viewport while the viewer moves beneath it. With the bars at
        // 400 and 300, viewport point (250, 180) lies at (650, 480) on the viewer.
        const QPoint at = w.imageViewer->mapFrom(w.scrollArea->viewport(), inViewport);
        const QPointF under = w.imageViewer->mapToImage(at);
        const double before = w.imageViewer->zoom();
        wheel(w.imageViewer, at, delta, Qt::KeyboardModifiers(modifiers));
        QVERIFY(w.imageViewer->zoom() != before);
        // Turning the wheel forward must enlarge and turning it back must shrink, with or without
        // Ctrl.
        QCOMPARE(w.imageViewer->zoom() > before, delta > 0);
        // The zoom has resized and scrolled the viewer, so the same viewport point must be mapped
        // again; the old widget position would be another place.
        const QPoint after = w.imageViewer->mapFrom(w.scrollArea->viewport(), inViewport);
        const QPointF nowUnder = w.imageViewer->mapToImage(after);
        // Converts 1.5 widget pixels to image units, in which the points are compared: at zoom 2
        // that is 0.75.
        const double tolerance = 1.5 / w.imageViewer->zoom();
        QVERIFY2(qAbs(nowUnder.x() - under.x()) <= tolerance
                     && qAbs(nowUnder.y() - under.y()) <= tolerance,
                 qPrintable(QStringLiteral("(%1, %2) became (%3, %4)")
                                .arg(under.x())
                                .arg(under.y())
                                .arg(nowUnder.x())
                                .arg(nowUnder.y())));
    }

    // The picture follows the cursor; the controller sees no press of its own.
    void middleDragPans()
    {
        const QString folder = writeClip(QStringLiteral("big"), QSize(1600, 1200), 2);
        MainWindow w;
        showWindow(w);
        QVERIFY(w.openFolderPath(folder));
        w.normalSizeAct->trigger();
        QScrollBar *h = w.scrollArea->horizontalScrollBar();
        QScrollBar *v = w.scrollArea->verticalScrollBar();
        h->setValue(300);
        v->setValue(200);
        // The drag goes from (400, 300) over (360, 280) to (340, 250) in the viewport.
        QPoint at = w.imageViewer->mapFrom(w.scrollArea->viewport(), QPoint(400, 300));
        mouse(w.imageViewer, QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton);
        // Each move is given where the cursor is over the (moving) widget.
        at = w.imageViewer->mapFrom(w.scrollArea->viewport(), QPoint(360, 280));
        mouse(w.imageViewer, QEvent::MouseMove, at, Qt::NoButton, Qt::MiddleButton);
        at = w.imageViewer->mapFrom(w.scrollArea->viewport(), QPoint(340, 250));
        mouse(w.imageViewer, QEvent::MouseMove, at, Qt::NoButton, Qt::MiddleButton);
        mouse(w.imageViewer, QEvent::MouseButtonRelease, at, Qt::MiddleButton, Qt::NoButton);
        // The image moves with the cursor, so the bars move the opposite way. 60 to the left takes
        // 300 to 360, and 50 upwards takes 200 to 250.
        QCOMPARE(h->value(), 360);
        QCOMPARE(v->value(), 250);
        // A press treated as an editing click could have created a layer; there must be none.
        QCOMPARE(w.videoLabeling->layers().size(), 0);
        // After the release, moves are the controller's again and do not pan.
        mouse(w.imageViewer, QEvent::MouseMove, at + QPoint(30, 30), Qt::NoButton, Qt::NoButton);
        QCOMPARE(h->value(), 360);
    }

    void viewKeysWorkWhateverHasFocus_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<double>("factor"); // of the zoom at 100 %, 0 for the fit
        // Four places for the focus and four keys give 16 rows. One step in from 100 % is 1.2, and
        // one step out is 0.9.
        for (const char *focus : {"spin box", "layers panel", "timeline", "viewer"}) {
            QTest::addRow("%s: = zooms in", focus) << focus << int(Qt::Key_Equal) << 1.2;
            QTest::addRow("%s: - zooms out", focus) << focus << int(Qt::Key_Minus) << 0.9;
            QTest::addRow("%s: S is normal size", focus) << focus << int(Qt::Key_S) << 1.0;
            QTest::addRow("%s: F fits", focus) << focus << int(Qt::Key_F) << 0.0;
        }
    }

    void viewKeysWorkWhateverHasFocus()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(double, factor);
        const QString folder = writeClip(QStringLiteral("pal"), QSize(768, 576), 3);
        MainWindow w;
        showWindow(w);
        QVERIFY(w.openFolderPath(folder));
        const double fit = w.imageViewer->zoom();
        // The S row stays at the fitted zoom, so that S has a change to make. The other rows start
        // from 100 %, where one step gives exactly the factor in the table.
        if (factor != 1.0)
            w.normalSizeAct->trigger();
        const QHash<QString, QWidget *> widgets = {
            {QStringLiteral("spin box"), w.frameSpinBox},
            {QStringLiteral("layers panel"), w.layersPanel->view()},
            {QStringLiteral("timeline"), w.timeline},
            {QStringLiteral("viewer"), w.imageViewer}};
        QWidget *target = widgets.value(focus);
        QVERIFY(target);
        target->setFocusPolicy(Qt::StrongFocus);
        target->setFocus();
        // Focus may land on a child instead, as with the line edit inside a spin box.
        QTRY_VERIFY(target->hasFocus() || target->isAncestorOf(QApplication::focusWidget()));
        // The key goes to the widget that really has the focus, which thus gets the chance to
        // swallow it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(w.imageViewer->zoom(), factor == 0.0 ? fit : factor);
        // The key must not be typed into the spin box or change the frame. The box counts from 1
        // and currentFrame() from 0, so both values mean the first frame.
        QCOMPARE(w.frameSpinBox->value(), 1);
        QCOMPARE(w.videoLabeling->currentFrame(), 0);
    }

    // P plays to the last frame at the chosen rate and stops there; P again
    // starts from the first frame.
    void playStopsAtTheLastFrame()
    {
        const QString folder = writeClip(QStringLiteral("short"), QSize(40, 30), 6);
        MainWindow w;
        showWindow(w);
        QVERIFY(w.openFolderPath(folder));
        QCOMPARE(w.playback->rate(), Playback::defaultRate);
        // At 60 frames per second the five steps take about 83 ms, far below the timeout further
        // down.
        w.playback->setRate(60);
        QList<int> shown;
        // Records the frame numbers as they are announced, leaving out direct repeats of the same
        // number.
        connect(&w.videoLabeling->sequence(), &VideoSequence::FrameIndexChanged, this,
                [&](int frame) {
                    if (shown.isEmpty() || shown.last() != frame)
                        shown << frame;
                });
        QTest::keyClick(w.imageViewer, Qt::Key_P);
        QVERIFY(w.playback->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!w.playback->isPlaying(), 5000);
        QCOMPARE(w.videoLabeling->currentFrame(), 5);
        // The signal counts from 1. Frame 1 was already showing when playback began, so the list
        // starts at 2, and no frame may be skipped.
        QCOMPARE(shown, QList<int>({2, 3, 4, 5, 6}));
        QVERIFY(!w.playback->playAction()->isChecked());
        QTest::keyClick(w.imageViewer, Qt::Key_P);
        // The jump back to the first frame happens within the key press, so it is checked before
        // the event loop can advance playback.
        QCOMPARE(w.videoLabeling->currentFrame(), 0);
        QVERIFY(w.playback->isPlaying());
        // While the clip is playing, P stops it.
        QTest::keyClick(w.imageViewer, Qt::Key_P);
        QVERIFY(!w.playback->isPlaying());
    }

    // Help -> Keyboard shortcuts lists every shortcut of the window's actions.
    void shortcutListHasEveryShortcut()
    {
        MainWindow w;
        QStringList menus;
        for (const QAction *menu : w.menuBar()->actions())
            menus << menu->text();
        QCOMPARE(menus.last(), QStringLiteral("&Help"));
        QCOMPARE(w.helpMenu->actions(), QList<QAction *>({w.shortcutsAct}));
        ShortcutsDialog dialog(&w);
        // The first column holds the key texts. A row can list several, separated by a comma and a
        // space.
        QStringList listed;
        for (int r = 0; r < dialog.table()->rowCount(); ++r)
            listed << dialog.table()->item(r, 0)->text();
        // The search takes in actions nested anywhere below the window, so a new action with a
        // shortcut is covered without changing this test.
        for (const QAction *action : w.findChildren<QAction *>()) {
            for (const QKeySequence &key : action->shortcuts()) {
                const QString text = key.toString(QKeySequence::NativeText);
                const bool found = std::any_of(listed.begin(), listed.end(), [&](const QString &l) {
                    // Splitting compares whole entries; a plain text search would find "S" inside
                    // "Ctrl+Shift+S".
                    return l.split(QStringLiteral(", ")).contains(text);
                });
                QVERIFY2(found, qPrintable(text));
            }
        }
        QVERIFY(listed.contains(QStringLiteral("Ctrl+Shift+S")));
        QVERIFY(!listed.join(QLatin1Char('|')).contains(QStringLiteral("Ctrl+A")));
    }

    // The tool bars are named: saving the window's state warns about none.
    void windowStateSavesEveryToolBar()
    {
        MainWindow w;
        // QMainWindow::saveState() prints a warning for a tool bar without an object name, so the
        // warning check set up in init() matters here as much as the result.
        QVERIFY(!w.saveState().isEmpty());
    }

    // After loading a project, the status bar shows the frame, not only the zoom.
    void loadedProjectShowsTheFrameFields()
    {
        const QString folder = writeClip(QStringLiteral("walk"), QSize(40, 30), 4);
        const QString project = dir.filePath(QStringLiteral("walk.xml"));
        {
            // The inner scope destroys the first window before the second is made, so what the
            // second shows can come only from the saved project.
            MainWindow w;
            QVERIFY(w.openFolderPath(folder));
            QVERIFY(w.videoLabeling->saveProject(project));
        }
        MainWindow w;
        showWindow(w);
        QVERIFY(w.loadProjectPath(project));
        // The label counts from 1 while the file names count from 0, so frame 1 is f000.png.
        QCOMPARE(w.status->frameLabel->text(), QStringLiteral("Frame 1 / 4"));
        QCOMPARE(w.status->fileLabel->text(), QStringLiteral("f000.png"));
        // Loading a project fits the view just as opening a folder does.
        QCOMPARE(w.imageViewer->zoom(), w.imageViewer->fitZoom());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_view.moc"
