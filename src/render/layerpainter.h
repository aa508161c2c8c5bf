// The layers of a frame painted onto the view, as the labeling controller's
// Paint does when the overlay cache (overlaycache.h) declines a painter, and
// the marks drawn over them; const drawing throughout (the layers are read,
// never written). Used by the controller and the overlay benchmarks.
//
// Coordinate spaces: layers in image pixels, painting in device pixels of the
// view, related by a ViewGeometry (device = origin + zoom * image).
#pragma once

#include "contourdrawing.h"
#include "layerobject.h"
#include "viewgeometry.h"

#include <QList>

class QPainter;

// The highlighted layer of a paint and its drawing flags; layer -1 when no
// layer is highlighted.
struct LayerHighlight
{
    int layer = -1;
    bool isActive = false;
    bool isCreating = false;
    bool isCursorOver = false;
};

// The view's drawing options before the user chooses any: every layer in
// its own colour, no halo.
inline ContourDrawingOptions screenDrawingOptions()
{
    ContourDrawingOptions options;
    options.colourByDepth = false;
    return options;
}

// Draws the layers listed in `order` (far to near) of `frame` directly,
// `highlight` with its flags and the others plainly; layers whose drawing
// cannot reach the area being painted are skipped.
void paintLayers(QPainter &painter, const QList<LayerObject> &layers, const QList<int> &order,
                 int frame, const ViewGeometry &view, const LayerHighlight &highlight,
                 const ContourDrawingOptions &options);

// Contours the tracker was unsure of in `frame` and nobody has fixed since: a
// dashed orange outline on top, on screen only, so the user sees where to
// look. Hidden layers are left out.
void paintUnsureContours(QPainter &painter, const QList<LayerObject> &layers, int frame,
                         const ViewGeometry &view);
