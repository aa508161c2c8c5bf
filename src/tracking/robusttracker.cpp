#include "robusttracker.h"

#include "colourmodel.h"
#include "polygonmask.h"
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
// The deformation prior of a vertex: the corners' motion beyond the global one, weighted by a
// Gaussian of this radius (pixels) around the vertex, against this weight of no deformation;
// corners off by more than the limit (pixels) are not used.
constexpr double localFlowRadius = 30.0;
constexpr double localFlowPseudoWeight = 1.0;
constexpr float localFlowLimit = 30.0f;
// Drift correction: a vertex is pulled by this share towards where the motion from the first
// frame carries it, the less the farther it is (Gaussian of this radius, pixels).
constexpr double driftPull = 0.5;
constexpr double driftCorrectionLimit = 1.0;
// Anchoring to the first frame: the local motion's pull towards the global one (in pairs); the
// corner weight near a vertex from which the local motion's image of it serves as its prior;
// the pull to that prior (as priorStrength) on a deforming object, where the patch has the say;
// the correlation the first frame's patch must reach where it lands.
constexpr double referencePseudoWeight = 1.0;
constexpr double referenceSupport = 12.0;
constexpr double referencePriorStrength = 2.0;
constexpr double referenceAccept = 0.5;
// Confidence from how far the vertices lie from where the corners around them carry them:
// full up to the tolerance (pixels), falling over the span (pixels) to the floor; a vertex
// counts fully from this corner weight on.
constexpr double slideTolerance = 4.0;
constexpr double slideSpan = 16.0;
constexpr double slideFloor = 0.6;
constexpr double slideSupport = 4.0;
// Pixels of an outline that vertex patches leave to the background: they mix the object with
// what lies behind it.
constexpr int maskInset = 1;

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
    for (const double v : j.val) {
        if (!std::isfinite(v))
            return cv::Matx22d::eye();
    }
    return j;
}

// The affine motion near `at` of the pairs `from` -> `to`, pairs weighted by a Gaussian of
// `radius` pixels around `at`, and held towards `fallback` (the motion's Jacobian at `at`) and
// `fallbackImage` (where it carries `at`) with the weight of `pseudo` pairs. Fills the
// Jacobian of the fitted motion; keeps the fallback where the fit degenerates.
cv::Matx22d localAffine(const std::vector<cv::Point2f> &from, const std::vector<cv::Point2f> &to,
                        QPointF at, double radius, double pseudo, const cv::Matx22d &fallback,
                        QPointF fallbackImage, QPointF *image = nullptr, double *support = nullptr)
{
    const double twoSigma2 = 2 * radius * radius;
    const double lambda = pseudo * radius * radius;
    cv::Matx33d normal(lambda, 0, 0, 0, lambda, 0, 0, 0, pseudo);
    cv::Vec3d rx(lambda * fallback(0, 0), lambda * fallback(0, 1), pseudo * fallbackImage.x());
    cv::Vec3d ry(lambda * fallback(1, 0), lambda * fallback(1, 1), pseudo * fallbackImage.y());
    for (size_t k = 0; k < from.size(); ++k) {
        const double dx = from[k].x - at.x(), dy = from[k].y - at.y();
        const double w = std::exp(-(dx * dx + dy * dy) / twoSigma2);
        if (w < 1e-4)
            continue;
        if (support != nullptr)
            *support += w;
        const cv::Vec3d x(dx, dy, 1);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                normal(r, c) += w * x[r] * x[c];
            rx[r] += w * x[r] * to[k].x;
            ry[r] += w * x[r] * to[k].y;
        }
    }
    cv::Vec3d mx, my;
    if (!cv::solve(normal, rx, mx, cv::DECOMP_CHOLESKY)
        || !cv::solve(normal, ry, my, cv::DECOMP_CHOLESKY))
        return fallback;
    const cv::Matx22d j(mx[0], mx[1], my[0], my[1]);
    if (image != nullptr && std::isfinite(mx[2]) && std::isfinite(my[2]))
        *image = QPointF(mx[2], my[2]);
    const double det = j(0, 0) * j(1, 1) - j(0, 1) * j(1, 0);
    if (!std::isfinite(det) || det < 0.25 || det > 4)
        return fallback;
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

