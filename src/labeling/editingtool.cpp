#include "editingtool.h"

#include "contourtransform.h"
#include "hittest.h"
#include "videolabeling.h"

#include <QLineF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// The smallest extent (image pixels) a scaling leaves along its axis; a drag
// beyond the opposite side does not mirror the polygon.
constexpr double smallestExtent = 1.0;

double angleAbout(QPointF centre, QPointF p)
{
    return std::atan2(p.y() - centre.y(), p.x() - centre.x());
}

} // namespace

void EditingTool::leftPress(QPointF pos, double zoom)
{
    if (current == State::Selected) {
        if (pressOnSelected(pos, zoom)) {
            emit c.Update();
            return;
        }
        // A press on nothing deselects and is then taken as any press on
        // nothing: it starts an outline.
        current = State::Idle;
    }
    if (current != State::Idle && current != State::Hovering)
        return;
    if (c.pickContour(pos, zoom)) {
        current = State::Selected;
    } else {
        current = State::Idle;
        c.drawing.start(pos);
    }
    emit c.Update();
}

// A press while a layer is selected: on the selected polygon's outline it
// grabs (or inserts) a vertex; on the selected contour's centre, selection
// box or (a polygon's) transform handles it starts a drag of the whole
// contour; on or inside another layer it selects that one, inside the
// selected one it keeps it. False, with the state Idle, when the press is on
// no layer at all.
bool EditingTool::pressOnSelected(QPointF pos, double zoom)
{
    const int f = c.currentFrame();
    const int previous = c.activeIndex;
    const LayerHit hit = hitTest(c.layerList(), f, pos, zoom);
    if (c.layerList()[previous].contourAt(f).isPolygon && (hit.vertex >= 0 || hit.edge >= 0)) {
        if (hit.layer != previous) {
            c.activeIndex = hit.layer;
            return true;
        }
        // The grab (and any vertex it inserts) and the drag up to the release
        // are one step.
        c.beginEdit(VideoLabeling::tr("Move vertex"));
        const qsizetype vertices = c.layerList()[previous].contourAt(f).points.size();
        c.insertPointOnActive(pos, zoom);
        if (c.layerList()[previous].contourAt(f).points.size() != vertices)
            c.annotation.renameEdit(VideoLabeling::tr("Insert vertex"));
        // The outline before the drag, any inserted vertex included: what the
        // correction is measured against when it is blended (release).
        dragStart = {c.layerList()[previous].contourAt(f), pos};
        current = State::MovingVertex;
        return true;
    }
    // The contour as the user sees it: a polygon with the handle box shown.
    const bool inRange = c.layerList()[c.activeIndex].isInRange(f);
    const ContourLabel shown = c.activeContourAsShown();
    if (inRange && pressOnTransformHandle(shown, pos, zoom))
        return true;
    if (inRange && shown.isOnCenter(pos, zoom)) {
        handleIndex = -1;
        current = State::MovingContour;
    } else {
        handleIndex = inRange ? shown.boxHandleAt(pos, zoom, 7.0) : -1;
        if (handleIndex == 4)
            current = State::MovingContour;
        else if (handleIndex >= 0 && handleIndex <= 3)
            current = State::Resizing;
    }
    if (current == State::Selected) {
        if (!hit.isHit()) {
            current = State::Idle;
            return false;
        }
        c.activeIndex = hit.layer;
        return true;
    }
    startDrag(shown, pos);
    c.beginEdit(current == State::MovingContour ? VideoLabeling::tr("Move contour")
                                                : VideoLabeling::tr("Resize contour"));
    return true;
}

bool EditingTool::pressOnTransformHandle(const ContourLabel &shown, QPointF pos, double zoom)
{
    if (!shown.isPolygon || shown.points.isEmpty() || c.handleBoxShown().isNull())
        return false;
    const int h = transformHandleAt(shown.boundingBox, pos, zoom);
    if (h < 0)
        return false;
    handleIndex = h;
    current = h == RotateKnob ? State::Rotating : State::Scaling;
    dragZoom = zoom;
    startDrag(shown, pos);
    c.beginEdit(current == State::Rotating ? VideoLabeling::tr("Rotate contour")
                                           : VideoLabeling::tr("Scale contour"));
    return true;
}

