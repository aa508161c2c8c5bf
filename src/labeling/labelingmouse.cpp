// VideoLabeling's mouse input: each event of the view goes, in image pixels,
// to the tool in charge: the drawing tool while an outline is being drawn
// (drawingtool.h), otherwise the editing tool (editingtool.h), whose press on
// no layer starts the drawing tool. The tools keep their own states; mode()
// reports them as one.
#include "videolabeling.h"

#include "hittest.h"
#include "layerstyle.h"

#include <QKeyEvent>

void VideoLabeling::ProcessMouseEvent(const ViewGeometry &view, MouseAction mouseAction, QPoint Pos,
                                      Qt::KeyboardModifiers modifiers)
{
    if (!video.isLoaded || !interactionEnabled || isTracking())
        return;
    const double zoom = view.zoom;
    const QPointF pos = view.toImage(Pos);

    // Every state but Idle concerns the active layer; without one, or when
    // it has been hidden meanwhile, there is nothing to continue.
    if (mode() != Idle && (!hasActiveLayer() || layerList().at(activeIndex).hidden)) {
        drawing.reset();
        editing.deselect();
    }

    MouseTool &tool = drawing.isDrawing() ? static_cast<MouseTool &>(drawing) : editing;
    switch (mouseAction) {
    case LeftButtonPress:
        tool.leftPress(pos, zoom);
        break;
    case RightButtonPress:
        tool.rightPress(pos, zoom);
        break;
    case MouseMove:
        tool.move(pos, zoom, modifiers);
        break;
    case DoubleClick:
        tool.doubleClick(pos, zoom);
        break;
    case ButtonRelease:
        tool.release(pos, modifiers);
        break;
    }
    announceSelection();
}

VideoLabeling::Mode VideoLabeling::mode() const
{
    if (drawing.isDrawing())
        return Creating;
    switch (editing.state()) {
    case EditingTool::State::Idle:
        return Idle;
    case EditingTool::State::Hovering:
        return CursorOver;
    case EditingTool::State::Selected:
        return Active;
    case EditingTool::State::MovingVertex:
        return MovingPoint;
    case EditingTool::State::MovingContour:
        return MovingContour;
    case EditingTool::State::Resizing:
        return Resizing;
    case EditingTool::State::Scaling:
        return Scaling;
    case EditingTool::State::Rotating:
        return Rotating;
    }
    return Idle;
}

void VideoLabeling::setInteraction(int layer, Mode state)
{
    activeIndex = layer;
    drawing.reset();
    switch (state) {
    case Creating:
        drawing.setDrawing();
        editing.deselect();
        return;
    case CursorOver:
        editing.hover();
        return;
    case Active:
        editing.select();
        return;
    case MovingPoint:
        editing.setState(EditingTool::State::MovingVertex);
        return;
    case Resizing:
        editing.setState(EditingTool::State::Resizing);
        return;
    case MovingContour:
        editing.setState(EditingTool::State::MovingContour);
        return;
    case Rotating:
        editing.setState(EditingTool::State::Rotating);
        return;
    case Scaling:
        editing.setState(EditingTool::State::Scaling);
        return;
    case Idle:
        break;
    }
    editing.deselect();
}

bool VideoLabeling::pickContour(QPointF pos, double zoom)
{
    const LayerHit hit = hitTest(layerList(), currentFrame(), pos, zoom);
    if (!hit.isHit())
        return false;
    activeIndex = hit.layer;
    return true;
}

void VideoLabeling::createLayer(QPointF pos)
{
    LayerObject layer;
    layer.initNew(numFrames(), currentFrame(), pos, int(layerList().size()));
    layer.colour = unusedLayerColour(layerList());
    layerList().append(layer);
    activeIndex = int(layerList().size()) - 1;
    annotation.announceChange();
}

void VideoLabeling::insertPointOnActive(QPointF pos, double zoom)
{
    LayerObject &layer = layerList()[activeIndex];
    int nearest = editing.grabbedVertex();
    if (layer.nearestVertexDistance(currentFrame(), pos, nearest) < 7 / zoom) {
        editing.setGrabbedVertex(nearest);
        return;
    }
    editing.setGrabbedVertex(layer.insertPoint(currentFrame(), pos, nearest));
}

bool VideoLabeling::finishDrawing()
{
    return drawing.finish();
}

bool VideoLabeling::removeLastDrawnVertex()
{
    return drawing.removeLastVertex();
}

bool VideoLabeling::cancelDrawing()
{
    return drawing.cancel();
}

bool VideoLabeling::drawingKey(int key)
{
    return drawing.key(key);
}

// The drawing keys act whatever widget has the focus: while an outline is
// being drawn they reach the controller before any widget or shortcut.
bool VideoLabeling::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (drawing.isDrawing() && (type == QEvent::KeyPress || type == QEvent::ShortcutOverride)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool drawingKeyPressed = key == Qt::Key_Return || key == Qt::Key_Enter
                                       || key == Qt::Key_Backspace || key == Qt::Key_Escape;
        if (drawingKeyPressed && type == QEvent::ShortcutOverride) {
            // Claims the key, so that no shortcut takes it; the press follows.
            event->accept();
            return true;
        }
        if (drawingKeyPressed && drawing.key(key)) {
            announceSelection();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