// Which pixels of a vertex patch count: 255 the object, 128 a layer in front of it, 0 the
// background; `offset` is the frame pixel of the mask's first pixel.
struct ObjectMask
{
    cv::Mat mask;
    cv::Point offset;
    bool uniform = true; // a tiny or degenerate outline: every pixel counts

    void build(const QList<QPointF> &contour, const QVector<QList<QPointF>> &hidden,
               cv::Size frameSize, std::vector<cv::Point> &scratch, int inset = 0)
    {
        const cv::Rect box = boxAround(contour, patchRadius + 2, frameSize);
        uniform = std::abs(signedArea(contour)) < 16 || box.empty();
        offset = box.tl();
        if (uniform)
            return;
        mask.create(box.height, box.width, CV_8U);
        mask.setTo(0);
        fillPolygon(mask, contour, offset, 255, scratch);
        if (inset > 0) {
            // The outline's own pixels mix the object with whatever lies behind it, which
            // changes as the object moves: they count as background.
            cv::Mat inside = mask == 255, core;
            cv::erode(inside, core, cv::Mat(), cv::Point(-1, -1), inset);
            mask.setTo(0, inside & ~core);
        }
        for (const QList<QPointF> &polygon : hidden)
            fillPolygon(mask, polygon, offset, 128, scratch);
    }
    float weight(float x, float y) const
    {
        if (uniform)
            return 1;
        const int cx = int(std::lround(x)) - offset.x;
        const int cy = int(std::lround(y)) - offset.y;
        if (cx < 0 || cy < 0 || cx >= mask.cols || cy >= mask.rows)
            return backgroundWeight;
        const uchar m = mask.at<uchar>(cy, cx);
        return m == 255 ? 1.0f : m == 128 ? 0.0f : backgroundWeight;
    }
};

// Outcome of aligning one vertex patch.
struct Alignment
{
    QPointF position;
    double correlation = 0; // normalised cross-correlation of the aligned patch, -1..1
    bool valid = false;
};

} // namespace

struct RobustTrackerRun::State
{
    bool started = false;
    cv::Size frameSize;
    cv::Mat previousGrey;
    cv::Mat currentGrey;
    // The run's first frame, its contour and corners, and where its crop for Lucas-Kanade lies.
    cv::Mat referenceGrey;
    cv::Rect referenceBox;
    std::vector<cv::Point2f> referenceCorners; // crop pixels
    QList<QPointF> referenceContour;
    ObjectMask referenceMask;
    // The object's colours against its surroundings, from the first frame.
    ColourModel colours;
    ColourBins referenceBins, currentBins;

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
    cv::Mat mask, eroded;
    ObjectMask objectMask;
    cv::Mat gradientX, gradientY, currentFloat, warpedReference;
    std::vector<cv::Point> polygonScratch;
    std::vector<std::vector<cv::Point2f>> occluderPolygons;
    std::vector<cv::Point2f> corners, local, guessed, from, to, back, refFrom, refTo, keptFrom,
        keptTo, stillFrom, stillTo;
    std::vector<uchar> status, backStatus, inlierMask, stillMask;
    std::vector<float> errors;
    std::vector<float> templateValues, templateWeights, sampleValues, sampleX, sampleY,
        sampleWeights;
    std::vector<cv::Point2f> flowResidual;
    // The first frame's corners found again in this frame: where they were in the first frame
    // and where they are now (frame pixels).
    std::vector<cv::Point2f> refPairFrom, refPairTo;

