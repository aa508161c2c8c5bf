// The one mapping between a view's device pixels and image pixels, used where
// mouse events arrive (the viewer, the controller) and where painting starts.
#pragma once

#include <QPoint>
#include <QPointF>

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
