#include "robusttracker.h"

#include "trackingrun.h"
#include "visibility.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace {

// Lucas-Kanade between consecutive frames: window side, pyramid levels above the frame.
constexpr int lkWindow = 21;
constexpr int lkLevels = 3;
// From the first frame the accumulated motion is a close guess: fewer levels do.
constexpr int lkRefLevels = 2;
// Corners inside the object.
constexpr int maxCorners = 160;
constexpr double cornerQuality = 0.005;
constexpr double cornerDistance = 4;
// A corner must come back to within this many pixels when tracked back.
constexpr float forwardBackwardLimit = 1.0f;
// Largest distance (pixels) of a point agreeing with a fitted motion.
constexpr double ransacThreshold = 1.5;
// Pixels around the contour and its guess that the tracking crops keep.
constexpr int roiMargin = 56;
// Vertex patches: radius in pixels, Gauss-Newton steps, weight of the background side.
constexpr int patchRadius = 7;
constexpr int patchSide = 2 * patchRadius + 1;
constexpr int refineIterations = 8;
constexpr float backgroundWeight = 0.05f;
// Strength of the pull to the global motion, per unit of patch weight, in squared grey levels
// per pixel: a patch whose gradients are weaker than about 5 grey levels per pixel along a
// direction follows the global motion along it.
constexpr double priorStrength = 25.0;
// A vertex may leave its prior by at most this many pixels in one step.
constexpr double maxRefinement = 6.0;

using Homography = cv::Matx33d;

QPointF apply(const Homography &h, QPointF p)
{
    const double x = h(0, 0) * p.x() + h(0, 1) * p.y() + h(0, 2);
    const double y = h(1, 0) * p.x() + h(1, 1) * p.y() + h(1, 2);
    const double w = h(2, 0) * p.x() + h(2, 1) * p.y() + h(2, 2);
    if (!(std::abs(w) > 1e-9))
        return p;
    const QPointF q(x / w, y / w);
    return std::isfinite(q.x()) && std::isfinite(q.y()) ? q : p;
}

cv::Point2f apply(const Homography &h, cv::Point2f p)
{
    const QPointF q = apply(h, QPointF(p.x, p.y));
    return cv::Point2f(float(q.x()), float(q.y()));
}

// The 2x2 Jacobian of `h` at p.
cv::Matx22d jacobian(const Homography &h, QPointF p)
{
    const double w = h(2, 0) * p.x() + h(2, 1) * p.y() + h(2, 2);
    if (!(std::abs(w) > 1e-9))
        return cv::Matx22d::eye();
    const QPointF q = apply(h, p);
    cv::Matx22d j;
    j(0, 0) = (h(0, 0) - q.x() * h(2, 0)) / w;
    j(0, 1) = (h(0, 1) - q.x() * h(2, 1)) / w;
    j(1, 0) = (h(1, 0) - q.y() * h(2, 0)) / w;
    j(1, 1) = (h(1, 1) - q.y() * h(2, 1)) / w;
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(j.val[i]))
            return cv::Matx22d::eye();
    }
    return j;
}

bool isUsableHomography(const cv::Mat &m)
{
    if (m.empty() || m.rows != 3 || m.cols != 3)
        return false;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(m.at<double>(i / 3, i % 3)))
            return false;
    }
    const double det =
        m.at<double>(0, 0) * m.at<double>(1, 1) - m.at<double>(0, 1) * m.at<double>(1, 0);
    // No mirroring, no collapse, at most a moderate change of scale or perspective per step.
    return det > 0.25 && det < 4 && std::abs(m.at<double>(2, 0)) < 0.01
           && std::abs(m.at<double>(2, 1)) < 0.01;
}

