// LayerDepth: labeled-frame bookkeeping, the linear fill and the smoothing solve.
#include "layerdepth.h"

#include <algorithm>
#include <vector>

namespace {

// Dot products are summed in several independent partial sums: the loop then
// does not wait on one long chain of additions, and the compiler can keep
// neighbouring partial sums in one vector register.
constexpr int Lanes = 4;

double laneSum(const double (&acc)[Lanes])
{
    return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

// The value v[k] of 0 <= k < n (n > 0) for which better(v[k], every other) holds, compared in
// independent lanes as the sums are. Equal to taking the values one at a time: a NaN never
// wins a comparison, so it comes out only when it is v[0].
template<typename Better>
double extreme(const double *v, int n, Better better)
{
    double acc[Lanes] = {v[0], v[0], v[0], v[0]};
    int k = 1;
    for (; k + Lanes <= n; k += Lanes) {
        for (int l = 0; l < Lanes; ++l)
            acc[l] = better(v[k + l], acc[l]) ? v[k + l] : acc[l];
    }
    for (; k < n; ++k)
        acc[0] = better(v[k], acc[0]) ? v[k] : acc[0];
    double best = acc[0];
    for (int l = 1; l < Lanes; ++l)
        best = better(acc[l], best) ? acc[l] : best;
    return best;
}

// The loops below take their vectors as restrict pointers: the solve keeps its
// vectors in one block, and the compiler vectorises only loops it knows do not
// write what they read through another pointer.

double dot(const double *__restrict a, const double *__restrict b, int n)
{
    double acc[Lanes] = {};
    int k = 0;
    for (; k + Lanes <= n; k += Lanes) {
        for (int l = 0; l < Lanes; ++l)
            acc[l] += a[k + l] * b[k + l];
    }
    for (; k < n; ++k)
        acc[0] += a[k] * b[k];
    return laneSum(acc);
}

// Row j of S v = C^T (C v) + w F^T (F v) straight from the definitions of the
// four operators, with the second differences c_k (0 <= k <= n-3) and first
// differences s_k (0 <= k <= n-2) outside their ranges taken as zero:
//   t_j = 2 c_{j-1} - c_j - c_{j-2} + w (s_{j-1} - s_j).
// Used for the rows that touch the ends of the range.
double boundaryRow(const double *v, int n, double w, int j)
{
    const auto c = [v, n](int k) {
        return k >= 0 && k <= n - 3 ? 2.0 * v[k + 1] - v[k] - v[k + 2] : 0.0;
    };
    const auto s = [v, n](int k) {
        return k >= 0 && k <= n - 2 ? v[k + 1] - v[k] : 0.0;
    };
    return 2.0 * c(j - 1) - c(j) - c(j - 2) + w * (s(j - 1) - s(j));
}

// Rows 2 ... n-3 of S v, where every c and s term exists. Expanding them gives
// the banded stencil
//   (S v)_j = (6 + 2w) v_j - (4 + w) (v_{j-1} + v_{j+1}) + (v_{j-2} + v_{j+2}),
// pentadiagonal from C^T C plus tridiagonal from F^T F.
void stencilRows(const double *__restrict v, double *__restrict out, int n, double w)
{
    const double centre = 6.0 + 2.0 * w;
    const double neighbour = -(4.0 + w);
    for (int j = 2; j < n - 2; ++j)
        out[j] = centre * v[j] + neighbour * (v[j - 1] + v[j + 1]) + (v[j - 2] + v[j + 2]);
}

// p = r + beta p.
void updateDirection(const double *__restrict r, double *__restrict p, int n, double beta)
{
    for (int k = 0; k < n; ++k)
        p[k] = r[k] + beta * p[k];
}

// x += alpha p and r -= alpha q in one pass; returns the new r . r.
double updateSolution(double *__restrict x, double *__restrict r, const double *__restrict p,
                      const double *__restrict q, int n, double alpha)
{
    double acc[Lanes] = {};
    int k = 0;
    for (; k + Lanes <= n; k += Lanes) {
        for (int l = 0; l < Lanes; ++l) {
            x[k + l] += alpha * p[k + l];
            const double rk = r[k + l] - alpha * q[k + l];
            r[k + l] = rk;
            acc[l] += rk * rk;
        }
    }
    for (; k < n; ++k) {
        x[k] += alpha * p[k];
        r[k] -= alpha * q[k];
        acc[0] += r[k] * r[k];
    }
    return laneSum(acc);
}

// The pentadiagonal symmetric matrix of the smoothing solve over n frames:
// diagonal[j] = A(j, j), first[j] = A(j, j+1), second[j] = A(j, j+2).
struct Band
{
    double *diagonal;
    double *first;
    double *second;
    int n;
};

// S = C^T C + w F^T F assembled row by row of C and F into a zeroed band: a row
// (-1, 2, -1) of C at k adds its outer product to the 3 x 3 block at k, a row
// (-1, 1) of F the w-weighted outer product to the 2 x 2 block at k.
void assembleBand(const Band &band, double w)
{
    double *diagonal = band.diagonal;
    double *first = band.first;
    double *second = band.second;
    const int n = band.n;
    for (int k = 0; k + 2 < n; ++k) {
        diagonal[k] += 1.0;
        diagonal[k + 1] += 4.0;
        diagonal[k + 2] += 1.0;
        first[k] -= 2.0;
        first[k + 1] -= 2.0;
        second[k] += 1.0;
    }
    for (int k = 0; k + 1 < n; ++k) {
        diagonal[k] += w;
        diagonal[k + 1] += w;
        first[k] -= w;
    }
}

// Writes the right-hand side into x: d at the labeled rows, the labeled
// neighbours' terms -(S_fl d_l) at the free ones. Returns the squared residual
// of the current depths d over the free rows, |S d|^2, which decides whether
// they already are the minimum.
double rightHandSide(const Band &band, const double *d, const bool *fixed, double *x)
{
    const double *diagonal = band.diagonal;
    const double *first = band.first;
    const double *second = band.second;
    const int n = band.n;
    double residual = 0.0;
    for (int j = 0; j < n; ++j) {
        if (fixed[j]) {
            x[j] = d[j];
            continue;
        }
        double sd = diagonal[j] * d[j];
        if (j >= 1)
            sd += first[j - 1] * d[j - 1];
        if (j + 1 < n)
            sd += first[j] * d[j + 1];
        if (j >= 2)
            sd += second[j - 2] * d[j - 2];
        if (j + 2 < n)
            sd += second[j] * d[j + 2];
        residual += sd * sd;
        // b_j = -(S_fl d_l)_j: the labeled neighbours' terms of S d.
        double b = 0.0;
        if (j >= 1 && fixed[j - 1])
            b -= first[j - 1] * d[j - 1];
        if (j + 1 < n && fixed[j + 1])
            b -= first[j] * d[j + 1];
        if (j >= 2 && fixed[j - 2])
            b -= second[j - 2] * d[j - 2];
        if (j + 2 < n && fixed[j + 2])
            b -= second[j] * d[j + 2];
        x[j] = b;
    }
    return residual;
}

// Labeled rows and columns become the identity.
void pinLabeledRows(const Band &band, const bool *fixed)
{
    const int n = band.n;
    for (int j = 0; j < n; ++j) {
        if (!fixed[j])
            continue;
        band.diagonal[j] = 1.0;
        if (j >= 1)
            band.first[j - 1] = 0.0;
        if (j + 1 < n)
            band.first[j] = 0.0;
        if (j >= 2)
            band.second[j - 2] = 0.0;
        if (j + 2 < n)
            band.second[j] = 0.0;
    }
}

// A = L D L^T with L unit lower triangular of bandwidth 2, in place:
// diagonal becomes D, first and second the subdiagonals L(j+1, j), L(j+2, j).
// The pivots of a positive definite matrix stay above a fixed fraction of
// its smallest diagonal entry's scale; a pivot at rounding level means the
// minimum is not unique, and the factorisation gives up (false).
bool factorBand(const Band &band)
{
    double *diagonal = band.diagonal;
    double *first = band.first;
    double *second = band.second;
    const int n = band.n;
    for (int j = 0; j < n; ++j) {
        const double scale = diagonal[j];
        double dj = diagonal[j];
        double firstJ = j + 1 < n ? first[j] : 0.0;
        if (j >= 1) {
            dj -= first[j - 1] * first[j - 1] * diagonal[j - 1];
            firstJ -= second[j - 1] * first[j - 1] * diagonal[j - 1];
        }
        if (j >= 2)
            dj -= second[j - 2] * second[j - 2] * diagonal[j - 2];
        if (!(dj > 1e-12 * scale))
            return false;
        diagonal[j] = dj;
        if (j + 1 < n)
            first[j] = firstJ / dj;
        if (j + 2 < n)
            second[j] /= dj;
    }
    return true;
}

// With the factors of factorBand: L y = b, then L^T x = D^-1 y, in place in x.
void substitute(const Band &band, double *x)
{
    const double *diagonal = band.diagonal;
    const double *first = band.first;
    const double *second = band.second;
    const int n = band.n;
    for (int j = 1; j < n; ++j) {
        x[j] -= first[j - 1] * x[j - 1];
        if (j >= 2)
            x[j] -= second[j - 2] * x[j - 2];
    }
    for (int j = n - 1; j >= 0; --j) {
        x[j] /= diagonal[j];
        if (j + 1 < n)
            x[j] -= first[j] * x[j + 1];
        if (j + 2 < n)
            x[j] -= second[j] * x[j + 2];
    }
}

} // namespace

// The smoothing energy over a range of n frames,
//   E(d) = sum_k (2 d[k+1] - d[k] - d[k+2])^2 + w * sum_k (d[k+1] - d[k])^2,
// has the gradient 2 S d with S = C^T C + w F^T F (C: second difference, F: first
// difference). Away from the ends of the range the rows of S are one banded
// stencil; the two rows at either end lose terms and are taken from the
// definitions.
double LayerDepth::applySmoothingOperator(const double *v, double *out, int n, double slopeWeight,
                                          const int *labeled, int labeledCount)
{
    stencilRows(v, out, n, slopeWeight);
    // Rows 0, 1, n-2 and n-1, each once also when the range is shorter than 4.
    for (int j = 0; j < n; j = (j == 1 ? std::max(2, n - 2) : j + 1))
        out[j] = boundaryRow(v, n, slopeWeight, j);
    for (int i = 0; i < labeledCount; ++i)
        out[labeled[i]] = 0.0;
    return dot(v, out, n);
}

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

// Minimising E over the free (unlabeled) values with the labeled depths fixed
// means solving S_ff x = -S_fl d_l. S is pentadiagonal, and so is the system
// over the whole range in which every labeled row and column of S is replaced
// by the identity and the labeled values are moved to the right-hand side:
//   S_ff x_f = -S_fl d_l   (free rows),   x_l = d_l   (labeled rows).
// That matrix is symmetric and, once the labeled frames pin the energy down
// (one labeled frame with a positive slope weight, two without), positive
// definite, so one banded LDL^T factorisation and two substitutions give the
// exact minimiser in time linear in the range. Without such a frame the minimum
// is not unique: the factorisation meets a zero pivot, and the conjugate
// gradient below settles on the minimiser nearest the current depths instead.
void LayerDepth::interpolateSmooth(int maxIterations)
{
    SmoothingWorkspace workspace;
    interpolateSmooth(maxIterations, workspace);
}

void LayerDepth::interpolateSmooth(int maxIterations, SmoothingWorkspace &workspace)
{
    if (unlabeledCount <= 0 || rangeLength <= 0)
        return;
    const int n = rangeLength;
    const double w = slopeWeight;
    const double *d = depth.constData() + startFrame;
    const bool *fixed = rangeLabeledFlags.constData();
    if (labeledFrames.isEmpty() || (w <= 0.0 && labeledFrames.size() < 2)) {
        solveIteratively(maxIterations, workspace);
        return;
    }

    // Band, right-hand side and factors in the caller's block, kept from solve
    // to solve: the dialog solves on every slider step, and a block freed after
    // each solve goes back to the system and has to be faulted in again on the
    // next.
    std::vector<double> &scratch = workspace.values;
    if (scratch.size() < 4 * size_t(n))
        scratch.resize(4 * size_t(n));
    Band band{scratch.data(), scratch.data() + n, scratch.data() + 2 * n, n};
    double *x = band.second + n;

    std::fill_n(scratch.data(), 3 * size_t(n), 0.0);
    assembleBand(band, w);
    // Depths that already satisfy the minimum condition up to the tolerance of
    // the squared residual stay exactly as they are.
    if (rightHandSide(band, d, fixed, x) < 1e-6)
        return;
    pinLabeledRows(band, fixed);
    if (!factorBand(band)) {
        solveIteratively(maxIterations, workspace);
        return;
    }
    substitute(band, x);

    for (int k = 0; k < n; ++k) {
        if (!fixed[k])
            depth[startFrame + k] = x[k];
    }
}

// Conjugate gradient on the free (unlabeled) values, for the systems whose
// minimum the labeled frames do not pin down (the matrix is then only positive
// semidefinite, and the iteration started from the current depths moves them
// to the nearest minimiser). All vectors below
// span the whole range and hold zero at the labeled positions (x holds the
// depths there and never changes them, as p is zero there), so that S_ff is
// applied as the plain stencil with the labeled rows cleared afterwards. The
// vectors are allocated at most once.
void LayerDepth::solveIteratively(int maxIterations, SmoothingWorkspace &workspace)
{
    if (unlabeledCount <= 0 || rangeLength <= 0)
        return;
    const int n = rangeLength;
    std::vector<int> labeledPositions;
    labeledPositions.reserve(size_t(labeledFrames.size()));
    for (int frame : labeledFrames)
        labeledPositions.push_back(frame - startFrame);
    const int *labeled = labeledPositions.data();
    const int labeledCount = int(labeledPositions.size());

    // Working vectors x, r, p and q in the caller's block, kept from solve to
    // solve: the dialog solves on every slider step, and a block of a few
    // hundred kilobytes freed after each solve goes back to the system and has
    // to be faulted in again on the next, which costs more than a short solve
    // itself.
    std::vector<double> &scratch = workspace.values;
    if (scratch.size() < 4 * size_t(n))
        scratch.resize(4 * size_t(n));
    double *x = scratch.data();
    double *r = x + n;
    double *p = r + n;
    double *q = p + n;
    std::fill_n(p, n, 0.0);
    std::copy_n(depth.cbegin() + startFrame, n, x);

    // With b = -(S_fl d_l) the start residual b - S_ff x is -(S d) over the free
    // positions, d being the range's current depths, labeled ones included.
    applySmoothingOperator(x, r, n, slopeWeight, labeled, labeledCount);
    for (int k = 0; k < n; ++k)
        r[k] = -r[k];
    double rho = dot(r, r, n);

    double rhoPrevious = 1.0;
    for (int it = 0; it < maxIterations; ++it) {
        if (rho < 1e-6)
            break;
        // p starts at zero, so the first step takes p = r.
        updateDirection(r, p, n, it == 0 ? 0.0 : rho / rhoPrevious);
        const double pq = applySmoothingOperator(p, q, n, slopeWeight, labeled, labeledCount);
        // The restricted operator is positive definite once one frame is labeled;
        // without a labeled frame, or after rounding, p.q can reach zero, and a
        // step along p would then divide by it.
        if (!(pq > 0.0))
            break;
        rhoPrevious = rho;
        rho = updateSolution(x, r, p, q, n, rho / pq);
    }

    for (int k = 0; k < n; ++k) {
        if (!rangeLabeledFlags[k])
            depth[startFrame + k] = x[k];
    }
}

double LayerDepth::maxDepth() const
{
    if (rangeLength <= 0)
        return 0.0;
    return extreme(depth.constData() + startFrame, endFrame - startFrame + 1,
                   [](double a, double b) { return a > b; });
}

double LayerDepth::minDepth() const
{
    if (rangeLength <= 0)
        return 0.0;
    return extreme(depth.constData() + startFrame, endFrame - startFrame + 1,
                   [](double a, double b) { return a < b; });
}
