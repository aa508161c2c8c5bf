// Point visibility under occlusion: which points of a tracked contour the tracker may trust in
// a frame. A point is hidden when it lies outside the frame, or when 7 % or more of the object
// weight around it is covered by a layer in front. The tracking run (trackingrun.h) calls
// this before every step with the occluders the labeling controller picked.
#pragma once

#include <QList>
#include <QPointF>
#include <QVector>

// Updates `flags` (one per point of `points`, frame pixels) in place. A list of the wrong length
// is replaced by one true flag per point; otherwise flags only turn from true to false, so a
// point hidden earlier in a run stays hidden. `occluders` are the contours (frame pixels) of
// the layers in front; `radius` is the patch radius in pixels.
void computeVisibility(QList<bool> &flags, const QList<QPointF> &points,
                       const QVector<QList<QPointF>> &occluders, int imageWidth, int imageHeight,
                       int radius);

// Whether a layer at depth `depth` lies in front of the tracked layer at `trackedDepth`: both
// depths are truncated toward zero to integers first, so 3.1 and 3.9 do not occlude each other.
bool occludesByDepth(double depth, double trackedDepth);