// Robust motion of `from` to `to`: a homography when enough points agree, a similarity when
// fewer do, the median shift for one or two, identity for none. `inliers` counts the agreeing
// points.
Homography fitMotion(const std::vector<cv::Point2f> &from, const std::vector<cv::Point2f> &to,
                     std::vector<uchar> &mask, int &inliers)
{
    inliers = 0;
    const int n = int(from.size());
    if (n >= 10) {
        const cv::Mat h =
            cv::findHomography(from, to, cv::RANSAC, ransacThreshold, mask, 500, 0.995);
        if (isUsableHomography(h)) {
            inliers = cv::countNonZero(mask);
            if (inliers >= 8) {
                Homography out;
                for (int i = 0; i < 9; ++i)
                    out.val[i] = h.at<double>(i / 3, i % 3);
                return out;
            }
        }
    }
    if (n >= 3) {
        const cv::Mat a =
            cv::estimateAffinePartial2D(from, to, mask, cv::RANSAC, ransacThreshold, 500, 0.995);
        if (!a.empty()) {
            Homography out = Homography::eye();
            bool finite = true;
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < 3; ++c) {
                    out(r, c) = a.at<double>(r, c);
                    finite = finite && std::isfinite(out(r, c));
                }
            }
            inliers = cv::countNonZero(mask);
            if (finite && inliers >= 3)
                return out;
        }
    }
    inliers = 0;
    if (n == 0)
        return Homography::eye();
    std::vector<float> dx(n), dy(n);
    for (int i = 0; i < n; ++i) {
        dx[i] = to[i].x - from[i].x;
        dy[i] = to[i].y - from[i].y;
    }
    std::nth_element(dx.begin(), dx.begin() + n / 2, dx.end());
    std::nth_element(dy.begin(), dy.begin() + n / 2, dy.end());
    Homography out = Homography::eye();
    out(0, 2) = dx[n / 2];
    out(1, 2) = dy[n / 2];
    inliers = n <= 2 ? n : 0;
    return out;
}

// Grey 8-bit view of a frame (blue, green, red interleaved, or grey).
void toGrey(const Image<unsigned char> &frame, cv::Mat &grey)
{
    if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0) {
        grey.release();
        return;
    }
    const cv::Mat wrapped(frame.height, frame.width, CV_8UC(frame.channels), frame.data);
    switch (frame.channels) {
    case 1:
        wrapped.copyTo(grey);
        break;
    case 3:
        cv::cvtColor(wrapped, grey, cv::COLOR_BGR2GRAY);
        break;
    case 4:
        cv::cvtColor(wrapped, grey, cv::COLOR_BGRA2GRAY);
        break;
    default: {
        // Any other count: the first channel.
        std::vector<cv::Mat> planes;
        cv::split(wrapped, planes);
        planes.front().copyTo(grey);
    }
    }
}

// The rectangle around `points` grown by `margin`, inside `size`; empty when it misses.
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
    const auto clampTo = [limit](double v) {
        return std::clamp(v, -limit, limit);
    };
    const int x0 = int(std::floor(clampTo(left))) - margin;
    const int y0 = int(std::floor(clampTo(top))) - margin;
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

double polygonArea(const QList<QPointF> &polygon)
{
    double twice = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const QPointF &a = polygon.at(i);
        const QPointF &b = polygon.at((i + 1) % polygon.size());
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

template<typename T>
float bilinear(const cv::Mat &m, float x, float y)
{
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    const T *r0 = m.ptr<T>(y0);
    const T *r1 = m.ptr<T>(y0 + 1);
    return (1 - fy) * ((1 - fx) * float(r0[x0]) + fx * float(r0[x0 + 1]))
           + fy * ((1 - fx) * float(r1[x0]) + fx * float(r1[x0 + 1]));
}

bool insideForBilinear(const cv::Mat &m, float x, float y)
{
    return x >= 0 && y >= 0 && x < float(m.cols - 1) && y < float(m.rows - 1);
}

bool allFinite(const QList<QPointF> &points)
{
    for (const QPointF &p : points) {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            return false;
    }
    return true;
}

} // namespace

