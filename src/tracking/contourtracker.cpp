#include "contourtracker.h"

#include "diagnostics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Conjugate gradients stop below this squared residual norm.
constexpr double residualLimit = 1e-20;
// Gauss-Newton steps stop below this squared norm of the whole increment (level pixels^2).
constexpr double incrementLimit = 1e-6;

// (Kv)_i = e_i (v_i - v_(i+1)) - e_(i-1) (v_(i-1) - v_i), indices cyclic: the gradient of
// 1/2 sum e_i |v_i - v_(i+1)|^2 for one coordinate, at point i of n.
inline double smoothnessAt(const double *e, const double *v, int i, int n)
{
    const int next = i + 1 == n ? 0 : i + 1;
    const int prev = i == 0 ? n - 1 : i - 1;
    return e[i] * (v[i] - v[next]) - e[prev] * (v[prev] - v[i]);
}

} // namespace

void computeEdgeWeights(const QList<QPointF> &positions, double smoothness, double scale,
                        QVector<double> &weights)
{
    const int n = static_cast<int>(positions.size());
    weights.resize(n);
    if (n == 0)
        return;
    double total = 0;
    // This pass only parks the edge lengths in weights, because the mean must be known before any
    // of them can be turned into a weight.
    for (int i = 0; i < n; ++i) {
        const QPointF d = positions[i] - positions[(i + 1) % n];
        weights[i] = std::sqrt(d.x() * d.x() + d.y() * d.y());
        total += weights[i];
    }
    const double mean = total / n;
    // Short edges are tied more stiffly than long ones, and an edge of mean length gets smoothness
    // / (2 scale). With lengths 1, 2, 3, smoothness 1 and scale 0.5, c is 4 and the weights are
    // 4/3, 1 and 4/5. Halving the scale doubles every weight.
    const double c = mean * smoothness / scale;
    for (int i = 0; i < n; ++i) {
        const double denominator = mean + weights[i];
        // All points coinciding gives 0 / 0; such a contour has no edges to tie.
        weights[i] = denominator > 0 ? c / denominator : 0.0;
    }
}

namespace {

// Each point's part of a level's system (PointTerms) at a position: in one pass over the level
// (lineariseAt) where the point's template has the shape of the level's patches, else from the
// patches themselves. Reads the stored images of a level (`window` null) or a windowed level.
class PointLineariser
{
public:
    PointLineariser(const ContourPatchLevel &templateLevel, const Image<double> *levelImage,
                    const Image<double> *dxImage, const Image<double> *dyImage,
                    LevelWindow *levelWindow, int pointCount)
        : templates(templateLevel)
        , level(levelImage)
        , dx(dxImage)
        , dy(dyImage)
        , window(levelWindow)
        , radius((templateLevel.patches[0].width - 1) / 2)
        , width(levelWindow ? levelWindow->width : levelImage->width)
        , height(levelWindow ? levelWindow->height : levelImage->height)
        // A windowed level is a pyramid level: three colour channels and the Laplacian.
        , channels(levelWindow ? 4 : levelImage->channels)
        , side(2 * radius + 1)
        , mapPixels(static_cast<size_t>(side) * side)
        , whole(levelWindow ? LevelPart() : LevelPart::whole(*levelImage, *dxImage, *dyImage))
        , weightedCount(pointCount, notListed)
    {
        linearisation.prepare(side, std::max(channels, 0));
    }

    // Whether (x, y) (level pixels) lies inside the level: a point elsewhere adds nothing to
    // the system.
    bool covers(double x, double y) const
    {
        return x >= 0 && x <= width - 1 && y >= 0 && y <= height - 1;
    }

    // Point i's terms at (x, y), a position the level covers.
    PointTerms terms(int i, double x, double y)
    {
        const Image<double> &weights = templates.weights[i];
        if (weightedCount[i] == notListed)
            listWeighted(i);
        if (weightedCount[i] >= 0) {
            const WeightedPixel *listed = weighted.get() + i * mapPixels;
            return lineariseAt(window ? window->around(x, y, radius) : whole, templates.patches[i],
                               weights, listed, static_cast<size_t>(weightedCount[i]), x, y, radius,
                               linearisation);
        }
        return fromPatches(i, x, y);
    }

private:
    // notInOnePass: the point's template has another shape than the level's patches.
    static constexpr ptrdiff_t notListed = -1, notInOnePass = -2;

    bool fitsOnePass(const Image<double> &templatePatch, const Image<double> &weights) const
    {
        if (!window)
            return canLineariseInOnePass(*level, *dx, *dy, templatePatch, weights, radius);
        return templatePatch.data && templatePatch.width == side && templatePatch.height == side
               && templatePatch.channels == channels && weights.data && weights.width == side
               && weights.height == side && weights.channels == 1;
    }

