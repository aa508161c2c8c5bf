// The labeling controller: the annotation of a video. It holds the video, a
// VideoSequence (sequence()), whose frame it changes only through its own
// gotoFrame and navigation slots, which first check that the frame may change
// and carry the selection along; the window's frame controls and the viewer's
// image follow the sequence's signals. Its AnnotationDocument holds the layers
// (read through layers(), changed only by the controller's edits, each an undo
// step), their history and the tracking job, and signals their changes, which
// the controller passes on (layersChanged, editOpenChanged). The controller
// remembers which layer the current interaction concerns, and is the one
// receiver of the image viewer's mouse events, which it routes to its mouse
// tools (the drawing tool while an outline is drawn, else the editing tool;
// each keeps its own state, which mode() reports as one), and of its paint
// requests. The main window wires it to the viewer, the frame controls and the
// dialogs that answer its questions (LabelingPrompts);
// the project files, the exports and the depth dialog take its layers as
// plain data. Tracking runs on a worker thread (trackingdriver.cpp).
//
// Coordinate spaces: layers and hit tests use image pixels; mouse positions
// arrive and painting happens in device pixels of the view, related by a
// ViewGeometry (device = origin + zoom * image).
#pragma once

#include "annotationdocument.h"
#include "contourdrawing.h"
#include "drawingtool.h"
#include "editingtool.h"
#include "edithistory.h"
#include "exports.h"
#include "framecanvas.h"
#include "labelingprompts.h"
#include "layercommands.h"
#include "layerdepth.h"
#include "layeredit.h"
#include "layerobject.h"
#include "layerpainter.h"
#include "layertracking.h"
#include "projectdata.h"
#include "trackingmode.h"
#include "videosequence.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QUndoStack>

#include <functional>
#include <memory>

class OverlayCache;
class QPainter;
class QWidget;

class VideoLabeling : public QObject, public LayerCommands
{
    Q_OBJECT
public:
    // The interaction's state as mode() reports it, from the drawing tool
    // (Creating) or else the editing tool; the values are fixed.
    enum Mode {
        Idle = 0,          // nothing in progress
        CursorOver = 1,    // the cursor is over the active layer's contour
        Creating = 2,      // a new contour is being drawn point by point
        Active = 3,        // the active layer is selected
        MovingPoint = 4,   // a vertex of the active contour is being dragged
        Resizing = 5,      // the active contour is resized by corner handleIndex
        MovingContour = 6, // the active contour is dragged as a whole
        Rotating = 7,      // the active polygon is rotated by its knob
        Scaling = 8,       // the active polygon is scaled by a side's middle
    };
    Q_ENUM(Mode)

    // The viewer's mouse actions, with the viewer's values.
    enum MouseAction {
        LeftButtonPress = 0,
        RightButtonPress = 1,
        MouseMove = 2,
        DoubleClick = 3,
        ButtonRelease = 4,
    };
    Q_ENUM(MouseAction)

    // `window` is the window the controller works for (mainWindow); it is not the
    // QObject parent. The controller shows nothing itself (setPrompts).
    explicit VideoLabeling(QWidget *window);
    // Who answers the controller's questions (names, confirmations, the
    // context menu); not owned, may be null.
    void setPrompts(LabelingPrompts *answerer) { prompts = answerer; }
    ~VideoLabeling() override;

    // A new frame folder: all layers go, the mode returns to Idle, frame 1 is shown.
    void setFrames(const QString &folder, const QList<QFileInfo> &files);

    // The video annotated: its folder, frame files, current frame and image,
    // and the signals of each frame change (ImageChanged, FrameControlChanged,
    // FrameIndexChanged, NumFramesChanged). The frame is changed through the
    // controller's gotoFrame and navigation slots, not the sequence's own; a
    // fixture may set the sequence's fields up directly.
    VideoSequence &sequence() { return video; }
    const VideoSequence &sequence() const { return video; }
    // The current frame (0-based) and the number of frames of the video.
    int currentFrame() const { return video.currentFrame; }
    int numFrames() const { return video.numFrames; }

    // Layer indices in drawing order for `frame` (0-based): far to near, by the
    // key trunc(depth) * 255 + index compared as unsigned 32-bit numbers, the
    // larger key first. Layers whose keys collide (more than 255 layers) come
    // higher index first, so every layer appears exactly once. Used by Paint
    // and the label-image export.
    QList<int> drawingOrder(int frame) const;

