#include "mainwindow.h"

#include "autosaver.h"
#include "depthcontrol.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "layerspanel.h"
#include "playback.h"
#include "recentfiles.h"
#include "shortcutsdialog.h"
#include "trackingmenu.h"
#include "trackingprogress.h"
#include "videolabeling.h"
#include "viewoptions.h"
#include "workspacestatus.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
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
    createView();
    depthControl = new DepthControl(this);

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
    connectSaving();

    setWindowTitle(tr("Movarin"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/camera-video.png")));
    resize(1000, 760);
    hasProjectFile = false;
    restoreWorkspaceSettings();
}

// The viewer in its scroll area, the controller, and the frame number box and
// slider, which follow each other.
void MainWindow::createView()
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
    frameSlider->setValue(1);
}

// The panel, the timeline and the controller all have Qt parents. Deleting them here takes them
// off their parents' lists, so the later clean-up of children does not delete them a second time.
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
    // The frame controls and the viewer's image follow the video itself; the
    // controller's Update covers its frame changes and the annotation's.
    const VideoSequence *video = &c->sequence();
    connect(video, &VideoSequence::NumFramesChanged, this, &MainWindow::setFrameIndexRange);
    connect(video, &VideoSequence::ImageChanged, imageViewer, &ImageViewer::loadImage);
    connect(video, &VideoSequence::FrameControlChanged, this, &MainWindow::setFrameControl);
    connect(video, &VideoSequence::FrameIndexChanged, frameSlider, &QSlider::setValue);
    connect(c, &VideoLabeling::Update, imageViewer, &ImageViewer::redraw);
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
                c->ProcessMouseEvent(viewer.geometry(), VideoLabeling::MouseAction(action), pos,
                                     viewer.mouseModifiers());
            });
    connect(imageViewer, &ImageViewer::paintingImageViewer, c,
            [c](ImageViewer &viewer, QPainter &painter) {
                c->Paint(viewer.geometry(), painter, viewer.wholeRepaintCanvas());
            });

    connect(frameSlider, &QSlider::valueChanged, c, &VideoLabeling::gotoFrame);
    connect(nextFrameAct, &QAction::triggered, c, &VideoLabeling::gotoNextFrame);
    connect(preFrameAct, &QAction::triggered, c, &VideoLabeling::gotoPreFrame);
    connect(firstFrameAct, &QAction::triggered, c, &VideoLabeling::gotoFirstFrame);
    connect(lastFrameAct, &QAction::triggered, c, &VideoLabeling::gotoLastFrame);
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
            // Only actions that were enabled are noted, so one that was off before the run, such
            // as Save in an empty window, stays off after it.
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
        // Cleared before the window tries to close: if the user then cancels at the save question,
        // the end of a later run must not close the window.
        closeAfterTracking = false;
        // Once the command that started the run has returned.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// During a run the request is only remembered, and setTrackingRunning closes the window when the
// run ends. Otherwise maybeSave decides, and its false keeps the window open with everything
// unchanged.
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
    // By now the changes are saved or knowingly given up, so the autosaved copy must not be
    // offered at the next start.
    autosaver->discard();
    // Taken before the base class handles the event, while the window and its docks are still as
    // the user arranged them.
    saveWorkspaceSettings();
    QMainWindow::closeEvent(event);
}

// The panels, the timeline's actions, the status bar, the recent entries, the
// outline option and the hint of the empty window.
void MainWindow::createWorkspace()
{
    layersPanel = new LayersPanel(videoLabeling, this);
    addDockWidget(Qt::RightDockWidgetArea, layersPanel);
    trackingMenu->setChosenLayers([this] { return layersPanel->selectedLayers(); });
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
    viewMenu->addAction(
        createColourByDepthAction(videoLabeling, imageViewer, layersPanel, settings, this));
    viewMenu->addAction(layersPanel->toggleViewAction());

    imageViewer->setHint(tr("Open a folder of frames (Ctrl+O) or load a project (Ctrl+P)\n"
                            "drop a folder or a project file here"));
    connect(&videoLabeling->sequence(), &VideoSequence::NumFramesChanged, imageViewer,
            [this] { imageViewer->setHint(QString()); });
    setAcceptDrops(true);
}

// Called when the window closes. Each key must stay the same as where it is read, in the
// constructor and, for the halo option, in createWorkspace; a key changed on one side only makes
// the setting fall back to its default.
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

void MainWindow::restoreWorkspaceSettings()
{
    if (!settings)
        return;
    restoreGeometry(settings->value(QStringLiteral("window/geometry")).toByteArray());
    restoreState(settings->value(QStringLiteral("window/state")).toByteArray());
    frameFolder = settings->value(QStringLiteral("dialogs/frameFolder")).toString();
    projectFolder = settings->value(QStringLiteral("dialogs/projectFolder")).toString();
    exportFolder = settings->value(QStringLiteral("dialogs/exportFolder")).toString();
}

// exec runs its own event loop, so the controller's signal returns only when the dialog is closed.
// The list reference stays valid for that long because the connection is direct.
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

// The centre, value + page / 2, has to move to factor times itself, which gives the formula below.
// With factor 1.25, value 100 and page 400 the new value is 125 + 50 = 175: the centre goes from
// 300 to 375, which is 1.25 times 300. The bar limits a result outside its range.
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
    // A smaller count also pulls in the current value. At frame 40 with 25 new frames the spin box
    // drops to 25, the slider follows, and its valueChanged sends the controller to frame 25. The
    // suffix makes the box read "7 / 120".
    frameSpinBox->setRange(1, nFrames);
    frameSpinBox->setSuffix(QStringLiteral(" / %1").arg(nFrames));
    frameSlider->setRange(1, nFrames);
}

// The controller decides which steps are possible. A disabled action also ignores its shortcut, so
// the keys need no check of their own.
void MainWindow::setFrameControl(bool firstFrame, bool preFrame, bool nextFrame, bool lastFrame)
{
    firstFrameAct->setEnabled(firstFrame);
    preFrameAct->setEnabled(preFrame);
    nextFrameAct->setEnabled(nextFrame);
    lastFrameAct->setEnabled(lastFrame);
}
