/*
 * Moves points through 3x3 homographies, linearises these at a point, and estimates motions from
 * point pairs matched by index. fitMotion describes a whole set of pairs by one motion, stepping
 * down to simpler models when a richer one lacks support, while localAffine fits only the pairs
 * around one place. Where a result would be unusable, the point functions and fits return a
 * stand-by value instead of an error: the unmoved point, the identity, the caller's fallback or a
 * plain shift.
 */
#include "motionmodel.h"

#include "robustsettings.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>
#include <cmath>

namespace RobustTracking {

QPointF apply(const Homography &h, QPointF p)
{
    const double x = h(0, 0) * p.x() + h(0, 1) * p.y() + h(0, 2);
    const double y = h(1, 0) * p.x() + h(1, 1) * p.y() + h(1, 2);
    const double w = h(2, 0) * p.x() + h(2, 1) * p.y() + h(2, 2);
    // Written as a negation so that a NaN w also takes this branch, not only a point mapped close
    // to infinity.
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

cv::Matx22d jacobian(const Homography &h, QPointF p)
{
    const double w = h(2, 0) * p.x() + h(2, 1) * p.y() + h(2, 2);
    if (!(std::abs(w) > 1e-9))
        return cv::Matx22d::eye();
    const QPointF q = apply(h, p);
    cv::Matx22d j;
    // Quotient rule on x / w, with q already divided. With h(0, 0) = 1, h(2, 0) = 0.001 and p =
    // (100, 0) in an otherwise identity h, w is 1.1, q.x is 90.9 and this entry is (1 - 0.0909) /
    // 1.1 = 0.826.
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

cv::Matx22d localAffine(const std::vector<cv::Point2f> &from, const std::vector<cv::Point2f> &to,
                        QPointF at, double radius, double pseudo, const cv::Matx22d &fallback,
                        QPointF fallbackImage, QPointF *image, double *support)
{
    const double twoSigma2 = 2 * radius * radius;
    // The fallback enters the least squares as if it were extra pairs of weight `pseudo` lying
    // `radius` away, so it decides where pairs are few and fades as they gather. With no pairs the
    // solution is the fallback itself; a positive `pseudo` keeps the matrix solvable then.
    const double lambda = pseudo * radius * radius;
    cv::Matx33d normal(lambda, 0, 0, 0, lambda, 0, 0, 0, pseudo);
    cv::Vec3d rx(lambda * fallback(0, 0), lambda * fallback(0, 1), pseudo * fallbackImage.x());
    cv::Vec3d ry(lambda * fallback(1, 0), lambda * fallback(1, 1), pseudo * fallbackImage.y());
    for (size_t k = 0; k < from.size(); ++k) {
        const double dx = from[k].x - at.x(), dy = from[k].y - at.y();
        const double w = std::exp(-(dx * dx + dy * dy) / twoSigma2);
        // Reached at about 4.3 radii; a pair one radius away still weighs 0.61.
        if (w < 1e-4)
            continue;
        // Added to, not reset, so the caller sets the starting value.
        if (support != nullptr)
            *support += w;
        // Offsets are taken from `at`, which makes the third unknown the image of `at` itself.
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
    // The determinant is the change of area, so this allows half to double the size per side and
    // rejects mirroring. `image` keeps the fitted position even when the linear part is refused
    // here.
    if (!std::isfinite(det) || det < 0.25 || det > 4)
        return fallback;
    return j;
}

namespace {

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

// The median shift of the pairs; identity for none.
Homography medianShift(const std::vector<cv::Point2f> &from, const std::vector<cv::Point2f> &to)
{
    const int n = int(from.size());
    if (n == 0)
        return Homography::eye();
    std::vector<float> dx(n), dy(n);
    for (int i = 0; i < n; ++i) {
        dx[i] = to[i].x - from[i].x;
        dy[i] = to[i].y - from[i].y;
    }
    // Each axis has its own median, so a minority of stray pairs cannot drag the shift. For an
    // even count this takes the upper middle value: 9 of 1, 2, 9, 10.
    std::nth_element(dx.begin(), dx.begin() + n / 2, dx.end());
    std::nth_element(dy.begin(), dy.begin() + n / 2, dy.end());
    Homography out = Homography::eye();
    out(0, 2) = dx[n / 2];
    out(1, 2) = dy[n / 2];
    return out;
}

} // namespace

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
            // With fewer inliers the similarity below is tried on all pairs again, and it
            // overwrites the mask.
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
    // One or two pairs count as their own support; from three on, reaching this line means the
    // fits failed, and 0 tells the caller that nothing backs the shift.
    inliers = n <= 2 ? n : 0;
    return medianShift(from, to);
}

bool allFinite(const Homography &h)
{
    for (const double v : h.val) {
        if (!std::isfinite(v))
            return false;
    }
    return true;
}

} // namespace RobustTracking
