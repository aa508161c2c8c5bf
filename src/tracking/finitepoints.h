// The finiteness check that the tracking run and the layer tracking run apply to contours:
// a vertex off the number line cannot be tracked.
#pragma once

#include <QList>
#include <QPointF>

#include <cmath>

// Whether every point has finite coordinates.
inline bool allFinite(const QList<QPointF> &points)
{
    for (const QPointF &p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}
