// Image sampling between pixels (image.h): the scaled copy, the patch around a point, the
// weighted product of two patches and single bilinear samples. The contour templates and the
// tracker read patches; the pyramid and the robust tracker read scaled copies and samples.
#include "image.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

template<typename T>
void sampleBilinearImpl(const T *data, int width, int height, int channels, double x, double y,
                        T *out)
{
    const BilinearAxis ax = bilinearAxis(x, width);
    const BilinearAxis ay = bilinearAxis(y, height);
    const size_t rowElements = static_cast<size_t>(width) * channels;
    blendBilinear(data + ay.first * rowElements, data + ay.second * rowElements, ax, ay, channels,
                  out);
}

} // namespace

template<typename T>
void Image<T>::scaledCopy(Image &out, double ratio) const
{
    const int newWidth = static_cast<int>(width * ratio);
    const int newHeight = static_cast<int>(height * ratio);
    if (out.width != newWidth || out.height != newHeight || out.channels != channels)
        out.reshape(newWidth, newHeight, channels);
    if (!out.data || !data)
        return;
    // Column i of every output row samples at (i + 1) / ratio - 1; its neighbours and weight are
    // the same on every row.
    std::vector<BilinearAxis> columns(static_cast<size_t>(out.width));
    for (int i = 0; i < out.width; ++i)
        columns[i] = bilinearAxis((i + 1) / ratio - 1, width);
    const size_t rowElements = static_cast<size_t>(width) * channels;
    for (int j = 0; j < out.height; ++j) {
        const BilinearAxis ay = bilinearAxis((j + 1) / ratio - 1, height);
        const T *row0 = data + ay.first * rowElements;
        const T *row1 = data + ay.second * rowElements;
        T *to = out.data + static_cast<size_t>(j) * out.width * channels;
        for (int i = 0; i < out.width; ++i)
            blendBilinear(row0, row1, columns[i], ay, channels,
                          to + static_cast<size_t>(i) * channels);
    }
}

namespace {

// A pixel of four channels of double in one of the target's vector registers, with GCC's and
// clang's vector extensions (a scalar operand stands for four equal lanes); other compilers
// take a plain loop over the channels. Each lane rounds as the scalar operation does, so both
// give the same results. Building with MOVARIN_NO_VECTOR_EXTENSIONS defined keeps the loop.
#if defined(__GNUC__) && !defined(MOVARIN_NO_VECTOR_EXTENSIONS)
#define MOVARIN_PIXEL_IN_VECTOR_REGISTERS
typedef double PixelFour __attribute__((vector_size(32), aligned(8)));
#endif

// The rows of extractPatch for four channels of double, compiled for the vector units the
// processor has: `columns` holds, per patch column, whether it lies inside the image, the
// element offsets of its two neighbours and its columnFactors.
struct PatchColumn
{
    bool inside = false;
    size_t first = 0;
    size_t second = 0;
    double factors[4] = {0, 0, 0, 0};
};

// `data` holds the image's rows from row `top` on, `rowElements` elements each; `height` is the
// whole image's.
MOVARIN_VECTOR_CLONES
void extractFourChannelRows(const double *data, size_t rowElements, int top, int height, double y,
                            int radius, const PatchColumn *columns, double *out)
{
    const int side = 2 * radius + 1;
    const size_t patchRowElements = static_cast<size_t>(side) * 4;
    for (int i = -radius; i <= radius; ++i) {
        double *to = out + static_cast<size_t>(i + radius) * patchRowElements;
        const double py = y + i;
        if (!(py >= 0 && py <= height - 1)) {
            std::fill(to, to + patchRowElements, 0.0);
            continue;
        }
        const BilinearAxis ay = bilinearAxis(py, height);
        double alongY[4];
        rowFactors(ay, alongY);
        const double *row0 = data + (ay.first - top) * rowElements;
        const double *row1 = data + (ay.second - top) * rowElements;
        for (int j = 0; j < side; ++j) {
            double *pixel = to + static_cast<size_t>(j) * 4;
            const PatchColumn &column = columns[j];
            if (!column.inside) {
                std::fill(pixel, pixel + 4, 0.0);
                continue;
            }
            const double w00 = column.factors[0] * alongY[0];
            const double w01 = column.factors[1] * alongY[1];
            const double w10 = column.factors[2] * alongY[2];
            const double w11 = column.factors[3] * alongY[3];
            const double *p00 = row0 + column.first;
            const double *p01 = row1 + column.first;
            const double *p10 = row0 + column.second;
            const double *p11 = row1 + column.second;
            // The blend without the zero blendBilinear starts from, then added to zero: that
            // gives what adding each term to a sum started at zero gives, the same value and
            // +0 for a zero, so the patch holds blendBilinear's values to the last bit.
#ifdef MOVARIN_PIXEL_IN_VECTOR_REGISTERS
            PixelFour q00, q01, q10, q11;
            std::memcpy(&q00, p00, sizeof(PixelFour));
            std::memcpy(&q01, p01, sizeof(PixelFour));
            std::memcpy(&q10, p10, sizeof(PixelFour));
            std::memcpy(&q11, p11, sizeof(PixelFour));
            const PixelFour v = 0.0 + (((w00 * q00 + w01 * q01) + w10 * q10) + w11 * q11);
            std::memcpy(pixel, &v, sizeof(PixelFour));
#else
            for (int c = 0; c < 4; ++c)
                pixel[c] = 0.0 + (((w00 * p00[c] + w01 * p01[c]) + w10 * p10[c]) + w11 * p11[c]);
#endif
        }
    }
}

} // namespace

