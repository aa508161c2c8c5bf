// VideoLabeling's mouse state machine: the view's mouse events by action, each
// transition of `mode` in the handler of the action that makes it.
//
//   Idle --move over a layer--> CursorOver --move off--> Idle
//   Idle/CursorOver --press on a layer--> Active, --press elsewhere--> Creating
//   Creating --press: a vertex; on the first vertex, right press, double
//            click, Enter: name--> Active; Escape --> Idle (no layer)
//   Active --press on a vertex or edge--> MovingPoint, on the centre or a side
//          --> MovingContour, on a corner--> Resizing, on or inside a layer
//          --> Active (that layer), on nothing--> Creating
//   MovingPoint/MovingContour/Resizing --release: propagate--> Active
#include "videolabeling.h"

#include "hittest.h"

#include <QKeyEvent>
#include <QLineF>

namespace {

// Screen pixels within which a press closes the outline on its first vertex,
// and within which the second press of a double click is on the same spot as
// the first.
constexpr double closeDistance = 7.0;
constexpr double sameSpotDistance = 2.0;

} // namespace

void VideoLabeling::ProcessMouseEvent(const ViewGeometry &view, MouseAction mouseAction, QPoint Pos)
{
    if (!isLoaded || !interactionEnabled || isTracking())
        return;
    const double zoom = view.zoom;
    const QPointF pos = view.toImage(Pos);

    // Every mode but Idle concerns the active layer; without one, or when it
    // has been hidden meanwhile, there is nothing to continue.
    if (mode != Idle && (!hasActiveLayer() || layerList().at(activeLayerIndex).hidden))
        mode = Idle;

    switch (mouseAction) {
    case LeftButtonPress:
        leftPress(pos, zoom);
        break;
    case RightButtonPress:
        rightPress(pos, zoom);
        break;
    case MouseMove:
        mouseMove(pos, zoom);
        break;
    case DoubleClick:
        if (mode == Creating)
            doubleClickWhileDrawing(pos, zoom);
        break;
    case ButtonRelease:
        release(pos);
        break;
    }
    announceSelection();
}

bool VideoLabeling::pickContour(QPointF pos, double zoom)
{
    const LayerHit hit = hitTest(layerList(), currentFrame, pos, zoom);
    if (!hit.isHit())
        return false;
    activeLayerIndex = hit.layer;
    return true;
}

void VideoLabeling::createLayer(QPointF pos)
{
    LayerObject layer;
    layer.initNew(numFrames, currentFrame, pos, int(layerList().size()));
    layerList().append(layer);
    activeLayerIndex = int(layerList().size()) - 1;
    annotation.announceChange();
}

void VideoLabeling::insertPointOnActive(QPointF pos, double zoom)
{
    LayerObject &layer = layerList()[activeLayerIndex];
    int nearest = grabbed;
    if (layer.nearestVertexDistance(currentFrame, pos, nearest) < 7 / zoom) {
        grabbed = nearest;
        return;
    }
    grabbed = layer.insertPoint(currentFrame, pos, nearest);
}

void VideoLabeling::leftPress(QPointF pos, double zoom)
{
    switch (mode) {
    case Active:
        if (pressOnActive(pos, zoom)) {
            emit Update();
            break;
        }
        // A press on nothing deselects and is then taken as any press on
        // nothing: it starts an outline.
        mode = Idle;
        [[fallthrough]];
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
    case Creating: {
        // A press on the first vertex of an outline of three or more closes it.
        const QList<QPointF> &points = layerList()[activeLayerIndex].contourAt(currentFrame).points;
        if (points.size() > 3 && QLineF(points.first(), pos).length() < closeDistance / zoom) {
            finishDrawing();
            break;
        }
        layerList()[activeLayerIndex].appendPoint(currentFrame, pos, true);
        emit Update();
        break;
    }
    default:
        break;
    }
}

