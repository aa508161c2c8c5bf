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
    for (int i = 0; i < n; ++i) {
        const QPointF d = positions[i] - positions[(i + 1) % n];
        weights[i] = std::sqrt(d.x() * d.x() + d.y() * d.y());
        total += weights[i];
    }
    const double mean = total / n;
    const double c = mean * smoothness / scale;
    for (int i = 0; i < n; ++i) {
        const double denominator = mean + weights[i];
        // All points coinciding gives 0 / 0; such a contour has no edges to tie.
        weights[i] = denominator > 0 ? c / denominator : 0.0;
    }
}

bool canLineariseInOnePass(const Image<double> &levelImage, const Image<double> &dxImage,
                           const Image<double> &dyImage, const Image<double> &templatePatch,
                           const Image<double> &weights, int radius)
{
    const int side = 2 * radius + 1;
    const auto sameShape = [&](const Image<double> &image) {
        return image.data && image.width == levelImage.width && image.height == levelImage.height
               && image.channels == levelImage.channels;
    };
    return levelImage.data && levelImage.channels > 0 && sameShape(dxImage) && sameShape(dyImage)
           && templatePatch.data && templatePatch.width == side && templatePatch.height == side
           && templatePatch.channels == levelImage.channels && weights.data && weights.width == side
           && weights.height == side && weights.channels == 1;
}

void LinearisationScratch::prepare(int side, int channels)
{
    if (side == preparedSide && channels == preparedChannels)
        return;
    const size_t sides = static_cast<size_t>(std::max(side, 0));
    pixels.assign(3 * static_cast<size_t>(std::max(channels, 0)), 0.0);
    columns.resize(sides);
    columnInside.resize(sides);
    rows.resize(sides);
    rowInside.resize(sides);
    rowOffsets.resize(2 * sides);
    columnFactors.resize(4 * sides);
    rowFactors.resize(4 * sides);
    preparedSide = side;
    preparedChannels = channels;
}

