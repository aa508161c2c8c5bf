// Whole-polygon transforms beyond moving and resizing: a rotation about a
// centre and a scaling along the axes from an anchor (image pixels), and the
// classic rule that carries either to the frames around the frame edited.
// Used by the controller's editing tool (rotate and scale handles).
#pragma once

#include <QList>
#include <QPointF>

class LayerObject;

QList<QPointF> rotatedPoints(const QList<QPointF> &points, QPointF centre, double radians);
QList<QPointF> scaledPoints(const QList<QPointF> &points, QPointF anchor, double sx, double sy);

// The rotation by `radians`, or the scaling by sx, sy, of the polygon at
// frame `f` carried to the frames between the key frames around f, the way
// propagateScaling carries a resize: each frame rotated or scaled about the
// centre of its own vertices by the share that fades linearly from the whole
// edit at f to none at the key frame; towards a side without a key frame the
// frames take f's contour. Frames holding a box are left alone.
void propagateRotation(LayerObject &layer, int f, double radians);
void propagateAxisScaling(LayerObject &layer, int f, double sx, double sy);
