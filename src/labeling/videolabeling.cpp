// VideoLabeling: frame changes, drawing order and painting, the mouse state
// machine, and the context-menu commands.
#include "videolabeling.h"

#include "contourdrawing.h"
#include "drawingorder.h"
#include "hittest.h"
#include "overlaycache.h"
#include "trackingjob.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

VideoLabeling::VideoLabeling(QWidget *window)
    : VideoSequence(nullptr)
    , mainWindow(window)
    , overlayCache(std::make_unique<OverlayCache>())
    , trackingJob(std::make_unique<TrackingJob>())
{
    history.setUndoLimit(undoLimit);
    connect(trackingJob.get(), &TrackingJob::frameTracked, this, &VideoLabeling::showTrackedFrame);
    connect(trackingJob.get(), &TrackingJob::finished, this, &VideoLabeling::trackingFinished);
}

VideoLabeling::~VideoLabeling() = default;

void VideoLabeling::setFrames(const QString &newFolder, const QList<QFileInfo> &files)
{
    if (trackingInProgress)
        return;
    overlayCache->cancelPrefetch();
    lastStepBackward = false;
    layers.clear();
    activeLayerIndex = 0;
    mode = Idle;
    clearHistory();
    VideoSequence::setFrames(newFolder, files);
    emit layersChanged();
    announceSelection();
}

void VideoLabeling::gotoFrame(int findex)
{
    // A tracking run moves the frame itself; requests meanwhile (the frame
    // controls echoing the run's frames included) are refused.
    if (trackingInProgress)
        return;
    if (mode == Creating || mode == MovingPoint || mode == Resizing || mode == MovingContour)
        return;

    // Range first: findex - 1 overflows for the smallest int.
    const bool targetExists = findex >= 1 && findex <= numFrames;
    const int target = targetExists ? findex - 1 : -1;
    bool rangeChanged = false;
    if (hasActiveLayer()) {
        LayerObject &layer = layers[activeLayerIndex];
        // A selected box follows the user to the frames visited. A refused
        // request visits nothing, so nothing is replicated for it. Visits
        // one after another make one undo step.
        if (mode == Active && targetExists && !layer.contourAt(currentFrame).isPolygon) {
            const int start = layer.startFrame;
            const int end = layer.endFrame;
            beginEdit(tr("Extend box"));
            if (editDepth == 1)
                editMergeId = ExtendBoxStep;
            layer.replicateTo(target);
            endEdit();
            rangeChanged = start != layer.startFrame || end != layer.endFrame;
        }
        if (mode != Idle && (target < layer.startFrame || target > layer.endFrame))
            mode = Idle;
    }

    if (targetExists && target != currentFrame)
        lastStepBackward = target < currentFrame;
    VideoSequence::gotoFrame(findex);

    if (rangeChanged)
        emit layersChanged();
    announceSelection();
}

bool VideoLabeling::selectLayer(int index)
{
    if (trackingInProgress || index < 0 || index >= layers.size())
        return false;
    if (mode == Creating || mode == MovingPoint || mode == Resizing || mode == MovingContour)
        return false;
    const LayerObject &layer = layers.at(index);
    if (!layer.isInRange(currentFrame)) {
        // Leave the previous selection first, so that a selected box is not
        // carried to the frame shown.
        mode = Idle;
        gotoFrame((currentFrame < layer.startFrame ? layer.startFrame : layer.endFrame) + 1);
    }
    activeLayerIndex = index;
    mode = Active;
    emit Update();
    announceSelection();
    return true;
}

void VideoLabeling::setLayerHidden(int index, bool hidden)
{
    if (index < 0 || index >= layers.size() || layers.at(index).hidden == hidden)
        return;
    layers[index].hidden = hidden;
    // A layer that disappears cannot stay under the cursor or selected.
    if (hidden && index == activeLayerIndex && mode != Idle && mode != Creating)
        mode = Idle;
    emit Update();
    emit layersChanged();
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
    layers[activeLayerIndex].setDepthFrom(layerDepth);
    endEdit();
    emit Update();
    emit layersChanged();
}

