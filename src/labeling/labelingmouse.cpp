// VideoLabeling's mouse state machine: the view's mouse events by action, each
// transition of `mode` in the handler of the action that makes it.
//
//   Idle --move over a layer--> CursorOver --move off--> Idle
//   Idle/CursorOver --press on a layer--> Active, --press elsewhere--> Creating
//   Creating --press: a vertex; right press or double click: name--> Active
//   Active --press on a vertex or edge--> MovingPoint, on the centre or a side
//          --> MovingContour, on a corner--> Resizing, elsewhere--> Idle
//   MovingPoint/MovingContour/Resizing --release: propagate--> Active
#include "videolabeling.h"

#include "hittest.h"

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
        if (mode == Creating) {
            // The press that began the double click added a rubber-band vertex
            // on top of the one it fixed.
            layerList()[activeLayerIndex].removeLastPoint(currentFrame);
            finishContour();
        }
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
        layerList()[activeLayerIndex].appendPoint(currentFrame, pos, true);
        emit Update();
        break;
    case Active:
        pressOnActive(pos, zoom);
        emit Update();
        break;
    default:
        break;
    }
}

// A press while a layer is selected: on the selected polygon it grabs (or
// inserts) a vertex, on another layer it deselects; on the selected contour's
// centre or handle box it starts a drag of the whole contour; elsewhere it
// deselects.
void VideoLabeling::pressOnActive(QPointF pos, double zoom)
{
    const int f = currentFrame;
    const int previous = activeLayerIndex;
    if (layerList()[previous].contourAt(f).isPolygon && pickContour(pos, zoom)) {
        if (activeLayerIndex != previous) {
            mode = Idle;
            return;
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
        return;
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
            mode = Idle;
    }
    if (mode == Idle)
        return;
    dragStart = {shown, pos};
    beginEdit(mode == MovingContour ? tr("Move contour") : tr("Resize contour"));
}

void VideoLabeling::rightPress(QPointF pos, double zoom)
{
    switch (mode) {
    case CursorOver:
        executeCommand(contextMenu(false));
        break;
    case Creating:
        finishContour();
        break;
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
    if (trackingMode == TrackingMode::Robust && layer.contourAt(f).isPolygon)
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

// The contour being drawn is complete: two clicks make a box. The user names
// the layer, and the step its first click opened closes.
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
    const QString text = askText(QStringLiteral("Please name the object:"), layerList()[index].name);
    if (!text.isEmpty() && index < layerList().size())
        layerList()[index].name = text;
    annotation.announceChange();
    // Closes the step the first click of the contour opened.
    endEdit();
}
