// MainWindow: its actions, menus and tool bars, and the ways in besides the
// File menu (recent files, drag and drop).
#include "mainwindow.h"

#include "exportmenu.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "playback.h"
#include "recentfiles.h"
#include "trackingmenu.h"
#include "videolabeling.h"

#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QUndoView>

namespace {

// The folder or project file a drop carries: one local path, a folder or a
// file ending in ".xml"; empty for anything else.
QString droppedPath(const QMimeData *mime)
{
    // A drop of several items is refused as a whole rather than reduced to its first one: two
    // dragged project files give a size of 2 and an empty result.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    // toLocalFile() is empty for a URL that names no local file, such as a web link dragged from a
    // browser; the test below turns that into a refusal.
    const QString path = mime->urls().first().toLocalFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    // The folder test comes first, so a folder named "clip.xml" counts as a folder. For files only
    // the part after the last dot matters, in either case: "a.b.XML" passes, "a.xml.bak" does not.
    if (info.isDir() || info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return path;
    return {};
}

// Icons are compiled into the program (icons.qrc under ":/icons/"), so they show
// whatever the working directory; a missing entry leaves the action without one.
void setIconIfPresent(QAction *action, const char *name)
{
    const QString file = QStringLiteral(":/icons/") + QLatin1String(name);
    // Resource paths starting with ":/" answer to QFile::exists like files on disk.
    if (QFile::exists(file))
        action->setIcon(QIcon(file));
}

} // namespace

// Creates the actions that the menus, tool bars and controller wiring use, so the constructor runs
// it before createMenus, createToolBars and connectController. It needs createView first, for the
// viewer and the controller, and the settings pointer already decided, since Playback receives it.
// The window is the parent of the actions made here, so they live as long as it does. The four
// frame-stepping actions get their triggered connections later, in connectController.
void MainWindow::createActions()
{
    // The shortcut comes as text already passed through tr(), so a translation may choose other
    // keys. A null icon name means a text-only action.
    auto makeAction = [this](const QString &text, const QString &shortcut, const char *icon) {
        auto *action = new QAction(text, this);
        action->setShortcut(QKeySequence(shortcut));
        if (icon)
            setIconIfPresent(action, icon);
        return action;
    };

    openFolderAct = makeAction(tr("&Open folder..."), tr("Ctrl+O"), "Open16.png");
    connect(openFolderAct, &QAction::triggered, this, &MainWindow::openFolder);

    importVideoAct = makeAction(tr("&Import video..."), tr("Ctrl+I"), nullptr);
    connect(importVideoAct, &QAction::triggered, this, &MainWindow::importVideo);

    loadAct = makeAction(tr("&Load project..."), tr("Ctrl+P"), "folder-open.png");
    connect(loadAct, &QAction::triggered, this, &MainWindow::load);

    saveAct = makeAction(tr("&Save project..."), tr("Ctrl+S"), "Save16.png");
    // setTrackingRunning re-enables only the actions it found enabled, so a save action still
    // disabled when a tracking run starts is also disabled after it.
    saveAct->setEnabled(false);
    connect(saveAct, &QAction::triggered, this, &MainWindow::save);

    saveAsAct = new QAction(tr("Save &as project..."), this);
    // The platform's Save As keys (QKeySequence::SaveAs), Ctrl+Shift+S where
    // the platform names none; Ctrl+A stays free for the usual select-all.
    const QList<QKeySequence> saveAsKeys = QKeySequence::keyBindings(QKeySequence::SaveAs);
    saveAsAct->setShortcuts(
        saveAsKeys.isEmpty() ? QList<QKeySequence>{QKeySequence(tr("Ctrl+Shift+S"))} : saveAsKeys);
    saveAsAct->setEnabled(false);
    connect(saveAsAct, &QAction::triggered, this, &MainWindow::saveAs);

    exportAct = makeAction(tr("Export labeling..."), tr("Ctrl+E"), nullptr);
    exportAct->setEnabled(false);
    connect(exportAct, &QAction::triggered, this, &MainWindow::exportLabeling);

    exitAct = makeAction(tr("E&xit"), tr("Ctrl+Q"), nullptr);
    // Goes through closeEvent like the window's close button, so the question about unsaved
    // changes and the wait for a tracking run apply here too.
    connect(exitAct, &QAction::triggered, this, &QWidget::close);

    createEditActions();

    // The zoom, size and fit keys have no modifier. eventFilter keeps the frame number box from
    // taking them by comparing each action's shortcut(), which is the primary key only; a further
    // key given to one of them with setShortcuts would not be matched there.
    zoomInAct = makeAction(tr("Zoom &In"), tr("="), "zoom_in.png");
    connect(zoomInAct, &QAction::triggered, imageViewer, &ImageViewer::zoomIn);

    zoomOutAct = makeAction(tr("Zoom &Out"), tr("-"), "zoom_out.png");
    connect(zoomOutAct, &QAction::triggered, imageViewer, &ImageViewer::zoomOut);

    normalSizeAct = makeAction(tr("&Normal Size"), tr("S"), "zoom_previous.png");
    connect(normalSizeAct, &QAction::triggered, imageViewer, &ImageViewer::normalSize);

    fitAct = makeAction(tr("&Fit"), tr("F"), nullptr);
    connect(fitAct, &QAction::triggered, imageViewer, &ImageViewer::fitToWindow);

    // Must exist before createMenus, which takes its play action and rate menu. The settings may
    // be null, when the application has no organization name.
    playback = new Playback(videoLabeling, settings, this);

    shortcutsAct = new QAction(tr("&Keyboard shortcuts"), this);
    shortcutsAct->setShortcut(QKeySequence::HelpContents);
    connect(shortcutsAct, &QAction::triggered, this, &MainWindow::showShortcuts);

    // The viewer decides when zooming in or out is possible; its signals carry the new enabled
    // state.
    connect(imageViewer, &ImageViewer::setZoomIn, zoomInAct, &QAction::setEnabled);
    connect(imageViewer, &ImageViewer::setZoomOut, zoomOutAct, &QAction::setEnabled);

    nextFrameAct = makeAction(tr("Next frame"), tr("Right"), "go-next.png");
    nextFrameAct->setEnabled(false);

    // "Space" steps back, like "Left".
    preFrameAct = makeAction(tr("Previous frame"), tr("Left"), "go-previous.png");
    // setShortcuts replaces the key makeAction has set, so Left is listed again. It stays first
    // and is therefore the primary shortcut.
    preFrameAct->setShortcuts({QKeySequence(tr("Left")), QKeySequence(tr("Space"))});
    // setFrameControl enables it when there is an earlier frame. A disabled action ignores
    // trigger() as well as its keys, so a Space tap reported by the viewer does nothing on the
    // first frame.
    preFrameAct->setEnabled(false);
    // A Space that did not start a pan (Space + drag) comes from the viewer.
    connect(imageViewer, &ImageViewer::spaceTapped, preFrameAct, &QAction::trigger);

    firstFrameAct = makeAction(tr("First frame"), tr("Home"), "go-first.png");
    firstFrameAct->setEnabled(false);

    lastFrameAct = makeAction(tr("Last frame"), tr("End"), "go-last.png");
    lastFrameAct->setEnabled(false);
}

// Undo, redo and the undo history, which follow the controller's history.
void MainWindow::createEditActions()
{
    // The controller refuses undo and redo while a step is open (a drag, a
    // contour being drawn, a tracking run).
    undoAct = new QAction(tr("&Undo"), this);
    undoAct->setShortcut(QKeySequence(tr("Ctrl+Z")));
    // The stack signals changes only, so the starting state is set by hand to match the empty
    // history of a new controller.
    undoAct->setEnabled(false);
    // Asks the controller, not the stack: calling the stack's own undo() would bypass the refusal
    // during an open step.
    connect(undoAct, &QAction::triggered, this, [this] { videoLabeling->undo(); });

    redoAct = new QAction(tr("&Redo"), this);
    redoAct->setShortcuts({QKeySequence(tr("Ctrl+Shift+Z")), QKeySequence(tr("Ctrl+Y"))});
    redoAct->setEnabled(false);
    connect(redoAct, &QAction::triggered, this, [this] { videoLabeling->redo(); });

    QUndoStack *history = videoLabeling->undoStack();
    connect(history, &QUndoStack::canUndoChanged, undoAct, &QAction::setEnabled);
    connect(history, &QUndoStack::canRedoChanged, redoAct, &QAction::setEnabled);
    connect(history, &QUndoStack::undoTextChanged, this, [this](const QString &step) {
        // The stack sends an empty text when nothing can be undone, which gives plain "Undo"; a
        // step named "rename" gives "Undo rename".
        undoAct->setText(step.isEmpty() ? tr("&Undo") : tr("&Undo %1").arg(step));
    });
    connect(history, &QUndoStack::redoTextChanged, this, [this](const QString &step) {
        redoAct->setText(step.isEmpty() ? tr("&Redo") : tr("&Redo %1").arg(step));
    });

    auto *dock = new QDockWidget(tr("Undo History"), this);
    // restoreState finds a dock by its object name, so changing this string loses the placement
    // users have saved.
    dock->setObjectName(QStringLiteral("undoHistory"));
    dock->setWidget(new QUndoView(history, dock));
    addDockWidget(Qt::RightDockWidgetArea, dock);
    // Hidden by default only: restoreWorkspaceSettings runs at the end of the constructor and may
    // show the dock again from the saved state.
    dock->hide();
    // The dock's own toggle action, so its check mark stays right when the dock is closed from its
    // title bar.
    historyAct = dock->toggleViewAction();
    historyAct->setText(tr("Undo &History"));
    // Clicking a step moves the history at once: not while a step is open
    // (a contour being drawn, a command's dialog, a tracking run).
    connect(videoLabeling, &VideoLabeling::editOpenChanged, dock,
            [dock](bool open) { dock->widget()->setEnabled(!open); });
}

// Runs after createActions and before createWorkspace, which hands recentMenu to RecentFiles, adds
// more entries to viewMenu and completes trackingMenu.
void MainWindow::createMenus()
{
    fileMenu = new QMenu(tr("&File"), this);
    fileMenu->addAction(openFolderAct);
    fileMenu->addAction(importVideoAct);
    fileMenu->addAction(loadAct);
    recentMenu = fileMenu->addMenu(tr("&Recent"));
    fileMenu->addAction(saveAct);
    fileMenu->addAction(saveAsAct);
    fileMenu->addAction(exportAct);
    // The other exports, available whenever the label-image export is.
    QMenu *exportMenu = (new ExportMenu(this, videoLabeling))->menu();
    // The signal below reports later changes only, so the present state is copied once here.
    exportMenu->setEnabled(exportAct->isEnabled());
    // Because setTrackingRunning disables exportAct, this also holds the other exports back during
    // a tracking run.
    connect(exportAct, &QAction::changed, exportMenu,
            [this, exportMenu] { exportMenu->setEnabled(exportAct->isEnabled()); });
    fileMenu->addMenu(exportMenu);
    fileMenu->addAction(exitAct);

    editMenu = new QMenu(tr("&Edit"), this);
    editMenu->addAction(undoAct);
    editMenu->addAction(redoAct);
    editMenu->addSeparator();
    editMenu->addAction(historyAct);

    viewMenu = new QMenu(tr("&View"), this);
    viewMenu->addAction(zoomInAct);
    viewMenu->addAction(zoomOutAct);
    viewMenu->addAction(normalSizeAct);
    viewMenu->addAction(fitAct);
    viewMenu->addSeparator();
    viewMenu->addAction(playback->playAction());
    viewMenu->addMenu(playback->rateMenu());

    // The layers panel does not exist yet; createWorkspace later gives this menu the function that
    // returns the selected layers.
    trackingMenu = new TrackingMenu(videoLabeling, this);
    // The message stays for 15000 ms, that is 15 seconds, unless another replaces it.
    connect(trackingMenu, &TrackingMenu::message, this,
            [this](const QString &text) { statusBar()->showMessage(text, 15000); });

    menuBar()->addMenu(fileMenu);
    menuBar()->addMenu(editMenu);
    menuBar()->addMenu(viewMenu);
    menuBar()->addMenu(trackingMenu);

    helpMenu = new QMenu(tr("&Help"), this);
    helpMenu->addAction(shortcutsAct);
    menuBar()->addMenu(helpMenu);
}

// Places the actions and the frame controls made by createView, and creates the timeline. It must
// run before createWorkspace, which connects the key-frame actions to that timeline.
void MainWindow::createToolBars()
{
    // Named, so that saveState and restoreState keep their positions.
    fileToolBar = addToolBar(tr("&File (open, load project, save project)"));
    fileToolBar->setObjectName(QStringLiteral("fileToolBar"));
    fileToolBar->addAction(openFolderAct);
    fileToolBar->addAction(loadAct);
    fileToolBar->addAction(saveAct);

    zoomToolBar = addToolBar(tr("&Zoom (zoom-in, zoom-out, reset)"));
    zoomToolBar->setObjectName(QStringLiteral("zoomToolBar"));
    zoomToolBar->addAction(zoomInAct);
    zoomToolBar->addAction(zoomOutAct);
    zoomToolBar->addAction(normalSizeAct);

    frameToolBar = new QToolBar(tr("&Change frames"), this);
    frameToolBar->setObjectName(QStringLiteral("frameToolBar"));
    // Added explicitly because addToolBar with only a title would place the bar at the top.
    addToolBar(Qt::BottomToolBarArea, frameToolBar);
    frameToolBar->addAction(firstFrameAct);
    frameToolBar->addAction(preFrameAct);
    frameToolBar->addAction(nextFrameAct);
    frameToolBar->addAction(lastFrameAct);
    frameToolBar->addSeparator();

    // The number box and slider were created without a parent; the layout puts them under this
    // widget and the tool bar takes the widget, which settles who deletes them.
    auto *frameControls = new QWidget;
    auto *layout = new QHBoxLayout(frameControls);
    auto *label = new QLabel(tr("Frame index:"));
    label->setBuddy(frameSpinBox);
    layout->addWidget(label);
    layout->addWidget(frameSpinBox);
    layout->addWidget(frameSlider);
    frameToolBar->addWidget(frameControls);

    // The key-frame timeline on a row of its own below, as wide as the window.
    addToolBarBreak(Qt::BottomToolBarArea);
    timelineToolBar = new QToolBar(tr("&Timeline"), this);
    timelineToolBar->setObjectName(QStringLiteral("timelineToolBar"));
    addToolBar(Qt::BottomToolBarArea, timelineToolBar);
    // The timeline works on the controller, so the destructor deletes it before the controller
    // instead of leaving it to the tool bar.
    timeline = new KeyFrameTimeline(videoLabeling, timelineToolBar);
    timelineToolBar->addWidget(timeline);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Qt delivers the drop only if the drag was accepted here, so unsuitable content is turned
    // away while still being dragged.
    if (!videoLabeling->isTracking() && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // A tracking run holds the file commands back; a drop waits as well.
    const QString path = droppedPath(event->mimeData());
    // Checked again because the file may have gone, or a run may have started, since the drag
    // entered.
    if (path.isEmpty() || videoLabeling->isTracking())
        return;
    event->acceptProposedAction();
    // Asked only once the path is known to be usable. Cancel, or a save that fails, leaves the
    // current annotation open.
    if (!maybeSave())
        return;
    if (QFileInfo(path).isDir())
        openFolderPath(path);
    else
        loadProjectPath(path);
}

// The kind is an int because the header only forward-declares RecentFiles and so cannot name its
// nested enum; it is cast back where the list needs it.
void MainWindow::openRecent(int kind, const QString &path)
{
    // The recent entries are not among the actions setTrackingRunning disables, so a run is
    // checked for here.
    if (videoLabeling->isTracking())
        return;
    const bool isFolder = kind == RecentFiles::Folder;
    const QFileInfo info(path);
    // The path must still be of the recorded kind: an entry stored as a folder whose path is now a
    // file counts as gone. This comes before maybeSave, so a dead entry never raises the question
    // about unsaved changes.
    if (isFolder ? !info.isDir() : !info.isFile()) {
        recentFiles->remove(RecentFiles::Kind(kind), path);
        warn(QStringLiteral("Warning"),
             QStringLiteral("%1 no longer exists; it has been removed from the recent list.")
                 .arg(QDir::toNativeSeparators(path)),
             QString());
        return;
    }
    if (!maybeSave())
        return;
    if (isFolder)
        openFolderPath(path);
    else
        loadProjectPath(path);
}