template<typename T>
void Image<T>::extractPatch(Image &out, double x, double y, int radius) const
{
    const int side = 2 * radius + 1;
    if (out.width != side || out.height != side || out.channels != channels)
        out.create(side, side, channels);
    if (!out.data)
        return;
    if (!data) {
        out.fillZero();
        return;
    }
    // Every element of the patch is written exactly once: a sample where the position lies in
    // the image, zero elsewhere. The neighbours and weights along x are those of the patch
    // column, along y those of the patch row.
    if constexpr (std::is_same_v<T, double>) {
        if (channels == 4) {
            // On the stack for every patch the tracker uses.
            QVarLengthArray<PatchColumn, 64> columns(side);
            for (int j = -radius; j <= radius; ++j) {
                const double px = x + j;
                PatchColumn &column = columns[j + radius];
                column.inside = px >= 0 && px <= width - 1;
                if (!column.inside)
                    continue;
                const BilinearAxis ax = bilinearAxis(px, width);
                column.first = static_cast<size_t>(ax.first) * 4;
                column.second = static_cast<size_t>(ax.second) * 4;
                columnFactors(ax, column.factors);
            }
            extractFourChannelRows(data, static_cast<size_t>(width) * 4, 0, height, y, radius,
                                   columns.data(), out.data);
            return;
        }
    }
    const size_t rowElements = static_cast<size_t>(width) * channels;
    const size_t patchRowElements = static_cast<size_t>(side) * channels;
    struct Column
    {
        BilinearAxis axis;
        bool inside = false;
    };
    QVarLengthArray<Column, 64> columns(side);
    for (int j = -radius; j <= radius; ++j) {
        const double px = x + j;
        columns[j + radius].inside = px >= 0 && px <= width - 1;
        if (columns[j + radius].inside)
            columns[j + radius].axis = bilinearAxis(px, width);
    }
    for (int i = -radius; i <= radius; ++i) {
        T *to = out.data + static_cast<size_t>(i + radius) * patchRowElements;
        const double py = y + i;
        if (!(py >= 0 && py <= height - 1)) {
            std::fill(to, to + patchRowElements, T(0));
            continue;
        }
        const BilinearAxis ay = bilinearAxis(py, height);
        const T *row0 = data + ay.first * rowElements;
        const T *row1 = data + ay.second * rowElements;
        for (int j = 0; j < side; ++j) {
            T *pixel = to + static_cast<size_t>(j) * channels;
            if (!columns[j].inside) {
                std::fill(pixel, pixel + channels, T(0));
                continue;
            }
            blendBilinear(row0, row1, columns[j].axis, ay, channels, pixel);
        }
    }
}

void extractFourChannelPatch(const Image<double> &part, int left, int top, int fullWidth,
                             int fullHeight, Image<double> &out, double x, double y, int radius)
{
    const int side = 2 * radius + 1;
    if (out.width != side || out.height != side || out.channels != 4)
        out.create(side, side, 4);
    if (!out.data)
        return;
    if (!part.data || part.channels != 4) {
        out.fillZero();
        return;
    }
    QVarLengthArray<PatchColumn, 64> columns(side);
    for (int j = -radius; j <= radius; ++j) {
        const double px = x + j;
        PatchColumn &column = columns[j + radius];
        column.inside = px >= 0 && px <= fullWidth - 1;
        if (!column.inside)
            continue;
        const BilinearAxis ax = bilinearAxis(px, fullWidth);
        column.first = static_cast<size_t>(ax.first - left) * 4;
        column.second = static_cast<size_t>(ax.second - left) * 4;
        columnFactors(ax, column.factors);
    }
    extractFourChannelRows(part.data, static_cast<size_t>(part.width) * 4, top, fullHeight, y,
                           radius, columns.data(), out.data);
}

template void Image<unsigned char>::scaledCopy(Image &out, double ratio) const;
template void Image<double>::scaledCopy(Image &out, double ratio) const;
template void Image<unsigned char>::extractPatch(Image &out, double x, double y, int radius) const;
template void Image<double>::extractPatch(Image &out, double x, double y, int radius) const;

double weightedProduct(const Image<double> &a, const Image<double> &b, const Image<double> &weights)
{
    if (!a.data || !b.data || !weights.data || a.channels == 0)
        return 0;
    const int channels = a.channels;
    double total = 0;
    for (int p = 0; p < weights.pixelCount; ++p) {
        const double w = weights.data[p];
        // Weight maps are zero over much of the patch; skipping those pixels also keeps a
        // non-finite value outside the object from reaching the sum.
        if (w == 0)
            continue;
        const double *pa = a.data + static_cast<size_t>(p) * channels;
        const double *pb = b.data + static_cast<size_t>(p) * channels;
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += pa[c] * pb[c];
        total += w * sum / channels;
    }
    return total;
}

void sampleBilinear(const unsigned char *data, int width, int height, int channels, double x,
                    double y, unsigned char *out)
{
    sampleBilinearImpl(data, width, height, channels, x, y, out);
}

void sampleBilinear(const double *data, int width, int height, int channels, double x, double y,
                    double *out)
{
    sampleBilinearImpl(data, width, height, channels, x, y, out);
}
