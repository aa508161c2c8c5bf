// VideoLabeling: frame changes, selection, the depth dialog's edits, the undo
// history and the drawing order. The mouse state machine, the context-menu
// commands, the painting, the tracking driver and the project files have files
// of their own (labelingmouse.cpp, labelingcommands.cpp, labelingpaint.cpp,
// trackingdriver.cpp, labelingfiles.cpp).
#include "videolabeling.h"

#include "drawingorder.h"
#include "overlaycache.h"

#include <QCoreApplication>

#include <algorithm>

VideoLabeling::VideoLabeling(QWidget *window)
    : mainWindow(window)
    , overlayCache(std::make_unique<OverlayCache>())
    , annotation(activeIndex, undoLimit)
{
    connect(&video, &VideoSequence::Update, this, &VideoLabeling::Update);
    connect(&annotation, &AnnotationDocument::layersChanged, this, &VideoLabeling::layersChanged);
    connect(&annotation, &AnnotationDocument::editOpenChanged, this,
            &VideoLabeling::editOpenChanged);
    connect(&annotation, &AnnotationDocument::layersRestored, this,
            &VideoLabeling::layersRestored);
    connect(&annotation, &AnnotationDocument::frameTracked, this,
            &VideoLabeling::showTrackedFrame);
    connect(&annotation, &AnnotationDocument::trackingFinished, this,
            &VideoLabeling::trackingFinished);
    connect(&annotation, &AnnotationDocument::betweenStored, this, &VideoLabeling::Update);
    connect(&annotation, &AnnotationDocument::betweenProgress, this,
            &VideoLabeling::trackingProgress);
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

VideoLabeling::~VideoLabeling() = default;

void VideoLabeling::setFrames(const QString &newFolder, const QList<QFileInfo> &files)
{
    if (isTracking())
        return;
    overlayCache->cancelPrefetch();
    lastStepBackward = false;
    layerList().clear();
    declaredClasses.clear();
    shownBox = {};
    setInteraction(0, Idle);
    clearHistory();
    video.setFrames(newFolder, files);
    annotation.announceChange();
    announceSelection();
}

void VideoLabeling::gotoFrame(int findex)
{
    // A tracking run moves the frame itself; requests meanwhile (the frame
    // controls echoing the run's frames included) are refused.
    if (isTracking())
        return;
    if (isInteracting())
        return;

    // Range first: findex - 1 overflows for the smallest int.
    const bool targetExists = findex >= 1 && findex <= numFrames();
    const int target = targetExists ? findex - 1 : -1;
    bool rangeChanged = false;
    if (hasActiveLayer()) {
        LayerObject &layer = layerList()[activeIndex];
        // A selected box follows the user to the frames visited. A refused
        // request visits nothing, so nothing is replicated for it. Visits
        // one after another make one undo step.
        if (mode() == Active && targetExists && !layer.contourAt(currentFrame()).isPolygon) {
            const int start = layer.startFrame;
            const int end = layer.endFrame;
            beginEdit(tr("Extend box"));
            if (annotation.isOutermostEdit())
                annotation.setEditMergeId(ExtendBoxStep);
            layer.replicateTo(target);
            endEdit();
            rangeChanged = start != layer.startFrame || end != layer.endFrame;
        }
        if (mode() != Idle && (target < layer.startFrame || target > layer.endFrame))
            setInteraction(activeIndex, Idle);
    }

    if (targetExists && target != currentFrame())
        lastStepBackward = target < currentFrame();
    video.gotoFrame(findex);

    if (rangeChanged)
        annotation.announceChange();
    announceSelection();
}

void VideoLabeling::gotoFirstFrame()
{
    if (currentFrame() != 0)
        gotoFrame(1);
}

void VideoLabeling::gotoPreFrame()
{
    if (currentFrame() != 0)
        gotoFrame(currentFrame());
}

void VideoLabeling::gotoNextFrame()
{
    if (currentFrame() != numFrames() - 1)
        gotoFrame(currentFrame() + 2);
}

void VideoLabeling::gotoLastFrame()
{
    if (currentFrame() != numFrames() - 1)
        gotoFrame(numFrames());
}

bool VideoLabeling::selectLayer(int index)
{
    if (isTracking() || index < 0 || index >= layerList().size())
        return false;
    if (isInteracting())
        return false;
    const LayerObject &layer = layerList().at(index);
    if (!layer.isInRange(currentFrame())) {
        // Leave the previous selection first, so that a selected box is not
        // carried to the frame shown.
        setInteraction(activeIndex, Idle);
        gotoFrame((currentFrame() < layer.startFrame ? layer.startFrame : layer.endFrame) + 1);
    }
    setInteraction(index, Active);
    emit Update();
    announceSelection();
    return true;
}

void VideoLabeling::setLayerHidden(int index, bool hidden)
{
    if (index < 0 || index >= layerList().size() || layerList().at(index).hidden == hidden)
        return;
    // The outline being drawn stays in sight until it is named or cancelled:
    // hidden, the next mouse event would leave it half drawn with its step open.
    if (hidden && index == activeIndex && drawing.isDrawing())
        return;
    layerList()[index].hidden = hidden;
    // A layer that disappears cannot stay under the cursor or selected.
    if (hidden && index == activeIndex && mode() != Idle && mode() != Creating)
        setInteraction(activeIndex, Idle);
    emit Update();
    annotation.announceChange();
    announceSelection();
}

void VideoLabeling::announceSelection()
{
    const int selected = selectedLayer();
    if (selected == announcedSelection)
        return;
    announcedSelection = selected;
    emit activeLayerChanged(selected);
}

void VideoLabeling::setLayerDepth(const LayerDepth &layerDepth)
{
    if (!hasActiveLayer())
        return;
    // Inside the "Change depth" command the whole dialog session is one step.
    beginEdit(tr("Change depth"));
    layerList()[activeIndex].setDepthFrom(layerDepth);
    endEdit();
    emit Update();
    annotation.announceChange();
}

// --- Undo history ----------------------------------------------------------

QList<int> VideoLabeling::layersFrom(int first) const
{
    QList<int> result;
    for (int i = std::max(first, 0); i < layerList().size(); ++i)
        result.append(i);
    return result;
}

void VideoLabeling::beginEdit(const QString &name, const QList<int> &touched)
{
    annotation.beginEdit(name, touched);
}

void VideoLabeling::beginEdit(const QString &name)
{
    beginEdit(name, hasActiveLayer() ? QList<int>{activeIndex} : QList<int>{});
}

void VideoLabeling::endEdit()
{
    annotation.endEdit();
}

void VideoLabeling::clearHistory()
{
    annotation.clearHistory();
}

void VideoLabeling::restoreLayers(const LayerSnapshot &snapshot)
{
    annotation.restoreLayers(snapshot);
}

// The layers an undo or redo put back: the active layer returns; a selection
// survives only on the same layer when that is in range in the current frame.
void VideoLabeling::layersRestored(const LayerSnapshot &s)
{
    const int previousActive = activeIndex;
    shownBox = {};
    activeIndex = s.activeLayerIndex;
    const bool keepSelection = mode() >= Active && activeIndex == previousActive && hasActiveLayer()
                               && layerList().at(activeIndex).isInRange(currentFrame());
    setInteraction(activeIndex, keepSelection ? Active : Idle);
    editing.forgetHandle();
    emit Update();
    annotation.announceChange();
    announceSelection();
}

bool VideoLabeling::undo()
{
    if (!canChangeHistory() || !undoStack()->canUndo())
        return false;
    undoStack()->undo();
    return true;
}

bool VideoLabeling::redo()
{
    if (!canChangeHistory() || !undoStack()->canRedo())
        return false;
    undoStack()->redo();
    return true;
}

QList<int> VideoLabeling::drawingOrder(int frame) const
{
    return layerDrawingOrder(layerList(), frame);
}