struct RobustTrackerRun::State
{
    bool started = false;
    cv::Size frameSize;
    cv::Mat previousGrey;
    cv::Mat currentGrey;
    // The run's first frame around its contour, and where that crop lies in the frame.
    cv::Mat referenceCrop;
    cv::Mat warpedReference;
    cv::Point referenceOffset;
    std::vector<cv::Point2f> referenceCorners; // crop pixels
    QList<QPointF> referenceContour;

    QList<QPointF> previousContour;
    QList<QPointF> stored;
    QList<QPointF> guess;
    QList<bool> visible;
    QVector<QList<QPointF>> occluders;         // of the frame about to be tracked
    QVector<QList<QPointF>> previousOccluders; // of the frame tracked from
    Homography velocity = Homography::eye();   // motion of the last step
    Homography fromReference = Homography::eye();
    double lastConfidence = 1;

    // Scratch kept between steps.
    cv::Mat mask;
    cv::Mat objectMask;   // around the previous contour: 255 inside, 128 hidden, 0 outside
    cv::Point maskOffset; // frame pixels of objectMask's first pixel
    bool uniformWeights = false;
    cv::Mat gradientX, gradientY, currentFloat;
    std::vector<cv::Point> polygonScratch;
    std::vector<cv::Point2f> corners, from, to, back, refFrom, refTo, refBack, fitFrom, fitTo;
    std::vector<uchar> status, backStatus, inlierMask;
    std::vector<float> errors;
    std::vector<float> templateValues, templateWeights;

    // Corners inside `contour` in `grey` (frame pixels), away from its outline and from
    // `hidden`'s polygons. Falls back to a grid on an untextured object.
    void findCorners(const cv::Mat &grey, const QList<QPointF> &contour,
                     const QVector<QList<QPointF>> &hidden, std::vector<cv::Point2f> &out);
    // Tracks `pointsIn` from `a` to `b` (both crops) starting at `guessIn`, keeping only the
    // points that come back; fills the kept pairs.
    void trackPoints(const cv::Mat &a, const cv::Mat &b, const std::vector<cv::Point2f> &pointsIn,
                     std::vector<cv::Point2f> &guessIn, int levels,
                     std::vector<cv::Point2f> &keptFrom, std::vector<cv::Point2f> &keptTo);
    // Refines one vertex: returns the position in the new frame and writes its weighted
    // texture strength (smallest eigenvalue per unit weight) and residual.
    // previousPoint and prior in frame pixels; the current frame's images cover the crop at
    // searchOffset.
    QPointF refineVertex(QPointF previousPoint, QPointF prior, const cv::Matx22d &localMotion,
                         cv::Point searchOffset, double &strength, double &residual);
};

RobustTrackerRun::RobustTrackerRun()
    : d(std::make_unique<State>())
{}

RobustTrackerRun::~RobustTrackerRun() = default;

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
    // Keep corners off the outline, where the background shows through the window, unless
    // that leaves too little of a small object.
    cv::Mat eroded;
    cv::erode(mask, eroded, cv::Mat(), cv::Point(-1, -1), 3);
    if (cv::countNonZero(eroded) >= 30)
        mask = eroded;
    for (const QList<QPointF> &polygon : hidden)
        fillPolygon(mask, polygon, box.tl(), 0, polygonScratch);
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
                                          std::vector<cv::Point2f> &keptFrom,
                                          std::vector<cv::Point2f> &keptTo)
{
    keptFrom.clear();
    keptTo.clear();
    if (pointsIn.empty() || a.empty() || b.empty())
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
        keptFrom.push_back(pointsIn[i]);
        keptTo.push_back(guessIn[i]);
    }
}