    // Finds the layer under `pos` (image pixels) in the current frame and makes
    // it the active one; false, and the active layer unchanged, when none.
    bool pickContour(QPointF pos, double zoom);
    // Appends a new layer started by a click at `pos` and makes it active.
    void createLayer(QPointF pos);
    // Grabs the active polygon's vertex under `pos`, or inserts one there on
    // the nearest edge; either way grabbedVertex() names the grabbed vertex.
    void insertPointOnActive(QPointF pos, double zoom);

    // While an outline is being drawn (the drawing tool, mode Creating): finishDrawing ends it
    // as clicked, without the vertex that follows the mouse (two vertices make
    // a box), and asks for the name; removeLastDrawnVertex takes the last
    // vertex fixed back (the first one: the drawing is cancelled);
    // cancelDrawing takes the new layer away, leaving no undo step. Each is
    // false, changing nothing, when not drawing (finishDrawing also before a
    // second vertex is fixed). drawingKey runs the one a key asks for: Enter
    // or Return, Backspace, Escape; true when it took the key. The controller
    // watches the application's key presses for these while drawing.
    bool finishDrawing();
    bool removeLastDrawnVertex();
    bool cancelDrawing();
    bool drawingKey(int key);

    // The commands for the active layer in the current frame. contextMenu
    // offers them through the prompts and returns the chosen code, or
    // NoCommand. executeCommand runs command `code`; the vertex commands act
    // on `vertex`, by default (-1) the one last grabbed or right-clicked.
    QList<LayerMenuEntry> contextMenuEntries(bool pointHit) const;
    int contextMenu(bool pointHit);
    void executeCommand(int code, int vertex = -1);

    // Starts tracking the active layer's contour from the current frame through
    // up to `count` following (forward) or preceding frames on a worker thread
    // (trackingdriver.cpp); each frame is stored and shown as it arrives, and
    // trackingStateChanged(false) says when the run has ended. Called by the
    // tracking entries of the context menu. Refused, with nothing emitted,
    // from a frame strictly inside the layer's range, at the video's end in
    // the direction of the run, and on a contour that is empty or a box.
    void trackFrames(bool forward, int count);
    // "Track all the frames": to the video's end, then (a second run) to its start.
    void trackAllFrames();
    // "Track between key frames": the frames strictly between the active
    // layer's key frames around the current frame are tracked forward from
    // the earlier and backward from the later one, the two runs blended so
    // that both key frames are met (trackbetween.h), on a worker thread that
    // tells its progress (trackingProgress, over both runs' frames); the
    // frames are stored together when it is done (trackingStateChanged(false)
    // then), and stopTracking ends it after the frame under way. False, with
    // nothing started, when the current frame does not lie strictly between
    // two key frames or a run is in progress.
    bool trackBetweenKeyFrames();
    // "Track on from here": the active layer tracked on from the current
    // frame (a correction just made) through the frames up to its next key
    // frame, or to its last frame when none follows (trackOnFrames), on the
    // worker thread as trackFrames does. False, with nothing started, where
    // the layer menu does not offer it or a run is in progress.
    bool trackOnFromHere();
    // "Track all layers": the layers `layerIndices` (every layer when empty)
    // tracked together, each frame decoded once and the layers on all cores,
    // first to the video's end, then to its start (trackLayersTogether: the
    // result is that of tracking them one at a time, nearest first), as one
    // undo step; the frame every running layer has passed is shown as they
    // go, and stopTracking ends every layer's run before its next frame.
    // False, with nothing started, when no layer has a frame to track, a
    // step is open or a run is in progress.
    bool trackLayers(const QList<int> &layerIndices = {});
    // Shows the active layer's nearest frame after (forward) or before the
    // current one that the tracker was unsure of; false when there is none.
    bool gotoUnsureFrame(bool forward);
    // Whether a tracking run is in progress. The event loop runs on while the
    // worker tracks; meanwhile the controller refuses frame changes, new
    // folders, the context menu and its commands, so nothing changes the
    // frames and the layers the run works on.
    bool isTracking() const;
    // The tracker the runs use; robust unless chosen otherwise. It also
    // chooses how a drag's correction reaches the neighbouring frames: with
    // the robust tracker it is blended into their outlines up to the nearest
    // key frames (LayerObject::blendCorrection), with the classic one each
    // kind of edit follows its own propagation rule.
    TrackingMode trackingMode = TrackingMode::Robust;
    // How the last run ended (frames stored, why it stopped).
    const LayerTrackingResult &lastTrackingResult() const { return lastTracking; }

