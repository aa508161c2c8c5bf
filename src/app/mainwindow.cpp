#include "mainwindow.h"

#include "autosaver.h"
#include "depthcontrol.h"
#include "framefolder.h"
#include "imageviewer.h"
#include "splitpath.h"
#include "videolabeling.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QUndoView>

#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// Icons are runtime data under the working directory; a missing file leaves the
// action without an icon.
void setIconIfPresent(QAction *action, const char *path)
{
    const QString file = QLatin1String(path);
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

    frameSpinBox = new QSpinBox;
    frameSlider = new QSlider(Qt::Horizontal);
    frameSpinBox->setRange(1, 10);
    frameSlider->setRange(1, 10);
    frameSlider->setFixedWidth(550);
    connect(frameSpinBox, &QSpinBox::valueChanged, frameSlider, &QSlider::setValue);
    connect(frameSlider, &QSlider::valueChanged, frameSpinBox, &QSpinBox::setValue);

    depthControl = new DepthControl(this);

    frameSlider->setValue(1);

    createActions();
    createMenus();
    createToolBars();
    connectController();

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

    setWindowTitle(tr("Movarin"));
    if (QFile::exists(QStringLiteral("icons/camera-video.png")))
        setWindowIcon(QIcon(QStringLiteral("icons/camera-video.png")));
    resize(1000, 760);
    hasProjectFile = false;
}

MainWindow::~MainWindow()
{
    // A clean exit leaves nothing to recover.
    autosaver->discard();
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

    openFolderAct = makeAction(tr("&Open folder..."), tr("Ctrl+O"), "icons/Open16.png");
    connect(openFolderAct, &QAction::triggered, this, &MainWindow::openFolder);

    loadAct = makeAction(tr("&Load project..."), tr("Ctrl+P"), "icons/folder-open.png");
    connect(loadAct, &QAction::triggered, this, &MainWindow::load);

    saveAct = makeAction(tr("&Save project..."), tr("Ctrl+S"), "icons/Save16.png");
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

    zoomInAct = makeAction(tr("Zoom &In"), tr("="), "icons/zoom_in.png");
    connect(zoomInAct, &QAction::triggered, imageViewer, &ImageViewer::zoomIn);

    zoomOutAct = makeAction(tr("Zoom &Out"), tr("-"), "icons/zoom_out.png");
    connect(zoomOutAct, &QAction::triggered, imageViewer, &ImageViewer::zoomOut);

    normalSizeAct = makeAction(tr("&Normal Size"), tr("S"), "icons/zoom_previous.png");
    connect(normalSizeAct, &QAction::triggered, imageViewer, &ImageViewer::normalSize);

    connect(imageViewer, &ImageViewer::setZoomIn, zoomInAct, &QAction::setEnabled);
    connect(imageViewer, &ImageViewer::setZoomOut, zoomOutAct, &QAction::setEnabled);

    nextFrameAct = makeAction(tr("Next frame"), tr("Right"), "icons/go-next.png");
    nextFrameAct->setEnabled(false);

    // "Space" steps back, like "Left".
    preFrameAct = makeAction(tr("Previous frame"), tr("Left"), "icons/go-previous.png");
    preFrameAct->setShortcuts({QKeySequence(tr("Left")), QKeySequence(tr("Space"))});
    preFrameAct->setEnabled(false);

    firstFrameAct = makeAction(tr("First frame"), tr("Home"), "icons/go-first.png");
    firstFrameAct->setEnabled(false);

    lastFrameAct = makeAction(tr("Last frame"), tr("End"), "icons/go-last.png");
    lastFrameAct->setEnabled(false);
}

void MainWindow::createMenus()
{
    fileMenu = new QMenu(tr("&File"), this);
    fileMenu->addAction(openFolderAct);
    fileMenu->addAction(loadAct);
    fileMenu->addAction(saveAct);
    fileMenu->addAction(saveAsAct);
    fileMenu->addAction(exportAct);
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

    menuBar()->addMenu(fileMenu);
    menuBar()->addMenu(editMenu);
    menuBar()->addMenu(viewMenu);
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
    layout->addWidget(frameSlider);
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

    // The controller knows the view only by its origin and zoom, so the
    // labeling library stays independent of the viewer widget.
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
                c->Paint(geometry(viewer), painter);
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
        for (QAction *action : {openFolderAct, loadAct, saveAct, saveAsAct, exportAct}) {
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
    QMainWindow::closeEvent(event);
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

    const QList<QFileInfo> files = scanFrameFolder(frameFolder);
    if (files.size() < 2) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("No or not enough images found in the folder!"),
                             QMessageBox::Ok);
        return;
    }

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
}

void MainWindow::load()
{
    if (!maybeSave())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load video trevane format"), projectFolder, tr("XML file (*.xml)"));
    if (path.isEmpty())
        return;
    if (!videoLabeling->loadProject(path)) {
        warn(QStringLiteral("Warning"), QStringLiteral("Fail to load the video trevane xml file!"),
             videoLabeling->errorString());
        return;
    }
    splitPath(path, projectFolder, projectFileName);
    hasProjectFile = true;
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    autosaver->discard();
    setDocumentName(projectFileName);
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
    frameSlider->setRange(1, nFrames);
}

void MainWindow::setFrameControl(bool firstFrame, bool preFrame, bool nextFrame, bool lastFrame)
{
    firstFrameAct->setEnabled(firstFrame);
    preFrameAct->setEnabled(preFrame);
    nextFrameAct->setEnabled(nextFrame);
    lastFrameAct->setEnabled(lastFrame);
}