void EditingTool::startDrag(const ContourLabel &shown, QPointF pos)
{
    dragStart = {shown, pos};
}

void EditingTool::rightPress(QPointF pos, double zoom)
{
    if (current == State::Hovering)
        c.executeCommand(c.contextMenu(false));
    else if (current == State::Selected)
        rightPressOnSelected(pos, zoom);
}

void EditingTool::rightPressOnSelected(QPointF pos, double zoom)
{
    const int f = c.currentFrame();
    const LayerObject &layer = c.layerList()[c.activeIndex];
    int vertex = grabbed;
    int edge = -1;
    if (layer.nearestVertexDistance(f, pos, vertex) < 5 / zoom) {
        grabbed = vertex;
        c.executeCommand(c.contextMenu(true));
    } else if (layer.nearestEdgeDistance(f, pos, edge) < 5 / zoom
               || (layer.isInRange(f)
                   && c.activeContourAsShown().boxHandleAt(pos, zoom, 7.0) >= 0)) {
        c.executeCommand(c.contextMenu(false));
    } else if (const LayerHit hit = hitTest(c.layerList(), f, pos, zoom); hit.isHit()) {
        // On or inside a layer: its menu, that layer selected.
        c.activeIndex = hit.layer;
        c.announceSelection();
        emit c.Update();
        c.executeCommand(c.contextMenu(false));
    } else {
        current = State::Idle;
        emit c.Update();
    }
}

void EditingTool::move(QPointF pos, double zoom, Qt::KeyboardModifiers modifiers)
{
    switch (current) {
    case State::Idle:
        if (c.pickContour(pos, zoom)) {
            current = State::Hovering;
            emit c.Update();
        }
        break;
    case State::Hovering: {
        const int previous = c.activeIndex;
        if (c.pickContour(pos, zoom)) {
            if (c.activeIndex != previous)
                emit c.Update();
        } else {
            current = State::Idle;
            emit c.Update();
        }
        break;
    }
    case State::Selected:
        break;
    default:
        dragTo(pos, modifiers);
        emit c.Update();
        break;
    }
}

// The active contour in the current frame as the drag to `pos` makes it.
void EditingTool::dragTo(QPointF pos, Qt::KeyboardModifiers modifiers)
{
    const int f = c.currentFrame();
    LayerObject &layer = c.layerList()[c.activeIndex];
    switch (current) {
    case State::MovingVertex:
        layer.movePoint(f, grabbed, pos);
        return;
    case State::Resizing:
        layer.resizeContour(f, dragStart, pos, handleIndex);
        return;
    case State::MovingContour:
        layer.dragContour(f, dragStart, pos);
        return;
    default:
        break;
    }
    if (!layer.isInRange(f))
        return;
    const QList<QPointF> &from = dragStart.contour.points;
    const QRectF bounds = vertexBounds(from);
    ContourLabel &contour = layer.contourAt(f);
    if (current == State::Rotating) {
        const QPointF centre = bounds.center();
        const double angle = angleAbout(centre, pos) - angleAbout(centre, dragStart.position);
        turned = angle;
        contour.points = rotatedPoints(from, centre, angle);
    } else {
        const bool keepAspect = modifiers.testFlag(Qt::ShiftModifier);
        const bool horizontal = handleIndex == ScaleLeft || handleIndex == ScaleRight;
        const double along = scaleAlong(bounds, pos);
        // The side opposite the one dragged stays; with Shift both axes
        // scale alike about its middle.
        const QPointF anchor = sideMiddle(bounds, handleIndex == ScaleTop      ? ScaleBottom
                                                  : handleIndex == ScaleBottom ? ScaleTop
                                                  : handleIndex == ScaleLeft   ? ScaleRight
                                                                               : ScaleLeft);
        contour.points = keepAspect   ? scaledPoints(from, anchor, along, along)
                         : horizontal ? scaledPoints(from, anchor, along, 1.0)
                                      : scaledPoints(from, anchor, 1.0, along);
    }
    contour.boundingBox = contour.handleBox(dragZoom);
    contour.center = contour.boundingBox.center();
    layer.globalLabel[f] = true;
}