    // Corners inside `contour` in `grey` (frame pixels), away from its outline and from
    // `hidden`'s polygons. Falls back to a grid on an untextured object.
    void findCorners(const cv::Mat &grey, const QList<QPointF> &contour,
                     const QVector<QList<QPointF>> &hidden, std::vector<cv::Point2f> &out);
    // Tracks `pointsIn` from `a` to `b` (crops of one size) starting at `guessIn`, keeping only
    // the points that come back; fills the kept pairs.
    void trackPoints(const cv::Mat &a, const cv::Mat &b, const std::vector<cv::Point2f> &pointsIn,
                     std::vector<cv::Point2f> &guessIn, int levels,
                     std::vector<cv::Point2f> &outFrom, std::vector<cv::Point2f> &outTo);
    bool coveredNow(cv::Point2f p) const;
    // Samples the template: `grey` around `centre` (frame pixels), weighted by `weights`.
    // Returns the sum of the weights.
    double sampleTemplate(const cv::Mat &grey, const ObjectMask &weights, QPointF centre);
    // Aligns the sampled template with the current frame's crop (at searchOffset): the patch
    // offset (u, v) lands on position + localMotion (u, v). Starts at `start` and is pulled
    // towards `prior` with `lambda` per unit weight; gain and bias of the patch are free.
    Alignment align(QPointF start, QPointF prior, const cv::Matx22d &localMotion,
                    cv::Point searchOffset, double lambda);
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

double RobustTrackerRun::State::sampleTemplate(const cv::Mat &grey, const ObjectMask &weights,
                                               QPointF centre)
{
    double weightSum = 0;
    for (int v = -patchRadius, k = 0; v <= patchRadius; ++v) {
        for (int u = -patchRadius; u <= patchRadius; ++u, ++k) {
            const float x = float(centre.x() + u);
            const float y = float(centre.y() + v);
            float w = 0;
            float value = 0;
            if (insideForBilinear(grey, x, y)) {
                value = bilinear<uchar>(grey, x, y);
                w = weights.weight(x, y);
            }
            templateValues[size_t(k)] = value;
            templateWeights[size_t(k)] = w;
            weightSum += w;
        }
    }
    return weightSum;
}

Alignment RobustTrackerRun::State::align(QPointF start, QPointF prior,
                                         const cv::Matx22d &localMotion, cv::Point searchOffset,
                                         double lambda)
{
    Alignment out;
    out.position = start;
    // The template's total weight.
    double wt = 0;
    for (int k = 0; k < patchSide * patchSide; ++k)
        wt += templateWeights[size_t(k)];
    if (wt < 1)
        return out;
    QPointF offset = start - prior;
    for (int iteration = 0; iteration < refineIterations; ++iteration) {
        // Sample the frame, its gradients and the usable weights at the patch.
        double used = 0, mi = 0, mtu = 0, mgx = 0, mgy = 0;
        for (int v = -patchRadius, k = 0; v <= patchRadius; ++v) {
            for (int u = -patchRadius; u <= patchRadius; ++u, ++k) {
                float w = templateWeights[size_t(k)];
                if (w != 0) {
                    const float px = float(prior.x() + offset.x() + localMotion(0, 0) * u
                                           + localMotion(0, 1) * v - searchOffset.x);
                    const float py = float(prior.y() + offset.y() + localMotion(1, 0) * u
                                           + localMotion(1, 1) * v - searchOffset.y);
                    if (insideForBilinear(currentFloat, px, py)) {
                        sampleValues[size_t(k)] = bilinear<float>(currentFloat, px, py);
                        sampleX[size_t(k)] = bilinear<float>(gradientX, px, py);
                        sampleY[size_t(k)] = bilinear<float>(gradientY, px, py);
                        used += w;
                        mi += w * sampleValues[size_t(k)];
                        mtu += w * templateValues[size_t(k)];
                        mgx += w * sampleX[size_t(k)];
                        mgy += w * sampleY[size_t(k)];
                    } else {
                        w = 0;
                    }
                }
                sampleWeights[size_t(k)] = w;
            }
        }
        if (used < 1)
            return out;
        mi /= used;
        mtu /= used;
        mgx /= used;
        mgy /= used;
        double vt = 0, vi = 0, cov = 0;
        for (int k = 0; k < patchSide * patchSide; ++k) {
            const double w = sampleWeights[size_t(k)];
            if (w == 0)
                continue;
            const double t = templateValues[size_t(k)] - mtu;
            const double i = sampleValues[size_t(k)] - mi;
            vt += w * t * t;
            vi += w * i * i;
            cov += w * t * i;
        }
        // Exposure may change between frames: the patch's gain (within reason) and bias are free.
        const double gain = vt > 1e-6 && vi > 1e-6 ? std::clamp(std::sqrt(vi / vt), 0.5, 2.0) : 1.0;
        out.correlation = vt > 1e-6 && vi > 1e-6 ? cov / std::sqrt(vt * vi) : 0;
        double a = 0, b = 0, c = 0, f = 0, g = 0;
        for (int k = 0; k < patchSide * patchSide; ++k) {
            const double w = sampleWeights[size_t(k)];
            if (w == 0)
                continue;
            const double e =
                (sampleValues[size_t(k)] - mi) - gain * (templateValues[size_t(k)] - mtu);
            const double gx = sampleX[size_t(k)] - mgx;
            const double gy = sampleY[size_t(k)] - mgy;
            a += w * gx * gx;
            b += w * gx * gy;
            c += w * gy * gy;
            f += w * gx * e;
            g += w * gy * e;
        }
        // Gauss-Newton with the prior: (H + L) delta = -(grad + L offset), L = lambda used.
        const double l = lambda * used;
        const double ha = a + l, hc = c + l;
        const double det = ha * hc - b * b;
        if (!(det > 1e-12))
            break;
        const double rx = f + l * offset.x();
        const double ry = g + l * offset.y();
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
    out.position = prior + offset;
    out.valid = std::isfinite(out.position.x()) && std::isfinite(out.position.y());
    if (!std::isfinite(out.correlation))
        out.correlation = 0;
    return out;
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
    const size_t patchPixels = size_t(patchSide * patchSide);
    for (std::vector<float> *buffer : {&s.templateValues, &s.templateWeights, &s.sampleValues,
                                       &s.sampleX, &s.sampleY, &s.sampleWeights})
        buffer->assign(patchPixels, 0.0f);
    s.referenceCorners.clear();
    s.referenceGrey.release();
    s.colours.clear();
    s.referenceBins.assign(frame);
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
    if (s.referenceGrey.empty()) {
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

    s.occluderPolygons.resize(size_t(s.occluders.size()));
    for (int k = 0; k < s.occluders.size(); ++k) {
        std::vector<cv::Point2f> &polygon = s.occluderPolygons[size_t(k)];
        polygon.clear();
        for (const QPointF &p : s.occluders[k])
            polygon.emplace_back(float(p.x()), float(p.y()));
        if (polygon.size() < 3)
            polygon.clear();
    }
    s.occluderPolygons.erase(std::remove_if(s.occluderPolygons.begin(), s.occluderPolygons.end(),
                                            [](const auto &p) { return p.empty(); }),
                             s.occluderPolygons.end());

    // The first frame, its corners and its object mask, once, with the layers in front of it
    // masked out.
    if (s.referenceGrey.empty()) {
        s.referenceGrey = s.previousGrey.clone();
        s.referenceBox = boxAround(s.referenceContour, roiMargin, s.frameSize);
        s.findCorners(s.referenceGrey, s.referenceContour, s.previousOccluders, s.referenceCorners);
        for (cv::Point2f &p : s.referenceCorners)
            p -= cv::Point2f(float(s.referenceBox.x), float(s.referenceBox.y));
        s.referenceMask.build(s.referenceContour, s.previousOccluders, s.frameSize,
                              s.polygonScratch, maskInset);
        if (s.colours.learn(s.referenceBins, s.referenceContour, s.previousOccluders))
            s.colours.calibrate(s.referenceBins, s.referenceContour);
        s.referenceBins = {};
    }
    if (s.colours.isReady())
        s.currentBins.assign(frame);

    // 1. Motion from the previous frame, from corners inside the object.
    s.findCorners(s.previousGrey, s.previousContour, s.previousOccluders, s.corners);
    QList<QPointF> both = s.previousContour;
    for (const QPointF &p : s.previousContour)
        both.append(apply(s.velocity, p));
    const cv::Rect crop = boxAround(both, roiMargin, s.frameSize);
    Homography motion = s.velocity;
    int motionInliers = 0;
    s.from.clear();
    s.to.clear();
    if (!crop.empty() && !s.corners.empty()) {
        const cv::Point2f o(float(crop.x), float(crop.y));
        s.local.resize(s.corners.size());
        s.guessed.resize(s.corners.size());
        for (size_t i = 0; i < s.corners.size(); ++i) {
            s.local[i] = s.corners[i] - o;
            s.guessed[i] = apply(s.velocity, s.corners[i]) - o;
        }
        const cv::Mat a = s.previousGrey(crop), b = s.currentGrey(crop);
        s.trackPoints(a, b, s.local, s.guessed, lkLevels, s.keptFrom, s.keptTo);
        // A sudden stop or start: the guess from the last motion can be worse than none.
        if (int(s.keptFrom.size()) < std::max(8, int(s.local.size()) / 2)) {
            s.guessed = s.local;
            s.trackPoints(a, b, s.local, s.guessed, lkLevels, s.stillFrom, s.stillTo);
            if (s.stillFrom.size() > s.keptFrom.size()) {
                std::swap(s.stillFrom, s.keptFrom);
                std::swap(s.stillTo, s.keptTo);
            }
        }
        // Back to frame pixels; what lands on a layer in front now is not the object.
        for (size_t i = 0; i < s.keptFrom.size(); ++i) {
            const cv::Point2f p = s.keptFrom[i] + o, q = s.keptTo[i] + o;
            if (s.coveredNow(q))
                continue;
            s.from.push_back(p);
            s.to.push_back(q);
        }
        const Homography fitted = fitMotion(s.from, s.to, s.inlierMask, motionInliers);
        if (motionInliers >= 3 || (motionInliers > 0 && s.from.size() <= 2))
            motion = fitted;
    }
    const int cornerCount = int(s.corners.size());

    // 2. Against the run's first frame, from where the motion puts its corners.
    Homography fromReference = motion * s.fromReference;
    bool referenceHolds = false;
    s.refPairFrom.clear();
    s.refPairTo.clear();
    int referenceInliers = 0;
    if (!s.referenceCorners.empty() && !s.referenceBox.empty()) {
        QList<QPointF> placed;
        for (const QPointF &p : s.referenceContour)
            placed.append(apply(fromReference, p));
        // The first frame is warped by the motion from it, so that Lucas-Kanade compares
        // windows that already line up (rotation and scale included) and only the error of
        // that motion is left to find.
        const cv::Rect target = boxAround(placed, roiMargin, s.frameSize);
        if (target.width > lkWindow && target.height > lkWindow) {
            const cv::Point2f to(float(target.x), float(target.y));
            const cv::Point2f ro(float(s.referenceBox.x), float(s.referenceBox.y));
            const Homography unshiftTarget(1, 0, -to.x, 0, 1, -to.y, 0, 0, 1);
            const Homography warp = unshiftTarget * fromReference;
            cv::warpPerspective(s.referenceGrey, s.warpedReference, cv::Mat(warp), target.size(),
                                cv::INTER_LINEAR, cv::BORDER_REPLICATE);
            s.refFrom.clear();
            s.refTo.clear();
            for (const cv::Point2f &p : s.referenceCorners) {
                const cv::Point2f q = apply(fromReference, p + ro);
                if (s.coveredNow(q))
                    continue;
                s.refFrom.push_back(q - to);
            }
            s.refTo = s.refFrom;
            s.trackPoints(s.warpedReference, s.currentGrey(target), s.refFrom, s.refTo, lkRefLevels,
                          s.keptFrom, s.keptTo);
            {
                // Each kept corner back in the first frame, for the vertices' local motion.
                const Homography unwarp = warp.inv();
                for (size_t k = 0; k < s.keptFrom.size(); ++k) {
                    const cv::Point2f flow = s.keptTo[k] - s.keptFrom[k];
                    if (!(flow.x * flow.x + flow.y * flow.y < localFlowLimit * localFlowLimit))
                        continue;
                    s.refPairFrom.push_back(apply(unwarp, s.keptFrom[k]));
                    s.refPairTo.push_back(s.keptTo[k] + to);
                }
            }
            const Homography fitted =
                fitMotion(s.keptFrom, s.keptTo, s.stillMask, referenceInliers);
            if (referenceInliers >= 12 && referenceInliers * 2 >= int(s.refFrom.size())) {
                const Homography shift(1, 0, to.x, 0, 1, to.y, 0, 0, 1);
                const Homography corrected = shift * fitted * warp;
                // The frame-to-frame motion that agrees with the first frame.
                const Homography step = corrected * s.fromReference.inv();
                bool finite = true;
                for (int i = 0; i < 9; ++i)
                    finite =
                        finite && std::isfinite(step.val[i]) && std::isfinite(corrected.val[i]);
                if (finite) {
                    fromReference = corrected;
                    motion = step;
                    referenceHolds = true;
                }
            }
        }
    }

    // How the corners near each vertex moved beyond the global motion: the part of the
    // object's deformation the interior shows.
    s.flowResidual.resize(s.from.size());
    for (size_t k = 0; k < s.from.size(); ++k) {
        const cv::Point2f r = s.to[k] - apply(motion, s.from[k]);
        s.flowResidual[k] = r.x * r.x + r.y * r.y < localFlowLimit * localFlowLimit
                                ? r
                                : cv::Point2f(std::nanf(""), 0.0f);
    }

    // 3. Vertices: priors from the global motion and the nearby corners, refined where visible
    // against the previous frame, then against the first frame where that still fits.
    const cv::Rect refineCrop = [&] {
        QList<QPointF> priors;
        for (int i = 0; i < n; ++i)
            priors.append(apply(motion, s.previousContour.at(i)));
        return boxAround(priors, roiMargin, s.frameSize);
    }();
    s.objectMask.build(s.previousContour, s.previousOccluders, s.frameSize, s.polygonScratch,
                       maskInset);
    if (!refineCrop.empty()) {
        s.currentGrey(refineCrop).convertTo(s.currentFloat, CV_32F);
        cv::Sobel(s.currentFloat, s.gradientX, CV_32F, 1, 0, 3, 1.0 / 8);
        cv::Sobel(s.currentFloat, s.gradientY, CV_32F, 0, 1, 3, 1.0 / 8);
    }

    QList<QPointF> result(n);
    double correlationSum = 0;
    double slideSum = 0, slideWeight = 0;
    int refined = 0;
    int visibleCount = 0;
    const double twoSigma2 = 2 * localFlowRadius * localFlowRadius;
    const double globalShare =
        s.from.empty() ? 1.0 : std::clamp(double(motionInliers) / double(s.from.size()), 0.05, 1.0);
    // 0 while the global motion leaves a fifth of the interior unexplained, 1 once it explains
    // nearly all of it.
    const double rigidity = std::clamp((globalShare - 0.8) / 0.25, 0.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const QPointF previousPoint = s.previousContour.at(i);
        QPointF prior = apply(motion, previousPoint);
        {
            // The less of the interior the global motion explains (a limb turning on its own),
            // the less a vertex is held to it where nearby corners say otherwise.
            double wx = 0, wy = 0, ws = localFlowPseudoWeight * globalShare * globalShare;
            for (size_t k = 0; k < s.from.size(); ++k) {
                const cv::Point2f r = s.flowResidual[k];
                if (!std::isfinite(r.x))
                    continue;
                const double dx = s.from[k].x - previousPoint.x();
                const double dy = s.from[k].y - previousPoint.y();
                const double w = std::exp(-(dx * dx + dy * dy) / twoSigma2);
                wx += w * r.x;
                wy += w * r.y;
                ws += w;
            }
            if (ws > 1e-9)
                prior += QPointF(wx / ws, wy / ws);
        }
        result[i] = prior;
        if (!s.visible.value(i, true))
            continue;
        ++visibleCount;
        if (refineCrop.empty())
            continue;
        if (s.sampleTemplate(s.previousGrey, s.objectMask, previousPoint) < 1)
            continue;
        const Alignment found =
            s.align(prior, prior, jacobian(motion, previousPoint), refineCrop.tl(), priorStrength);
        if (!found.valid)
            continue;
        result[i] = found.position;
        double correlation = found.correlation;
        bool anchored = false;
        if (!s.referenceGrey.empty()) {
            // Against the first frame's patch, warped by the motion of the object near the
            // vertex (an affine fitted to the first frame's corners found again around it): a
            // vertex that the previous frames carried off its spot finds it again. Where enough
            // corners surround it, that local motion also says where the vertex should be; the
            // more of the interior the global motion explains, the harder the vertex is held
            // there.
            const QPointF r = s.referenceContour.at(i);
            QPointF carried = apply(fromReference, r);
            double support = 0;
            const cv::Matx22d local =
                localAffine(s.refPairFrom, s.refPairTo, r, localFlowRadius, referencePseudoWeight,
                            jacobian(fromReference, r), carried, &carried, &support);
            if (s.sampleTemplate(s.referenceGrey, s.referenceMask, r) >= 1) {
                const double lambda = referencePriorStrength + rigidity * rigidity * priorStrength;
                const QPointF held = support >= referenceSupport ? carried : found.position;
                const Alignment again =
                    s.align(found.position, held, local, refineCrop.tl(), lambda);
                if (again.valid) {
                    const QPointF gap = again.position - carried;
                    const double weight = std::min(1.0, support / slideSupport);
                    slideSum += weight * std::hypot(gap.x(), gap.y());
                    slideWeight += weight;
                }
                if (again.valid && again.correlation > referenceAccept) {
                    result[i] = again.position;
                    correlation = again.correlation;
                    anchored = true;
                }
            }
        }
        if (referenceHolds && !anchored) {
            // Drift: where the motion from the first frame carries the vertex. A vertex close to
            // it is pulled onto it, one that the image took away (the object deforms) is left.
            const QPointF rigid = apply(fromReference, s.referenceContour.at(i));
            const QPointF away = rigid - found.position;
            const double d2 = (away.x() * away.x() + away.y() * away.y())
                              / (driftCorrectionLimit * driftCorrectionLimit);
            result[i] = found.position + driftPull * std::exp(-d2) * away;
        }
        correlationSum += correlation;
        ++refined;
    }
    // 4. Where the object's colours show an outline apart from the one its texture gave (a face
    // turning into view), the visible vertices move to it.
    if (s.colours.isReady())
        s.colours.snapToOutline(s.currentBins, result, s.visible);
    if (!allFinite(result))
        result = s.previousContour;

    // 5. Confidence: whether the object's interior moved as one, whether the vertex patches
    // still look like the object, and how much of it is in view.
    // Enough corners, and most of those tracked following one motion.
    double motionScore = 0;
    if (cornerCount > 0)
        motionScore = std::clamp(double(motionInliers) / std::max(6.0, 0.4 * cornerCount), 0.0, 1.0)
                      * std::clamp((globalShare - 0.3) / 0.6, 0.0, 1.0);
    if (referenceHolds)
        motionScore = std::max(motionScore, 0.9);
    const double visibleShare = n > 0 ? double(visibleCount) / n : 0;
    const double patchScore =
        refined > 0 ? std::clamp((correlationSum / refined - 0.3) / 0.5, 0.0, 1.0) : 0.0;
    // Vertices far from where the motion of the corners around them carries them have slid
    // along or off the object (or the object bends beyond them): less sure, never alone enough
    // to stop a run.
    const double slideGap = slideWeight > 1e-9 ? slideSum / slideWeight : 0.0;
    const double slideScore =
        std::clamp(1 - (slideGap - slideTolerance) / slideSpan, slideFloor, 1.0);
    double confidence =
        std::sqrt(visibleShare) * (0.5 * motionScore + 0.5 * patchScore) * slideScore;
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
