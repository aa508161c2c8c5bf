// Stage 5 of a robust step: the outline stays an outline. A vertex (or two or three side by
// side) that the patches or the colours took away from where its neighbours went, against
// this step's motion or against the motion from the run's first frame, goes back between its
// neighbours: such a spike has latched onto another edge near the outline (an inner face
// boundary, a texture edge, an object passing behind). An outline that then still crosses
// itself has the crossing edges' vertices put back where the motion carries them.
#include "robuststate.h"

#include "outlineshape.h"
#include "robustsettings.h"
#include "../polygonmask.h"

#include <cmath>

using namespace RobustTracking;

void RobustTrackerRun::State::keepOutline(StepEstimate &e, QList<QPointF> &result)
{
    const int n = int(result.size());
    if (n < 4 || priors.size() != n)
        return;
    moved.resize(n);
    for (int i = 0; i < n; ++i)
        moved[i] = apply(e.motion, previousContour.at(i));
    e.spikes = pullBackSpikes(moved, result, stepSpikeLimit, stepSpikeRun, stepMoved);
    if (referenceContour.size() == n) {
        carried.resize(n);
        for (int i = 0; i < n; ++i)
            carried[i] = apply(e.fromReference, referenceContour.at(i));
        e.spikes += pullBackSpikes(carried, result, driftSpikeLimit, driftSpikeRun, driftMoved);
    }
    crossMoved.assign(size_t(n), 0.0);
    e.crossed = untangle(priors, result, crossMoved);
    const double before = signedArea(moved);
    e.areaRatio = std::abs(before) > 1e-9 ? signedArea(result) / before : 1.0;
    if (!std::isfinite(e.areaRatio))
        e.areaRatio = 0;
    if (carried.size() == n) {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            sum += std::hypot(result.at(i).x() - carried.at(i).x(),
                              result.at(i).y() - carried.at(i).y());
        e.driftGap = sum / n;
    }
}