// A press while a layer is selected: on the selected polygon's outline it
// grabs (or inserts) a vertex; on the selected contour's centre or handle box
// it starts a drag of the whole contour; on or inside another layer it
// selects that one, inside the selected one it keeps it. False, with the mode
// Idle, when the press is on no layer at all.
bool VideoLabeling::pressOnActive(QPointF pos, double zoom)
{
    const int f = currentFrame;
    const int previous = activeLayerIndex;
    const LayerHit hit = hitTest(layerList(), f, pos, zoom);
    if (layerList()[previous].contourAt(f).isPolygon && (hit.vertex >= 0 || hit.edge >= 0)) {
        if (hit.layer != previous) {
            activeLayerIndex = hit.layer;
            return true;
        }
        // The grab (and any vertex it inserts) and the drag up to the release
        // are one step.
        beginEdit(tr("Move vertex"));
        const qsizetype vertices = layerList()[previous].contourAt(f).points.size();
        insertPointOnActive(pos, zoom);
        if (layerList()[previous].contourAt(f).points.size() != vertices)
            annotation.renameEdit(tr("Insert vertex"));
        // The outline before the drag, any inserted vertex included: what the
        // correction is measured against when it is blended (release).
        dragStart = {layerList()[previous].contourAt(f), pos};
        mode = MovingPoint;
        return true;
    }
    // The contour as the user sees it: a polygon with the handle box shown.
    const bool inRange = layerList()[activeLayerIndex].isInRange(f);
    const ContourLabel shown = activeContourAsShown();
    if (inRange && shown.isOnCenter(pos, zoom)) {
        mode = MovingContour;
    } else {
        handleIndex = inRange ? shown.boxHandleAt(pos, zoom, 7.0) : -1;
        if (handleIndex == 4)
            mode = MovingContour;
        else if (handleIndex >= 0 && handleIndex <= 3)
            mode = Resizing;
        else
            mode = Active;
    }
    if (mode == Active) {
        if (!hit.isHit()) {
            mode = Idle;
            return false;
        }
        activeLayerIndex = hit.layer;
        return true;
    }
    dragStart = {shown, pos};
    beginEdit(mode == MovingContour ? tr("Move contour") : tr("Resize contour"));
    return true;
}

