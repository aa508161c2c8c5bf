// The tool that selects and reshapes the layers: hovering highlights the
// layer under the cursor, a press selects one (on its outline or inside it,
// the nearest in front winning), and on the selected layer a press grabs or
// inserts a vertex, or starts a drag of the whole contour by its centre or
// its selection box: the border moves it, a corner resizes it; on a polygon
// a side's middle scales it along that axis (both with Shift, keeping the
// aspect) and the knob above the box rotates it. A drag ends with its
// correction carried to the neighbouring frames, one undo step from the press
// to the release. A press on no layer hands over to the drawing tool. Used by
// VideoLabeling, which routes the view's events to it while nothing is drawn.
//
//   Idle --move over a layer--> Hovering --move off--> Idle
//   Idle/Hovering --press on a layer--> Selected, on nothing--> (drawing tool)
//   Selected --press on a vertex or edge--> MovingVertex, on the centre or
//            border--> MovingContour, on a corner--> Resizing, on a side's
//            middle--> Scaling, on the knob--> Rotating, on or inside a layer
//            --> Selected (that layer), on nothing--> (drawing tool)
//   MovingVertex/MovingContour/Resizing/Scaling/Rotating --release:
//            propagate--> Selected
#pragma once

#include "layerobject.h"
#include "mousetool.h"
#include "viewgeometry.h"

class QPainter;

class VideoLabeling;

class EditingTool : public MouseTool
{
public:
    enum class State {
        Idle,          // nothing under the cursor, nothing selected
        Hovering,      // the cursor is over the active layer
        Selected,      // the active layer is selected
        MovingVertex,  // a vertex of the active contour is dragged
        MovingContour, // the active contour is dragged as a whole
        Resizing,      // the active contour is resized by a corner handle()
        Scaling,       // the active polygon is scaled by a side's middle
        Rotating,      // the active polygon is rotated by its knob
    };

    explicit EditingTool(VideoLabeling &labeling)
        : c(labeling)
    {}
    State state() const { return current; }
    // A drag is in progress (from the press to the release).
    bool isDragging() const { return current >= State::MovingVertex; }
    // The handle of the drag: 0..3 a corner, 4 the border, 5..8 the middle of
    // the top, right, bottom, left side, 9 the rotation knob; -1 none.
    int handle() const { return handleIndex; }
    // The active contour's vertex that the last press grabbed (or inserted)
    // or the last right click was on.
    int grabbedVertex() const { return grabbed; }
    void setGrabbedVertex(int vertex) { grabbed = vertex; }

    // Transitions made from outside the mouse (commands, frame changes,
    // undo, fixtures).
    void deselect() { current = State::Idle; }
    void hover() { current = State::Hovering; }
    void select() { current = State::Selected; }
    void setState(State state) { current = state; }
    void forgetHandle() { handleIndex = -1; }

    // Draws the selected polygon's rotate and scale handles around the
    // selection box the last paint showed (after the layers).
    void paint(QPainter &painter, const ViewGeometry &view) const;
    // The handles around selection box `box` (image pixels).
    static void paintHandles(QPainter &painter, const QRectF &box, const ViewGeometry &view);

    void leftPress(QPointF pos, double zoom) override;
    void rightPress(QPointF pos, double zoom) override;
    void move(QPointF pos, double zoom, Qt::KeyboardModifiers modifiers) override;
    void doubleClick(QPointF pos, double zoom) override;
    void release(QPointF pos, Qt::KeyboardModifiers modifiers) override;

private:
    VideoLabeling &c;
    State current = State::Idle;
    int handleIndex = -1;
    int grabbed = 0;
    DragOrigin dragStart;  // the contour as shown and the press position
    double dragZoom = 1.0; // the zoom at the press, for the selection box
    double turned = 0.0;   // radians a rotation has turned the contour so far

    bool pressOnSelected(QPointF pos, double zoom);
    // A press on the selected polygon's selection box: its rotation knob or
    // a side's middle starts a rotation or a scaling; false when neither.
    bool pressOnTransformHandle(const ContourLabel &shown, QPointF pos, double zoom);
    void startDrag(const ContourLabel &shown, QPointF pos);
    void dragTo(QPointF pos, Qt::KeyboardModifiers modifiers);
    double scaleAlong(const QRectF &bounds, QPointF pos) const;
    void propagate(LayerObject &layer, int frame);
    void rightPressOnSelected(QPointF pos, double zoom);
};