    // Point i's weighted pixels, listed on its first linearisation and kept for the later steps.
    void listWeighted(int i)
    {
        const Image<double> &weights = templates.weights[i];
        if (!fitsOnePass(templates.patches[i], weights)) {
            weightedCount[i] = notInOnePass;
            return;
        }
        if (!weighted)
            weighted.reset(new WeightedPixel[weightedCount.size() * mapPixels]);
        weightedCount[i] =
            static_cast<ptrdiff_t>(listWeightedPixels(weights, weighted.get() + i * mapPixels));
    }

    // A template of another shape than the level's patches: the patches themselves.
    PointTerms fromPatches(int i, double x, double y)
    {
        if (!fallbackReady) {
            for (Image<double> *patch : {&levelPatch, &dxPatch, &dyPatch, &difference})
                patch->create(side, side, channels);
            fallbackReady = true;
        }
        if (window) {
            const LevelPart &part = window->around(x, y, radius);
            extractFourChannelPatch(window->levelImage, part.left, part.top, width, height,
                                    levelPatch, x, y, radius);
            extractFourChannelPatch(window->dxImage, part.left, part.top, width, height, dxPatch, x,
                                    y, radius);
            extractFourChannelPatch(window->dyImage, part.left, part.top, width, height, dyPatch, x,
                                    y, radius);
        } else {
            level->extractPatch(levelPatch, x, y, radius);
            dx->extractPatch(dxPatch, x, y, radius);
            dy->extractPatch(dyPatch, x, y, radius);
        }
        const Image<double> &weights = templates.weights[i];
        difference.Subtract(levelPatch, templates.patches[i]);
        PointTerms terms;
        terms.a = weightedProduct(dxPatch, dxPatch, weights);
        terms.b = weightedProduct(dxPatch, dyPatch, weights);
        terms.c = weightedProduct(dyPatch, dyPatch, weights);
        terms.f = weightedProduct(dxPatch, difference, weights);
        terms.g = weightedProduct(dyPatch, difference, weights);
        return terms;
    }

    const ContourPatchLevel &templates;
    const Image<double> *level;
    const Image<double> *dx;
    const Image<double> *dy;
    LevelWindow *window;
    const int radius;
    const int width;
    const int height;
    const int channels;
    const int side;
    // Pixels of a weight map linearised in one pass.
    const size_t mapPixels;
    const LevelPart whole;
    // Everything the steps need is allocated once per level; the patches of the fallback path
    // on its first use.
    Image<double> levelPatch;
    Image<double> dxPatch;
    Image<double> dyPatch;
    Image<double> difference;
    bool fallbackReady = false;
    LinearisationScratch linearisation;
    // The weighted pixels of every point's weight map: point i's list starts at element
    // i mapPixels, its length is weightedCount[i] (notListed until it is listed).
    std::unique_ptr<WeightedPixel[]> weighted;
    std::vector<ptrdiff_t> weightedCount;
};

// The unknowns and the system of one Gauss-Newton step on a level, n numbers each: the point
// terms (a, b, c, f, g), the displacements (ux, uy), the increment (dx, dy), and the residual,
// direction and product vectors of conjugate gradients (r, p, q); e holds the edge weights.
struct LevelSystem
{
    explicit LevelSystem(int pointCount, const double *edgeWeights)
        : n(pointCount)
        , e(edgeWeights)
        , storage(static_cast<size_t>(ArrayCount) * pointCount, 0.0)
    {}

    double *array(int which) { return storage.data() + static_cast<size_t>(which) * n; }

