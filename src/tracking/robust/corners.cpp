// Corners inside the object and their Lucas-Kanade tracks, for the robust step's motion.
#include "robuststate.h"

#include "../polygonmask.h"
#include "robustsettings.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>

using namespace RobustTracking;

void RobustTrackerRun::State::findCorners(const cv::Mat &grey, const QList<QPointF> &contour,
                                          const QVector<QList<QPointF>> &hidden,
                                          std::vector<cv::Point2f> &out)
{
    out.clear();
    const cv::Rect box = boxAround(contour, 0, grey.size());
    if (box.width < 3 || box.height < 3 || contour.size() < 3)
        return;
    mask.create(box.size(), CV_8U);
    mask.setTo(0);
    fillPolygon(mask, contour, box.tl(), 255, polygonScratch);
    // Keep corners so far off the outline that the background, which does not move with the
    // object, stays out of their Lucas-Kanade windows (it would hold them back); a small object
    // keeps what it can.
    for (const int pixels : {lkWindow / 2, lkWindow / 4, 3}) {
        cv::erode(mask, eroded, cv::Mat(), cv::Point(-1, -1), pixels);
        if (cv::countNonZero(eroded) >= 40) {
            std::swap(mask, eroded);
            break;
        }
    }
    if (!hidden.isEmpty()) {
        // Nor near a layer in front, whose edge would drag the window along.
        eroded.create(box.size(), CV_8U);
        eroded.setTo(0);
        for (const QList<QPointF> &polygon : hidden)
            fillPolygon(eroded, polygon, box.tl(), 255, polygonScratch);
        cv::dilate(eroded, eroded, cv::Mat(), cv::Point(-1, -1), 6);
        mask.setTo(0, eroded);
    }
    if (cv::countNonZero(mask) == 0)
        return;
    cv::goodFeaturesToTrack(grey(box), out, maxCorners, cornerQuality, cornerDistance, mask, 5);
    if (out.size() < 12) {
        // Little texture: a grid of points still carries the motion of the object's edges.
        const int stepPixels = std::max(3, int(std::sqrt(double(cv::countNonZero(mask)) / 80)));
        for (int y = stepPixels / 2; y < mask.rows; y += stepPixels) {
            for (int x = stepPixels / 2; x < mask.cols; x += stepPixels) {
                if (mask.at<uchar>(y, x))
                    out.emplace_back(float(x), float(y));
            }
        }
    }
    for (cv::Point2f &p : out)
        p += cv::Point2f(float(box.x), float(box.y));
}

void RobustTrackerRun::State::trackPoints(const cv::Mat &a, const cv::Mat &b,
                                          const std::vector<cv::Point2f> &pointsIn,
                                          std::vector<cv::Point2f> &guessIn, int levels,
                                          std::vector<cv::Point2f> &outFrom,
                                          std::vector<cv::Point2f> &outTo)
{
    outFrom.clear();
    outTo.clear();
    if (pointsIn.empty() || a.empty() || b.empty() || a.size() != b.size())
        return;
    const cv::Size window(lkWindow, lkWindow);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.01);
    cv::calcOpticalFlowPyrLK(a, b, pointsIn, guessIn, status, errors, window, levels, criteria,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    back = pointsIn;
    cv::calcOpticalFlowPyrLK(b, a, guessIn, back, backStatus, errors, window, levels, criteria,
                             cv::OPTFLOW_USE_INITIAL_FLOW);
    for (size_t i = 0; i < pointsIn.size(); ++i) {
        if (!status[i] || !backStatus[i])
            continue;
        const cv::Point2f e = back[i] - pointsIn[i];
        if (!(e.x * e.x + e.y * e.y < forwardBackwardLimit * forwardBackwardLimit))
            continue;
        if (!std::isfinite(guessIn[i].x) || !std::isfinite(guessIn[i].y))
            continue;
        outFrom.push_back(pointsIn[i]);
        outTo.push_back(guessIn[i]);
    }
}

bool RobustTrackerRun::State::coveredNow(cv::Point2f p) const
{
    for (const std::vector<cv::Point2f> &polygon : occluderPolygons) {
        // Inside, or within a few pixels of the edge.
        if (cv::pointPolygonTest(polygon, p, true) > -3)
            return true;
    }
    return false;
}