namespace {

// Four doubles side by side: the pixel of a four-channel level and the four bilinear weights.
// With GCC's and clang's vector extensions they live in the target's vector registers; other
// compilers get a plain array with the same operations (a scalar operand stands for four equal
// lanes). Each lane rounds as the scalar operation does, so both give the same results to the
// last bit. (Results of the helpers are passed through references: a vector return value would
// depend on the target's calling convention.) Building with MOVARIN_NO_VECTOR_EXTENSIONS
// defined takes the plain array.
#if defined(__GNUC__) && defined(__has_builtin) && !defined(MOVARIN_NO_VECTOR_EXTENSIONS)
#if __has_builtin(__builtin_shufflevector)
#define MOVARIN_FOUR_IN_VECTOR_REGISTERS
#endif
#endif

#ifdef MOVARIN_FOUR_IN_VECTOR_REGISTERS
typedef double Four __attribute__((vector_size(32), aligned(8)));

// out = {sum of a's lanes, b's, c's, d's}, each summed in lane order.
inline void transposedSums(const Four &a, const Four &b, const Four &c, const Four &d, Four &out)
{
    // Transposed, lane k of vector c holds lane c of input k, so that adding the four
    // vectors in order sums each input's lanes in order.
    const Four evenA = __builtin_shufflevector(a, b, 0, 4, 2, 6); // a0 b0 a2 b2
    const Four oddA = __builtin_shufflevector(a, b, 1, 5, 3, 7);  // a1 b1 a3 b3
    const Four evenB = __builtin_shufflevector(c, d, 0, 4, 2, 6); // c0 d0 c2 d2
    const Four oddB = __builtin_shufflevector(c, d, 1, 5, 3, 7);  // c1 d1 c3 d3
    const Four lane0 = __builtin_shufflevector(evenA, evenB, 0, 1, 4, 5);
    const Four lane1 = __builtin_shufflevector(oddA, oddB, 0, 1, 4, 5);
    const Four lane2 = __builtin_shufflevector(evenA, evenB, 2, 3, 6, 7);
    const Four lane3 = __builtin_shufflevector(oddA, oddB, 2, 3, 6, 7);
    out = ((lane0 + lane1) + lane2) + lane3;
}
#else
struct Four
{
    double lane[4];
    double operator[](int k) const { return lane[k]; }
};
inline Four operator+(Four a, const Four &b)
{
    for (int k = 0; k < 4; ++k)
        a.lane[k] += b.lane[k];
    return a;
}
inline Four operator-(Four a, const Four &b)
{
    for (int k = 0; k < 4; ++k)
        a.lane[k] -= b.lane[k];
    return a;
}
inline Four operator*(Four a, const Four &b)
{
    for (int k = 0; k < 4; ++k)
        a.lane[k] *= b.lane[k];
    return a;
}
inline Four operator*(double s, Four a)
{
    for (int k = 0; k < 4; ++k)
        a.lane[k] = s * a.lane[k];
    return a;
}
inline Four operator/(Four a, double s)
{
    for (int k = 0; k < 4; ++k)
        a.lane[k] /= s;
    return a;
}

template<int K>
inline void broadcast(const Four &v, Four &out)
{
    out = Four{{v.lane[K], v.lane[K], v.lane[K], v.lane[K]}};
}

inline void transposedSums(const Four &a, const Four &b, const Four &c, const Four &d, Four &out)
{
    const Four *inputs[4] = {&a, &b, &c, &d};
    for (int k = 0; k < 4; ++k) {
        const double *v = inputs[k]->lane;
        out.lane[k] = ((v[0] + v[1]) + v[2]) + v[3];
    }
}
#endif

inline void loadFour(const double *from, Four &out)
{
    std::memcpy(&out, from, sizeof(Four));
}

// The blend of blendBilinear for four channels of double, the channels side by side, but
// without the zero the sums start from: ((w00 p00 + w01 p01) + w10 p10) + w11 p11 per channel.
// Where blendBilinear's result is not zero this is the same value; a zero may come out as -0
// instead of +0. `weights` holds {w00, w01, w10, w11} (the product of columnFactors and
// rowFactors); `first` and `second` are the element offsets of x's neighbours in the rows.
inline void blendFour(const double *row0, const double *row1, size_t first, size_t second,
                      const Four &weights, Four &out)
{
    Four p00, p01, p10, p11;
    loadFour(row0 + first, p00);
    loadFour(row1 + first, p01);
    loadFour(row0 + second, p10);
    loadFour(row1 + second, p11);
    out = weights[0] * p00;
    out = out + weights[1] * p01;
    out = out + weights[2] * p10;
    out = out + weights[3] * p11;
}

// lineariseAt for a channel count C known at compile time (Cn > 0), or the run-time C (Cn = 0).
// The arithmetic of every element is that of blendBilinear and weightedProduct in the same
// order; a fixed C only lets the compiler keep the pixel in registers and work on the channels
// side by side.
//
// The three images are those of a level of W x H pixels of C channels, or their rectangle at
// (left, top) whose rows hold `rowElements` elements each: the positions, neighbours and
// weights are those of the whole level, and the rectangle holds every pixel they blend.
template<int Cn>
[[gnu::always_inline]] inline PointTerms
lineariseWith(const LevelPart &part, const Image<double> &templatePatch,
              const Image<double> &weights, const WeightedPixel *weighted, size_t weightedCount,
              double x, double y, int radius, LinearisationScratch &scratch)
{
    const int W = part.width;
    const int H = part.height;
    const int C = Cn > 0 ? Cn : part.channels;
    const int side = 2 * radius + 1;
    const size_t rowElements = part.rowElements;
    scratch.prepare(side, C);
    double *level = scratch.pixels.data();
    double *gradientX = level + C;
    double *gradientY = gradientX + C;

    // The neighbours and weight along x depend on the patch column only, those along y on the
    // patch row only.
    for (int j = -radius; j <= radius; ++j) {
        const double px = x + j;
        const bool inside = px >= 0 && px <= W - 1;
        scratch.columnInside[j + radius] = inside;
        scratch.columns[j + radius] = inside ? bilinearAxis(px, W) : BilinearAxis();
        if (inside) {
            scratch.columns[j + radius].first -= part.left;
            scratch.columns[j + radius].second -= part.left;
        }
        if constexpr (Cn == 4) {
            columnFactors(scratch.columns[j + radius],
                          scratch.columnFactors.data() + 4 * (j + radius));
        }
    }
    for (int i = -radius; i <= radius; ++i) {
        const double py = y + i;
        const bool inside = py >= 0 && py <= H - 1;
        const BilinearAxis ay = inside ? bilinearAxis(py, H) : BilinearAxis();
        scratch.rowInside[i + radius] = inside;
        scratch.rows[i + radius] = ay;
        scratch.rowOffsets[2 * (i + radius)] = inside ? (ay.first - part.top) * rowElements : 0;
        scratch.rowOffsets[2 * (i + radius) + 1] =
            inside ? (ay.second - part.top) * rowElements : 0;
        if constexpr (Cn == 4) {
            rowFactors(ay, scratch.rowFactors.data() + 4 * (i + radius));
        }
    }

    // Pixels of zero weight add nothing to any product, so only the listed pixels of non-zero
    // weight are sampled, in patch order, with the arithmetic of weightedProduct. A pixel whose
    // position lies outside the level image has zero patch values, as extractPatch gives.
    PointTerms terms;
    // The four-channel path keeps a, b, c and f side by side.
    Four abcf = {0, 0, 0, 0};
    const char *rowInside = scratch.rowInside.data();
    const char *columnInside = scratch.columnInside.data();
    const BilinearAxis *columns = scratch.columns.data();
    const size_t *rowOffsets = scratch.rowOffsets.data();
    const double *columnFactorData = scratch.columnFactors.data();
    const double *rowFactorData = scratch.rowFactors.data();
    const double *weightData = weights.data;
    const double *templateData = templatePatch.data;
    const double *levelData = part.level;
    const double *dxData = part.dx;
    const double *dyData = part.dy;
    for (size_t k = 0; k < weightedCount; ++k) {
        const WeightedPixel sample = weighted[k];
        const int p = sample.pixel;
        const double w = weightData[p];
        const bool inside = rowInside[sample.row] && columnInside[sample.column];
        const BilinearAxis &ax = columns[sample.column];
        const size_t row0 = rowOffsets[2 * sample.row];
        const size_t row1 = rowOffsets[2 * sample.row + 1];
        if constexpr (Cn == 4) {
            // The pixel's three blends and the products side by side in registers, then each
            // sum over the channels in order. The blends and sums leave out the zero that
            // blendBilinear and weightedProduct start from: that changes no value, only
            // possibly the sign of a zero, and a zero of either sign added to the running sums
            // (which start at +0 and so are never -0) leaves them as they are.
            Four l = {0, 0, 0, 0}, gx = l, gy = l;
            if (inside) {
                Four alongX, alongY;
                loadFour(columnFactorData + 4 * sample.column, alongX);
                loadFour(rowFactorData + 4 * sample.row, alongY);
                const Four blend = alongX * alongY;
                const size_t first = static_cast<size_t>(ax.first) * 4;
                const size_t second = static_cast<size_t>(ax.second) * 4;
                blendFour(levelData + row0, levelData + row1, first, second, blend, l);
                blendFour(dxData + row0, dxData + row1, first, second, blend, gx);
                blendFour(dyData + row0, dyData + row1, first, second, blend, gy);
            }
            Four t;
            loadFour(templateData + static_cast<size_t>(p) * 4, t);
            const Four d = l - t;
            const Four pxx = gx * gx, pxy = gx * gy, pyy = gy * gy, pxd = gx * d, pyd = gy * d;
            // Each product's channels summed in order: the lanes are then a, b, c, f.
            Four sums;
            transposedSums(pxx, pxy, pyy, pxd, sums);
            abcf = abcf + w * sums / 4;
            const double yd = ((pyd[0] + pyd[1]) + pyd[2]) + pyd[3];
            terms.g += w * yd / 4;
            continue;
        }
        if (inside) {
            const BilinearAxis &ay = scratch.rows[sample.row];
            blendBilinear(levelData + row0, levelData + row1, ax, ay, C, level);
            blendBilinear(dxData + row0, dxData + row1, ax, ay, C, gradientX);
            blendBilinear(dyData + row0, dyData + row1, ax, ay, C, gradientY);
        } else {
            std::fill(level, level + 3 * C, 0.0);
        }
        const double *t = templateData + static_cast<size_t>(p) * C;
        double xx = 0, xy = 0, yy = 0, xd = 0, yd = 0;
        for (int c = 0; c < C; ++c) {
            const double d = level[c] - t[c];
            xx += gradientX[c] * gradientX[c];
            xy += gradientX[c] * gradientY[c];
            yy += gradientY[c] * gradientY[c];
            xd += gradientX[c] * d;
            yd += gradientY[c] * d;
        }
        terms.a += w * xx / C;
        terms.b += w * xy / C;
        terms.c += w * yy / C;
        terms.f += w * xd / C;
        terms.g += w * yd / C;
    }
    if constexpr (Cn == 4) {
        terms.a = abcf[0];
        terms.b = abcf[1];
        terms.c = abcf[2];
        terms.f = abcf[3];
    }
    return terms;
}

} // namespace