// --- Undo history ----------------------------------------------------------

LayerSnapshot VideoLabeling::snapshot(const QList<int> &indices) const
{
    LayerSnapshot s;
    s.layerCount = int(layers.size());
    s.activeLayerIndex = activeLayerIndex;
    for (int i : indices) {
        if (i >= 0 && i < layers.size() && !s.indices.contains(i)) {
            s.indices.append(i);
            s.layers.append(layers.at(i));
        }
    }
    return s;
}

QList<int> VideoLabeling::layersFrom(int first) const
{
    QList<int> result;
    for (int i = std::max(first, 0); i < layers.size(); ++i)
        result.append(i);
    return result;
}

void VideoLabeling::beginEdit(const QString &name, const QList<int> &touched)
{
    if (editDepth++ > 0)
        return;
    editName = name;
    editMergeId = -1;
    editBefore = snapshot(touched);
    emit editOpenChanged(true);
}

void VideoLabeling::beginEdit(const QString &name)
{
    beginEdit(name, hasActiveLayer() ? QList<int>{activeLayerIndex} : QList<int>{});
}

void VideoLabeling::endEdit()
{
    if (editDepth == 0 || --editDepth > 0)
        return;
    // The touched layers that still exist, and the layers the step appended.
    QList<int> touched;
    for (int i : std::as_const(editBefore.indices)) {
        if (i < layers.size())
            touched.append(i);
    }
    for (int i = editBefore.layerCount; i < layers.size(); ++i)
        touched.append(i);
    LayerSnapshot after = snapshot(touched);
    LayerSnapshot before = std::move(editBefore);
    editBefore = LayerSnapshot();
    emit editOpenChanged(false);
    if (sameSnapshot(before, after))
        return;
    history.push(
        new LayerEditCommand(this, editName, std::move(before), std::move(after), editMergeId));
}

void VideoLabeling::clearHistory()
{
    history.clear();
    editBefore = LayerSnapshot();
    if (editDepth > 0) {
        editDepth = 0;
        emit editOpenChanged(false);
    }
}

void VideoLabeling::restoreLayers(const LayerSnapshot &s)
{
    const int previousActive = activeLayerIndex;
    layers.resize(s.layerCount);
    for (qsizetype i = 0; i < s.indices.size(); ++i)
        layers[s.indices.at(i)] = s.layers.at(i);
    activeLayerIndex = s.activeLayerIndex;
    const bool keepSelection = mode >= Active && activeLayerIndex == previousActive
                               && hasActiveLayer()
                               && layers.at(activeLayerIndex).isInRange(currentFrame);
    mode = keepSelection ? Active : Idle;
    handleIndex = -1;
    emit Update();
    emit layersChanged();
    announceSelection();
}

bool VideoLabeling::undo()
{
    if (!canChangeHistory() || !history.canUndo())
        return false;
    history.undo();
    return true;
}

bool VideoLabeling::redo()
{
    if (!canChangeHistory() || !history.canRedo())
        return false;
    history.redo();
    return true;
}

QList<int> VideoLabeling::drawingOrder(int frame) const
{
    return layerDrawingOrder(layers, frame);
}

namespace {

// The device area a paint can reach: the region being repainted, else the
// whole device. Layers wholly outside it need not be stroked at all.
QRectF paintedArea(QPainter &painter)
{
    QRectF area;
    if (QPaintEngine *engine = painter.paintEngine())
        area = engine->systemClip().boundingRect();
    if (area.isEmpty() && painter.device())
        area = QRectF(0, 0, painter.device()->width(), painter.device()->height());
    if (painter.hasClipping())
        area &= painter.transform().mapRect(painter.clipBoundingRect());
    return area;
}

} // namespace

