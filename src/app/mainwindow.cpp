#include "mainwindow.h"

#include "autosaver.h"
#include "depthcontrol.h"
#include "exportmenu.h"
#include "framefolder.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "layerspanel.h"
#include "recentfiles.h"
#include "splitpath.h"
#include "trackingmenu.h"
#include "trackingprogress.h"
#include "videoimportcommand.h"
#include "videolabeling.h"
#include "workspacestatus.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUndoView>
#include <QVBoxLayout>

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// The folder or project file a drop carries: one local path, a folder or a
// file ending in ".xml"; empty for anything else.
QString droppedPath(const QMimeData *mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QString path = mime->urls().first().toLocalFile();
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    if (info.isDir() || info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return path;
    return {};
}

// Icons are compiled into the program (icons.qrc under ":/icons/"), so they show
// whatever the working directory; a missing entry leaves the action without one.
void setIconIfPresent(QAction *action, const char *name)
{
    const QString file = QStringLiteral(":/icons/") + QLatin1String(name);
    if (QFile::exists(file))
        action->setIcon(QIcon(file));
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    scrollArea = new QScrollArea;
    imageViewer = new ImageViewer(scrollArea);
    scrollArea->setBackgroundRole(QPalette::Dark);
    scrollArea->setWidget(imageViewer);
    setCentralWidget(scrollArea);
    connect(imageViewer, &ImageViewer::adjustScrollBar, this, &MainWindow::adaptScrollBar);

    videoLabeling = new VideoLabeling(this);
    videoLabeling->setPrompts(&labelingDialogs);

    frameSpinBox = new QSpinBox;
    frameSlider = new QSlider(Qt::Horizontal);
    frameSpinBox->setRange(1, 10);
    frameSlider->setRange(1, 10);
    frameSlider->setFixedWidth(550);
    connect(frameSpinBox, &QSpinBox::valueChanged, frameSlider, &QSlider::setValue);
    connect(frameSlider, &QSlider::valueChanged, frameSpinBox, &QSpinBox::setValue);

    depthControl = new DepthControl(this);

    frameSlider->setValue(1);

    // Settings are kept for the program itself, which names its organization;
    // a window without one (a test) starts fresh and leaves no trace.
    if (!QCoreApplication::organizationName().isEmpty())
        settings = new QSettings(this);

    createActions();
    createMenus();
    createToolBars();
    connectController();
    createWorkspace();

    // Unsaved changes: the title's mark, and an autosave countdown.
    autosaver = new Autosaver(this);
    QUndoStack *history = videoLabeling->undoStack();
    connect(history, &QUndoStack::cleanChanged, this, [this](bool clean) {
        updateTitle();
        if (clean)
            autosaver->discard();
    });
    connect(history, &QUndoStack::indexChanged, this, [this, history] {
        if (!history->isClean())
            autosaver->schedule();
    });
    connect(autosaver, &Autosaver::due, this, &MainWindow::autosaveDue);
    // A failed autosave means the work is not protected: say so until a
    // later write succeeds (the autosaver tries again at its next countdown).
    connect(autosaver, &Autosaver::written, this, [this](bool ok, const QString &reason) {
        if (ok) {
            if (autosaveFailed)
                statusBar()->clearMessage();
            autosaveFailed = false;
            return;
        }
        autosaveFailed = true;
        statusBar()->showMessage(QStringLiteral("Autosave failed: %1").arg(reason));
    });

    setWindowTitle(tr("Movarin"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/camera-video.png")));
    resize(1000, 760);
    hasProjectFile = false;
    if (settings) {
        restoreGeometry(settings->value(QStringLiteral("window/geometry")).toByteArray());
        restoreState(settings->value(QStringLiteral("window/state")).toByteArray());
        frameFolder = settings->value(QStringLiteral("dialogs/frameFolder")).toString();
        projectFolder = settings->value(QStringLiteral("dialogs/projectFolder")).toString();
        exportFolder = settings->value(QStringLiteral("dialogs/exportFolder")).toString();
    }
}

MainWindow::~MainWindow()
{
    // A clean exit leaves nothing to recover.
    autosaver->discard();
    // The views of the controller go first: closing the window would otherwise
    // let them read the controller after it has gone.
    delete layersPanel;
    delete timeline;
    delete videoLabeling;
}

void MainWindow::createActions()
{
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
    saveAct->setEnabled(false);
    connect(saveAct, &QAction::triggered, this, &MainWindow::save);

    saveAsAct = makeAction(tr("Save &as project..."), tr("Ctrl+A"), nullptr);
    saveAsAct->setEnabled(false);
    connect(saveAsAct, &QAction::triggered, this, &MainWindow::saveAs);

    exportAct = makeAction(tr("Export labeling..."), tr("Ctrl+E"), nullptr);
    exportAct->setEnabled(false);
    connect(exportAct, &QAction::triggered, this, &MainWindow::exportLabeling);

    exitAct = makeAction(tr("E&xit"), tr("Ctrl+Q"), nullptr);
    connect(exitAct, &QAction::triggered, this, &QWidget::close);

    // The controller refuses undo and redo while a step is open (a drag, a
    // contour being drawn, a tracking run).
    undoAct = makeAction(tr("&Undo"), tr("Ctrl+Z"), nullptr);
    undoAct->setEnabled(false);
    connect(undoAct, &QAction::triggered, this, [this] { videoLabeling->undo(); });

    redoAct = makeAction(tr("&Redo"), tr("Ctrl+Shift+Z"), nullptr);
    redoAct->setShortcuts({QKeySequence(tr("Ctrl+Shift+Z")), QKeySequence(tr("Ctrl+Y"))});
    redoAct->setEnabled(false);
    connect(redoAct, &QAction::triggered, this, [this] { videoLabeling->redo(); });

    QUndoStack *history = videoLabeling->undoStack();
    connect(history, &QUndoStack::canUndoChanged, undoAct, &QAction::setEnabled);
    connect(history, &QUndoStack::canRedoChanged, redoAct, &QAction::setEnabled);
    connect(history, &QUndoStack::undoTextChanged, this, [this](const QString &step) {
        undoAct->setText(step.isEmpty() ? tr("&Undo") : tr("&Undo %1").arg(step));
    });
    connect(history, &QUndoStack::redoTextChanged, this, [this](const QString &step) {
        redoAct->setText(step.isEmpty() ? tr("&Redo") : tr("&Redo %1").arg(step));
    });

    auto *dock = new QDockWidget(tr("Undo History"), this);
    dock->setObjectName(QStringLiteral("undoHistory"));
    dock->setWidget(new QUndoView(history, dock));
    addDockWidget(Qt::RightDockWidgetArea, dock);
    dock->hide();
    historyAct = dock->toggleViewAction();
    historyAct->setText(tr("Undo &History"));
    // Clicking a step moves the history at once: not while a step is open
    // (a contour being drawn, a command's dialog, a tracking run).
    connect(videoLabeling, &VideoLabeling::editOpenChanged, dock,
            [dock](bool open) { dock->widget()->setEnabled(!open); });

    zoomInAct = makeAction(tr("Zoom &In"), tr("="), "zoom_in.png");
    connect(zoomInAct, &QAction::triggered, imageViewer, &ImageViewer::zoomIn);

    zoomOutAct = makeAction(tr("Zoom &Out"), tr("-"), "zoom_out.png");
    connect(zoomOutAct, &QAction::triggered, imageViewer, &ImageViewer::zoomOut);

    normalSizeAct = makeAction(tr("&Normal Size"), tr("S"), "zoom_previous.png");
    connect(normalSizeAct, &QAction::triggered, imageViewer, &ImageViewer::normalSize);

    connect(imageViewer, &ImageViewer::setZoomIn, zoomInAct, &QAction::setEnabled);
    connect(imageViewer, &ImageViewer::setZoomOut, zoomOutAct, &QAction::setEnabled);

    nextFrameAct = makeAction(tr("Next frame"), tr("Right"), "go-next.png");
    nextFrameAct->setEnabled(false);

    // "Space" steps back, like "Left".
    preFrameAct = makeAction(tr("Previous frame"), tr("Left"), "go-previous.png");
    preFrameAct->setShortcuts({QKeySequence(tr("Left")), QKeySequence(tr("Space"))});
    preFrameAct->setEnabled(false);

    firstFrameAct = makeAction(tr("First frame"), tr("Home"), "go-first.png");
    firstFrameAct->setEnabled(false);

    lastFrameAct = makeAction(tr("Last frame"), tr("End"), "go-last.png");
    lastFrameAct->setEnabled(false);
}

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
    exportMenu->setEnabled(exportAct->isEnabled());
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

    trackingMenu = new TrackingMenu(videoLabeling, this);
    connect(trackingMenu, &TrackingMenu::message, this,
            [this](const QString &text) { statusBar()->showMessage(text, 15000); });

    menuBar()->addMenu(fileMenu);
    menuBar()->addMenu(editMenu);
    menuBar()->addMenu(viewMenu);
    menuBar()->addMenu(trackingMenu);
}

void MainWindow::createToolBars()
{
    fileToolBar = addToolBar(tr("&File (open, load project, save project)"));
    fileToolBar->addAction(openFolderAct);
    fileToolBar->addAction(loadAct);
    fileToolBar->addAction(saveAct);

    zoomToolBar = addToolBar(tr("&Zoom (zoom-in, zoom-out, reset)"));
    zoomToolBar->addAction(zoomInAct);
    zoomToolBar->addAction(zoomOutAct);
    zoomToolBar->addAction(normalSizeAct);

    frameToolBar = new QToolBar(tr("&Change frames"), this);
    addToolBar(Qt::BottomToolBarArea, frameToolBar);
    frameToolBar->addAction(firstFrameAct);
    frameToolBar->addAction(preFrameAct);
    frameToolBar->addAction(nextFrameAct);
    frameToolBar->addAction(lastFrameAct);
    frameToolBar->addSeparator();

    auto *frameControls = new QWidget;
    auto *layout = new QHBoxLayout(frameControls);
    auto *label = new QLabel(tr("Frame index:"));
    label->setBuddy(frameSpinBox);
    layout->addWidget(label);
    layout->addWidget(frameSpinBox);
    // The key-frame timeline sits under the slider, as wide as it.
    auto *sliderColumn = new QWidget;
    auto *column = new QVBoxLayout(sliderColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(frameSlider);
    timeline = new KeyFrameTimeline(videoLabeling, sliderColumn);
    timeline->setFixedWidth(frameSlider->width());
    column->addWidget(timeline);
    layout->addWidget(sliderColumn);
    frameToolBar->addWidget(frameControls);
}

// Direct connections only: several signals carry references valid during the call.
void MainWindow::connectController()
{
    VideoLabeling *c = videoLabeling;
    connect(c, &VideoSequence::NumFramesChanged, this, &MainWindow::setFrameIndexRange);
    connect(c, &VideoSequence::ImageChanged, imageViewer, &ImageViewer::loadImage);
    connect(c, &VideoSequence::FrameControlChanged, this, &MainWindow::setFrameControl);
    connect(c, &VideoSequence::FrameIndexChanged, frameSlider, &QSlider::setValue);
    connect(c, &VideoSequence::Update, imageViewer, &ImageViewer::redraw);
    connect(c, &VideoLabeling::changeLayerDepth, this, &MainWindow::setLayerDepth);
    connect(depthControl, &DepthControl::LayerDepthInterpolated, c, &VideoLabeling::setLayerDepth);

    // The controller knows the view only by its origin and zoom, and how the
    // viewer lays out its frames (FrameCanvas), so the labeling library stays
    // independent of the viewer widget.
    static_assert(int(ImageViewer::LeftButtonPress) == VideoLabeling::LeftButtonPress
                  && int(ImageViewer::RightButtonPress) == VideoLabeling::RightButtonPress
                  && int(ImageViewer::MouseMove) == VideoLabeling::MouseMove
                  && int(ImageViewer::DoubleClick) == VideoLabeling::DoubleClick
                  && int(ImageViewer::ButtonRelease) == VideoLabeling::ButtonRelease);
    auto geometry = [](const ImageViewer &viewer) {
        return ViewGeometry{QPointF(viewer.originX, viewer.originY), viewer.zoomFactor};
    };
    connect(imageViewer, &ImageViewer::viewerMouseEvent, c,
            [c, geometry](ImageViewer &viewer, ImageViewer::MouseAction &action, QPoint &pos) {
                c->ProcessMouseEvent(geometry(viewer), VideoLabeling::MouseAction(action), pos);
            });
    connect(imageViewer, &ImageViewer::paintingImageViewer, c,
            [c, geometry](ImageViewer &viewer, QPainter &painter) {
                c->Paint(geometry(viewer), painter, viewer.wholeRepaintCanvas());
            });

    connect(frameSlider, &QSlider::valueChanged, c, &VideoSequence::gotoFrame);
    connect(nextFrameAct, &QAction::triggered, c, &VideoSequence::gotoNextFrame);
    connect(preFrameAct, &QAction::triggered, c, &VideoSequence::gotoPreFrame);
    connect(firstFrameAct, &QAction::triggered, c, &VideoSequence::gotoFirstFrame);
    connect(lastFrameAct, &QAction::triggered, c, &VideoSequence::gotoLastFrame);
    connect(c, &VideoLabeling::trackingStateChanged, this, &MainWindow::setTrackingRunning);
}

// A tracking run shows its frames through the event loop. The file commands,
// which would replace or write what it works on, wait until it has ended, and
// so does closing the window.
void MainWindow::setTrackingRunning(bool running)
{
    if (running) {
        heldDuringTracking.clear();
        for (QAction *action :
             {openFolderAct, importVideoAct, loadAct, saveAct, saveAsAct, exportAct}) {
            if (action->isEnabled()) {
                action->setEnabled(false);
                heldDuringTracking.append(action);
            }
        }
        return;
    }
    for (QAction *action : std::as_const(heldDuringTracking))
        action->setEnabled(true);
    heldDuringTracking.clear();
    if (closeAfterTracking) {
        closeAfterTracking = false;
        // Once the command that started the run has returned.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (videoLabeling->isTracking()) {
        closeAfterTracking = true;
        event->ignore();
        return;
    }
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    autosaver->discard();
    saveWorkspaceSettings();
    QMainWindow::closeEvent(event);
}

// The panels, the timeline's actions, the status bar, the recent entries, the
// outline option and the hint of the empty window.
void MainWindow::createWorkspace()
{
    layersPanel = new LayersPanel(videoLabeling, this);
    addDockWidget(Qt::RightDockWidgetArea, layersPanel);
    status = new WorkspaceStatus(videoLabeling, imageViewer, statusBar());
    trackingProgress = new TrackingProgress(videoLabeling, statusBar());
    statusBar()->addWidget(trackingProgress);
    addAction(trackingProgress->stopAction());

    recentFiles = new RecentFiles(recentMenu, settings, this);
    connect(recentFiles, &RecentFiles::chosen, this,
            [this](RecentFiles::Kind kind, const QString &path) { openRecent(kind, path); });

    previousKeyFrameAct = new QAction(tr("Previous key frame"), this);
    previousKeyFrameAct->setShortcut(QKeySequence(tr("Ctrl+Left")));
    connect(previousKeyFrameAct, &QAction::triggered, timeline,
            &KeyFrameTimeline::gotoPreviousKeyFrame);
    nextKeyFrameAct = new QAction(tr("Next key frame"), this);
    nextKeyFrameAct->setShortcut(QKeySequence(tr("Ctrl+Right")));
    connect(nextKeyFrameAct, &QAction::triggered, timeline, &KeyFrameTimeline::gotoNextKeyFrame);

    haloAct = new QAction(tr("&Thick outlines with halo"), this);
    haloAct->setCheckable(true);
    connect(haloAct, &QAction::toggled, this, [this](bool on) {
        videoLabeling->drawingOptions.halo = on;
        imageViewer->redraw();
    });
    if (settings)
        haloAct->setChecked(settings->value(QStringLiteral("view/halo"), false).toBool());

    viewMenu->addSeparator();
    viewMenu->addAction(previousKeyFrameAct);
    viewMenu->addAction(nextKeyFrameAct);
    viewMenu->addSeparator();
    viewMenu->addAction(haloAct);
    viewMenu->addAction(layersPanel->toggleViewAction());

    imageViewer->setHint(tr("Open a folder of frames (Ctrl+O) or load a project (Ctrl+P)\n"
                            "drop a folder or a project file here"));
    connect(videoLabeling, &VideoSequence::NumFramesChanged, imageViewer,
            [this] { imageViewer->setHint(QString()); });
    setAcceptDrops(true);
}

void MainWindow::saveWorkspaceSettings()
{
    if (!settings)
        return;
    settings->setValue(QStringLiteral("window/geometry"), saveGeometry());
    settings->setValue(QStringLiteral("window/state"), saveState());
    settings->setValue(QStringLiteral("dialogs/frameFolder"), frameFolder);
    settings->setValue(QStringLiteral("dialogs/projectFolder"), projectFolder);
    settings->setValue(QStringLiteral("dialogs/exportFolder"), exportFolder);
    settings->setValue(QStringLiteral("view/halo"), haloAct->isChecked());
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!videoLabeling->isTracking() && !droppedPath(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // A tracking run holds the file commands back; a drop waits as well.
    const QString path = droppedPath(event->mimeData());
    if (path.isEmpty() || videoLabeling->isTracking())
        return;
    event->acceptProposedAction();
    if (!maybeSave())
        return;
    if (QFileInfo(path).isDir())
        openFolderPath(path);
    else
        loadProjectPath(path);
}

void MainWindow::openRecent(int kind, const QString &path)
{
    if (videoLabeling->isTracking())
        return;
    const bool isFolder = kind == RecentFiles::Folder;
    const QFileInfo info(path);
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

void MainWindow::setLayerDepth(const QList<LayerDepth> &layerDepthList, int activeLayerIndex,
                               int frameIndex)
{
    depthControl->setLayerDepthList(layerDepthList, activeLayerIndex, frameIndex);
    depthControl->exec();
}

void MainWindow::resizeEvent(QResizeEvent *)
{
    imageViewer->setAvailableSize(scrollArea->frameSize().width(),
                                  scrollArea->frameSize().height());
}

void MainWindow::openFolder()
{
    if (!maybeSave())
        return;
    frameFolder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Specify path for video frames"),
                                          frameFolder, QFileDialog::ShowDirsOnly);
    if (frameFolder.isEmpty())
        return;
    openFolderPath(frameFolder);
}

// Decodes a video into the frame folder beside it and opens that folder.
void MainWindow::importVideo()
{
    if (!maybeSave())
        return;
    const QString folder = runVideoImport(this, videoFile);
    if (folder.isEmpty())
        return;
    openFolderPath(folder);
}

bool MainWindow::openFolderPath(const QString &folder)
{
    if (videoLabeling->isTracking())
        return false;
    const QList<QFileInfo> files = scanFrameFolder(folder);
    if (files.size() < 2) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("No or not enough images found in the folder!"),
                             QMessageBox::Ok);
        return false;
    }

    frameFolder = folder;
    if (frameFolder.endsWith(QLatin1Char('/')))
        frameFolder.chop(1);
    splitPath(frameFolder, projectFolder, projectFileName);
    frameFolder += QLatin1Char('/');
    projectFileName += QStringLiteral(".xml");

    videoLabeling->setFrames(frameFolder, files);
    autosaver->discard();
    setDocumentName(QFileInfo(frameFolder.chopped(1)).fileName());

    hasProjectFile = false;
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    recentFiles->add(RecentFiles::Folder, frameFolder);
    return true;
}

void MainWindow::load()
{
    if (!maybeSave())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load video trevane format"), projectFolder, tr("XML file (*.xml)"));
    if (path.isEmpty())
        return;
    loadProjectPath(path);
}

bool MainWindow::loadProjectPath(const QString &path)
{
    if (!videoLabeling->loadProject(path)) {
        warn(QStringLiteral("Warning"), QStringLiteral("Fail to load the video trevane xml file!"),
             videoLabeling->errorString());
        return false;
    }
    splitPath(path, projectFolder, projectFileName);
    hasProjectFile = true;
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    autosaver->discard();
    setDocumentName(projectFileName);
    recentFiles->add(RecentFiles::Project, path);
    return true;
}

void MainWindow::save()
{
    saveToProjectFile();
}

void MainWindow::saveAs()
{
    saveWithDialog();
}

bool MainWindow::saveToProjectFile()
{
    if (!hasProjectFile)
        return saveWithDialog();
    if (!videoLabeling->saveProject(projectFolder + QLatin1Char('/') + projectFileName)) {
        warnWriteFailed();
        return false;
    }
    return true;
}

bool MainWindow::saveWithDialog()
{
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save the labeling to Trevane format"),
        projectFolder + QLatin1Char('/') + projectFileName, tr("XML file (*.xml)"));
    if (path.isEmpty())
        return false;
    if (!videoLabeling->saveProject(path)) {
        warnWriteFailed();
        return false;
    }
    splitPath(path, projectFolder, projectFileName);
    hasProjectFile = true;
    recentFiles->add(RecentFiles::Project, path);
    setDocumentName(projectFileName);
    return true;
}

bool MainWindow::maybeSave()
{
    if (videoLabeling->undoStack()->isClean())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Movarin"),
                    QStringLiteral("Save changes to %1?").arg(documentName),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return saveToProjectFile();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void MainWindow::setDocumentName(const QString &name)
{
    documentName = name;
    updateTitle();
}

// "walk.xml[*] - Movarin"; the mark shows while the annotation differs from
// its saved file.
void MainWindow::updateTitle()
{
    setWindowTitle(documentName.isEmpty() ? tr("Movarin")
                                          : tr("%1[*] - Movarin").arg(documentName));
    // Frames given to the controller by other means leave the plain title,
    // which has no place for the mark.
    if (!documentName.isEmpty())
        setWindowModified(!videoLabeling->undoStack()->isClean());
}

void MainWindow::autosaveDue()
{
    if (videoLabeling->undoStack()->isClean() || videoLabeling->isTracking()) {
        if (videoLabeling->isTracking())
            autosaver->schedule();
        return;
    }
    Autosaver::Info info;
    info.documentName = documentName;
    info.projectPath =
        hasProjectFile ? projectFolder + QLatin1Char('/') + projectFileName : QString();
    info.frameFolder = frameFolder;
    info.savedAt = QDateTime::currentDateTime();
    autosaver->write(videoLabeling->projectData(), info);
}

bool MainWindow::offerRecovery()
{
    Autosaver::Info info;
    if (!Autosaver::findRecovery(info))
        return false;
    const QString when = QLocale().toString(info.savedAt, QLocale::ShortFormat);
    const auto answer =
        QMessageBox::question(this, QStringLiteral("Recover"),
                              QStringLiteral("Recover the unsaved annotation of %1 from %2?")
                                  .arg(info.documentName, when),
                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        autosaver->discard();
        return false;
    }
    if (!videoLabeling->loadProject(Autosaver::recoveryFilePath())) {
        warn(QStringLiteral("Warning"), QStringLiteral("Fail to load the video trevane xml file!"),
             videoLabeling->errorString());
        return false;
    }
    // The recovered annotation belongs where it was written from; it is not
    // saved there, so the window stays modified until it is.
    if (!info.projectPath.isEmpty()) {
        splitPath(info.projectPath, projectFolder, projectFileName);
        hasProjectFile = true;
    } else if (!info.frameFolder.isEmpty()) {
        frameFolder = info.frameFolder;
        splitPath(frameFolder.chopped(1), projectFolder, projectFileName);
        projectFileName += QStringLiteral(".xml");
        hasProjectFile = false;
    }
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    setDocumentName(info.documentName);
    videoLabeling->undoStack()->resetClean();
    return true;
}

void MainWindow::exportLabeling()
{
    exportFolder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Specify path for output labeling"),
                                          exportFolder, QFileDialog::ShowDirsOnly);
    if (exportFolder.isEmpty())
        return;
    if (!videoLabeling->exportLabels(exportFolder))
        warn(QStringLiteral("Warning!"), QStringLiteral("Failed to write the label images!"),
             videoLabeling->errorString());
}

void MainWindow::warnWriteFailed()
{
    warn(QStringLiteral("Warning!"), QStringLiteral("Failed to write the VideoTrevane XML file!"),
         videoLabeling->errorString());
}

// A warning with the single button Ok; the controller's reason, when it gave
// one, as the box's detail.
void MainWindow::warn(const QString &caption, const QString &text, const QString &detail)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
}

void MainWindow::adaptScrollBar(double factor)
{
    // Keeps the point at the centre of the visible area in place.
    for (QScrollBar *bar : {scrollArea->horizontalScrollBar(), scrollArea->verticalScrollBar()})
        bar->setValue(int(factor * bar->value() + (factor - 1) * bar->pageStep() * 0.5));
}

void MainWindow::setFrameIndexRange(int nFrames)
{
    frameSpinBox->setRange(1, nFrames);
    frameSpinBox->setSuffix(QStringLiteral(" / %1").arg(nFrames));
    frameSlider->setRange(1, nFrames);
}

void MainWindow::setFrameControl(bool firstFrame, bool preFrame, bool nextFrame, bool lastFrame)
{
    firstFrameAct->setEnabled(firstFrame);
    preFrameAct->setEnabled(preFrame);
    nextFrameAct->setEnabled(nextFrame);
    lastFrameAct->setEnabled(lastFrame);
}
