// The pixels each layer covers in one frame, and which layer is seen at each
// pixel. Shared by the index masks, the COCO export and the motion fields, so
// all three agree on every pixel.
//
// Coverage rule: pixel (i, j) is covered by a shape when its centre, the model
// point (i, j), lies inside the shape by the even-odd rule (the rule the
// overlay uses to fill a polygon). A point on an edge counts as inside on the
// shape's left and top edges and outside on its right and bottom edges, so two
// shapes sharing an edge never both cover a pixel and a box from x0 to x1
// covers x1 - x0 columns. A box contour is the polygon of its four corners.
#pragma once

#include "layerobject.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>

#include <vector>

// The outline a layer covers in `frame`: the polygon's vertices or the box's
// four corners; empty when the frame is outside the layer's range or the
// polygon has fewer than three vertices.
QList<QPointF> layerShape(const LayerObject &layer, int frame);

// Calls span(y, x0, x1) for every run of covered pixels x0..x1 (inclusive) of
// row y, clipped to a width x height image.
class PolygonScanner
{
public:
    template<typename Span>
    void scan(const QList<QPointF> &polygon, int width, int height, Span &&span)
    {
        if (polygon.size() < 3 || width <= 0 || height <= 0)
            return;
        int y0 = 0;
        int y1 = -1;
        if (!rowRange(polygon, height, y0, y1))
            return;
        for (int y = y0; y <= y1; ++y) {
            rowCrossings(polygon, y);
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                int x0 = 0;
                int x1 = -1;
                if (spanColumns(crossings[k], crossings[k + 1], width, x0, x1))
                    span(y, x0, x1);
            }
        }
    }

private:
    std::vector<double> crossings;
    static bool rowRange(const QList<QPointF> &polygon, int height, int &y0, int &y1);
    void rowCrossings(const QList<QPointF> &polygon, int y);
    static bool spanColumns(double xa, double xb, int width, int &x0, int &x1);
};

// Which layer is seen at each pixel of one frame: 0 for none, else the layer
// index + 1 of the nearest layer covering the pixel.
class IndexRaster
{
public:
    // Fills the layers of `frame` far to near in the drawing order.
    void render(const QList<LayerObject> &layers, int frame, QSize size);

    int width() const { return w; }
    int height() const { return h; }
    quint16 at(int x, int y) const { return ids[size_t(y) * size_t(w) + size_t(x)]; }
    const quint16 *row(int y) const { return ids.data() + size_t(y) * size_t(w); }

private:
    int w = 0;
    int h = 0;
    std::vector<quint16> ids; // row-major
    PolygonScanner scanner;
};