void VideoLabeling::Paint(const ViewGeometry &view, QPainter &painter, const FrameCanvas &canvas)
{
    if (layers.isEmpty())
        return;
    const int f = currentFrame;
    // The layers drawn, far to near; hidden layers are left out.
    const QList<int> order = shownDrawingOrder(f);

    OverlayCache::Highlight highlight;
    if (hasActiveLayer()) {
        highlight.layer = activeLayerIndex;
        highlight.isActive = mode >= Active;
        highlight.isCreating = mode == Creating;
        highlight.isCursorOver = mode == CursorOver;
        if (!highlight.isActive && !highlight.isCreating && !highlight.isCursorOver)
            highlight.layer = -1;
    }

    // The cache keeps the plain look; the halo option is drawn directly.
    if (!drawingOptions.halo
        && overlayCache->paint(layers, order, f, view.origin, view.zoom, highlight, painter)) {
        if (canvas.isValid())
            prefetchNextFrame(view, canvas);
    } else {
        // Beyond a contour's vertices or box, its drawing reaches at most the
        // handle box (6 device pixels), the centre cross (5) and half the
        // widest pen (3), so a layer whose grown device box misses the painted
        // area would leave no pixel: skip it. The active layer is always
        // drawn, because drawing it also refreshes its handle box for the hit
        // tests.
        const QRectF area = paintedArea(painter);
        const bool cull = painter.transform().isIdentity() && !area.isEmpty();
        constexpr double reach = 16;
        for (int g : order) {
            const bool active = g == activeLayerIndex;
            if (cull && !active && layers[g].isInRange(f)) {
                const ContourLabel &c = layers[g].contourAt(f);
                const QRectF extent = c.isPolygon ? vertexBounds(c.points) : c.boundingBox;
                const QRectF device(view.origin + view.zoom * extent.topLeft(),
                                    view.origin + view.zoom * extent.bottomRight());
                if (!device.adjusted(-reach, -reach, reach, reach).intersects(area))
                    continue;
            }
            const bool lit = g == highlight.layer;
            layers[g].draw(f, painter, view.origin, view.zoom, lit && highlight.isActive,
                           lit && highlight.isCreating, lit && highlight.isCursorOver,
                           drawingOptions);
        }
    }
    paintUnsureContours(view, painter);
    if (mode == CursorOver && hasActiveLayer() && !layers[activeLayerIndex].hidden)
        layers[activeLayerIndex].drawName(f, painter, view.origin, view.zoom);
}

QList<int> VideoLabeling::shownDrawingOrder(int frame) const
{
    QList<int> order = drawingOrder(frame);
    order.removeIf([this](int g) { return layers[g].hidden; });
    return order;
}

void VideoLabeling::prefetchNextFrame(const ViewGeometry &view, const FrameCanvas &canvas)
{
    // The way the user went last, or the other way at the video's end.
    const int f = currentFrame;
    int next = lastStepBackward ? f - 1 : f + 1;
    if (next < 0 || next >= numFrames)
        next = lastStepBackward ? f + 1 : f - 1;
    if (trackingInProgress || next < 0 || next >= numFrames || next >= fileList.size()) {
        overlayCache->cancelPrefetch();
        return;
    }
    overlayCache->prefetch(layers, shownDrawingOrder(next), next, view.origin, view.zoom, canvas,
                           folder + fileList.at(next));
}

// Contours the tracker was unsure of and nobody has fixed since get a dashed
// orange outline on top, on screen only, so the user sees where to look.
void VideoLabeling::paintUnsureContours(const ViewGeometry &view, QPainter &painter) const
{
    const int f = currentFrame;
    for (const LayerObject &layer : layers) {
        if (layer.hidden || !layer.isLowConfidence(f))
            continue;
        const ContourLabel &c = layer.contourAt(f);
        if (!c.isPolygon || c.points.size() < 2)
            continue;
        QPolygonF outline;
        outline.reserve(c.points.size());
        for (const QPointF &p : c.points)
            outline.append(view.origin + view.zoom * p);
        painter.save();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 140, 0), 2, Qt::DashLine));
        painter.drawPolygon(outline);
        painter.restore();
    }
}

