// Stage 2 of a robust step: drift corrected against the run's first frame (the template-update
// problem). The first frame's corners are tracked straight into the new frame from where the
// accumulated motion puts them; when enough of them agree, the motion from the first frame
// replaces the accumulated one.
#include "robuststate.h"

#include "../polygonmask.h"
#include "robustsettings.h"

#include <opencv2/imgproc.hpp>

using namespace RobustTracking;

bool RobustTrackerRun::State::trackFromReference(const Homography &placedBy,
                                                 Homography &corrected)
{
    QList<QPointF> placed;
    for (const QPointF &p : referenceContour)
        placed.append(apply(placedBy, p));
    // The first frame is warped by the motion from it, so that Lucas-Kanade compares windows
    // that already line up (rotation and scale included) and only the error of that motion is
    // left to find.
    const cv::Rect target = boxAround(placed, roiMargin, frameSize);
    if (!(target.width > lkWindow && target.height > lkWindow))
        return false;
    const cv::Point2f at(float(target.x), float(target.y));
    const cv::Point2f ro(float(referenceBox.x), float(referenceBox.y));
    const Homography unshiftTarget(1, 0, -at.x, 0, 1, -at.y, 0, 0, 1);
    const Homography warp = unshiftTarget * placedBy;
    cv::warpPerspective(referenceGrey, warpedReference, cv::Mat(warp), target.size(),
                        cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    refFrom.clear();
    refTo.clear();
    for (const cv::Point2f &p : referenceCorners) {
        const cv::Point2f q = apply(placedBy, p + ro);
        if (coveredNow(q))
            continue;
        refFrom.push_back(q - at);
    }
    refTo = refFrom;
    trackPoints(warpedReference, currentGrey(target), refFrom, refTo, lkRefLevels, keptFrom,
                keptTo);
    {
        // Each kept corner back in the first frame, for the vertices' local motion.
        const Homography unwarp = warp.inv();
        for (size_t k = 0; k < keptFrom.size(); ++k) {
            const cv::Point2f flow = keptTo[k] - keptFrom[k];
            if (!(flow.x * flow.x + flow.y * flow.y < localFlowLimit * localFlowLimit))
                continue;
            refPairFrom.push_back(apply(unwarp, keptFrom[k]));
            refPairTo.push_back(keptTo[k] + at);
        }
    }
    int referenceInliers = 0;
    const Homography fitted = fitMotion(keptFrom, keptTo, stillMask, referenceInliers);
    if (!(referenceInliers >= 12 && referenceInliers * 2 >= int(refFrom.size())))
        return false;
    const Homography shift(1, 0, at.x, 0, 1, at.y, 0, 0, 1);
    corrected = shift * fitted * warp;
    return true;
}

void RobustTrackerRun::State::correctDrift(StepEstimate &e)
{
    e.fromReference = e.motion * fromReference;
    e.referenceHolds = false;
    refPairFrom.clear();
    refPairTo.clear();
    if (referenceCorners.empty() || referenceBox.empty())
        return;
    Homography corrected;
    if (!trackFromReference(e.fromReference, corrected))
        return;
    // The frame-to-frame motion that agrees with the first frame.
    const Homography step = corrected * fromReference.inv();
    if (allFinite(step) && allFinite(corrected)) {
        e.fromReference = corrected;
        e.motion = step;
        e.referenceHolds = true;
    }
}
