// Stage 3 of a robust step: every vertex gets a prior from the global motion and the corners
// near it, and a visible vertex is refined by aligning a patch around it, weighted towards the
// object's side of the outline, against the previous frame and then against the run's first
// frame where that still fits.
#include "robuststate.h"

#include "../polygonmask.h"
#include "robustsettings.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

using namespace RobustTracking;

QPointF RobustTrackerRun::State::vertexPrior(const StepEstimate &e, QPointF previousPoint) const
{
    QPointF prior = apply(e.motion, previousPoint);
    // The less of the interior the global motion explains (a limb turning on its own), the
    // less a vertex is held to it where nearby corners say otherwise.
    const double twoSigma2 = 2 * localFlowRadius * localFlowRadius;
    double wx = 0, wy = 0, ws = localFlowPseudoWeight * e.globalShare * e.globalShare;
    for (size_t k = 0; k < from.size(); ++k) {
        const cv::Point2f r = flowResidual[k];
        if (!std::isfinite(r.x))
            continue;
        const double dx = from[k].x - previousPoint.x();
        const double dy = from[k].y - previousPoint.y();
        const double w = std::exp(-(dx * dx + dy * dy) / twoSigma2);
        wx += w * r.x;
        wy += w * r.y;
        ws += w;
    }
    if (ws > 1e-9)
        prior += QPointF(wx / ws, wy / ws);
    return prior;
}

void RobustTrackerRun::State::refineVertex(StepEstimate &e, int i, QList<QPointF> &result)
{
    const QPointF previousPoint = previousContour.at(i);
    const QPointF prior = result.at(i);
    if (sampleTemplate(previousGrey, objectMask, previousPoint) < 1)
        return;
    const Alignment found = align(prior, prior, jacobian(e.motion, previousPoint),
                                  e.refineCrop.tl(), priorStrength);
    if (!found.valid)
        return;
    result[i] = found.position;
    aligned[i] = found.position;
    double correlation = found.correlation;
    bool anchored = false;
    if (!referenceGrey.empty()) {
        // Against the first frame's patch, warped by the motion of the object near the vertex
        // (an affine fitted to the first frame's corners found again around it): a vertex that
        // the previous frames carried off its spot finds it again. Where enough corners
        // surround it, that local motion also says where the vertex should be; the more of the
        // interior the global motion explains, the harder the vertex is held there.
        const QPointF r = referenceContour.at(i);
        QPointF here = apply(e.fromReference, r);
        double support = 0;
        const cv::Matx22d nearby =
            localAffine(refPairFrom, refPairTo, r, localFlowRadius, referencePseudoWeight,
                        jacobian(e.fromReference, r), here, &here, &support);
        anchors[i] = here;
        anchorSupport[size_t(i)] = support;
        if (sampleTemplate(referenceGrey, referenceMask, r) >= 1) {
            const double lambda = referencePriorStrength + e.rigidity * e.rigidity * priorStrength;
            const QPointF held = support >= referenceSupport ? here : found.position;
            const Alignment again = align(found.position, held, nearby, e.refineCrop.tl(), lambda);
            if (again.valid) {
                const QPointF gap = again.position - here;
                const double weight = std::min(1.0, support / slideSupport);
                e.slideSum += weight * std::hypot(gap.x(), gap.y());
                e.slideWeight += weight;
            }
            if (again.valid && again.correlation > referenceAccept) {
                result[i] = again.position;
                correlation = again.correlation;
                anchored = true;
            }
        }
    }
    if (e.referenceHolds && !anchored) {
        // Drift: where the motion from the first frame carries the vertex. A vertex close to it
        // is pulled onto it, one that the image took away (the object deforms) is left.
        const QPointF rigid = apply(e.fromReference, referenceContour.at(i));
        const QPointF away = rigid - found.position;
        const double d2 = (away.x() * away.x() + away.y() * away.y())
                          / (driftCorrectionLimit * driftCorrectionLimit);
        result[i] = found.position + driftPull * std::exp(-d2) * away;
    }
    e.correlationSum += correlation;
    ++e.refined;
}

void RobustTrackerRun::State::refineVertices(StepEstimate &e, QList<QPointF> &result)
{
    // How the corners near each vertex moved beyond the global motion: the part of the
    // object's deformation the interior shows.
    flowResidual.resize(from.size());
    for (size_t k = 0; k < from.size(); ++k) {
        const cv::Point2f r = to[k] - apply(e.motion, from[k]);
        flowResidual[k] = r.x * r.x + r.y * r.y < localFlowLimit * localFlowLimit
                              ? r
                              : cv::Point2f(std::nanf(""), 0.0f);
    }
    const int n = e.n;
    {
        QList<QPointF> carriedOn;
        for (int i = 0; i < n; ++i)
            carriedOn.append(apply(e.motion, previousContour.at(i)));
        e.refineCrop = boxAround(carriedOn, roiMargin, frameSize);
    }
    objectMask.build(previousContour, previousOccluders, frameSize, polygonScratch, maskInset);
    if (!e.refineCrop.empty()) {
        currentGrey(e.refineCrop).convertTo(currentFloat, CV_32F);
        cv::Sobel(currentFloat, gradientX, CV_32F, 1, 0, 3, 1.0 / 8);
        cv::Sobel(currentFloat, gradientY, CV_32F, 0, 1, 3, 1.0 / 8);
    }
    e.globalShare = from.empty()
                        ? 1.0
                        : std::clamp(double(e.motionInliers) / double(from.size()), 0.05, 1.0);
    // 0 while the global motion leaves a fifth of the interior unexplained, 1 once it explains
    // nearly all of it.
    e.rigidity = std::clamp((e.globalShare - 0.8) / 0.25, 0.0, 1.0);
    result = QList<QPointF>(n);
    priors.resize(n);
    anchors.resize(n);
    aligned.resize(n);
    anchorSupport.assign(size_t(n), 0.0);
    for (int i = 0; i < n; ++i) {
        result[i] = vertexPrior(e, previousContour.at(i));
        priors[i] = result[i];
        anchors[i] = result[i];
        aligned[i] = result[i];
        if (!visible.value(i, true))
            continue;
        ++e.visibleCount;
        if (e.refineCrop.empty())
            continue;
        refineVertex(e, i, result);
    }
}
