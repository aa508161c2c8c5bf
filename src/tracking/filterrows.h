// The row loops behind the linear filters (filters.h) and the pyramid's level computations
// (pyramidlevels.h): one output row of a square kernel, of a filter along x or along y, with
// the replicated border, for a radius and a set of taps known at compile time or not. Private
// to the tracking library; the functions are inlined into the loops that call them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace FilterRows {

// The kernels of the pyramid: the Laplacian and the five-point derivative.
constexpr double laplacianKernel[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};
constexpr double fivePointDerivative[5] = {1.0 / 12, -8.0 / 12, 0, 8.0 / 12, -1.0 / 12};

// Copies pixels first .. first + count - 1 of `row` (`width` pixels of `channels` values) into
// `padded`, pixel indices clamped to the row: the replicated border without a clamp per tap.
inline void padPixels(const double *row, int width, int channels, int first, int count,
                      double *padded)
{
    for (int k = 0; k < count; ++k) {
        const int x = std::clamp(first + k, 0, width - 1);
        std::copy(row + static_cast<size_t>(x) * channels,
                  row + static_cast<size_t>(x + 1) * channels,
                  padded + static_cast<size_t>(k) * channels);
    }
}

// The filters below give every output element the sum of its taps in kernel order (row offset
// outer, column offset inner), accumulated from zero. Each element's sum is kept in a register
// while its taps are added; the kernels of the pyramid (radius 1 and 2) have their own
// instantiations, whose fixed tap counts the compiler unrolls and vectorises across elements.
//
// Along a row, the output pixels at least `radius` pixels from either end read their taps
// straight from the input; only the `radius` pixels at each end read them from a short copy of
// the row's end with the edge pixel repeated. A row narrower than 2 radius + 1 pixels is read
// from a copy padded at both ends.
// Taps: one bit per kernel entry, set for the entries that are summed (allTaps: every one).
constexpr unsigned long long allTaps = ~0ull;

constexpr bool tapUsed(unsigned long long taps, int index)
{
    return taps == allTaps || ((taps >> index) & 1) != 0;
}

// For e < count: with `square`, to[e] = the sum over i and j < 2 radius + 1 of
// kernel[i (2 radius + 1) + j] * from[i][e + j channels]; otherwise the sum over t of
// kernel[t] * from[0][e + t channels]. Only the entries in Taps are summed.
template<int R, unsigned long long Taps = allTaps>
[[gnu::always_inline]] inline void sumRow(const double *const *from, double *to, size_t count,
                                          int channels, const double *kernel, int runtimeRadius,
                                          bool square)
{
    const int radius = R >= 0 ? R : runtimeRadius;
    const int side = 2 * radius + 1;
    if (square) {
        for (size_t e = 0; e < count; ++e) {
            double sum = 0;
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j)
                    if (tapUsed(Taps, i * side + j))
                        sum +=
                            kernel[i * side + j] * from[i][e + static_cast<size_t>(j) * channels];
            to[e] = sum;
        }
        return;
    }
    for (size_t e = 0; e < count; ++e) {
        double sum = 0;
        for (int t = 0; t < side; ++t)
            if (tapUsed(Taps, t))
                sum += kernel[t] * from[0][e + static_cast<size_t>(t) * channels];
        to[e] = sum;
    }
}

// Pixels of one padded row that filterRow needs: the whole row with its borders when it is no
// wider than the kernel, else the 3 radius pixels of one edge at a time.
inline size_t edgePixels(int width, int radius)
{
    return width <= 2 * radius ? static_cast<size_t>(width) + 2 * radius
                               : 3 * static_cast<size_t>(radius);
}