    enum Array { A, B, Cc, F, G, Ux, Uy, Dx, Dy, Rx, Ry, Px, Py, Qx, Qy, ArrayCount };
    const int n;
    const double *const e;
    std::vector<double> storage;
    double *a = array(A), *b = array(B), *c = array(Cc), *f = array(F), *g = array(G);
    double *ux = array(Ux), *uy = array(Uy), *dx = array(Dx), *dy = array(Dy);
    double *rx = array(Rx), *ry = array(Ry), *px = array(Px), *py = array(Py);
    double *qx = array(Qx), *qy = array(Qy);
};

// Linearises every point at its current position.
void linearisePoints(LevelSystem &s, const QList<QPointF> &positions,
                     const std::vector<char> &takesPart, PointLineariser &lineariser)
{
    for (int i = 0; i < s.n; ++i) {
        const double x = positions[i].x() + s.ux[i];
        const double y = positions[i].y() + s.uy[i];
        if (!(takesPart[i] && lineariser.covers(x, y))) {
            s.a[i] = s.b[i] = s.c[i] = s.f[i] = s.g[i] = 0;
            continue;
        }
        const PointTerms terms = lineariser.terms(i, x, y);
        s.a[i] = terms.a;
        s.b[i] = terms.b;
        s.c[i] = terms.c;
        s.f[i] = terms.f;
        s.g[i] = terms.g;
    }
}

// Right-hand side -(f + K u_x), -(g + K u_y); the increment starts at zero. Returns the
// squared residual norm rho, added up point by point in order.
double startIncrement(LevelSystem &s)
{
    const int n = s.n;
    const double *e = s.e;
    double rho = 0;
    for (int i = 0; i < n; ++i) {
        s.rx[i] = -(s.f[i] + smoothnessAt(e, s.ux, i, n));
        s.ry[i] = -(s.g[i] + smoothnessAt(e, s.uy, i, n));
        s.dx[i] = s.dy[i] = 0;
        rho += s.rx[i] * s.rx[i] + s.ry[i] * s.ry[i];
    }
    return rho;
}

// Conjugate gradients over the 2n unknowns from the residual of squared norm rho; M p is formed
// from the per-point numbers and the edge weights, never as a matrix. Each loop also adds up,
// point by point in order, the squared residual norm that the next iteration starts from.
void solveIncrement(LevelSystem &s, double rho)
{
    const int n = s.n;
    const double *e = s.e;
    double *a = s.a, *b = s.b, *c = s.c, *dx = s.dx, *dy = s.dy, *rx = s.rx, *ry = s.ry;
    double *px = s.px, *py = s.py, *qx = s.qx, *qy = s.qy;
    double previousRho = 0;
    for (int k = 0; k < 3 * n; ++k) {
        if (rho < residualLimit)
            break;
        if (k == 0) {
            for (int i = 0; i < n; ++i) {
                px[i] = rx[i];
                py[i] = ry[i];
            }
        } else {
            const double beta = rho / previousRho;
            for (int i = 0; i < n; ++i) {
                px[i] = rx[i] + beta * px[i];
                py[i] = ry[i] + beta * py[i];
            }
        }
        double curvature = 0;
        for (int i = 0; i < n; ++i) {
            qx[i] = smoothnessAt(e, px, i, n) + (a[i] * px[i] + b[i] * py[i]);
            qy[i] = smoothnessAt(e, py, i, n) + (b[i] * px[i] + c[i] * py[i]);
            curvature += px[i] * qx[i] + py[i] * qy[i];
        }
        // The system is only positive semi-definite (hidden points, flat patches); a
        // direction without curvature would divide by zero, so the solve ends there.
        if (!(curvature > 0))
            break;
        const double alpha = rho / curvature;
        double nextRho = 0;
        for (int i = 0; i < n; ++i) {
            dx[i] += alpha * px[i];
            dy[i] += alpha * py[i];
            rx[i] -= alpha * qx[i];
            ry[i] -= alpha * qy[i];
            nextRho += rx[i] * rx[i] + ry[i] * ry[i];
        }
        previousRho = rho;
        rho = nextRho;
    }
}

// Adds the increment to the displacements; returns its squared norm.
double applyIncrement(LevelSystem &s)
{
    double incrementNorm = 0;
    for (int i = 0; i < s.n; ++i) {
        s.ux[i] += s.dx[i];
        s.uy[i] += s.dy[i];
        incrementNorm += s.dx[i] * s.dx[i] + s.dy[i] * s.dy[i];
    }
    return incrementNorm;
}

// solveLevel on the stored images of a level (`window` null) or on a windowed level: Gauss-
// Newton steps, each linearising the points, solving for the increment and applying it.
int solveLevelOn(const QList<QPointF> &positions, QList<QPointF> &displacements,
                 const ContourPatchLevel &templateLevel, const Image<double> *levelImage,
                 const Image<double> *dxImage, const Image<double> *dyImage, LevelWindow *window,
                 const QVector<double> &edgeWeights, const QList<bool> &visible, int maxIterations)
{
    const int n = static_cast<int>(positions.size());
    if (n == 0 || templateLevel.pointCount < n || displacements.size() != n
        || edgeWeights.size() != n)
        return 0;
    PointLineariser lineariser(templateLevel, levelImage, dxImage, dyImage, window, n);
    LevelSystem system(n, edgeWeights.constData());
    std::vector<char> takesPart(n);
    for (int i = 0; i < n; ++i) {
        takesPart[i] = i < visible.size() ? visible[i] : true;
        system.ux[i] = displacements[i].x();
        system.uy[i] = displacements[i].y();
    }

    int steps = 0;
    while (steps < maxIterations) {
        linearisePoints(system, positions, takesPart, lineariser);
        solveIncrement(system, startIncrement(system));
        const double incrementNorm = applyIncrement(system);
        ++steps;
        if (incrementNorm < incrementLimit)
            break;
    }

    for (int i = 0; i < n; ++i)
        displacements[i] = QPointF(system.ux[i], system.uy[i]);
    return steps;
}

} // namespace