QPointF RobustTrackerRun::State::refineVertex(QPointF previousPoint, QPointF prior,
                                              const cv::Matx22d &localMotion,
                                              cv::Point searchOffset, double &strength,
                                              double &residual)
{
    strength = 0;
    residual = 0;
    // The template: the previous frame around the vertex, weighted towards the object.
    double weightSum = 0;
    const cv::Rect objectBox(cv::Point(0, 0), uniformWeights ? cv::Size() : objectMask.size());
    for (int v = -patchRadius, k = 0; v <= patchRadius; ++v) {
        for (int u = -patchRadius; u <= patchRadius; ++u, ++k) {
            const float x = float(previousPoint.x() + u);
            const float y = float(previousPoint.y() + v);
            float w = 0;
            float value = 0;
            if (insideForBilinear(previousGrey, x, y)) {
                value = bilinear<uchar>(previousGrey, x, y);
                if (uniformWeights) {
                    w = 1;
                } else {
                    const cv::Point cell(int(std::lround(x)) - maskOffset.x,
                                         int(std::lround(y)) - maskOffset.y);
                    const uchar m = objectBox.contains(cell) ? objectMask.at<uchar>(cell) : 0;
                    // 255 the object, 128 a layer in front of it, 0 the background.
                    w = m == 255 ? 1.0f : m == 128 ? 0.0f : backgroundWeight;
                }
            }
            templateValues[size_t(k)] = value;
            templateWeights[size_t(k)] = w;
            weightSum += w;
        }
    }
    if (weightSum < 1)
        return prior;

    const double lambda = priorStrength * weightSum;
    QPointF offset(0, 0); // from the prior
    double lastResidual = 0;
    for (int iteration = 0; iteration < refineIterations; ++iteration) {
        double a = 0, b = 0, c = 0, f = 0, g = 0, ee = 0, used = 0;
        for (int v = -patchRadius, k = 0; v <= patchRadius; ++v) {
            for (int u = -patchRadius; u <= patchRadius; ++u, ++k) {
                const float w = templateWeights[size_t(k)];
                if (w == 0)
                    continue;
                const double px = prior.x() + offset.x() + localMotion(0, 0) * u
                                  + localMotion(0, 1) * v - searchOffset.x;
                const double py = prior.y() + offset.y() + localMotion(1, 0) * u
                                  + localMotion(1, 1) * v - searchOffset.y;
                if (!insideForBilinear(currentFloat, float(px), float(py)))
                    continue;
                const double e =
                    bilinear<float>(currentFloat, float(px), float(py)) - templateValues[size_t(k)];
                const double gx = bilinear<float>(gradientX, float(px), float(py));
                const double gy = bilinear<float>(gradientY, float(px), float(py));
                a += w * gx * gx;
                b += w * gx * gy;
                c += w * gy * gy;
                f += w * gx * e;
                g += w * gy * e;
                ee += w * e * e;
                used += w;
            }
        }
        if (used < 1)
            break;
        lastResidual = std::sqrt(ee / used);
        const double tr = (a + c) / 2;
        const double root = std::sqrt(std::max(0.0, (a - c) * (a - c) / 4 + b * b));
        strength = (tr - root) / used;
        // Gauss-Newton with the prior: (H + lambda) delta = -(grad + lambda offset).
        const double ha = a + lambda, hc = c + lambda;
        const double det = ha * hc - b * b;
        if (!(det > 1e-12))
            break;
        const double rx = f + lambda * offset.x();
        const double ry = g + lambda * offset.y();
        const QPointF delta(-(hc * rx - b * ry) / det, -(ha * ry - b * rx) / det);
        if (!std::isfinite(delta.x()) || !std::isfinite(delta.y()))
            break;
        offset += delta;
        const double length = std::hypot(offset.x(), offset.y());
        if (length > maxRefinement)
            offset *= maxRefinement / length;
        if (std::abs(delta.x()) + std::abs(delta.y()) < 0.01)
            break;
    }
    residual = lastResidual;
    return prior + offset;
}