// One output row of a filter along x (`square` false: one input row, a one-dimensional kernel)
// or of a square kernel (`square` true: the 2 radius + 1 input rows `rows`, top to bottom).
// `edges` has room for `rowCount` rows of edgePixels(width, radius) pixels.
template<int R, unsigned long long Taps = allTaps>
[[gnu::always_inline]] inline void filterRow(const double *const *rows, double *to, int width,
                                             int channels, const double *kernel, int runtimeRadius,
                                             bool square, double *edges, const double **edgeRows)
{
    const int radius = R >= 0 ? R : runtimeRadius;
    const int rowCount = square ? 2 * radius + 1 : 1;
    const size_t C = static_cast<size_t>(channels);
    if (width <= 2 * radius) {
        const size_t padded = (static_cast<size_t>(width) + 2 * radius) * C;
        for (int i = 0; i < rowCount; ++i) {
            padPixels(rows[i], width, channels, -radius, width + 2 * radius, edges + i * padded);
            edgeRows[i] = edges + i * padded;
        }
        sumRow<R, Taps>(edgeRows, to, static_cast<size_t>(width) * C, channels, kernel, radius,
                        square);
        return;
    }
    // Output pixels 0 .. radius - 1 read input pixels -radius .. 2 radius - 1; the last radius
    // output pixels read input pixels width - 2 radius .. width + radius - 1.
    const size_t edgeElements = 3 * static_cast<size_t>(radius) * C;
    for (int i = 0; i < rowCount; ++i) {
        padPixels(rows[i], width, channels, -radius, 3 * radius, edges + i * edgeElements);
        edgeRows[i] = edges + i * edgeElements;
    }
    sumRow<R, Taps>(edgeRows, to, radius * C, channels, kernel, radius, square);
    sumRow<R, Taps>(rows, to + radius * C, (width - 2 * static_cast<size_t>(radius)) * C, channels,
                    kernel, radius, square);
    for (int i = 0; i < rowCount; ++i) {
        padPixels(rows[i], width, channels, width - 2 * radius, 3 * radius,
                  edges + i * edgeElements);
        edgeRows[i] = edges + i * edgeElements;
    }
    sumRow<R, Taps>(edgeRows, to + (width - static_cast<size_t>(radius)) * C, radius * C, channels,
                    kernel, radius, square);
}

// Radius R at compile time, or R < 0 for the run-time `radius`.
template<int R, unsigned long long Taps = allTaps>
[[gnu::always_inline]] inline void filter2DRows(const double *input, double *output, int width,
                                                int height, int channels, const double *kernel,
                                                int runtimeRadius)
{
    const int radius = R >= 0 ? R : runtimeRadius;
    const int side = 2 * radius + 1;
    const size_t rowElements = static_cast<size_t>(width) * channels;
    // Every element is written before it is read.
    const std::unique_ptr<double[]> edges(
        new double[static_cast<size_t>(side) * edgePixels(width, radius) * channels]);
    std::vector<const double *> rows(side), edgeRows(side);
    for (int y = 0; y < height; ++y) {
        // The rows that output row y reads, clamp(y + i, 0, height - 1) for |i| <= radius.
        for (int i = 0; i < side; ++i)
            rows[i] = input + std::clamp(y + i - radius, 0, height - 1) * rowElements;
        filterRow<R, Taps>(rows.data(), output + y * rowElements, width, channels, kernel, radius,
                           true, edges.get(), edgeRows.data());
    }
}

template<int R, unsigned long long Taps = allTaps>
[[gnu::always_inline]] inline void convolveXRows(const double *input, double *output, int width,
                                                 int height, int channels, const double *kernel,
                                                 int runtimeRadius)
{
    const int radius = R >= 0 ? R : runtimeRadius;
    const size_t rowElements = static_cast<size_t>(width) * channels;
    const std::unique_ptr<double[]> edges(new double[edgePixels(width, radius) * channels]);
    const double *edgeRow = nullptr;
    for (int y = 0; y < height; ++y) {
        const double *row = input + y * rowElements;
        filterRow<R, Taps>(&row, output + y * rowElements, width, channels, kernel, radius, false,
                           edges.get(), &edgeRow);
    }
}

// One output row of a filter along y: to[e] = the sum over t of kernel[t] * from[t][e], `from`
// holding the 2 radius + 1 input rows top to bottom.
template<int R, unsigned long long Taps = allTaps>
[[gnu::always_inline]] inline void convolveYRow(const double *const *from, double *to,
                                                size_t rowElements, const double *kernel,
                                                int runtimeRadius)
{
    const int radius = R >= 0 ? R : runtimeRadius;
    const int side = 2 * radius + 1;
    for (size_t e = 0; e < rowElements; ++e) {
        double sum = 0;
        for (int t = 0; t < side; ++t)
            if (tapUsed(Taps, t))
                sum += kernel[t] * from[t][e];
        to[e] = sum;
    }
}

template<int R, unsigned long long Taps = allTaps>
[[gnu::always_inline]] inline void convolveYRows(const double *input, double *output, int width,
                                                 int height, int channels, const double *kernel,
                                                 int runtimeRadius)
{
    const int radius = R >= 0 ? R : runtimeRadius;
    const int side = 2 * radius + 1;
    const size_t rowElements = static_cast<size_t>(width) * channels;
    std::vector<const double *> rows(side);
    for (int y = 0; y < height; ++y) {
        for (int t = 0; t < side; ++t)
            rows[t] = input + std::clamp(y + t - radius, 0, height - 1) * rowElements;
        convolveYRow<R, Taps>(rows.data(), output + y * rowElements, rowElements, kernel, radius);
    }
}

} // namespace FilterRows