int solveLevel(const QList<QPointF> &positions, QList<QPointF> &displacements,
               const ContourPatchLevel &templateLevel, const Image<double> &levelImage,
               const Image<double> &dxImage, const Image<double> &dyImage,
               const QVector<double> &edgeWeights, const QList<bool> &visible, int maxIterations)
{
    return solveLevelOn(positions, displacements, templateLevel, &levelImage, &dxImage, &dyImage,
                        nullptr, edgeWeights, visible, maxIterations);
}

int solveLevel(const QList<QPointF> &positions, QList<QPointF> &displacements,
               const ContourPatchLevel &templateLevel, const ImPyramid &pyramid, int level,
               const QVector<double> &edgeWeights, const QList<bool> &visible, int maxIterations)
{
    if (!pyramid.isWindowed(level))
        return solveLevel(positions, displacements, templateLevel, pyramid.levels[level],
                          pyramid.dxLevels[level], pyramid.dyLevels[level], edgeWeights, visible,
                          maxIterations);
    LevelWindow window(pyramid, level);
    return solveLevelOn(positions, displacements, templateLevel, nullptr, nullptr, nullptr, &window,
                        edgeWeights, visible, maxIterations);
}

bool trackCoarseToFine(QList<QPointF> &result, const QList<QPointF> &previous,
                       const QList<QPointF> &predicted, const QList<bool> &visible,
                       const ContourPatchPyramid &templates, const ImPyramid &pyramid,
                       double smoothness, int maxIterations)
{
    if (templates.levelCount != pyramid.levelCount) {
        TrackingDiagnostics::writeLine(
            "The image pyramid and contour patch pyramid don't match in number of levels!");
        return false;
    }
    if (previous.size() != predicted.size()) {
        TrackingDiagnostics::writeLine("The contours have different dimensions!");
        return false;
    }
    const int n = static_cast<int>(previous.size());
    if (n == 0)
        return false;
    if (templates.pointCount != n) {
        TrackingDiagnostics::writeLine("The contour and its templates have different dimensions!");
        return false;
    }

    const int L = templates.levelCount;
    QList<QPointF> displacements(n);
    QList<QPointF> positions(n);
    QVector<double> edgeWeights(n);
    for (int h = L - 1; h >= 0; --h) {
        const double s = std::pow(0.5, h);
        for (int i = 0; i < n; ++i) {
            if (h == L - 1)
                displacements[i] = s * (predicted[i] - previous[i]);
            else
                displacements[i] *= 2;
            positions[i] = s * previous[i];
        }
        computeEdgeWeights(positions, smoothness, s, edgeWeights);
        const int level = pyramid.checkLevel(h);
        solveLevel(positions, displacements, templates.levels[h], pyramid, level, edgeWeights,
                   visible, maxIterations);
    }

    if (result.size() != n)
        result.resize(n);
    for (int i = 0; i < n; ++i)
        result[i] = previous[i] + displacements[i];
    return true;
}

bool trackContour(QList<QPointF> &result, ContourPatchPyramid &newTemplates,
                  const QList<QPointF> &previous, const QList<QPointF> &predicted,
                  const QList<bool> &visible, const ContourPatchPyramid &templates,
                  const Image<unsigned char> &frame, double smoothness, int maxIterations,
                  int extraMargin)
{
    // For callers that have no use for the pyramid, which is discarded on return.
    ImPyramid pyramid;
    return trackContour(result, newTemplates, previous, predicted, visible, templates, frame,
                        smoothness, maxIterations, extraMargin, pyramid);
}

bool trackContour(QList<QPointF> &result, ContourPatchPyramid &newTemplates,
                  const QList<QPointF> &previous, const QList<QPointF> &predicted,
                  const QList<bool> &visible, const ContourPatchPyramid &templates,
                  const Image<unsigned char> &frame, double smoothness, int maxIterations,
                  int extraMargin, ImPyramid &pyramid, NewTemplates rebuild)
{
    if (predicted.isEmpty())
        return false;
    const QPointF offset =
        buildPyramidAroundContour(pyramid, frame, predicted, templates.levelCount, extraMargin);
    QList<QPointF> from = previous;
    QList<QPointF> guess = predicted;
    for (QPointF &p : from)
        p -= offset;
    for (QPointF &p : guess)
        p -= offset;

    // Tracked in crop coordinates; `result` is only touched once tracking has succeeded, so
    // a failure cannot leave it shifted by the crop offset.
    QList<QPointF> tracked = result;
    if (!trackCoarseToFine(tracked, from, guess, visible, templates, pyramid, smoothness,
                           maxIterations))
        return false;
    if (rebuild == NewTemplates::PatchesOnly)
        newTemplates.buildPatches(pyramid, tracked);
    else
        newTemplates.build(pyramid, tracked);
    for (QPointF &p : tracked)
        p += offset;
    result = tracked;
    return true;
}
