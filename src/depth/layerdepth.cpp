// LayerDepth: labeled-frame bookkeeping, the linear fill and the smoothing solve.
#include "layerdepth.h"

#include <algorithm>
#include <vector>

namespace {

// The smoothing energy over a range of n frames,
//   E(d) = sum_k (2 d[k+1] - d[k] - d[k+2])^2 + w * sum_k (d[k+1] - d[k])^2,
// has the gradient 2 S d with S = C^T C + w F^T F (C: second difference, F: first
// difference). Minimising over the free (unlabeled) frames with the labeled ones
// fixed means solving S_ff x = -S_fl d_l, which is what the solve below does.
// Scratch vectors are allocated once per solve so that each operator
// application only streams over the range.
class SmoothingSystem
{
public:
    SmoothingSystem(const QList<bool> &rangeLabeledFlags, double slopeWeight)
        : n(int(rangeLabeledFlags.size()))
        , w(slopeWeight)
        , v(size_t(n), 0.0)
        , c(size_t(std::max(n - 2, 0)), 0.0)
        , s(size_t(std::max(n - 1, 0)), 0.0)
        , t(size_t(n), 0.0)
    {
        for (int k = 0; k < n; ++k) {
            if (!rangeLabeledFlags[k])
                freePositions.push_back(k);
        }
    }

    // Positions k (frame - startFrame) of the free values, ascending.
    std::vector<int> freePositions;

    // out = S restricted to the free positions, applied to x (free values).
    void apply(const std::vector<double> &x, std::vector<double> &out)
    {
        // Labeled positions of v stay zero: only free positions are ever written.
        for (size_t i = 0; i < freePositions.size(); ++i)
            v[size_t(freePositions[i])] = x[i];
        applyFull();
        for (size_t i = 0; i < freePositions.size(); ++i)
            out[i] = t[size_t(freePositions[i])];
    }

    // b = -(S applied to the labeled depths with zeros at the free positions),
    // gathered at the free positions.
    void rightHandSide(const QList<double> &depth, int startFrame,
                       const QList<bool> &rangeLabeledFlags, std::vector<double> &b)
    {
        for (int k = 0; k < n; ++k)
            v[size_t(k)] = rangeLabeledFlags[k] ? depth[startFrame + k] : 0.0;
        applyFull();
        for (size_t i = 0; i < freePositions.size(); ++i)
            b[i] = -t[size_t(freePositions[i])];
        // Back to zeros at the labeled positions for apply().
        std::fill(v.begin(), v.end(), 0.0);
    }

private:
    // t = C^T (C v) + w F^T (F v) over the whole range.
    void applyFull()
    {
        const int nc = n - 2;
        const int ns = n - 1;
        for (int k = 0; k < nc; ++k)
            c[size_t(k)] = 2.0 * v[size_t(k + 1)] - v[size_t(k)] - v[size_t(k + 2)];
        for (int k = 0; k < ns; ++k)
            s[size_t(k)] = v[size_t(k + 1)] - v[size_t(k)];
        std::fill(t.begin(), t.end(), 0.0);
        // C^T: t_j = 2 c_{j-1} - c_j - c_{j-2}, c outside 0..n-3 taken as zero.
        for (int k = 0; k < nc; ++k) {
            const double ck = c[size_t(k)];
            t[size_t(k)] -= ck;
            t[size_t(k + 1)] += 2.0 * ck;
            t[size_t(k + 2)] -= ck;
        }
        // w F^T: t_0 = -s_0, t_j = s_{j-1} - s_j, t_{n-1} = s_{n-2}.
        for (int k = 0; k < ns; ++k) {
            const double sk = w * s[size_t(k)];
            t[size_t(k)] -= sk;
            t[size_t(k + 1)] += sk;
        }
    }