void VideoLabeling::rightPress(QPointF pos, double zoom)
{
    switch (mode) {
    case CursorOver:
        executeCommand(contextMenu(false));
        break;
    case Creating: {
        // Right after the first click the press spans a box with it;
        // otherwise it finishes the outline as clicked, without a vertex
        // where it happened.
        LayerObject &layer = layerList()[activeLayerIndex];
        if (layer.contourAt(currentFrame).points.size() == 2)
            layer.setLastPoint(currentFrame, pos, true);
        else
            layer.removeLastPoint(currentFrame);
        finishContour();
        break;
    }
    case Active: {
        const int f = currentFrame;
        const LayerObject &layer = layerList()[activeLayerIndex];
        int vertex = grabbed;
        int edge = -1;
        if (layer.nearestVertexDistance(f, pos, vertex) < 5 / zoom) {
            grabbed = vertex;
            executeCommand(contextMenu(true));
        } else if (layer.nearestEdgeDistance(f, pos, edge) < 5 / zoom
                   || (layer.isInRange(f)
                       && activeContourAsShown().boxHandleAt(pos, zoom, 7.0) >= 0)) {
            executeCommand(contextMenu(false));
        } else if (const LayerHit hit = hitTest(layerList(), f, pos, zoom); hit.isHit()) {
            // On or inside a layer: its menu, that layer selected.
            activeLayerIndex = hit.layer;
            announceSelection();
            emit Update();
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
}

void VideoLabeling::mouseMove(QPointF pos, double zoom)
{
    const int f = currentFrame;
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
        layerList()[activeLayerIndex].setLastPoint(f, pos, true);
        emit Update();
        break;
    case MovingPoint:
        layerList()[activeLayerIndex].movePoint(f, grabbed, pos);
        emit Update();
        break;
    case Resizing:
        layerList()[activeLayerIndex].resizeContour(f, dragStart, pos, handleIndex);
        emit Update();
        break;
    case MovingContour:
        layerList()[activeLayerIndex].dragContour(f, dragStart, pos);
        emit Update();
        break;
    default:
        break;
    }
}

// The end of a drag: the last position, which makes the frame a key frame,
// then the edit carried to the frames between the nearest key frames; the
// drag's undo step closes. With the robust tracker a polygon's correction is
// blended into the outlines around it (blendCorrection); otherwise each kind
// of edit is propagated by its own rule.
void VideoLabeling::release(QPointF pos)
{
    if (mode != MovingPoint && mode != Resizing && mode != MovingContour)
        return;
    const int f = currentFrame;
    LayerObject &layer = layerList()[activeLayerIndex];
    if (mode == MovingPoint)
        layer.movePoint(f, grabbed, pos);
    else if (mode == Resizing)
        layer.resizeContour(f, dragStart, pos, handleIndex);
    else
        layer.dragContour(f, dragStart, pos);
    if (isRobust(trackingMode) && layer.contourAt(f).isPolygon)
        layer.blendCorrection(f, dragStart.contour);
    else if (mode == MovingPoint)
        layer.propagatePoint(f, grabbed, image.size());
    else if (mode == Resizing)
        layer.propagateScaling(f, dragStart.contour);
    else
        layer.propagateTranslation(f, dragStart.contour);
    mode = Active;
    endEdit();
    emit Update();
    annotation.announceChange();
}

// The second press of a double click: on the spot of the first (which fixed a
// vertex) it finishes the outline; a press elsewhere that came quickly enough
// to count as a double click is an ordinary click.
void VideoLabeling::doubleClickWhileDrawing(QPointF pos, double zoom)
{
    const QList<QPointF> &points = layerList()[activeLayerIndex].contourAt(currentFrame).points;
    const qsizetype n = points.size();
    if (n >= 2 && QLineF(points.at(n - 2), pos).length() <= sameSpotDistance / zoom) {
        finishDrawing();
        return;
    }
    leftPress(pos, zoom);
}

bool VideoLabeling::finishDrawing()
{
    if (mode != Creating || !hasActiveLayer())
        return false;
    LayerObject &layer = layerList()[activeLayerIndex];
    // Nothing to finish before a second vertex is fixed.
    if (layer.contourAt(currentFrame).points.size() < 3)
        return false;
    layer.removeLastPoint(currentFrame);
    finishContour();
    announceSelection();
    return true;
}

bool VideoLabeling::removeLastDrawnVertex()
{
    if (mode != Creating || !hasActiveLayer())
        return false;
    ContourLabel &contour = layerList()[activeLayerIndex].contourAt(currentFrame);
    if (contour.points.size() < 3)
        return cancelDrawing();
    // The vertex before the one that follows the mouse.
    contour.removePoint(int(contour.points.size()) - 2);
    emit Update();
    return true;
}

bool VideoLabeling::cancelDrawing()
{
    if (mode != Creating || !hasActiveLayer())
        return false;
    dropNewLayer();
    // The step the first click opened closes with nothing changed.
    endEdit();
    announceSelection();
    return true;
}

void VideoLabeling::dropNewLayer()
{
    layerList().removeAt(activeLayerIndex);
    shownBox = {};
    activeLayerIndex = 0;
    mode = Idle;
    annotation.announceChange();
    emit Update();
}

bool VideoLabeling::drawingKey(int key)
{
    if (mode != Creating || !isLoaded || !interactionEnabled)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finishDrawing();
        return true;
    case Qt::Key_Backspace:
        return removeLastDrawnVertex();
    case Qt::Key_Escape:
        return cancelDrawing();
    default:
        return false;
    }
}

// The drawing keys act whatever widget has the focus: while an outline is
// being drawn they reach the controller before any widget or shortcut.
bool VideoLabeling::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (mode == Creating && (type == QEvent::KeyPress || type == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool drawingKeyPressed = key == Qt::Key_Return || key == Qt::Key_Enter
                                       || key == Qt::Key_Backspace || key == Qt::Key_Escape;
        if (drawingKeyPressed && type == QEvent::ShortcutOverride) {
            // Claims the key, so that no shortcut takes it; the press follows.
            event->accept();
            return true;
        }
        if (drawingKeyPressed && drawingKey(key)) {
            announceSelection();
            return true;
        }
    }
    return VideoSequence::eventFilter(watched, event);
}

// The contour being drawn is complete: two clicks make a box. The user names
// the layer, and the step its first click opened closes; cancelling the name
// dialog takes the new layer away again.
void VideoLabeling::finishContour()
{
    mode = Active;
    ContourLabel &contour = layerList()[activeLayerIndex].contourAt(currentFrame);
    if (contour.points.size() == 2) {
        // Two clicks span a box: exactly the rectangle between them, at any
        // zoom (the selection drawn around it is the view's business).
        contour.updateBoundingBox();
        contour.isPolygon = false;
    }
    emit Update();
    announceSelection();

    const int index = activeLayerIndex;
    const std::optional<QString> text =
        askText(QStringLiteral("Please name the object:"), layerList()[index].name);
    if (!text && index == activeLayerIndex && index < layerList().size()) {
        dropNewLayer();
    } else {
        if (text && !text->isEmpty() && index < layerList().size())
            layerList()[index].name = *text;
        annotation.announceChange();
    }
    // Closes the step the first click of the contour opened.
    endEdit();
}