    // Indices of the layers in front of the active one in `frame` (0-based):
    // the frame lies in their range and their depth there, truncated to an
    // integer, is smaller than the active layer's, truncated likewise.
    QList<int> occludingLayers(int frame) const;
    // Clears the flags of the points of `points` (image pixels, the contour
    // being tracked in the current frame) that lie outside the current image
    // or are covered by the occluding layers. Flags only turn from true to
    // false; a list of the wrong length is reset to one true flag per point.
    void updateVisibility(QList<bool> &flags, const QList<QPointF> &points);

    // Project files (labelingfiles.cpp). saveProject writes the frame sequence
    // and every layer; a failed save leaves any previous file as it was.
    // loadProject replaces the video and the layers only when the whole file
    // was read; on failure nothing changes. Both offer the reason in
    // errorString(). A project whose frame files are not all there is refused
    // (naming the first missing one) unless `openWithBlanks` is given and,
    // told the folder and the missing files, agrees: those frames are then
    // shown blank (VideoSequence::isFrameMissing) and their names kept.
    using MissingFramesAnswer =
        std::function<bool(const QString &folder, const QStringList &missing)>;
    bool saveProject(const QString &fileName);
    bool loadProject(const QString &fileName, const MissingFramesAnswer &openWithBlanks = {});
    // Label images (labelingfiles.cpp): one per frame, "Label " + the frame's
    // file name, in `folder`. Frames that cannot be read or written are
    // skipped; false when any was, with the count in errorString(). `progress`
    // may cancel; the images written until then are removed.
    bool exportLabels(const QString &folder, const ExportProgress &progress = {});
    // Frame `frame` (0-based) with every layer of that frame drawn over it, at
    // full resolution, saved to `path`.
    bool exportFrame(int frame, const QString &path, int quality);
    QString errorString() const { return lastError; }
    // The pixels Paint keeps between paints (overlaycache.h).
    const OverlayCache &paintCache() const { return *overlayCache; }
    OverlayCache &paintCache() { return *overlayCache; }
    // The frame sequence and the layers as plain data, for the writer and the exports.
    ProjectData projectData() const;
    // The classes the name dialog offers and the project stores: those the
    // loaded project lists, then the layers' other classes in layer order.
    QStringList classes() const;

    // The layer the user has selected: the active layer while it is being
    // created, is selected or dragged; -1 while the cursor only hovers over one
    // or nothing is selected. Panels show this one as their selection.
    int selectedLayer() const
    {
        const Mode m = mode();
        return m != Idle && m != CursorOver && hasActiveLayer() ? activeIndex : -1;
    }
    // Selects layer `index` as a click on its contour would (active, mode
    // Active) and, when the current frame lies outside the layer's range,
    // shows the frame of the range nearest to it. Refused (false) for a
    // missing layer, during a tracking run and while a contour is being
    // drawn or dragged.
    bool selectLayer(int index);
    // Shows or hides layer `index`; a hidden layer is neither drawn nor picked.
    void setLayerHidden(int index, bool hidden);

    // Undo history. Every change of the layers is one step on `history`,
    // named for the user. A step opens with beginEdit, which records the
    // layers it names (by default the active one) as they are, and closes
    // with the matching endEdit, which records them again and pushes the
    // step unless nothing changed. Calls nest: only the outermost pair makes
    // a step. A mouse drag or the drawing of a new contour keeps its step
    // open from the press to the release (or to the naming), a context-menu
    // command or a whole tracking run for its whole duration.
    //
    // The history keeps at most undoLimit steps, the oldest dropped first.
    // Each step holds the touched layers before and after it; the lists the
    // step did not change are shared with its neighbours and the live layers,
    // so a step costs about the data it replaced. A vertex drag propagated
    // over 1,000 frames of a 60-vertex polygon replaces about 1.2 MB of vertex
    // lists, so 100 such steps, the extreme, hold about 125 MB (bench_undo);
    // a rename or a flag change costs a few KB. Undo and redo only swap
    // shared lists, a few microseconds whatever the step. A new folder or a
    // loaded project empties the history.
    static constexpr int undoLimit = 100;
    QUndoStack *undoStack() { return annotation.undoStack(); }
    void beginEdit(const QString &name, const QList<int> &touched);
    void beginEdit(const QString &name);
    void endEdit();
    bool isEditOpen() const { return annotation.isEditOpen(); }
    // Whether undo and redo are possible now: not while a step is open (a
    // drag or contour being drawn, a dialog of a command) or a run tracks.
    bool canChangeHistory() const { return !annotation.isEditOpen() && !isTracking(); }
    // Puts the layers of `snapshot` back (used by the undo steps): the list
    // takes its length, each named layer its content, and the active layer
    // returns. A selection survives only on the same layer when that is in
    // range in the current frame.
    void restoreLayers(const LayerSnapshot &snapshot);

