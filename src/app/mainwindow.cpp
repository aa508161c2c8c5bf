#include "mainwindow.h"

#include "autosaver.h"
#include "projectsaver.h"
#include "depthcontrol.h"
#include "exportmenu.h"
#include "framefolder.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "layerspanel.h"
#include "missingframesprompt.h"
#include "playback.h"
#include "projectfileguard.h"
#include "recentfiles.h"
#include "shortcutsdialog.h"
#include "splitpath.h"
#include "trackingmenu.h"
#include "trackingprogress.h"
#include "videoimportcommand.h"
#include "videolabeling.h"
#include "workspacestatus.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <cmath>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    scrollArea = new QScrollArea;
    imageViewer = new ImageViewer(scrollArea);
    scrollArea->setBackgroundRole(QPalette::Dark);
    scrollArea->setWidget(imageViewer);
    setCentralWidget(scrollArea);
    connect(imageViewer, &ImageViewer::adjustScrollBar, this, &MainWindow::adaptScrollBar);
    connect(imageViewer, &ImageViewer::keepPointAt, this, &MainWindow::scrollToShow);
    connect(imageViewer, &ImageViewer::panBy, this, &MainWindow::panView);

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
    keepViewKeysFromEditors();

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
    // The project file changed on disk: reload, or stay modified so that
    // closing asks and saving asks again.
    fileGuard = new ProjectFileGuard(this);
    connect(fileGuard, &ProjectFileGuard::fileChanged, this, [this, history](const QString &path) {
        if (askToReload(this, path, !history->isClean()))
            loadProjectPath(path);
        else
            history->resetClean();
    });
    // A save ends: the file's new stamp, or the warning; the history is
    // marked clean by the saver.
    projectSaver = new ProjectSaver(history, this);
    connect(projectSaver, &ProjectSaver::finished, this, [this](const ProjectSaver::Outcome &o) {
        if (o.ok)
            fileGuard->setFile(o.path, o.stamp);
        fileGuard->setWriting(projectSaver->isBusy());
        if (!o.ok)
            warn(QStringLiteral("Warning!"),
                 QStringLiteral("Failed to write the VideoTrevane XML file!"), o.reason);
    });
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
    connect(imageViewer, &ImageViewer::viewerMouseEvent, c,
            [c](ImageViewer &viewer, ImageViewer::MouseAction &action, QPoint &pos) {
                c->ProcessMouseEvent(viewer.geometry(), VideoLabeling::MouseAction(action), pos);
            });
    connect(imageViewer, &ImageViewer::paintingImageViewer, c,
            [c](ImageViewer &viewer, QPainter &painter) {
                c->Paint(viewer.geometry(), painter, viewer.wholeRepaintCanvas());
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
    imageViewer->fitToWindow();
    autosaver->discard();
    fileGuard->clear();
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
    MissingFramesPrompt missing(this);
    if (!videoLabeling->loadProject(path, missing.answer())) {
        if (!missing.declined())
            warn(QStringLiteral("Warning"),
                 QStringLiteral("Fail to load the video trevane xml file!"),
                 videoLabeling->errorString());
        return false;
    }
    imageViewer->fitToWindow();
    status->showFrame(); // the project's first frame showed before it counted as loaded
    splitPath(path, projectFolder, projectFileName);
    hasProjectFile = true;
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    autosaver->discard();
    fileGuard->setFile(path);
    setDocumentName(projectFileName);
    recentFiles->add(RecentFiles::Project, path);
    return true;
}

void MainWindow::save()
{
    if (hasProjectFile)
        startProjectSave();
    else
        saveWithDialog();
}

void MainWindow::saveAs()
{
    saveWithDialog();
}

bool MainWindow::saveToProjectFile()
{
    if (!hasProjectFile)
        return saveWithDialog();
    if (!startProjectSave())
        return false;
    projectSaver->waitForIdle();
    return videoLabeling->undoStack()->isClean();
}

bool MainWindow::startProjectSave()
{
    const QString path = projectFolder + QLatin1Char('/') + projectFileName;
    // While our own write runs the file is ours: it was checked before it.
    if (!projectSaver->isBusy() && fileGuard->changedOnDisk()) {
        const ChangedFileAnswer answer = askAboutChangedFile(this, path);
        if (answer != ChangedFileAnswer::Overwrite)
            return answer == ChangedFileAnswer::SaveAs && saveWithDialog();
    }
    // A tracking run is refused by the controller with its reason.
    if (videoLabeling->isTracking()) {
        videoLabeling->saveProject(path);
        warnWriteFailed();
        return false;
    }
    fileGuard->setWriting(true);
    projectSaver->save(videoLabeling->projectData(), path);
    return true;
}

bool MainWindow::saveWithDialog()
{
    projectSaver->waitForIdle(); // one writer at a time, whichever the file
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
    fileGuard->setFile(path);
    recentFiles->add(RecentFiles::Project, path);
    setDocumentName(projectFileName);
    return true;
}

bool MainWindow::maybeSave()
{
    // A save that runs decides whether anything is left unsaved.
    projectSaver->waitForIdle();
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
    MissingFramesPrompt missing(this);
    if (!videoLabeling->loadProject(Autosaver::recoveryFilePath(), missing.answer())) {
        warn(QStringLiteral("Warning"), QStringLiteral("Fail to load the video trevane xml file!"),
             videoLabeling->errorString());
        return false;
    }
    // The recovered annotation belongs where it was written from; it is not
    // saved there, so the window stays modified until it is.
    if (!info.projectPath.isEmpty()) {
        splitPath(info.projectPath, projectFolder, projectFileName);
        hasProjectFile = true;
        fileGuard->setUnknownBase(info.projectPath);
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
    if (!videoLabeling->exportLabels(exportFolder)) {
        statusBar()->showMessage(QStringLiteral("Export failed"));
        warn(QStringLiteral("Warning!"), QStringLiteral("Failed to write the label images!"),
             videoLabeling->errorString());
        return;
    }
    statusBar()->showMessage(QStringLiteral("Export done: label images written to %1")
                                 .arg(QDir::toNativeSeparators(exportFolder)));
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

void MainWindow::scrollToShow(QPointF widgetPoint, QPoint viewportPoint)
{
    scrollArea->horizontalScrollBar()->setValue(int(std::lround(widgetPoint.x()))
                                                - viewportPoint.x());
    scrollArea->verticalScrollBar()->setValue(int(std::lround(widgetPoint.y()))
                                              - viewportPoint.y());
}

// The picture follows the cursor: the scroll position moves against it.
void MainWindow::panView(QPoint delta)
{
    QScrollBar *h = scrollArea->horizontalScrollBar();
    QScrollBar *v = scrollArea->verticalScrollBar();
    h->setValue(h->value() - delta.x());
    v->setValue(v->value() - delta.y());
}

void MainWindow::showShortcuts()
{
    ShortcutsDialog dialog(this);
    dialog.exec();
}

void MainWindow::keepViewKeysFromEditors()
{
    frameSpinBox->installEventFilter(this);
    if (auto *edit = frameSpinBox->findChild<QLineEdit *>())
        edit->installEventFilter(this);
}

// A number box has no use for these keys as text; refusing the editor's
// claim on them (ShortcutOverride) lets the window's shortcut fire.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(key->keyCombination());
        for (const QAction *action :
             {zoomInAct, zoomOutAct, normalSizeAct, fitAct, playback->playAction()}) {
            if (action->shortcut() == pressed)
                return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
