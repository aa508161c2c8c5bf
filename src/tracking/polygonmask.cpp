/*
 * Converts floating-point contours to OpenCV's integer terms and measures them, with a box clipped
 * to the frame, a fill into a mask whose origin may be shifted, and an area summed from cross
 * products, none of which keeps state between calls.
 */
#include "polygonmask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

cv::Rect boxAround(const QList<QPointF> &points, int margin, cv::Size size)
{
    if (points.isEmpty())
        return {};
    double left = points.first().x(), right = left, top = points.first().y(), bottom = top;
    for (const QPointF &p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    const double limit = 1e6;
    // The bound keeps the conversion to int defined for huge coordinates and leaves room for the
    // margin.
    const auto clampTo = [limit](double v) {
        return std::clamp(v, -limit, limit);
    };
    const int x0 = int(std::floor(clampTo(left))) - margin;
    const int y0 = int(std::floor(clampTo(top))) - margin;
    // cv::Rect leaves out its right edge, hence the 1: a largest x of 7.2 with margin 2 gives 8 +
    // 2 + 1 = 11, so column 10 is the last.
    const int x1 = int(std::ceil(clampTo(right))) + margin + 1;
    const int y1 = int(std::ceil(clampTo(bottom))) + margin + 1;
    return cv::Rect(cv::Point(x0, y0), cv::Point(x1, y1)) & cv::Rect(cv::Point(0, 0), size);
}

void fillPolygon(cv::Mat &mask, const QList<QPointF> &polygon, cv::Point offset, uchar value,
                 std::vector<cv::Point> &scratch)
{
    if (polygon.size() < 3)
        return;
    scratch.clear();
    for (const QPointF &p : polygon) {
        // Fixed point with 4 fractional bits, as fillPoly takes it.
        const double x = std::clamp((p.x() - offset.x) * 16.0, -1e8, 1e8);
        const double y = std::clamp((p.y() - offset.y) * 16.0, -1e8, 1e8);
        scratch.emplace_back(int(std::lround(x)), int(std::lround(y)));
    }
    const cv::Point *points = scratch.data();
    const int count = int(scratch.size());
    cv::fillPoly(mask, &points, &count, 1, cv::Scalar(value), cv::LINE_8, 4);
}

double signedArea(const QList<QPointF> &polygon)
{
    double twice = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF &a = polygon.at(i);
        const QPointF &b = polygon.at((i + 1) % polygon.size());
        // The modulo closes the polygon. For (0,0), (1,0), (1,1) the terms are 0, 1 and 0, so the
        // area is 0.5.
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return twice / 2;
}