size_t listWeightedPixels(const Image<double> &weights, std::vector<WeightedPixel> &out)
{
    const size_t pixels = weights.data ? static_cast<size_t>(weights.pixelCount) : 0;
    if (out.size() < pixels)
        out.resize(pixels);
    return listWeightedPixels(weights, out.data());
}

size_t listWeightedPixels(const Image<double> &weights, WeightedPixel *out)
{
    if (!weights.data)
        return 0;
    // Every pixel is written at the end of the list and kept there when its weight is not zero.
    size_t count = 0;
    for (int i = 0; i < weights.height; ++i) {
        for (int j = 0; j < weights.width; ++j) {
            const int p = i * weights.width + j;
            out[count] = {p, i, j};
            count += weights.data[p] != 0;
        }
    }
    return count;
}

MOVARIN_VECTOR_CLONES
PointTerms lineariseAt(const Image<double> &levelImage, const Image<double> &dxImage,
                       const Image<double> &dyImage, const Image<double> &templatePatch,
                       const Image<double> &weights, const WeightedPixel *weighted,
                       size_t weightedCount, double x, double y, int radius,
                       LinearisationScratch &scratch)
{
    return lineariseAt(LevelPart::whole(levelImage, dxImage, dyImage), templatePatch, weights,
                       weighted, weightedCount, x, y, radius, scratch);
}