bool RobustTrackerRun::start(const Image<unsigned char> &frame, const QList<QPointF> &contour)
{
    State &s = *d;
    s.started = false;
    if (contour.isEmpty() || !allFinite(contour))
        return false;
    toGrey(frame, s.previousGrey);
    if (s.previousGrey.empty())
        return false;
    s.frameSize = s.previousGrey.size();
    s.referenceContour = contour;
    s.previousContour = contour;
    s.stored = contour;
    s.guess = contour;
    s.visible = QList<bool>(contour.size(), true);
    s.occluders.clear();
    s.previousOccluders.clear();
    s.velocity = Homography::eye();
    s.fromReference = Homography::eye();
    s.lastConfidence = 1;
    s.templateValues.assign(size_t(patchSide * patchSide), 0.0f);
    s.templateWeights.assign(size_t(patchSide * patchSide), 0.0f);
    s.referenceCorners.clear();
    s.referenceCrop.release();
    s.started = true;
    return true;
}

void RobustTrackerRun::updateVisibility(const QVector<QList<QPointF>> &occluders, int imageWidth,
                                        int imageHeight)
{
    State &s = *d;
    if (!s.started)
        return;
    s.occluders = occluders;
    // Anew in every frame, so that a vertex uncovered again is tracked again.
    s.visible = QList<bool>(s.guess.size(), true);
    computeVisibility(s.visible, s.guess, occluders, imageWidth, imageHeight,
                      TrackingSettings::visibilityRadius);
    if (s.referenceCrop.empty() && s.stored == s.referenceContour) {
        // Before the first step: the layers in front in the starting frame hide part of what
        // the first frame's corners may come from.
        s.previousOccluders = occluders;
    }
}

TrackerRun::Step RobustTrackerRun::step(const Image<unsigned char> &frame)
{
    // OpenCV reports misuse and exhausted memory by exceptions; none may reach the event loop.
    try {
        return trackStep(frame);
    } catch (const std::exception &) {
        return Step::Failed;
    }
}