// --- Mouse interaction ---------------------------------------------------

bool VideoLabeling::pickContour(QPointF pos, double zoom)
{
    const LayerHit hit = hitTest(layers, currentFrame, pos, zoom);
    if (!hit.isHit())
        return false;
    activeLayerIndex = hit.layer;
    return true;
}

void VideoLabeling::createLayer(QPointF pos)
{
    LayerObject layer;
    layer.initNew(numFrames, currentFrame, pos, int(layers.size()));
    layers.append(layer);
    activeLayerIndex = int(layers.size()) - 1;
    emit layersChanged();
}

void VideoLabeling::insertPointOnActive(QPointF pos, double zoom)
{
    LayerObject &layer = layers[activeLayerIndex];
    int nearest = grabbed;
    if (layer.nearestVertexDistance(currentFrame, pos, nearest) < 7 / zoom) {
        grabbed = nearest;
        return;
    }
    grabbed = layer.insertPoint(currentFrame, pos, nearest);
}

void VideoLabeling::ProcessMouseEvent(const ViewGeometry &view, MouseAction mouseAction, QPoint Pos)
{
    if (!isLoaded || !interactionEnabled || trackingInProgress)
        return;
    const double zoom = view.zoom;
    const QPointF pos = view.toImage(Pos);
    const int f = currentFrame;

    // Every mode but Idle concerns the active layer; without one, or when it
    // has been hidden meanwhile, there is nothing to continue.
    if (mode != Idle && (!hasActiveLayer() || layers.at(activeLayerIndex).hidden))
        mode = Idle;

    switch (mouseAction) {
    case LeftButtonPress:
        switch (mode) {
        case Idle:
        case CursorOver:
            if (pickContour(pos, zoom)) {
                mode = Active;
            } else {
                mode = Creating;
                // One step from the first click to the naming.
                beginEdit(tr("Create layer"), {});
                createLayer(pos);
            }
            emit Update();
            break;
        case Creating:
            layers[activeLayerIndex].appendPoint(f, pos, true);
            emit Update();
            break;
        case Active: {
            const int previous = activeLayerIndex;
            if (layers[previous].contourAt(f).isPolygon && pickContour(pos, zoom)) {
                if (activeLayerIndex == previous) {
                    // The grab (and any vertex it inserts) and the drag up to
                    // the release are one step.
                    beginEdit(tr("Move vertex"));
                    const qsizetype vertices = layers[previous].contourAt(f).points.size();
                    insertPointOnActive(pos, zoom);
                    if (layers[previous].contourAt(f).points.size() != vertices)
                        editName = tr("Insert vertex");
                    mode = MovingPoint;
                } else {
                    mode = Idle;
                }
                emit Update();
                break;
            }
            const LayerObject &layer = layers[activeLayerIndex];
            if (layer.pickByCenter(f, pos, zoom)) {
                mode = MovingContour;
            } else {
                handleIndex = layer.pickByHandle(f, pos, zoom);
                if (handleIndex == 4)
                    mode = MovingContour;
                else if (handleIndex >= 0 && handleIndex <= 3)
                    mode = Resizing;
                else
                    mode = Idle;
            }
            if (mode != Idle)
                dragStart = layer.dragOrigin(f, pos);
            if (mode == MovingContour)
                beginEdit(tr("Move contour"));
            else if (mode == Resizing)
                beginEdit(tr("Resize contour"));
            emit Update();
            break;
        }
        default:
            break;
        }
        break;

    case RightButtonPress:
        switch (mode) {
        case CursorOver:
            executeCommand(contextMenu(false));
            break;
        case Creating:
            finishContour(zoom);
            break;
        case Active: {
            const LayerObject &layer = layers[activeLayerIndex];
            int vertex = grabbed;
            int edge = -1;
            if (layer.nearestVertexDistance(f, pos, vertex) < 5 / zoom) {
                grabbed = vertex;
                executeCommand(contextMenu(true));
            } else if (layer.nearestEdgeDistance(f, pos, edge) < 5 / zoom
                       || layer.pickByHandle(f, pos, zoom) >= 0) {
                executeCommand(contextMenu(false));
            } else {
                mode = Idle;
                emit Update();
            }
            break;
        }
        default:
            break;
        }
        break;

    case MouseMove:
        switch (mode) {
        case Idle:
            if (pickContour(pos, zoom)) {
                mode = CursorOver;
                emit Update();
            }
            break;
        case CursorOver: {
            const int previous = activeLayerIndex;
            if (pickContour(pos, zoom)) {
                if (activeLayerIndex != previous)
                    emit Update();
            } else {
                mode = Idle;
                emit Update();
            }
            break;
        }
        case Creating:
            layers[activeLayerIndex].setLastPoint(f, pos, true);
            emit Update();
            break;
        case MovingPoint:
            layers[activeLayerIndex].movePoint(f, grabbed, pos);
            emit Update();
            break;
        case Resizing:
            layers[activeLayerIndex].resizeContour(f, dragStart, pos, handleIndex);
            emit Update();
            break;
        case MovingContour:
            layers[activeLayerIndex].dragContour(f, dragStart, pos);
            emit Update();
            break;
        default:
            break;
        }
        break;

    case DoubleClick:
        if (mode == Creating) {
            // The press that began the double click added a rubber-band vertex
            // on top of the one it fixed.
            layers[activeLayerIndex].removeLastPoint(f);
            finishContour(zoom);
        }
        break;

    case ButtonRelease: {
        if (mode != MovingPoint && mode != Resizing && mode != MovingContour)
            break;
        LayerObject &layer = layers[activeLayerIndex];
        if (mode == MovingPoint) {
            layer.movePoint(f, grabbed, pos);
            layer.propagatePoint(f, grabbed, image.size());
        } else if (mode == Resizing) {
            layer.resizeContour(f, dragStart, pos, handleIndex);
            layer.propagateScaling(f, dragStart.contour);
        } else {
            layer.dragContour(f, dragStart, pos);
            layer.propagateTranslation(f, dragStart.contour);
        }
        mode = Active;
        endEdit();
        emit Update();
        emit layersChanged();
        break;
    }
    }
    announceSelection();
}

