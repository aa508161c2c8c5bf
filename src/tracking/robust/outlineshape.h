// Tests and repairs of a tracked outline's shape, for the robust tracking mode: vertices that
// leave their neighbours (a spike onto a nearby edge), and an outline that crosses itself.
// Each compares the tracked outline with a base outline of the same point count: where the
// motion alone carries the last frame's outline, or where the motion from the run's first frame
// carries its outline. Frame pixels.
#pragma once

#include <QList>
#include <QPointF>

#include <vector>

namespace RobustTracking {

// Finds runs of up to maxRun consecutive vertices whose deviation from `base`
// (points[i] - base[i]) lies more than `limit` pixels from the smooth (affine) field of
// deviations that the three vertices on each side of the run follow, each of those within
// `limit` of it (and farther by 1.5 times the farthest of those): the run left an outline that otherwise moved, turned or bent as one. Each such
// vertex is put back where that field places it. `moved[i]` gets how far (pixels) vertex i was
// put back, 0 for the others. Outlines of fewer than 7 vertices are left alone. Returns how
// many vertices were put back.
int pullBackSpikes(const QList<QPointF> &base, QList<QPointF> &points, double limit, int maxRun,
                   std::vector<double> &moved);

// Whether two edges of the closed outline that share no vertex cross; `a` and `b` get the
// first such pair's first vertices (edge a runs from a to a + 1).
bool findCrossing(const QList<QPointF> &points, int *a = nullptr, int *b = nullptr);

// Undoes crossings: the vertices of crossing edges go back to `base` (assumed not to cross),
// those of the other edges stay; when crossings remain after a few rounds, the whole outline
// becomes `base`. `moved` as above (added to). Returns whether the outline crossed itself.
bool untangle(const QList<QPointF> &base, QList<QPointF> &points, std::vector<double> &moved);

} // namespace RobustTracking
