// Dense motion between two consecutive frames from the layers' contours, the
// Middlebury .flo file and its colour-coded preview. Used by the motion-field
// export; exposed for its tests and benchmark.
#pragma once

#include "layerobject.h"
#include "layerraster.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSize>

#include <cmath>
#include <vector>

// Middlebury's mark for an unknown flow component (anything above 1e9).
constexpr float unknownFlow = 1e10f;

// Where the point p, inside `from`, lies when `from` becomes `to` (the same
// vertices, moved): p's mean-value coordinates over `from` applied to `to`.
// Exact for any affine motion of the contour; a point on a vertex or an edge
// follows that vertex or edge. False when the coordinates are undefined.
bool mapByMeanValues(const QList<QPointF> &from, const QList<QPointF> &to, QPointF p,
                     QPointF &mapped);

// Motion of frame `frame` to frame + 1: u, v per pixel (row-major, interleaved
// u0 v0 u1 v1 ...), unknown where no layer is seen or the layer seen does not
// exist in the next frame.
class MotionField
{
public:
    void compute(const QList<LayerObject> &layers, int frame, QSize size);

    int width() const { return raster.width(); }
    int height() const { return raster.height(); }
    QPointF at(int x, int y) const
    {
        const size_t i = 2 * (size_t(y) * size_t(width()) + size_t(x));
        return QPointF(uv[i], uv[i + 1]);
    }
    bool isKnown(int x, int y) const { return std::abs(at(x, y).x()) < 1e9; }
    const std::vector<float> &data() const { return uv; }

private:
    IndexRaster raster;
    std::vector<float> uv;
};

// The .flo bytes: "PIEH" (202021.25 as float32), width, height (int32), then
// u, v per pixel row by row, all little-endian.
QByteArray floBytes(const MotionField &field);
// Middlebury colour coding: hue by direction, saturation by length relative
// to the frame's largest known motion; unknown pixels black.
QImage flowColourImage(const MotionField &field);
