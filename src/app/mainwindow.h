// The program's single top-level window. It owns the viewer, the frame
// controls, the actions, menus and tool bars, and the labeling controller, and
// only wires them: every annotation operation belongs to the controller. The
// wiring of the view and the panels is in mainwindow.cpp, the actions, menus
// and tool bars in mainwindowactions.cpp, the annotation's files (open,
// import, load, save, autosave, recovery, export) in mainwindowfiles.cpp.
#pragma once

#include "labelingdialogs.h"
#include "layerdepth.h"

#include <QList>
#include <QMainWindow>
#include <QString>

class Autosaver;
class ProjectSaver;
class ProjectFileGuard;
class DepthControl;
class ImageViewer;
class KeyFrameTimeline;
class LayersPanel;
class Playback;
class QSettings;
class RecentFiles;
class TrackingProgress;
class WorkspaceStatus;
class QAction;
class QMenu;
class QScrollArea;
class QSlider;
class QSpinBox;
class QToolBar;
class TrackingMenu;
class VideoLabeling;

class MainWindow : public QMainWindow
{
    Q_OBJECT
    friend class TestMainWindow;

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The open-this-path halves of openFolder and load, shared with drops and
    // the recent entries; each shows the same warnings and reports success.
    bool openFolderPath(const QString &folder);
    bool loadProjectPath(const QString &path);
    // The labeling controller, for programs that drive the window (the screenshot).
    VideoLabeling *controller() const { return videoLabeling; }
    // Offers the annotation a session that ended without a clean exit left
    // in the recovery file; recovering loads it and leaves the window
    // modified, declining removes it. Called by main() once the window shows.
    // Returns whether the annotation was recovered.
    bool offerRecovery();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Closing waits for a tracking run to end; the window closes after it.
    void closeEvent(QCloseEvent *event) override;
    // A dropped folder opens as a frame folder, a dropped .xml file loads as
    // a project, as the Open folder and Load project commands would.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void openFolder();
    void importVideo();
    void load();
    void save();
    void saveAs();
    void exportLabeling();
    void adaptScrollBar(double factor);
    // Scrolls so that viewer point `widgetPoint` shows at `viewportPoint`.
    void scrollToShow(QPointF widgetPoint, QPoint viewportPoint);
    void panView(QPoint delta);
    void showShortcuts();
    void setFrameIndexRange(int nFrames);
    void setFrameControl(bool firstFrame, bool preFrame, bool nextFrame, bool lastFrame);
    // Runs the depth dialog modally inside the controller's "Change depth" command;
    // `frameIndex` is 0-based.
    void setLayerDepth(const QList<LayerDepth> &layerDepthList, int activeLayerIndex,
                       int frameIndex);

private:
    // Takes the frames of `frameFolder` (steps shared by opening and importing).
    void createActions();
    void createEditActions();
    void createMenus();
    void createToolBars();
    // The view's single-key shortcuts act whatever has focus, the frame spin
    // box included (which would otherwise take them as typed text).
    void keepViewKeysFromEditors();
    bool eventFilter(QObject *watched, QEvent *event) override;
    void createView();
    void connectController();
    void createWorkspace();
    void connectSaving();
    void restoreWorkspaceSettings();
    void openRecent(int kind, const QString &path);
    void saveWorkspaceSettings();
    void setTrackingRunning(bool running);
    void warn(const QString &caption, const QString &text, const QString &detail);
    void warnWriteFailed();
    // Unsaved changes: asks "Save changes to ...?" with Save, Discard and
    // Cancel. True when the caller may go on: nothing unsaved, discarded, or
    // saved; Cancel and a save that fails or is cancelled give false.
    bool maybeSave();
    bool saveToProjectFile(); // silently to the known file, else as saveAs; waits for the write
    bool startProjectSave();  // save(): the write to the known file starts in the background
    bool saveWithDialog();    // saveAs(): false when cancelled or failed
    void setDocumentName(const QString &name);
    void updateTitle();
    void autosaveDue();

    ImageViewer *imageViewer = nullptr;
    QScrollArea *scrollArea = nullptr;
    VideoLabeling *videoLabeling = nullptr;
    // Answers the controller's questions with dialogs and menus over this window.
    LabelingDialogs labelingDialogs{this};

    QMenu *fileMenu = nullptr;
    QMenu *editMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *helpMenu = nullptr;
    TrackingMenu *trackingMenu = nullptr;
    QToolBar *fileToolBar = nullptr;
    QToolBar *zoomToolBar = nullptr;
    QToolBar *frameToolBar = nullptr;
    QToolBar *timelineToolBar = nullptr; // the timeline, on its own row as wide as the window

    QAction *openFolderAct = nullptr;
    QAction *importVideoAct = nullptr;
    QAction *loadAct = nullptr;
    QAction *saveAct = nullptr;
    QAction *saveAsAct = nullptr;
    QAction *exportAct = nullptr;
    QAction *exitAct = nullptr;
    QAction *undoAct = nullptr;
    QAction *redoAct = nullptr;
    QAction *historyAct = nullptr;
    QAction *zoomInAct = nullptr;
    QAction *zoomOutAct = nullptr;
    QAction *normalSizeAct = nullptr;
    QAction *fitAct = nullptr;
    QAction *shortcutsAct = nullptr;
    QAction *nextFrameAct = nullptr;
    QAction *preFrameAct = nullptr;
    QAction *firstFrameAct = nullptr;
    QAction *lastFrameAct = nullptr;

    QSpinBox *frameSpinBox = nullptr;
    QSlider *frameSlider = nullptr;

    QString frameFolder;     // last folder chosen; ends in "/" after a successful open
    QString videoFile;       // last video chosen for import
    QString projectFolder;   // folder of the project file, no trailing "/"
    QString projectFileName; // with ".xml"
    QString exportFolder;    // last folder chosen for the label-image export
    bool hasProjectFile = false;
    DepthControl *depthControl = nullptr; // child dialog, hidden until a depth edit starts
    QList<QAction *> heldDuringTracking;  // file actions disabled while a run shows its frames

    // The workspace around the viewer (panels each in their own file).
    QSettings *settings = nullptr; // null when the application has no organization name
    QMenu *recentMenu = nullptr;
    RecentFiles *recentFiles = nullptr;
    LayersPanel *layersPanel = nullptr;
    KeyFrameTimeline *timeline = nullptr;
    WorkspaceStatus *status = nullptr;
    TrackingProgress *trackingProgress = nullptr;
    Playback *playback = nullptr;
    QAction *haloAct = nullptr;
    QAction *previousKeyFrameAct = nullptr;
    QAction *nextKeyFrameAct = nullptr;
    bool closeAfterTracking = false; // the window was closed during a tracking run
    QString documentName;                 // in the title and questions: project file or folder name
    Autosaver *autosaver = nullptr;
    bool autosaveFailed = false; // the last autosave failed; its message shows in the status bar
    ProjectFileGuard *fileGuard = nullptr; // the project file as loaded or saved last
    ProjectSaver *projectSaver = nullptr;  // writes the project file in a worker
};
