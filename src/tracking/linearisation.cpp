// The one-pass linearisation of a point; see linearisation.h.
#include "linearisation.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// The pointers into LinearisationScratch that the loop over a patch's pixels reads, taken once
// per point.
struct PatchAxes
{
    const char *rowInside;
    const char *columnInside;
    const BilinearAxis *columns;
    const BilinearAxis *rows;
    const size_t *rowOffsets;
    const double *columnFactors;
    const double *rowFactors;
};

// The neighbours and weight along x depend on the patch column only, those along y on the
// patch row only: they are found once per column and row of the patch of the point at (x, y).
template<int Cn>
[[gnu::always_inline]] inline PatchAxes prepareAxes(const LevelPart &part, double x, double y,
                                                    int radius, LinearisationScratch &scratch)
{
    const int W = part.width;
    const int H = part.height;
    const size_t rowElements = part.rowElements;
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
    return {scratch.rowInside.data(), scratch.columnInside.data(), scratch.columns.data(),
            scratch.rows.data(),      scratch.rowOffsets.data(),   scratch.columnFactors.data(),
            scratch.rowFactors.data()};
}

// One weighted pixel of a four-channel level added to the sums: a, b, c and f side by side in
// `abcf`, g in `g`. The pixel's three blends and the products side by side in registers, then
// each sum over the channels in order. The blends and sums leave out the zero that
// blendBilinear and weightedProduct start from: that changes no value, only possibly the sign
// of a zero, and a zero of either sign added to the running sums (which start at +0 and so are
// never -0) leaves them as they are.
[[gnu::always_inline]] inline void addFourChannelPixel(const LevelPart &part, const PatchAxes &axes,
                                                       const double *templateData,
                                                       WeightedPixel sample, double w, Four &abcf,
                                                       double &g)
{
    const bool inside = axes.rowInside[sample.row] && axes.columnInside[sample.column];
    const BilinearAxis &ax = axes.columns[sample.column];
    const size_t row0 = axes.rowOffsets[2 * sample.row];
    const size_t row1 = axes.rowOffsets[2 * sample.row + 1];
    Four l = {0, 0, 0, 0}, gx = l, gy = l;
    if (inside) {
        Four alongX, alongY;
        loadFour(axes.columnFactors + 4 * sample.column, alongX);
        loadFour(axes.rowFactors + 4 * sample.row, alongY);
        const Four blend = alongX * alongY;
        const size_t first = static_cast<size_t>(ax.first) * 4;
        const size_t second = static_cast<size_t>(ax.second) * 4;
        blendFour(part.level + row0, part.level + row1, first, second, blend, l);
        blendFour(part.dx + row0, part.dx + row1, first, second, blend, gx);
        blendFour(part.dy + row0, part.dy + row1, first, second, blend, gy);
    }
    Four t;
    loadFour(templateData + static_cast<size_t>(sample.pixel) * 4, t);
    const Four d = l - t;
    const Four pxx = gx * gx, pxy = gx * gy, pyy = gy * gy, pxd = gx * d, pyd = gy * d;
    // Each product's channels summed in order: the lanes are then a, b, c, f.
    Four sums;
    transposedSums(pxx, pxy, pyy, pxd, sums);
    abcf = abcf + w * sums / 4;
    const double yd = ((pyd[0] + pyd[1]) + pyd[2]) + pyd[3];
    g += w * yd / 4;
}

// One weighted pixel of a level of C channels added to `terms`, with the arithmetic of
// blendBilinear and weightedProduct; `pixels` has room for three pixels.
[[gnu::always_inline]] inline void addPixel(const LevelPart &part, const PatchAxes &axes, int C,
                                            const double *templateData, WeightedPixel sample,
                                            double w, double *pixels, PointTerms &terms)
{
    double *level = pixels;
    double *gradientX = level + C;
    double *gradientY = gradientX + C;
    const bool inside = axes.rowInside[sample.row] && axes.columnInside[sample.column];
    if (inside) {
        const BilinearAxis &ax = axes.columns[sample.column];
        const BilinearAxis &ay = axes.rows[sample.row];
        const size_t row0 = axes.rowOffsets[2 * sample.row];
        const size_t row1 = axes.rowOffsets[2 * sample.row + 1];
        blendBilinear(part.level + row0, part.level + row1, ax, ay, C, level);
        blendBilinear(part.dx + row0, part.dx + row1, ax, ay, C, gradientX);
        blendBilinear(part.dy + row0, part.dy + row1, ax, ay, C, gradientY);
    } else {
        std::fill(level, level + 3 * C, 0.0);
    }
    const double *t = templateData + static_cast<size_t>(sample.pixel) * C;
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
    const int C = Cn > 0 ? Cn : part.channels;
    scratch.prepare(2 * radius + 1, C);
    const PatchAxes axes = prepareAxes<Cn>(part, x, y, radius, scratch);
    double *pixels = scratch.pixels.data();

    // Pixels of zero weight add nothing to any product, so only the listed pixels of non-zero
    // weight are sampled, in patch order, with the arithmetic of weightedProduct. A pixel whose
    // position lies outside the level image has zero patch values, as extractPatch gives.
    PointTerms terms;
    // The four-channel path keeps a, b, c and f side by side.
    Four abcf = {0, 0, 0, 0};
    const double *weightData = weights.data;
    const double *templateData = templatePatch.data;
    for (size_t k = 0; k < weightedCount; ++k) {
        const WeightedPixel sample = weighted[k];
        const double w = weightData[sample.pixel];
        if constexpr (Cn == 4)
            addFourChannelPixel(part, axes, templateData, sample, w, abcf, terms.g);
        else
            addPixel(part, axes, C, templateData, sample, w, pixels, terms);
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
