#include "drawingtool.h"

#include "videolabeling.h"

#include <QLineF>

namespace {

// Screen pixels within which a press closes the outline on its first vertex,
// and within which the second press of a double click is on the same spot as
// the first.
constexpr double closeDistance = 7.0;
constexpr double sameSpotDistance = 2.0;

} // namespace

void DrawingTool::start(QPointF pos)
{
    current = State::Drawing;
    // One step from the first click to the naming.
    c.beginEdit(VideoLabeling::tr("Create layer"), {});
    c.createLayer(pos);
}

void DrawingTool::leftPress(QPointF pos, double zoom)
{
    // A press on the first vertex of an outline of three or more closes it.
    LayerObject &layer = c.layerList()[c.activeIndex];
    const QList<QPointF> &points = layer.contourAt(c.currentFrame()).points;
    if (points.size() > 3 && QLineF(points.first(), pos).length() < closeDistance / zoom) {
        finish();
        return;
    }
    layer.appendPoint(c.currentFrame(), pos, true);
    emit c.Update();
}

void DrawingTool::rightPress(QPointF pos, double /*zoom*/)
{
    // Right after the first click the press spans a box with it; otherwise it
    // finishes the outline as clicked, without a vertex where it happened.
    LayerObject &layer = c.layerList()[c.activeIndex];
    if (layer.contourAt(c.currentFrame()).points.size() == 2)
        layer.setLastPoint(c.currentFrame(), pos, true);
    else
        layer.removeLastPoint(c.currentFrame());
    complete();
}

void DrawingTool::move(QPointF pos, double /*zoom*/, Qt::KeyboardModifiers /*modifiers*/)
{
    c.layerList()[c.activeIndex].setLastPoint(c.currentFrame(), pos, true);
    emit c.Update();
}

// The second press of a double click: on the spot of the first (which fixed a
// vertex) it finishes the outline; a press elsewhere that came quickly enough
// to count as a double click is an ordinary click.
void DrawingTool::doubleClick(QPointF pos, double zoom)
{
    const QList<QPointF> &points = c.layerList()[c.activeIndex].contourAt(c.currentFrame()).points;
    const qsizetype n = points.size();
    if (n >= 2 && QLineF(points.at(n - 2), pos).length() <= sameSpotDistance / zoom) {
        finish();
        return;
    }
    leftPress(pos, zoom);
}

void DrawingTool::release(QPointF /*pos*/, Qt::KeyboardModifiers /*modifiers*/) {}

bool DrawingTool::finish()
{
    if (!isDrawing() || !c.hasActiveLayer())
        return false;
    LayerObject &layer = c.layerList()[c.activeIndex];
    // Nothing to finish before a second vertex is fixed.
    if (layer.contourAt(c.currentFrame()).points.size() < 3)
        return false;
    layer.removeLastPoint(c.currentFrame());
    complete();
    c.announceSelection();
    return true;
}

bool DrawingTool::removeLastVertex()
{
    if (!isDrawing() || !c.hasActiveLayer())
        return false;
    ContourLabel &contour = c.layerList()[c.activeIndex].contourAt(c.currentFrame());
    if (contour.points.size() < 3)
        return cancel();
    // The vertex before the one that follows the mouse.
    contour.removePoint(int(contour.points.size()) - 2);
    emit c.Update();
    return true;
}

bool DrawingTool::cancel()
{
    if (!isDrawing() || !c.hasActiveLayer())
        return false;
    dropNewLayer();
    // The step the first click opened closes with nothing changed.
    c.endEdit();
    c.announceSelection();
    return true;
}

bool DrawingTool::key(int key)
{
    if (!isDrawing() || !c.sequence().isLoaded || !c.interactionEnabled)
        return false;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        finish();
        return true;
    case Qt::Key_Backspace:
        return removeLastVertex();
    case Qt::Key_Escape:
        return cancel();
    default:
        return false;
    }
}

void DrawingTool::dropNewLayer()
{
    c.layerList().removeAt(c.activeIndex);
    c.shownBox = {};
    c.activeIndex = 0;
    current = State::Off;
    c.editing.deselect();
    c.annotation.announceChange();
    emit c.Update();
}

// The user names the layer, and the step its first click opened closes;
// cancelling the name dialog takes the new layer away again.
void DrawingTool::complete()
{
    current = State::Off;
    c.editing.select();
    ContourLabel &contour = c.layerList()[c.activeIndex].contourAt(c.currentFrame());
    if (contour.points.size() == 2) {
        // Two clicks span a box: exactly the rectangle between them, at any
        // zoom (the selection drawn around it is the view's business).
        contour.updateBoundingBox();
        contour.isPolygon = false;
    }
    emit c.Update();
    c.announceSelection();

    const int index = c.activeIndex;
    const std::optional<LayerNaming> naming =
        c.askNaming(QStringLiteral("Please name the object:"), index);
    if (!naming && index == c.activeIndex && index < c.layerList().size()) {
        dropNewLayer();
    } else {
        if (naming && index < c.layerList().size())
            c.applyNaming(index, *naming);
        c.annotation.announceChange();
    }
    // Closes the step the first click of the contour opened.
    c.endEdit();
}
