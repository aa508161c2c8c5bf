// Stages 4 and 5 of a robust step: the outline the object's colours show, and the step's
// confidence; then what the next step starts from.
#include "robuststate.h"

#include "robustsettings.h"

#include <algorithm>
#include <cmath>

using namespace RobustTracking;

void RobustTrackerRun::State::snapToColours(QList<QPointF> &result)
{
    // Where the object's colours show an outline apart from the one its texture gave (a face
    // turning into view), the visible vertices move to it.
    if (colours.isReady())
        colours.snapToOutline(currentBins, result, visible);
    if (!allFinite(result))
        result = previousContour;
}

void RobustTrackerRun::State::measureGaps(const QList<QPointF> &result)
{
    // Per vertex: how far it lies from where the first frame's corners around it carry it, and
    // how far the outline's repairs moved it; both make it less sure.
    const int n = int(result.size());
    vertexConfidence.fill(1.0, n);
    for (int i = 0; i < n; ++i) {
        double moves = 0;
        for (const std::vector<double> *m : {&stepMoved, &driftMoved, &crossMoved})
            moves += size_t(i) < m->size() ? (*m)[size_t(i)] : 0.0;
        double gap = 0;
        if (i < anchors.size() && size_t(i) < anchorSupport.size()
            && anchorSupport[size_t(i)] >= slideSupport) {
            gap = std::hypot(result.at(i).x() - anchors.at(i).x(),
                             result.at(i).y() - anchors.at(i).y());
        }
        const double off = (gap + moves) / vertexGapScale;
        const double c = visible.value(i, true) ? std::exp(-off * off) : 0.5 * std::exp(-off * off);
        vertexConfidence[i] = std::isfinite(c) ? c : 0.0;
    }
}

double RobustTrackerRun::State::scoreFrame(const StepEstimate &e) const
{
    // Whether the object's interior moved as one, whether the vertex patches still look like
    // the object, and how much of it is in view. Enough corners, and most of those tracked
    // following one motion.
    double motionScore = 0;
    if (e.cornerCount > 0)
        motionScore =
            std::clamp(double(e.motionInliers) / std::max(6.0, 0.4 * e.cornerCount), 0.0, 1.0)
            * std::clamp((e.globalShare - 0.3) / 0.6, 0.0, 1.0);
    if (e.referenceHolds)
        motionScore = std::max(motionScore, 0.9);
    const double visibleShare = e.n > 0 ? double(e.visibleCount) / e.n : 0;
    const double patchScore =
        e.refined > 0 ? std::clamp((e.correlationSum / e.refined - 0.3) / 0.5, 0.0, 1.0) : 0.0;
    // Vertices far from where the motion of the corners around them carries them have slid
    // along or off the object (or the object bends beyond them): less sure, never alone enough
    // to stop a run.
    const double slideGap = e.slideWeight > 1e-9 ? e.slideSum / e.slideWeight : 0.0;
    const double slideScore =
        std::clamp(1 - (slideGap - slideTolerance) / slideSpan, slideFloor, 1.0);
    double confidence =
        std::sqrt(visibleShare) * (0.5 * motionScore + 0.5 * patchScore) * slideScore;
    // What the failures of a tracked outline show, beyond how well its texture aligned: the
    // outline far from where the motion from the first frame carries it, and patches that no
    // longer look like the object. The step is unsure once their weighted sum passes 0. Only
    // these two: the vertices' distance from where the corners around them carry them, and
    // vertices whose outline the object's colours put elsewhere, flagged few more frames that
    // needed a correction and many more that did not (the colours most of all on a textured
    // body whose silhouette barely moves).
    const double risk =
        unsureBias + unsureDrift * e.driftGap + unsurePatch * (1 - patchScore);
    confidence = std::min(confidence, 1 / (1 + std::exp(std::clamp(risk, -30.0, 30.0))));
    if (!std::isfinite(confidence))
        confidence = 0;
    return std::clamp(confidence, 0.0, 1.0);
}

void RobustTrackerRun::State::finishStep(const StepEstimate &e, const QList<QPointF> &result)
{
    velocity = e.motion;
    fromReference = e.fromReference;
    previousContour = result;
    stored = result;
    guess.clear();
    for (const QPointF &p : result)
        guess.append(apply(e.motion, p));
    if (!allFinite(guess))
        guess = result;
    std::swap(previousGrey, currentGrey);
    previousOccluders = occluders;
}