    // Whether activeLayerIndex names an existing layer.
    bool hasActiveLayer() const
    {
        return activeIndex >= 0 && activeIndex < annotation.layers().size();
    }

    // The layers, in creation order. Only the controller changes them, through
    // its edits (each an undo step); setLayers replaces them all at once for a
    // fixture or the screenshot tool, as a loaded project does, and emits
    // nothing.
    const QList<LayerObject> &layers() const { return annotation.layers(); }
    const LayerObject &layer(int index) const { return annotation.layer(index); }
    void setLayers(const QList<LayerObject> &list)
    {
        annotation.setLayers(list);
        shownBox = {};
    }
    // Index into layers of the layer the interaction concerns (hovered,
    // selected, drawn or dragged; what the commands act on).
    int activeLayerIndex() const { return activeIndex; }
    // The state of the interaction, from the tool in charge.
    Mode mode() const;
    // The handle of the drag in progress or last started (EditingTool::handle).
    int handleIndex() const { return editing.handle(); }
    // Puts the interaction in `state` on layer `layer` at once: the
    // transitions made outside the mouse (commands, frame changes, undo), and
    // a fixture, benchmark or the screenshot tool setting a scene up beside
    // setLayers. No undo step opens or closes and nothing is emitted.
    void setInteraction(int layer, Mode state);
    // Whether a contour is being drawn or dragged: frame changes and the
    // selection from outside wait until it ends.
    bool isInteracting() const { return drawing.isDrawing() || editing.isDragging(); }
    // The active contour's vertex that the last press grabbed (or inserted) or
    // the last right click was on: what a vertex drag and the vertex commands act on.
    int grabbedVertex() const { return editing.grabbedVertex(); }
    // The handle box (image pixels) the last paint showed around the active
    // polygon in the current frame; null when none was shown there.
    QRectF handleBoxShown() const;
    // Size in pixels of the frame shown; empty while no image is loaded.
    QSize frameSize() const { return video.image.size(); }
    QWidget *mainWindow = nullptr; // the window given at construction
    bool interactionEnabled = true; // false during export and tracking: mouse input is dropped
    // How Paint draws the contours on screen: by default each layer in its own colour.
    ContourDrawingOptions drawingOptions = screenDrawingOptions();

signals:
    // What the viewer shows changed and it should repaint: another frame
    // (the sequence's Update, passed on), the layers or the interaction.
    void Update();
    // The layers changed in what a list of them shows: a layer came or went,
    // or a layer's name, range, key frames, tracked frames or visibility
    // changed. Not emitted while a contour is dragged, only when the drag ends.
    void layersChanged();
    // selectedLayer() changed; `index` is the new one or -1.
    void activeLayerChanged(int index);
    // A tracking run starts (true) or has ended (false); also false for a run
    // refused because the current frame is missing (lastTrackingResult says so).
    void trackingStateChanged(bool running);
    // A tracking run stored its `done`-th frame of the `total` asked for.
    void trackingProgress(int done, int total);
    // An undo step opens (true) or has closed (false); in between the
    // history must not move (isEditOpen).
    void editOpenChanged(bool open);
    // Asks for the depth dialog: one depth model per layer (in layers order),
    // the active layer and the current frame (0-based).
    void changeLayerDepth(const QList<LayerDepth> &layerDepthList, int activeLayerIndex,
                          int frame_index);

public slots:
    // A mouse event of the view at `Pos` (device pixels of `view`).
    // Routed to the drawing tool while it draws, else to the editing tool;
    // `modifiers` are the keyboard modifiers the event came with.
    void ProcessMouseEvent(const ViewGeometry &view, VideoLabeling::MouseAction mouseAction,
                           QPoint Pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Draws the current frame's layers far to near, then the hovered layer's name.
    // Painting into a 32-bit image (the viewer's back buffer), it keeps the
    // plainly drawn layers between paints and redraws only around the
    // highlighted layer while nothing else changed; same pixels either way.
    // With `canvas`, how the viewer will lay out its next whole repaint
    // (paintFrameCanvas), it then prepares in the background the overlay of
    // the frame most likely shown next (the following one, or the preceding
    // one after a step back), so that stepping there need not draw every
    // layer again; not during a tracking run, nor when no layer is listed
    // there.
    void Paint(const ViewGeometry &view, QPainter &painter, const FrameCanvas &canvas = {});
    // `findex` is 1-based. Refused while a contour is created or dragged and
    // during a tracking run; a selected box is carried to the frame shown.
    void gotoFrame(int findex);
    // Navigation as the sequence's, each through gotoFrame.
    void gotoFirstFrame();
    void gotoPreFrame();
    void gotoNextFrame();
    void gotoLastFrame();
    // The depth dialog's edit of the active layer.
    void setLayerDepth(const LayerDepth &layerDepth);
    // Ends a tracking run after the frame it is working on (and, for "Track all
    // the frames" and "Track all layers", the whole command; several layers
    // each end before their next frame); the frames tracked so far stay,
    // exactly as when the run ends there by itself.
    void stopTracking();
    // Take back the last step, or do again the last one taken back; refused
    // (false) while canChangeHistory() is false or there is nothing to do.
    bool undo();
    bool redo();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    VideoSequence video; // sequence()
    QString lastError; // reason of the last failed save, load or export
    // The classes the loaded project lists (classes() adds those of the layers).
    QStringList declaredClasses;
    LabelingPrompts *prompts = nullptr;
    // The view's pixels with the layers drawn plainly, kept between paints.
    std::unique_ptr<OverlayCache> overlayCache;
    bool backwardRunPending = false; // "Track all the frames" goes on backward after the run
    bool layersBackwardPending = false; // "Track all layers" goes on backward after the run
    QList<int> layersRun;               // the layers "Track all layers" tracks
    bool commandAwaitsRun = false;   // the command's undo step closes when the run ends
    bool lastStepBackward = false; // the last frame change went to an earlier frame
    LayerTrackingResult lastTracking;
    LayerTrackingResult earlierHalf; // the forward half's counts while the backward half runs
    int activeIndex = 0; // activeLayerIndex()
    friend class DrawingTool;
    friend class EditingTool;
    DrawingTool drawing{*this};
    EditingTool editing{*this};
    // The handle box a paint last showed, for layer `layer` in `frame`.
    struct ShownHandleBox
    {
        int layer = -1;
        int frame = -1;
        QRectF box;
    } shownBox;
    int announcedSelection = -1; // selectedLayer() as last emitted

    // Emits activeLayerChanged when selectedLayer() differs from the last one emitted.
    void announceSelection();
    // The layers with their undo history and the tracking job.
    AnnotationDocument annotation;
    QList<LayerObject> &layerList() { return annotation.editableLayers(); }
    const QList<LayerObject> &layerList() const { return annotation.layers(); }
    void layersRestored(const LayerSnapshot &snapshot);

    enum MergeId { ExtendBoxStep = 1 };
    void executeCommandStep(int code, int frame);
    // The name dialog for layer `index`, and its answer taken into the layer.
    std::optional<LayerNaming> askNaming(const QString &label, int index);
    void applyNaming(int index, const LayerNaming &naming);
    void deleteActiveLayer();
    void renameActiveLayer();
    void changeDepths(int frame);
    void clearHistory();
    QList<int> layersFrom(int first) const;

    void keepHandleBox(int highlighted, const QList<int> &order, double zoom);
    // The active layer's contour in the current frame with the handle box the
    // last paint showed (a polygon's; a box contour is its own box).
    ContourLabel activeContourAsShown() const;
    void prefetchNextFrame(const ViewGeometry &view, const FrameCanvas &canvas);
    // drawingOrder(frame) without the hidden layers: what the screen shows.
    QList<int> shownDrawingOrder(int frame) const;
    void runCommand(int code);
    void gotoLayerEnd(bool forward);
    void trackToVideoEnd(bool forward);
    QStringList framePaths() const;
    bool refuseMissingFrame();
    void trackingStarted();
    bool startLayersRun(bool forward);
    void trackBackwardAfterForward();
    void showTrackedFrame(const TrackedFrame &tracked);
    void trackingFinished(const LayerTrackingResult &result);
    bool refuseDuringTracking();
};