void VideoLabeling::finishContour(double zoom)
{
    mode = Active;
    ContourLabel &contour = layers[activeLayerIndex].contourAt(currentFrame);
    if (contour.points.size() == 2) {
        // Two clicks span a box: the handle box the user saw around them
        // while drawing, computed here so it does not depend on a repaint.
        contour.updateHandleBox(zoom);
        contour.isPolygon = false;
    }
    emit Update();
    announceSelection();

    const int index = activeLayerIndex;
    const QString text = askText(QStringLiteral("Please name the object:"), layers[index].name);
    if (!text.isEmpty() && index < layers.size())
        layers[index].name = text;
    emit layersChanged();
    // Closes the step the first click of the contour opened.
    endEdit();
}

// --- Context menu ----------------------------------------------------------

QList<LayerMenuEntry> VideoLabeling::contextMenuEntries(bool pointHit) const
{
    if (!hasActiveLayer())
        return {};
    return layerMenuEntries(layers.at(activeLayerIndex), currentFrame, numFrames, pointHit);
}

int VideoLabeling::contextMenu(bool pointHit)
{
    if (!hasActiveLayer() || trackingInProgress || !prompts)
        return NoCommand;
    return prompts->chooseCommand(contextMenuEntries(pointHit));
}

void VideoLabeling::executeCommand(int code, int vertex)
{
    if (vertex >= 0)
        grabbed = vertex;
    // The list may have lost the layer (deleted, or no layer at all). No
    // command runs while a tracking run shows its frames.
    if (code == NoCommand || !hasActiveLayer() || trackingInProgress)
        return;
    runCommand(code);
    // A tracking command goes on until its run ends (trackingFinished).
    if (commandAwaitsRun)
        return;
    // Any command may have changed a name, a range or the flags, or removed
    // the layer.
    emit layersChanged();
    announceSelection();
}

