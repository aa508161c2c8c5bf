#include "boxtracking.h"

#include "robust/motionmodel.h"
#include "robust/robustimage.h"
#include "robust/robustsettings.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

using namespace RobustTracking;

namespace {

// Fewest corners that agree with the motion for the box to follow it.
constexpr int leastInliers = 4;
// The share of the box kept free of corners at each side: its edges are mostly background.
constexpr double boxInset = 0.1;
// Largest change of a side's length in one frame (factor either way).
constexpr double largestStretch = 1.5;

bool finiteBox(const QRectF &box)
{
    return std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(box.width())
           && std::isfinite(box.height());
}

BoxTrackResult track(const Image<unsigned char> &previous, const Image<unsigned char> &next,
                     const QRectF &box)
{
    BoxTrackResult out;
    out.box = finiteBox(box) ? box : QRectF();
    if (!finiteBox(box) || !(box.width() >= 4) || !(box.height() >= 4))
        return out;
    cv::Mat a, b;
    toGrey(previous, a);
    toGrey(next, b);
    if (a.empty() || b.empty() || a.size() != b.size())
        return out;
    const QRectF inner = box.adjusted(boxInset * box.width(), boxInset * box.height(),
                                      -boxInset * box.width(), -boxInset * box.height());
    const cv::Rect area = cv::Rect(int(std::floor(inner.left())), int(std::floor(inner.top())),
                                   int(std::ceil(inner.width())), int(std::ceil(inner.height())))
                          & cv::Rect(0, 0, a.cols, a.rows);
    if (area.width < 3 || area.height < 3)
        return out;
    std::vector<cv::Point2f> from;
    cv::goodFeaturesToTrack(a(area), from, maxCorners, cornerQuality, cornerDistance, cv::noArray(),
                            5);
    if (int(from.size()) < leastInliers)
        return out;
    for (cv::Point2f &p : from)
        p += cv::Point2f(float(area.x), float(area.y));
    std::vector<cv::Point2f> to, back;
    std::vector<uchar> status, backStatus;
    std::vector<float> errors;
    const cv::Size window(lkWindow, lkWindow);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    cv::calcOpticalFlowPyrLK(a, b, from, to, status, errors, window, lkLevels, criteria);
    back = from;
    cv::calcOpticalFlowPyrLK(b, a, to, back, backStatus, errors, window, lkLevels, criteria,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    std::vector<cv::Point2f> keptFrom, keptTo;
    for (size_t i = 0; i < from.size(); ++i) {
        const cv::Point2f e = back[i] - from[i];
        if (status[i] && backStatus[i] && std::isfinite(to[i].x) && std::isfinite(to[i].y)
            && e.x * e.x + e.y * e.y < forwardBackwardLimit * forwardBackwardLimit) {
            keptFrom.push_back(from[i]);
            keptTo.push_back(to[i]);
        }
    }
    out.corners = int(keptFrom.size());
    std::vector<uchar> mask;
    int inliers = 0;
    const Homography motion = fitMotion(keptFrom, keptTo, mask, inliers);
    if (inliers < leastInliers || !allFinite(motion))
        return out;
    // The centre where the motion carries it; each side stretched as the motion stretches it
    // there (a turn of the object is not a box's to follow).
    const QPointF centre = box.center();
    const QPointF moved = apply(motion, centre);
    const cv::Matx22d j = jacobian(motion, centre);
    const double sx = std::hypot(j(0, 0), j(1, 0));
    const double sy = std::hypot(j(0, 1), j(1, 1));
    if (!(sx > 1 / largestStretch && sx < largestStretch && sy > 1 / largestStretch
          && sy < largestStretch))
        return out;
    const QRectF result(moved.x() - sx * box.width() / 2, moved.y() - sy * box.height() / 2,
                        sx * box.width(), sy * box.height());
    if (!finiteBox(result))
        return out;
    out.box = result;
    out.tracked = true;
    out.confidence = std::clamp(double(inliers) / std::max(1, out.corners), 0.0, 1.0);
    return out;
}

} // namespace

BoxTrackResult trackBox(const Image<unsigned char> &previous, const Image<unsigned char> &next,
                        const QRectF &box)
{
    // OpenCV reports misuse and exhausted memory by exceptions; none may leave here.
    try {
        return track(previous, next, box);
    } catch (const std::exception &) {
        BoxTrackResult out;
        out.box = finiteBox(box) ? box : QRectF();
        return out;
    }
}