MOVARIN_VECTOR_CLONES
PointTerms lineariseAt(const LevelPart &part, const Image<double> &templatePatch,
                       const Image<double> &weights, const WeightedPixel *weighted,
                       size_t weightedCount, double x, double y, int radius,
                       LinearisationScratch &scratch)
{
    // Pyramid levels hold three colour channels and the Laplacian.
    if (part.channels == 4)
        return lineariseWith<4>(part, templatePatch, weights, weighted, weightedCount, x, y, radius,
                                scratch);
    return lineariseWith<0>(part, templatePatch, weights, weighted, weightedCount, x, y, radius,
                            scratch);
}

PointTerms lineariseAt(const Image<double> &levelImage, const Image<double> &dxImage,
                       const Image<double> &dyImage, const Image<double> &templatePatch,
                       const Image<double> &weights, double x, double y, int radius,
                       LinearisationScratch &scratch)
{
    const size_t count = listWeightedPixels(weights, scratch.weighted);
    return lineariseAt(levelImage, dxImage, dyImage, templatePatch, weights,
                       scratch.weighted.data(), count, x, y, radius, scratch);
}

namespace {

// solveLevel on the stored images of a level (`window` null) or on a windowed level.
int solveLevelOn(const QList<QPointF> &positions, QList<QPointF> &displacements,
                 const ContourPatchLevel &templateLevel, const Image<double> *levelImage,
                 const Image<double> *dxImage, const Image<double> *dyImage, LevelWindow *window,
                 const QVector<double> &edgeWeights, const QList<bool> &visible, int maxIterations)
{
    const int n = static_cast<int>(positions.size());
    if (n == 0 || templateLevel.pointCount < n || displacements.size() != n
        || edgeWeights.size() != n)
        return 0;
    const int r = (templateLevel.patches[0].width - 1) / 2;
    const int W = window ? window->width : levelImage->width;
    const int H = window ? window->height : levelImage->height;
    // A windowed level is a pyramid level: three colour channels and the Laplacian.
    const int C = window ? 4 : levelImage->channels;
    const int side = 2 * r + 1;
    const LevelPart whole =
        window ? LevelPart() : LevelPart::whole(*levelImage, *dxImage, *dyImage);
    const auto fitsOnePass = [&](const Image<double> &templatePatch, const Image<double> &weights) {
        if (!window)
            return canLineariseInOnePass(*levelImage, *dxImage, *dyImage, templatePatch, weights,
                                         r);
        return templatePatch.data && templatePatch.width == side && templatePatch.height == side
               && templatePatch.channels == C && weights.data && weights.width == side
               && weights.height == side && weights.channels == 1;
    };

    // Everything the loops below need is allocated here, once per call; the patches of the
    // fallback path below on its first use.
    Image<double> levelPatch;
    Image<double> dxPatch;
    Image<double> dyPatch;
    Image<double> difference;
    bool fallbackReady = false;
    LinearisationScratch linearisation;
    linearisation.prepare(side, std::max(C, 0));
    // The weighted pixels of every point's weight map (side x side pixels when linearised in
    // one pass), listed on its first linearisation and kept for the later steps: point i's
    // list starts at element i side^2, its length is weightedCount[i] (notListed until then).
    const size_t mapPixels = static_cast<size_t>(side) * side;
    std::unique_ptr<WeightedPixel[]> weighted;
    // notInOnePass: the point's template has another shape than the level's patches.
    constexpr ptrdiff_t notListed = -1, notInOnePass = -2;
    std::vector<ptrdiff_t> weightedCount(n, notListed);

    enum Array { A, B, Cc, F, G, Ux, Uy, Dx, Dy, Rx, Ry, Px, Py, Qx, Qy, ArrayCount };
    std::vector<double> storage(static_cast<size_t>(ArrayCount) * n, 0.0);
    auto array = [&](Array which) {
        return storage.data() + static_cast<size_t>(which) * n;
    };
    double *a = array(A), *b = array(B), *c = array(Cc), *f = array(F), *g = array(G);
    double *ux = array(Ux), *uy = array(Uy), *dx = array(Dx), *dy = array(Dy);
    double *rx = array(Rx), *ry = array(Ry), *px = array(Px), *py = array(Py);
    double *qx = array(Qx), *qy = array(Qy);
    const double *e = edgeWeights.constData();
    std::vector<char> takesPart(n);
    for (int i = 0; i < n; ++i) {
        takesPart[i] = i < visible.size() ? visible[i] : true;
        ux[i] = displacements[i].x();
        uy[i] = displacements[i].y();
    }

    int steps = 0;
    while (steps < maxIterations) {
        // Linearise every point at its current position.
        for (int i = 0; i < n; ++i) {
            const double x = positions[i].x() + ux[i];
            const double y = positions[i].y() + uy[i];
            if (!(takesPart[i] && x >= 0 && x <= W - 1 && y >= 0 && y <= H - 1)) {
                a[i] = b[i] = c[i] = f[i] = g[i] = 0;
                continue;
            }
            const Image<double> &weights = templateLevel.weights[i];
            if (weightedCount[i] == notListed) {
                if (fitsOnePass(templateLevel.patches[i], weights)) {
                    if (!weighted)
                        weighted.reset(new WeightedPixel[n * mapPixels]);
                    weightedCount[i] = static_cast<ptrdiff_t>(
                        listWeightedPixels(weights, weighted.get() + i * mapPixels));
                } else {
                    weightedCount[i] = notInOnePass;
                }
            }
            if (weightedCount[i] >= 0) {
                const WeightedPixel *listed = weighted.get() + i * mapPixels;
                const PointTerms terms = lineariseAt(
                    window ? window->around(x, y, r) : whole, templateLevel.patches[i], weights,
                    listed, static_cast<size_t>(weightedCount[i]), x, y, r, linearisation);
                a[i] = terms.a;
                b[i] = terms.b;
                c[i] = terms.c;
                f[i] = terms.f;
                g[i] = terms.g;
                continue;
            }
            // A template of another shape than the level's patches: the patches themselves.
            if (!fallbackReady) {
                for (Image<double> *patch : {&levelPatch, &dxPatch, &dyPatch, &difference})
                    patch->create(side, side, C);
                fallbackReady = true;
            }
            if (window) {
                const LevelPart &part = window->around(x, y, r);
                extractFourChannelPatch(window->levelImage, part.left, part.top, W, H, levelPatch,
                                        x, y, r);
                extractFourChannelPatch(window->dxImage, part.left, part.top, W, H, dxPatch, x, y,
                                        r);
                extractFourChannelPatch(window->dyImage, part.left, part.top, W, H, dyPatch, x, y,
                                        r);
            } else {
                levelImage->extractPatch(levelPatch, x, y, r);
                dxImage->extractPatch(dxPatch, x, y, r);
                dyImage->extractPatch(dyPatch, x, y, r);
            }
            difference.Subtract(levelPatch, templateLevel.patches[i]);
            a[i] = weightedProduct(dxPatch, dxPatch, weights);
            b[i] = weightedProduct(dxPatch, dyPatch, weights);
            c[i] = weightedProduct(dyPatch, dyPatch, weights);
            f[i] = weightedProduct(dxPatch, difference, weights);
            g[i] = weightedProduct(dyPatch, difference, weights);
        }

        // Right-hand side -(f + K u_x), -(g + K u_y); the increment starts at zero. Each loop
        // below also adds up, point by point in order, the squared residual norm rho that the
        // next iteration starts from.
        double rho = 0;
        for (int i = 0; i < n; ++i) {
            rx[i] = -(f[i] + smoothnessAt(e, ux, i, n));
            ry[i] = -(g[i] + smoothnessAt(e, uy, i, n));
            dx[i] = dy[i] = 0;
            rho += rx[i] * rx[i] + ry[i] * ry[i];
        }

        // Conjugate gradients over the 2n unknowns; M p is formed from the per-point numbers
        // and the edge weights, never as a matrix.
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

        double incrementNorm = 0;
        for (int i = 0; i < n; ++i) {
            ux[i] += dx[i];
            uy[i] += dy[i];
            incrementNorm += dx[i] * dx[i] + dy[i] * dy[i];
        }
        ++steps;
        if (incrementNorm < incrementLimit)
            break;
    }

    for (int i = 0; i < n; ++i)
        displacements[i] = QPointF(ux[i], uy[i]);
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