// The factor by which the drag to `pos` scales the vertices' extent along the
// dragged side's axis: the dragged side follows the mouse.
double EditingTool::scaleAlong(const QRectF &bounds, QPointF pos) const
{
    const QPointF d = pos - dragStart.position;
    const bool horizontal = handleIndex == ScaleLeft || handleIndex == ScaleRight;
    const double extent = horizontal ? bounds.width() : bounds.height();
    if (!(extent > 0.0))
        return 1.0;
    double grown = 0.0;
    switch (handleIndex) {
    case ScaleRight:
        grown = d.x();
        break;
    case ScaleLeft:
        grown = -d.x();
        break;
    case ScaleBottom:
        grown = d.y();
        break;
    default:
        grown = -d.y();
        break;
    }
    return std::max(extent + grown, smallestExtent) / extent;
}

void EditingTool::doubleClick(QPointF /*pos*/, double /*zoom*/) {}

// The end of a drag: the last position, which makes the frame a key frame,
// then the edit carried to the frames between the nearest key frames; the
// drag's undo step closes.
void EditingTool::release(QPointF pos, Qt::KeyboardModifiers modifiers)
{
    if (!isDragging())
        return;
    const int f = c.currentFrame();
    dragTo(pos, modifiers);
    propagate(c.layerList()[c.activeIndex], f);
    current = State::Selected;
    c.endEdit();
    emit c.Update();
    c.annotation.announceChange();
}

// With the robust tracker a polygon's correction is blended into the outlines
// around it (blendCorrection); otherwise each kind of edit is propagated by
// its own rule.
void EditingTool::propagate(LayerObject &layer, int f)
{
    if (isRobust(c.trackingMode) && layer.contourAt(f).isPolygon) {
        layer.blendCorrection(f, dragStart.contour);
        return;
    }
    const QRectF bounds = vertexBounds(dragStart.contour.points);
    switch (current) {
    case State::MovingVertex:
        layer.propagatePoint(f, grabbed, c.frameSize());
        break;
    case State::Resizing:
        layer.propagateScaling(f, dragStart.contour);
        break;
    case State::MovingContour:
        layer.propagateTranslation(f, dragStart.contour);
        break;
    case State::Rotating:
        propagateRotation(layer, f, turned);
        break;
    case State::Scaling: {
        const QRectF after = vertexBounds(layer.contourAt(f).points);
        const double sx = bounds.width() > 0.0 ? after.width() / bounds.width() : 1.0;
        const double sy = bounds.height() > 0.0 ? after.height() / bounds.height() : 1.0;
        propagateAxisScaling(layer, f, sx, sy);
        break;
    }
    default:
        break;
    }
}

void EditingTool::paint(QPainter &painter, const ViewGeometry &view) const
{
    if (current != State::Selected && current != State::Rotating && current != State::Scaling)
        return;
    if (!c.hasActiveLayer() || c.layerList().at(c.activeIndex).hidden)
        return;
    paintHandles(painter, c.handleBoxShown(), view);
}

// A disc at each side's middle and the rotation knob on a stem above the top
// side, where transformHandleAt finds them, in the view's pixels.
void EditingTool::paintHandles(QPainter &painter, const QRectF &box, const ViewGeometry &view)
{
    if (box.isNull())
        return;
    constexpr double sideRadius = 3.5;
    constexpr double knobRadius = 4.5;
    QPainterPath path;
    const QPointF top = view.toDevice(sideMiddle(box, ScaleTop));
    const QPointF knob = view.toDevice(rotationKnob(box, view.zoom));
    path.moveTo(top - QPointF(0, sideRadius));
    path.lineTo(knob + QPointF(0, knobRadius));
    path.addEllipse(knob, knobRadius, knobRadius);
    for (int h = ScaleTop; h <= ScaleLeft; ++h)
        path.addEllipse(view.toDevice(sideMiddle(box, h)), sideRadius, sideRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    painter.setBrush(QColor(255, 255, 160));
    painter.drawPath(path);
    painter.restore();
}
