// Process-wide state shared by the layer operations, the propagation between
// frames and the labeling controller's mouse handling. The model reads it; the
// controller writes the frame size on every frame change, and the layer's hit
// queries record what a drag acts on. GUI thread only.
#pragma once

#include "contourlabel.h"

#include <QPointF>

// The contour as it was when a drag of the whole contour or of a box handle
// started (set by LayerObject::pickByCenter and pickByHandle).
inline ContourLabel pickedContour;
// Image position (pixels) of the mouse when that drag started.
inline QPointF pressPosition;
// Vertex that a point move, point deletion or label deletion acts on (set by
// LayerObject::nearestVertexDistance, nearestEdgeDistance and insertPoint).
inline int pickedPointIndex = 0;

// Size in pixels of the current frame image; 0 x 0 while no image is loaded.
inline int currentImageWidth = 0;
inline int currentImageHeight = 0;
