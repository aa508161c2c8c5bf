// A vertex patch aligned with the current frame: Gauss-Newton on the weighted patch
// difference, with the patch's gain and bias free and a pull towards a prior position.
#include "robuststate.h"

#include "robustsettings.h"

#include <algorithm>
#include <cmath>

using namespace RobustTracking;

// Fills templateValues and templateWeights, the buffers that samplePatch and align read, so it has
// to run for a patch before align does. A pixel whose bilinear neighbours would leave the image
// gets weight 0, which drops it from the later sums. Returns the total weight.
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

// Samples the current frame where the template's pixels land: pixel (u, v) goes to prior + offset
// + localMotion * (u, v), less searchOffset to get from frame pixels to those of currentFloat. The
// means cover only the pixels that land inside, and the template's mean is taken over the same
// subset, so the two patches stay comparable when part of one falls off the image.
PatchSums RobustTrackerRun::State::samplePatch(QPointF prior, QPointF offset,
                                               const cv::Matx22d &localMotion,
                                               cv::Point searchOffset)
{
    PatchSums m;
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
                    m.used += w;
                    m.image += w * sampleValues[size_t(k)];
                    m.templ += w * templateValues[size_t(k)];
                    m.gradientX += w * sampleX[size_t(k)];
                    m.gradientY += w * sampleY[size_t(k)];
                } else {
                    // Dropped for this call only: templateWeights keeps its value, so the pixel
                    // can count again once the offset has moved.
                    w = 0;
                }
            }
            sampleWeights[size_t(k)] = w;
        }
    }
    // Below a weight of 1 the sums stay undivided; align checks used before it reads them.
    if (m.used >= 1) {
        m.image /= m.used;
        m.templ /= m.used;
        m.gradientX /= m.used;
        m.gradientY /= m.used;
    }
    return m;
}

// Each round resamples the patch at the current offset and solves a 2x2 system for the next step.
// The offset is measured from prior, not from start, so the pull acts towards prior wherever the
// search begins. The early returns leave the position at start, even after earlier rounds.
Alignment RobustTrackerRun::State::align(QPointF start, QPointF prior,
                                         const cv::Matx22d &localMotion, cv::Point searchOffset,
                                         double lambda)
{
    Alignment out;
    out.position = start;
    // The template's weighted sum.
    double wt = 0;
    for (int k = 0; k < patchSide * patchSide; ++k)
        wt += templateWeights[size_t(k)];
    if (wt < 1)
        return out;
    constexpr int pixels = patchSide * patchSide;
    QPointF offset = start - prior;
    for (int iteration = 0; iteration < refineIterations; ++iteration) {
        const PatchSums m = samplePatch(prior, offset, localMotion, searchOffset);
        if (m.used < 1)
            return out;
        // Weighted spreads about the means, so a constant brightness change drops out. The gain
        // follows from their ratio: vt = 100 and vi = 400 give 2, while vi = 900 would give 3 and
        // is clamped to 2.
        double vt = 0, vi = 0, cov = 0;
        for (int k = 0; k < pixels; ++k) {
            const double w = sampleWeights[size_t(k)];
            if (w == 0)
                continue;
            const double t = templateValues[size_t(k)] - m.templ;
            const double i = sampleValues[size_t(k)] - m.image;
            vt += w * t * t;
            vi += w * i * i;
            cov += w * t * i;
        }
        // Exposure may change between frames: the patch's gain (within reason) and bias are free.
        const double gain = vt > 1e-6 && vi > 1e-6 ? std::clamp(std::sqrt(vi / vt), 0.5, 2.0) : 1.0;
        // Measured at the offset this round began with, before its step; a flat patch gives 0.
        out.correlation = vt > 1e-6 && vi > 1e-6 ? cov / std::sqrt(vt * vi) : 0;
        double a = 0, b = 0, c = 0, f = 0, g = 0;
        for (int k = 0; k < pixels; ++k) {
            const double w = sampleWeights[size_t(k)];
            if (w == 0)
                continue;
            const double e =
                (sampleValues[size_t(k)] - m.image) - gain * (templateValues[size_t(k)] - m.templ);
            // The bias is free, so moving the patch also moves its mean; only the gradient
            // relative to the mean gradient changes the residual e.
            const double gx = sampleX[size_t(k)] - m.gradientX;
            const double gy = sampleY[size_t(k)] - m.gradientY;
            a += w * gx * gx;
            b += w * gx * gy;
            c += w * gy * gy;
            f += w * gx * e;
            g += w * gy * e;
        }
        // Gauss-Newton with the prior: (H + L) delta = -(grad + L offset), L = lambda used.
        const double l = lambda * m.used;
        // Scaling lambda by the used weight keeps the balance independent of how many pixels
        // count. With lambda 25 and used 200, l is 5000; a reaches the same when gx * gx averages
        // 25, and patch and prior then pull equally along x.
        const double ha = a + l, hc = c + l;
        const double det = ha * hc - b * b;
        // Written as a negation so that a NaN determinant also stops here; the offset reached so
        // far still becomes the result.
        if (!(det > 1e-12))
            break;
        const double rx = f + l * offset.x();
        const double ry = g + l * offset.y();
        const QPointF delta(-(hc * rx - b * ry) / det, -(ha * ry - b * rx) / det);
        if (!std::isfinite(delta.x()) || !std::isfinite(delta.y()))
            break;
        offset += delta;
        const double length = std::hypot(offset.x(), offset.y());
        // The cap holds for the whole offset from prior, not for one step: (6, 8) has length 10
        // and becomes (3.6, 4.8).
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
