// The mouse handling's pick as a pure query: which layer, vertex, edge or box
// handle lies under an image position in a frame. Reads the layers, writes
// nothing; the controller decides what the hit means.
#pragma once

#include "layerobject.h"

#include <QList>
#include <QPointF>

struct LayerHit
{
    int layer = -1;      // the layer hit; -1 when none
    int vertex = -1;     // the polygon's vertex within the vertex tolerance, else -1
    int edge = -1;       // the polygon's edge within the edge tolerance (no vertex hit), else -1
    int handle = -1;     // a box's handle (0..3 a corner, 4 a side), else -1
    bool center = false; // a box's centre
    bool inside = false; // pos lies inside the layer's outline, near none of the above

    bool isHit() const { return layer >= 0; }
};

// The layer under `pos` (image pixels) in `frame`, at `zoom` screen pixels per
// image pixel. Visible polygons are tried first, by vertex (within 7 screen
// pixels scaled by 1/sqrt(zoom)) and then by edge (4 likewise), the nearest
// winning and a later layer only when strictly nearer; then the boxes in list
// order by centre and handle; then, when no outline is near, the layer whose
// inside holds pos, the nearest in front (drawingorder.h) winning.
LayerHit hitTest(const QList<LayerObject> &layers, int frame, QPointF pos, double zoom);

// The handles a selected polygon's selection box (`box`, image pixels) offers
// beyond the corners and the border that ContourLabel::boxHandleAt finds:
// the middle of each side (5 top, 6 right, 7 bottom, 8 left), which scales
// the polygon along that axis, and the rotation knob (9), knobDistance screen
// pixels above the top side's middle. Each is hit within 7 screen pixels
// (strictly); -1 when pos is on none of them.
constexpr double knobDistance = 20.0;
enum TransformHandle { ScaleTop = 5, ScaleRight = 6, ScaleBottom = 7, ScaleLeft = 8, RotateKnob = 9 };
QPointF rotationKnob(const QRectF &box, double zoom);
QPointF sideMiddle(const QRectF &box, int handle);
int transformHandleAt(const QRectF &box, QPointF pos, double zoom);
