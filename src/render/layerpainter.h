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

#include <QList>
#include <QPoint>
#include <QPointF>

class QPainter;

// Where the image sits in a view: its top-left pixel at `origin` (device
// pixels) and `zoom` device pixels per image pixel. Origin (0, 0) and zoom 1
// for a label image.
struct ViewGeometry
{
    QPointF origin;
    double zoom = 1.0;

    QPointF toImage(QPoint device) const
    {
        return QPointF((device.x() - origin.x()) / zoom, (device.y() - origin.y()) / zoom);
    }
    QPointF toDevice(QPointF image) const { return origin + zoom * image; }
};

// The highlighted layer of a paint and its drawing flags; layer -1 when no
// layer is highlighted.
struct LayerHighlight
{
    int layer = -1;
    bool isActive = false;
    bool isCreating = false;
    bool isCursorOver = false;
};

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