TrackerRun::Step RobustTrackerRun::trackStep(const Image<unsigned char> &frame)
{
    State &s = *d;
    if (!s.started)
        return Step::Failed;
    toGrey(frame, s.currentGrey);
    if (s.currentGrey.empty() || s.currentGrey.size() != s.frameSize)
        return Step::Failed;
    const int n = int(s.previousContour.size());
    if (s.visible.size() != n)
        s.visible = QList<bool>(n, true);

    // The first frame's corners, once, with the layers in front of it masked out.
    if (s.referenceCrop.empty()) {
        const cv::Rect box = boxAround(s.referenceContour, roiMargin, s.frameSize);
        if (!box.empty()) {
            s.referenceOffset = box.tl();
            s.referenceCrop = s.previousGrey(box).clone();
            s.findCorners(s.previousGrey, s.referenceContour, s.previousOccluders,
                          s.referenceCorners);
            for (cv::Point2f &p : s.referenceCorners)
                p -= cv::Point2f(float(box.x), float(box.y));
        }
    }

    // 1. Motion from the previous frame, from corners inside the object.
    s.findCorners(s.previousGrey, s.previousContour, s.previousOccluders, s.corners);
    QList<QPointF> both = s.previousContour;
    for (const QPointF &p : s.previousContour)
        both.append(apply(s.velocity, p));
    const cv::Rect crop = boxAround(both, roiMargin, s.frameSize);
    Homography motion = s.velocity;
    int motionInliers = 0;
    int motionTracked = 0;
    if (!crop.empty() && !s.corners.empty()) {
        const cv::Point2f o(float(crop.x), float(crop.y));
        std::vector<cv::Point2f> local(s.corners.size());
        std::vector<cv::Point2f> guessed(s.corners.size());
        for (size_t i = 0; i < s.corners.size(); ++i) {
            local[i] = s.corners[i] - o;
            guessed[i] = apply(s.velocity, s.corners[i]) - o;
        }
        const cv::Mat a = s.previousGrey(crop), b = s.currentGrey(crop);
        s.trackPoints(a, b, local, guessed, lkLevels, s.from, s.to);
        Homography fitted = fitMotion(s.from, s.to, s.inlierMask, motionInliers);
        motionTracked = int(s.from.size());
        // A sudden stop or start: the guess from the last motion can be worse than none.
        if (motionInliers < std::max(8, int(local.size()) / 3)) {
            std::vector<cv::Point2f> still = local;
            std::vector<cv::Point2f> stillFrom, stillTo;
            s.trackPoints(a, b, local, still, lkLevels, stillFrom, stillTo);
            int stillInliers = 0;
            std::vector<uchar> stillMask;
            const Homography other = fitMotion(stillFrom, stillTo, stillMask, stillInliers);
            if (stillInliers > motionInliers) {
                fitted = other;
                motionInliers = stillInliers;
                motionTracked = int(stillFrom.size());
            }
        }
        if (motionInliers > 0) {
            // Back from crop to frame pixels: T(o) * fitted * T(-o).
            const Homography shift(1, 0, o.x, 0, 1, o.y, 0, 0, 1);
            const Homography unshift(1, 0, -o.x, 0, 1, -o.y, 0, 0, 1);
            motion = shift * fitted * unshift;
        }
    }
    const int cornerCount = int(s.corners.size());

    // 2. Against the run's first frame, from where the motion puts its corners.
    Homography fromReference = motion * s.fromReference;
    bool referenceHolds = false;
    if (!s.referenceCorners.empty()) {
        QList<QPointF> placed;
        for (const QPointF &p : s.referenceContour)
            placed.append(apply(fromReference, p));
        const cv::Rect target = boxAround(placed, roiMargin, s.frameSize);
        if (!target.empty()) {
            const cv::Point2f ro(float(s.referenceOffset.x), float(s.referenceOffset.y));
            const cv::Point2f to(float(target.x), float(target.y));
            s.refFrom.clear();
            s.refTo.clear();
            for (const cv::Point2f &p : s.referenceCorners) {
                const cv::Point2f q = apply(fromReference, p + ro);
                bool hidden = false;
                for (const QList<QPointF> &polygon : s.occluders) {
                    if (polygon.size() >= 3) {
                        std::vector<cv::Point2f> contourPoints;
                        contourPoints.reserve(size_t(polygon.size()));
                        for (const QPointF &v : polygon)
                            contourPoints.emplace_back(float(v.x()), float(v.y()));
                        if (cv::pointPolygonTest(contourPoints, q, false) >= 0) {
                            hidden = true;
                            break;
                        }
                    }
                }
                if (hidden)
                    continue;
                s.refFrom.push_back(p);
                s.refTo.push_back(q - to);
            }
            // The first frame seen through the accumulated motion: the same crop as the new
            // frame's, so the corners are matched without the rotation or scale between them.
            const Homography toTarget(1, 0, -to.x, 0, 1, -to.y, 0, 0, 1);
            const Homography fromCrop(1, 0, ro.x, 0, 1, ro.y, 0, 0, 1);
            cv::warpPerspective(s.referenceCrop, s.warpedReference,
                                cv::Mat(toTarget * fromReference * fromCrop), target.size(),
                                cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            std::vector<cv::Point2f> keptFrom, keptTo;
            const std::vector<cv::Point2f> starts = s.refTo;
            s.trackPoints(s.warpedReference, s.currentGrey(target), starts, s.refTo, lkRefLevels,
                          keptFrom, keptTo);
            int inliers = 0;
            const Homography correction = fitMotion(keptFrom, keptTo, s.inlierMask, inliers);
            if (inliers >= 12 && inliers * 2 >= int(starts.size())) {
                const Homography fromTarget(1, 0, to.x, 0, 1, to.y, 0, 0, 1);
                fromReference = fromTarget * correction * toTarget * fromReference;
                referenceHolds = true;
            }
        }
    }

    // 3. Vertices: priors from the global motion, refined where visible.
    const cv::Rect refineCrop = [&] {
        QList<QPointF> priors;
        for (int i = 0; i < n; ++i)
            priors.append(apply(motion, s.previousContour.at(i)));
        return boxAround(priors, roiMargin, s.frameSize);
    }();
    const cv::Rect previousBox = boxAround(s.previousContour, patchRadius + 2, s.frameSize);
    // A tiny or degenerate outline has no inside to weight: the whole patch counts.
    s.uniformWeights = polygonArea(s.previousContour) < 16 || previousBox.empty();
    s.maskOffset = previousBox.tl();
    if (!s.uniformWeights) {
        s.objectMask.create(previousBox.height, previousBox.width, CV_8U);
        s.objectMask.setTo(0);
        fillPolygon(s.objectMask, s.previousContour, previousBox.tl(), 255, s.polygonScratch);
        for (const QList<QPointF> &polygon : s.previousOccluders)
            fillPolygon(s.objectMask, polygon, previousBox.tl(), 128, s.polygonScratch);
    }
    if (!refineCrop.empty()) {
        s.currentGrey(refineCrop).convertTo(s.currentFloat, CV_32F);
        cv::Sobel(s.currentFloat, s.gradientX, CV_32F, 1, 0, 3, 1.0 / 8);
        cv::Sobel(s.currentFloat, s.gradientY, CV_32F, 0, 1, 3, 1.0 / 8);
    }

    QList<QPointF> result(n);
    double deviation = 0;
    double residualSum = 0;
    int refined = 0;
    int visibleCount = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF previousPoint = s.previousContour.at(i);
        const QPointF frameToFrame = apply(motion, previousPoint);
        const QPointF prior =
            referenceHolds ? apply(fromReference, s.referenceContour.at(i)) : frameToFrame;
        result[i] = prior;
        if (!s.visible.value(i, true))
            continue;
        ++visibleCount;
        if (refineCrop.empty())
            continue;
        double strength = 0, residual = 0;
        const QPointF found = s.refineVertex(previousPoint, prior, jacobian(motion, previousPoint),
                                             refineCrop.tl(), strength, residual);
        if (std::isfinite(found.x()) && std::isfinite(found.y())) {
            result[i] = found;
            deviation += std::hypot(found.x() - prior.x(), found.y() - prior.y());
            residualSum += residual;
            ++refined;
        }
    }
    if (!allFinite(result))
        result = s.previousContour;

    // 4. Confidence.
    double motionScore = 0;
    if (cornerCount > 0 && motionTracked > 0) {
        const double agreeing = double(motionInliers) / double(cornerCount);
        motionScore = std::clamp(agreeing * 1.6, 0.0, 1.0)
                      * std::clamp(double(motionInliers) / 6.0, 0.0, 1.0);
    }
    if (referenceHolds)
        motionScore = std::max(motionScore, 0.9);
    const double visibleShare = n > 0 ? double(visibleCount) / n : 0;
    const double meanDeviation = refined > 0 ? deviation / refined : 0;
    const double deviationScore = std::exp(-(meanDeviation / 3) * (meanDeviation / 3));
    const double meanResidual = refined > 0 ? residualSum / refined : 0;
    const double residualScore = std::clamp(1.0 - meanResidual / 40.0, 0.0, 1.0);
    double confidence =
        0.4 * motionScore + 0.25 * visibleShare + 0.15 * deviationScore + 0.2 * residualScore;
    if (!std::isfinite(confidence))
        confidence = 0;
    s.lastConfidence = std::clamp(confidence, 0.0, 1.0);

    s.velocity = motion;
    s.fromReference = fromReference;
    s.previousContour = result;
    s.stored = result;
    s.guess.clear();
    for (const QPointF &p : result)
        s.guess.append(apply(motion, p));
    if (!allFinite(s.guess))
        s.guess = result;
    std::swap(s.previousGrey, s.currentGrey);
    s.previousOccluders = s.occluders;

    return s.lastConfidence < RobustTrackingSettings::stopConfidence ? Step::LowConfidence
                                                                     : Step::Accepted;
}

const QList<QPointF> &RobustTrackerRun::contour() const
{
    return d->stored;
}

const QList<QPointF> &RobustTrackerRun::predicted() const
{
    return d->guess;
}

double RobustTrackerRun::confidence() const
{
    return d->started ? d->lastConfidence : -1;
}

const QList<bool> &RobustTrackerRun::visibility() const
{
    return d->visible;
}