    int n;
    double w;
    std::vector<double> v; // range vector (n)
    std::vector<double> c; // second differences (n - 2)
    std::vector<double> s; // first differences (n - 1)
    std::vector<double> t; // operator result (n)
};

double dot(const std::vector<double> &a, const std::vector<double> &b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

} // namespace

void LayerDepth::initFromLayer(int numFrames, int start, int end, const QList<double> &depthList,
                               const QList<int> &labeledList)
{
    numFrames = std::max(numFrames, 0);
    // The layer always passes a range inside the video; keep it there regardless
    // so that no operation can index past the per-frame lists.
    startFrame = std::max(start, 0);
    endFrame = std::min(end, numFrames - 1);
    rangeLength = std::max(endFrame - startFrame + 1, 0);

    depth = QList<double>(numFrames, 0.0);
    std::copy_n(depthList.cbegin(), std::min<qsizetype>(depthList.size(), numFrames),
                depth.begin());
    labeledFlags = QList<bool>(numFrames, false);
    rangeLabeledFlags = QList<bool>(rangeLength, false);
    labeledFrames.clear();
    unlabeledCount = rangeLength;
    for (int frame : labeledList)
        markLabeled(frame);
}

bool LayerDepth::inRange(int frame) const
{
    return frame >= startFrame && frame <= endFrame && frame >= 0 && frame < depth.size();
}

void LayerDepth::markLabeled(int frame)
{
    if (!inRange(frame) || labeledFlags[frame])
        return;
    labeledFlags[frame] = true;
    rangeLabeledFlags[frame - startFrame] = true;
    --unlabeledCount;
    labeledFrames.insert(std::lower_bound(labeledFrames.begin(), labeledFrames.end(), frame),
                         frame);
}

void LayerDepth::setDepth(int frame, int value)
{
    if (!inRange(frame))
        return;
    markLabeled(frame);
    depth[frame] = double(value);
}

int LayerDepth::interpolateLinear(int frame)
{
    if (!inRange(frame) || labeledFrames.isEmpty())
        return 0;
    int count = 0;
    if (frame == labeledFrames.first()) {
        for (int g = startFrame; g < frame; ++g)
            depth[g] = depth[frame];
        count += frame - startFrame;
    }
    if (frame == labeledFrames.last()) {
        for (int g = frame + 1; g <= endFrame; ++g)
            depth[g] = depth[frame];
        count += endFrame - frame;
    }
    const auto it = std::lower_bound(labeledFrames.cbegin(), labeledFrames.cend(), frame);
    if (it == labeledFrames.cend() || *it != frame)
        return count;
    const qsizetype i = it - labeledFrames.cbegin();

    if (i > 0) {
        const int p = labeledFrames[i - 1];
        for (int g = p + 1; g < frame; ++g) {
            const double e = double(g - p) / double(frame - p);
            depth[g] = (1.0 - e) * depth[p] + e * depth[frame];
        }
        count += frame - p - 1;
    }
    if (i < labeledFrames.size() - 1) {
        const int q = labeledFrames[i + 1];
        for (int g = frame + 1; g < q; ++g) {
            const double e = double(g - frame) / double(q - frame);
            depth[g] = (1.0 - e) * depth[frame] + e * depth[q];
        }
        count += q - frame - 1;
    }
    return count;
}

void LayerDepth::interpolateSmooth(int maxIterations)
{
    if (unlabeledCount <= 0 || rangeLength <= 0)
        return;
    SmoothingSystem system(rangeLabeledFlags, slopeWeight);
    const std::vector<int> &freePositions = system.freePositions;
    const size_t m = freePositions.size();

    std::vector<double> x(m), b(m), r(m), p(m), q(m);
    for (size_t i = 0; i < m; ++i)
        x[i] = depth[startFrame + freePositions[i]];
    system.rightHandSide(depth, startFrame, rangeLabeledFlags, b);
    system.apply(x, q);
    for (size_t i = 0; i < m; ++i)
        r[i] = b[i] - q[i];

    double rhoPrevious = 1.0;
    for (int it = 0; it < maxIterations; ++it) {
        const double rho = dot(r, r);
        if (rho < 1e-6)
            break;
        if (it == 0) {
            p = r;
        } else {
            const double beta = rho / rhoPrevious;
            for (size_t i = 0; i < m; ++i)
                p[i] = r[i] + beta * p[i];
        }
        system.apply(p, q);
        const double pq = dot(p, q);
        // The restricted operator is positive definite once one frame is labeled;
        // without a labeled frame, or after rounding, p.q can reach zero, and a
        // step along p would then divide by it.
        if (!(pq > 0.0))
            break;
        const double alpha = rho / pq;
        for (size_t i = 0; i < m; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        }
        rhoPrevious = rho;
    }

    for (size_t i = 0; i < m; ++i)
        depth[startFrame + freePositions[i]] = x[i];
}

double LayerDepth::maxDepth() const
{
    if (rangeLength <= 0)
        return 0.0;
    double best = depth[startFrame];
    for (int f = startFrame + 1; f <= endFrame; ++f) {
        if (depth[f] > best)
            best = depth[f];
    }
    return best;
}

double LayerDepth::minDepth() const
{
    if (rangeLength <= 0)
        return 0.0;
    double best = depth[startFrame];
    for (int f = startFrame + 1; f <= endFrame; ++f) {
        if (depth[f] < best)
            best = depth[f];
    }
    return best;
}