void VideoLabeling::runCommand(int code)
{
    const int f = currentFrame;
    // The whole command is one undo step: a dialog session, a tracking run
    // and the frames a replication visits included. Deleting a layer moves
    // the ones after it; the depth dialog marks the current frame
    // depth-labeled in every layer.
    QList<int> touched{activeLayerIndex};
    if (code == DeleteContour)
        touched = layersFrom(activeLayerIndex);
    else if (code == ChangeDepth)
        touched = layersFrom(0);
    beginEdit(layerCommandName(code), touched);
    executeCommandStep(code, f);
    // A tracking run that started keeps the step open until it ends.
    if (trackingInProgress)
        commandAwaitsRun = true;
    else
        endEdit();
}

void VideoLabeling::executeCommandStep(int code, int f)
{
    LayerObject &layer = layers[activeLayerIndex];
    if (const std::optional<FrameRangeCommand> range = frameRangeCommand(code)) {
        if (!range->track) {
            applyLayerEdit(layer, code, f, grabbed, numFrames);
            gotoLayerEnd(range->forward);
        } else if (range->frames == 0) {
            trackToVideoEnd(range->forward);
        } else {
            trackFrames(range->forward, range->frames);
        }
        return;
    }
    switch (code) {
    case DeleteContour:
        deleteActiveLayer();
        return;
    case Rename:
        renameActiveLayer();
        return;
    case ChangeDepth:
        changeDepths(f);
        return;
    case TrackAll:
        trackAllFrames();
        return;
    default:
        break;
    }
    if (!applyLayerEdit(layer, code, f, grabbed, numFrames))
        return;
    // What the view shows after the edit; a change of the range alone shows
    // through layersChanged, which every command emits.
    switch (code) {
    case DeletePoint:
    case DeleteLabel:
        mode = Active;
        break;
    case RemoveTrackings:
        if (layer.createdFrame == f)
            return;
        mode = Idle;
        break;
    case CutBeyond:
    case ReplicateToRest:
        return;
    default:
        break;
    }
    emit Update();
}

QString VideoLabeling::askText(const QString &label, const QString &preset)
{
    return prompts ? prompts->askText(QStringLiteral("Annotation"), label, preset) : QString();
}

void VideoLabeling::deleteActiveLayer()
{
    const int index = activeLayerIndex;
    const bool yes = prompts
                     && prompts->confirm(QStringLiteral("Warning!"),
                                         QStringLiteral("Are you sure deleting this contour?"));
    if (!yes || index >= layers.size())
        return;
    layers.removeAt(index);
    activeLayerIndex = 0;
    mode = Idle;
    emit Update();
}

void VideoLabeling::renameActiveLayer()
{
    const int index = activeLayerIndex;
    const QString text = askText(QStringLiteral("Rename the object:"), layers.at(index).name);
    if (!text.isEmpty() && index < layers.size())
        layers[index].name = text;
}

void VideoLabeling::changeDepths(int f)
{
    QList<LayerDepth> models;
    models.reserve(layers.size());
    for (LayerObject &l : layers) {
        LayerDepth model;
        l.makeLayerDepth(f, model);
        models.append(model);
    }
    // The depth dialog runs modally inside this emission; its edits come
    // back through setLayerDepth before it returns.
    emit changeLayerDepth(models, activeLayerIndex, f);
    if (hasActiveLayer())
        layers[activeLayerIndex].extendDepthOutsideRange();
}

// Shows the active layer's last (forward) or first frame.
void VideoLabeling::gotoLayerEnd(bool forward)
{
    const LayerObject &layer = layers.at(activeLayerIndex);
    gotoFrame((forward ? layer.endFrame : layer.startFrame) + 1);
}
