// Stage 2 of a robust step: drift corrected against the run's first frame (the template-update
// problem). The first frame's corners are tracked straight into the new frame from where the
// accumulated motion puts them; when enough of them agree, the motion from the first frame
// replaces the accumulated one.
#include "robuststate.h"

#include "../polygonmask.h"
#include "robustsettings.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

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

bool RobustTrackerRun::State::fitFromReference(const QList<QPointF> &contour,
                                               Homography &out) const
{
    const std::vector<cv::Point2f> a = [&] {
        std::vector<cv::Point2f> points;
        for (const QPointF &p : referenceContour)
            points.emplace_back(float(p.x()), float(p.y()));
        return points;
    }();
    std::vector<cv::Point2f> b;
    for (const QPointF &p : contour)
        b.emplace_back(float(p.x()), float(p.y()));
    if (a.size() < 4 || a.size() != b.size())
        return false;
    const cv::Mat h = cv::findHomography(a, b, 0);
    if (h.empty() || h.type() != CV_64F)
        return false;
    for (int i = 0; i < 9; ++i)
        out.val[i] = h.at<double>(i / 3, i % 3);
    if (!allFinite(out))
        return false;
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const cv::Point2f off = apply(out, a[i]) - b[i];
        squares += double(off.x) * off.x + double(off.y) * off.y;
    }
    const double rms = std::sqrt(squares / double(a.size()));
    return std::isfinite(rms) && rms <= resumeFitLimit;
}

bool RobustTrackerRun::State::anchorHolds(const Homography &placed)
{
    Homography corrected;
    const bool found = !referenceCorners.empty() && trackFromReference(placed, corrected);
    refPairFrom.clear();
    refPairTo.clear();
    if (!found || !allFinite(corrected) || referenceContour.isEmpty())
        return false;
    double sum = 0;
    for (const QPointF &p : referenceContour) {
        const QPointF off = apply(corrected, p) - apply(placed, p);
        sum += std::hypot(off.x(), off.y());
    }
    const double mean = sum / double(referenceContour.size());
    return std::isfinite(mean) && mean <= anchorAgreement;
}
