// Motions of the robust tracking mode: homographies applied to points, their local Jacobian, a
// weighted local affine fit, and the robust fit of a motion to point pairs (OpenCV calib3d).
// Frame pixels throughout.
#pragma once

#include "finitepoints.h"

#include <QList>
#include <QPointF>

#include <opencv2/core.hpp>

#include <vector>

namespace RobustTracking {

using Homography = cv::Matx33d;

// Where `h` carries p; p itself where `h` degenerates there.
QPointF apply(const Homography &h, QPointF p);
cv::Point2f apply(const Homography &h, cv::Point2f p);

// The 2x2 Jacobian of `h` at p; identity where it degenerates.
cv::Matx22d jacobian(const Homography &h, QPointF p);

// The affine motion near `at` of the pairs `from` -> `to`, pairs weighted by a Gaussian of
// `radius` pixels around `at`, and held towards `fallback` (the motion's Jacobian at `at`) and
// `fallbackImage` (where it carries `at`) with the weight of `pseudo` pairs. Returns the
// Jacobian of the fitted motion, and fills where it carries `at` and the pairs' weight; keeps
// the fallback where the fit degenerates.
cv::Matx22d localAffine(const std::vector<cv::Point2f> &from, const std::vector<cv::Point2f> &to,
                        QPointF at, double radius, double pseudo, const cv::Matx22d &fallback,
                        QPointF fallbackImage, QPointF *image = nullptr, double *support = nullptr);

// Robust motion of `from` to `to`: a homography when enough points agree, a similarity when
// fewer do, the median shift for one or two, identity for none. `inliers` counts the agreeing
// points; `mask` is scratch.
Homography fitMotion(const std::vector<cv::Point2f> &from, const std::vector<cv::Point2f> &to,
                     std::vector<uchar> &mask, int &inliers);

// Points: the tracking run's own check; a motion: every entry finite.
using ::allFinite;
bool allFinite(const Homography &h);

} // namespace RobustTracking
