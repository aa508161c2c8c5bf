#include "filters.h"

#include "diagnostics.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

const double laplacianKernel[9] = {0, -1, 0, -1, 4, -1, 0, -1, 0};
const double fivePointDerivative[5] = {1.0 / 12, -8.0 / 12, 0, 8.0 / 12, -1.0 / 12};

// Smoothing parameter of the pyramid's level images.
constexpr double pyramidSmoothing = 3.5;

} // namespace

int truncatedCoordinate(double v)
{
    // Keeps the truncation defined for coordinates far outside any frame (and for NaN).
    constexpr double limit = 1e8;
    if (!(v > -limit))
        return static_cast<int>(-limit);
    if (v > limit)
        return static_cast<int>(limit);
    return static_cast<int>(v);
}

namespace {

// Copies pixels first .. first + count - 1 of `row` (`width` pixels of `channels` values) into
// `padded`, pixel indices clamped to the row: the replicated border without a clamp per tap.
void padPixels(const double *row, int width, int channels, int first, int count, double *padded)
{
    for (int k = 0; k < count; ++k) {
        const int x = std::clamp(first + k, 0, width - 1);
        std::copy(row + static_cast<size_t>(x) * channels,
                  row + static_cast<size_t>(x + 1) * channels,
                  padded + static_cast<size_t>(k) * channels);
    }
}

} // namespace

// The filters below give every output element the sum of its taps in kernel order (row offset
// outer, column offset inner), accumulated from zero. Each element's sum is kept in a register
// while its taps are added; the kernels of the pyramid (radius 1 and 2) have their own
// instantiations, whose fixed tap counts the compiler unrolls and vectorises across elements.
//
// Along a row, the output pixels at least `radius` pixels from either end read their taps
// straight from the input; only the `radius` pixels at each end read them from a short copy of
// the row's end with the edge pixel repeated. A row narrower than 2 radius + 1 pixels is read
// from a copy padded at both ends.

namespace {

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

} // namespace

MOVARIN_VECTOR_CLONES
void filter2D(const double *input, double *output, int width, int height, int channels,
              const double *kernel, int radius)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    if (radius == 1)
        filter2DRows<1>(input, output, width, height, channels, kernel, radius);
    else
        filter2DRows<-1>(input, output, width, height, channels, kernel, radius);
}

MOVARIN_VECTOR_CLONES
void convolveX(const double *input, double *output, int width, int height, int channels,
               const double *kernel, int radius)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    if (radius == 2)
        convolveXRows<2>(input, output, width, height, channels, kernel, radius);
    else
        convolveXRows<-1>(input, output, width, height, channels, kernel, radius);
}

MOVARIN_VECTOR_CLONES
void convolveY(const double *input, double *output, int width, int height, int channels,
               const double *kernel, int radius)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    if (radius == 2)
        convolveYRows<2>(input, output, width, height, channels, kernel, radius);
    else
        convolveYRows<-1>(input, output, width, height, channels, kernel, radius);
}

void gaussianKernel(QVector<double> &kernel, int radius, double sigma)
{
    const int side = 2 * radius + 1;
    if (kernel.size() != side * side)
        kernel.resize(side * side);
    if (sigma < 0)
        sigma = radius;
    if (sigma == 0)
        sigma = 2.0 * radius / 3.0;
    double *k = kernel.data();
    for (int i = -radius; i <= radius; ++i) {
        for (int j = -radius; j <= radius; ++j) {
            const double squared = i * i + j * j;
            // A radius of 0 leaves sigma 0: the one-entry kernel is 1.
            k[(i + radius) * side + (j + radius)] =
                sigma > 0 ? std::exp(-squared / (2 * sigma * sigma)) : (squared == 0 ? 1.0 : 0.0);
        }
    }
}

template<>
void Image<double>::smooth3x3(Image<double> &out, double s) const
{
    if (out.width != width || out.height != height || out.channels != channels)
        out.reshape(width, height, channels);
    if (!out.data || !data)
        return;
    const double edge[3] = {1 / (s + 2), s / (s + 2), 1 / (s + 2)};
    double kernel[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            kernel[i * 3 + j] = edge[i] * edge[j];
    filter2D(data, out.data, width, height, channels, kernel, 1);
}

template<>
void Image<double>::derivativeX(Image<double> &out) const
{
    if (out.width != width || out.height != height || out.channels != channels)
        out.reshape(width, height, channels);
    out.holdsDerivative = true;
    if (!out.data || !data)
        return;
    if (!forwardDifference) {
        convolveX(data, out.data, width, height, channels, fivePointDerivative, 2);
        return;
    }
    for (int y = 0; y < height; ++y) {
        const double *row = data + static_cast<size_t>(y) * width * channels;
        double *to = out.data + static_cast<size_t>(y) * width * channels;
        for (int x = 0; x + 1 < width; ++x)
            for (int c = 0; c < channels; ++c)
                to[x * channels + c] = row[(x + 1) * channels + c] - row[x * channels + c];
        // The last column has no right neighbour; it is zero whether or not `out` was reused.
        std::fill(to + (width - 1) * channels, to + width * channels, 0.0);
    }
}

template<>
void Image<double>::derivativeY(Image<double> &out) const
{
    if (out.width != width || out.height != height || out.channels != channels)
        out.reshape(width, height, channels);
    out.holdsDerivative = true;
    if (!out.data || !data)
        return;
    if (!forwardDifference) {
        convolveY(data, out.data, width, height, channels, fivePointDerivative, 2);
        return;
    }
    const size_t rowElements = static_cast<size_t>(width) * channels;
    for (int y = 0; y + 1 < height; ++y) {
        const double *row = data + y * rowElements;
        double *to = out.data + y * rowElements;
        for (size_t e = 0; e < rowElements; ++e)
            to[e] = row[e + rowElements] - row[e];
    }
    // The last row has no neighbour below; it is zero whether or not `out` was reused.
    std::fill(out.data + (height - 1) * rowElements, out.data + height * rowElements, 0.0);
}

namespace {

// The pyramid's Laplacian and five-point derivatives leave out the kernel entries that are zero
// (the Laplacian's corners, the derivative's centre). The images of a pyramid hold finite values
// (the frame's bytes and finite sums of finite products of them), and for a finite v, 0 * v is
// a zero; adding a zero to a sum that starts at +0, and so is never -0, leaves the sum as it
// is. The results are those of filter2D, convolveX and convolveY to the last bit.
constexpr unsigned long long laplacianTaps = 0b010'111'010;
constexpr unsigned long long fivePointTaps = 0b11'011;

MOVARIN_VECTOR_CLONES
void laplacianOfFinite(const double *input, double *output, int width, int height)
{
    if (width > 0 && height > 0)
        filter2DRows<1, laplacianTaps>(input, output, width, height, 1, laplacianKernel, 1);
}

MOVARIN_VECTOR_CLONES
void fivePointDerivativesOfFinite(const double *input, double *dx, double *dy, int width,
                                  int height, int channels)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    convolveXRows<2, fivePointTaps>(input, dx, width, height, channels, fivePointDerivative, 2);
    convolveYRows<2, fivePointTaps>(input, dy, width, height, channels, fivePointDerivative, 2);
}

// levels[j].derivativeX(dx) and derivativeY(dy) of a level with forwardDifference false.
void levelDerivatives(const Image<double> &level, Image<double> &dx, Image<double> &dy)
{
    for (Image<double> *out : {&dx, &dy}) {
        if (out->width != level.width || out->height != level.height
            || out->channels != level.channels)
            out->reshape(level.width, level.height, level.channels);
        out->holdsDerivative = true;
    }
    if (!dx.data || !dy.data || !level.data)
        return;
    fivePointDerivativesOfFinite(level.data, dx.data, dy.data, level.width, level.height,
                                 level.channels);
}

// smoothed.scaledCopy(out, 0.5), the next level's colour. Output pixel (i, j) samples
// (2 i + 1, 2 j + 1), a whole pixel inside the image, so its bilinear weights are 1 for that
// pixel and 0 for its three neighbours. A smoothed level holds finite values (sums of finite
// products of the frame's bytes), so the blend is zero plus the pixel plus three zeros: the
// value 0 + pixel, computed here without the rest.
void halveSmoothedLevel(const Image<double> &smoothed, Image<double> &out)
{
    const int newWidth = static_cast<int>(smoothed.width * 0.5);
    const int newHeight = static_cast<int>(smoothed.height * 0.5);
    const int channels = smoothed.channels;
    if (out.width != newWidth || out.height != newHeight || out.channels != channels)
        out.reshape(newWidth, newHeight, channels);
    if (!out.data || !smoothed.data)
        return;
    const size_t rowElements = static_cast<size_t>(smoothed.width) * channels;
    for (int j = 0; j < newHeight; ++j) {
        const double *row = smoothed.data + (2 * static_cast<size_t>(j) + 1) * rowElements;
        double *to = out.data + static_cast<size_t>(j) * newWidth * channels;
        for (int i = 0; i < newWidth; ++i) {
            const double *pixel = row + (2 * static_cast<size_t>(i) + 1) * channels;
            for (int c = 0; c < channels; ++c)
                to[static_cast<size_t>(i) * channels + c] = 0.0 + pixel[c];
        }
    }
}

// Each of the 256 quotients v / 255, computed once, with the same division.
const std::array<double, 256> &unitValues()
{
    static const auto values = [] {
        std::array<double, 256> table{};
        for (int v = 0; v < 256; ++v)
            table[v] = static_cast<double>(v) / 255.0;
        return table;
    }();
    return values;
}

// The grey of `pixels` pixels of three channels, each as Image::toGrey computes it.
[[gnu::always_inline]] inline void greyOfRow(const double *__restrict colour,
                                             double *__restrict grey, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x)
        grey[x] = 0.114 * colour[3 * x] + 0.587 * colour[3 * x + 1] + 0.299 * colour[3 * x + 2];
}

// A level row: the colour's three channels and the Laplacian per pixel.
[[gnu::always_inline]] inline void interleaveLevelRow(const double *__restrict colour,
                                                      const double *__restrict laplacian,
                                                      double *__restrict to, size_t pixels)
{
    for (size_t x = 0; x < pixels; ++x) {
        to[4 * x] = colour[3 * x];
        to[4 * x + 1] = colour[3 * x + 1];
        to[4 * x + 2] = colour[3 * x + 2];
        to[4 * x + 3] = laplacian[x];
    }
}

// One level of a three-channel pyramid, computed row by row: every value is the one the
// whole-image operations of the other path give (smooth3x3, toGrey, the Laplacian,
// appendChannels, the five-point derivatives and halveSmoothedLevel), element by element with
// the same arithmetic and the same replicated borders, but only the level image, its two
// derivatives are stored whole (the next level's colour goes into the next level image's first
// three channels); the smoothed colour, the grey and the Laplacian live in a few rows of
// `rows`.
//
// The colour's row y is `base(y)` (called for increasing rows, at most two rows back from the
// newest); `next`, when not null, is the next level image (already shaped), whose first three
// channels receive its colour.
template<typename BaseRow>
[[gnu::always_inline]] inline void buildLevelByRows(BaseRow &&base, int width, int height,
                                                    const double *smoothing, Image<double> &level,
                                                    Image<double> &dx, Image<double> &dy,
                                                    Image<double> *next, std::vector<double> &rows)
{
    const size_t W = static_cast<size_t>(width);
    // Three rows each of the smoothed colour and of the grey, one Laplacian row, and the
    // filters' edge copies (at most three rows of edgePixels pixels of four channels).
    const size_t edgeElements = 3 * edgePixels(width, 2) * 4;
    const size_t needed = 3 * W * 3 + 3 * W + W + edgeElements;
    if (rows.size() < needed)
        rows.resize(needed);
    double *smoothedRows = rows.data();
    double *greyRows = smoothedRows + 3 * W * 3;
    double *laplacianRow = greyRows + 3 * W;
    double *edges = laplacianRow + W;
    const double *edgeRows[5];
    const double *from[5];

    const size_t levelRow = W * 4;
    int dyDone = 0;
    const auto derivativeYRows = [&](int upTo) {
        for (; dyDone <= upTo; ++dyDone) {
            for (int t = 0; t < 5; ++t)
                from[t] = level.data + std::clamp(dyDone + t - 2, 0, height - 1) * levelRow;
            convolveYRow<2, fivePointTaps>(from, dy.data + dyDone * levelRow, levelRow,
                                           fivePointDerivative, 2);
        }
    };
    // Level row y from the colour row y and the grey rows around it, then its x derivative
    // and the y derivatives that have all their rows.
    const auto emitLevelRow = [&](int y) {
        for (int i = 0; i < 3; ++i)
            from[i] = greyRows + (std::clamp(y + i - 1, 0, height - 1) % 3) * W;
        filterRow<1, laplacianTaps>(from, laplacianRow, width, 1, laplacianKernel, 1, true, edges,
                                    edgeRows);
        const double *colour = base(y);
        double *to = level.data + y * levelRow;
        interleaveLevelRow(colour, laplacianRow, to, W);
        const double *levelRowStart = to;
        filterRow<2, fivePointTaps>(&levelRowStart, dx.data + y * levelRow, width, 4,
                                    fivePointDerivative, 2, false, edges, edgeRows);
        derivativeYRows(y - 2);
    };

    const int nextWidth = next ? next->width : 0;
    const int nextHeight = next ? next->height : 0;
    for (int q = 0; q < height; ++q) {
        for (int i = 0; i < 3; ++i)
            from[i] = base(std::clamp(q + i - 1, 0, height - 1));
        double *smoothed = smoothedRows + (q % 3) * W * 3;
        filterRow<1>(from, smoothed, width, 3, smoothing, 1, true, edges, edgeRows);
        if (next && q % 2 == 1 && q / 2 < nextHeight) {
            double *to = next->data + static_cast<size_t>(q / 2) * nextWidth * 4;
            for (int i = 0; i < nextWidth; ++i) {
                const double *pixel = smoothed + (2 * static_cast<size_t>(i) + 1) * 3;
                for (int c = 0; c < 3; ++c)
                    to[static_cast<size_t>(i) * 4 + c] = 0.0 + pixel[c];
            }
        }
        double *grey = greyRows + (q % 3) * W;
        greyOfRow(smoothed, grey, W);
        if (q >= 1)
            emitLevelRow(q - 1);
    }
    emitLevelRow(height - 1);
    derivativeYRows(height - 1);
}

// The frame's part at (left, top) divided by 255, row by row into a ring of four rows.
struct FrameRows
{
    const Image<unsigned char> &image;
    int left;
    int top;
    size_t rowElements;
    double *ring;
    int held[4] = {-1, -1, -1, -1};

    const double *operator()(int y)
    {
        double *to = ring + (y % 4) * rowElements;
        if (held[y % 4] != y) {
            const std::array<double, 256> &unit = unitValues();
            const unsigned char *from =
                image.data + (static_cast<size_t>(top + y) * image.width + left) * 3;
            for (size_t e = 0; e < rowElements; ++e)
                to[e] = unit[from[e]];
            held[y % 4] = y;
        }
        return to;
    }
};

// The level of a pyramid of a three-channel frame whose colour is the frame's part at (left,
// top) divided by 255 (level 0), computed into a ring of rows as they are needed.
MOVARIN_VECTOR_CLONES
void buildFirstLevelByRows(const Image<unsigned char> &image, int left, int top, int width,
                           int height, const double *smoothing, Image<double> &level,
                           Image<double> &dx, Image<double> &dy, Image<double> *next,
                           std::vector<double> &rows, std::vector<double> &colourRows)
{
    const size_t rowElements = static_cast<size_t>(width) * 3;
    if (colourRows.size() < 4 * rowElements)
        colourRows.resize(4 * rowElements);
    FrameRows base{image, left, top, rowElements, colourRows.data()};
    buildLevelByRows(base, width, height, smoothing, level, dx, dy, next, rows);
}

// A further level, whose colour the level before wrote into the first three channels of
// `level`; each row of it is copied into a ring of rows before the row is rewritten.
MOVARIN_VECTOR_CLONES
void buildLevelByRows(const double *smoothing, Image<double> &level, Image<double> &dx,
                      Image<double> &dy, Image<double> *next, std::vector<double> &rows,
                      std::vector<double> &colourRows)
{
    const size_t width = static_cast<size_t>(level.width);
    const size_t rowElements = width * 3;
    constexpr int ringRows = 4;
    if (colourRows.size() < ringRows * rowElements)
        colourRows.resize(ringRows * rowElements);
    int held[ringRows] = {-1, -1, -1, -1};
    const auto base = [&](int y) -> const double * {
        double *to = colourRows.data() + (y % ringRows) * rowElements;
        if (held[y % ringRows] != y) {
            const double *from = level.data + static_cast<size_t>(y) * width * 4;
            for (size_t x = 0; x < width; ++x) {
                to[3 * x] = from[4 * x];
                to[3 * x + 1] = from[4 * x + 1];
                to[3 * x + 2] = from[4 * x + 2];
            }
            held[y % ringRows] = y;
        }
        return to;
    };
    buildLevelByRows(base, level.width, level.height, smoothing, level, dx, dy, next, rows);
}

// Only the next level's colour of buildLevelByRows: the smoothed colour at the odd rows and
// columns, into `next` (already shaped; `nextChannels` values per pixel, the first three
// written).
template<typename BaseRow>
[[gnu::always_inline]] inline void halveByRows(BaseRow &&base, int width, int height,
                                               const double *smoothing, Image<double> &next,
                                               std::vector<double> &rows)
{
    const size_t W = static_cast<size_t>(width);
    const size_t needed = W * 3 + 3 * edgePixels(width, 1) * 3;
    if (rows.size() < needed)
        rows.resize(needed);
    double *smoothed = rows.data();
    double *edges = smoothed + W * 3;
    const double *edgeRows[3];
    const double *from[3];
    const size_t C = static_cast<size_t>(next.channels);
    for (int j = 0; j < next.height; ++j) {
        const int q = 2 * j + 1;
        for (int i = 0; i < 3; ++i)
            from[i] = base(std::clamp(q + i - 1, 0, height - 1));
        filterRow<1>(from, smoothed, width, 3, smoothing, 1, true, edges, edgeRows);
        double *to = next.data + static_cast<size_t>(j) * next.width * C;
        for (int i = 0; i < next.width; ++i) {
            const double *pixel = smoothed + (2 * static_cast<size_t>(i) + 1) * 3;
            for (int c = 0; c < 3; ++c)
                to[static_cast<size_t>(i) * C + c] = 0.0 + pixel[c];
        }
    }
}

// Level 1's colour of the pyramid of the frame's part (left, top, width, height).
MOVARIN_VECTOR_CLONES
void halveFrameByRows(const Image<unsigned char> &image, int left, int top, int width, int height,
                      const double *smoothing, Image<double> &next, std::vector<double> &rows,
                      std::vector<double> &colourRows)
{
    const size_t rowElements = static_cast<size_t>(width) * 3;
    if (colourRows.size() < 4 * rowElements)
        colourRows.resize(4 * rowElements);
    FrameRows base{image, left, top, rowElements, colourRows.data()};
    halveByRows(base, width, height, smoothing, next, rows);
}

// The next level's colour of a level whose colour `colour` (three channels) is stored whole.
MOVARIN_VECTOR_CLONES
void halveColourByRows(const Image<double> &colour, const double *smoothing, Image<double> &next,
                       std::vector<double> &rows)
{
    const size_t rowElements = static_cast<size_t>(colour.width) * 3;
    const auto base = [&](int y) -> const double * {
        return colour.data + y * rowElements;
    };
    halveByRows(base, colour.width, colour.height, smoothing, next, rows);
}

// buildLevelByRows over the rectangle (left, top, width, height) of a level whose colour
// `colour` (three channels) is stored whole.
MOVARIN_VECTOR_CLONES
void buildColourPartByRows(const Image<double> &colour, int left, int top, int width, int height,
                           const double *smoothing, Image<double> &level, Image<double> &dx,
                           Image<double> &dy, std::vector<double> &rows)
{
    const size_t rowElements = static_cast<size_t>(colour.width) * 3;
    const auto base = [&](int y) -> const double * {
        return colour.data + (top + y) * rowElements + static_cast<size_t>(left) * 3;
    };
    buildLevelByRows(base, width, height, smoothing, level, dx, dy, nullptr, rows);
}

// The smoothing kernel of the pyramid's level images.
std::array<double, 9> pyramidSmoothingKernel()
{
    const double s = pyramidSmoothing;
    const double edge[3] = {1 / (s + 2), s / (s + 2), 1 / (s + 2)};
    std::array<double, 9> kernel{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            kernel[i * 3 + j] = edge[i] * edge[j];
    return kernel;
}

} // namespace

void ImPyramid::build(const Image<unsigned char> &image, int newLevelCount)
{
    build(image, newLevelCount, 0, 0, image.width, image.height);
}

void ImPyramid::build(const Image<unsigned char> &image, int newLevelCount, int left, int top,
                      int width, int height)
{
    // Every element of every level, derivative and intermediate image is rewritten below, so
    // images left from an earlier build are reused rather than freed or cleared.
    levelCount = std::max(newLevelCount, 0);
    if (image.channels == 3) {
        buildByRows(image, left, top, width, height);
        return;
    }
    for (auto *images :
         {&levels, &dxLevels, &dyLevels, &bases, &smoothedLevels, &greys, &laplacians})
        images->resize(levelCount);
    if (levelCount == 0)
        return;

    // Level 0's colour: the frame's values divided by 255.
    Image<double> &first = bases[0];
    first.reshape(width, height, image.channels);
    first.forwardDifference = image.forwardDifference;
    first.holdsDerivative = image.holdsDerivative;
    if (first.data && image.data) {
        // Each of the 256 quotients computed once, with the same division.
        static const auto unitValues = [] {
            std::array<double, 256> values{};
            for (int v = 0; v < 256; ++v)
                values[v] = static_cast<double>(v) / 255.0;
            return values;
        }();
        const size_t rowElements = static_cast<size_t>(width) * image.channels;
        for (int y = 0; y < height; ++y) {
            const unsigned char *from =
                image.data + (static_cast<size_t>(top + y) * image.width + left) * image.channels;
            double *to = first.data + y * rowElements;
            for (size_t e = 0; e < rowElements; ++e)
                to[e] = unitValues[from[e]];
        }
    }
    for (int j = 0; j < levelCount; ++j) {
        const Image<double> &base = bases[j];
        Image<double> &smoothed = smoothedLevels[j];
        Image<double> &grey = greys[j];
        Image<double> &laplacian = laplacians[j];
        base.smooth3x3(smoothed, pyramidSmoothing);
        smoothed.toGrey(grey);
        if (laplacian.width != grey.width || laplacian.height != grey.height
            || laplacian.channels != 1)
            laplacian.reshape(grey.width, grey.height, 1);
        if (laplacian.data && grey.data)
            laplacianOfFinite(grey.data, laplacian.data, grey.width, grey.height);
        base.appendChannels(laplacian, levels[j]);
        levels[j].forwardDifference = false;
        levelDerivatives(levels[j], dxLevels[j], dyLevels[j]);
        if (j + 1 < levelCount)
            halveSmoothedLevel(smoothed, bases[j + 1]);
    }
}

void ImPyramid::buildByRows(const Image<unsigned char> &image, int left, int top, int width,
                            int height)
{
    for (auto *images : {&levels, &dxLevels, &dyLevels})
        images->resize(levelCount);
    // The whole-image path's intermediates are not needed here.
    for (auto *images : {&bases, &smoothedLevels, &greys, &laplacians})
        images->clear();
    windowed = 0;
    windowFrame = nullptr;
    widths.assign(levelCount, 0);
    heights.assign(levelCount, 0);
    if (levelCount == 0)
        return;

    const std::array<double, 9> kernel = pyramidSmoothingKernel();
    const double *smoothing = kernel.data();

    int levelWidth = width;
    int levelHeight = height;
    for (int j = 0; j < levelCount; ++j) {
        // An empty level has no rows either, as an empty image.
        const bool empty = levelWidth <= 0 || levelHeight <= 0;
        widths[j] = empty ? 0 : levelWidth;
        heights[j] = empty ? 0 : levelHeight;
        levelWidth = static_cast<int>(levelWidth * 0.5);
        levelHeight = static_cast<int>(levelHeight * 0.5);
    }
    const bool windowing = windowAbovePixels >= 0
                           && qint64(width) * height > qint64(windowAbovePixels)
                           && levelCount > windowedLevelCount && image.data;
    const int firstStored = windowing ? windowedLevelCount : 0;
    for (int j = 0; j < levelCount; ++j) {
        Image<double> &level = levels[j];
        if (j < firstStored) {
            for (Image<double> *unused : {&levels[j], &dxLevels[j], &dyLevels[j]})
                unused->release();
            continue;
        }
        if (level.width != widths[j] || level.height != heights[j] || level.channels != 4)
            level.reshape(widths[j], heights[j], 4);
        level.forwardDifference = false;
    }
    // Whether level j's colour has been written (by the level before it).
    bool colourReady = true;
    if (windowing) {
        windowed = windowedLevelCount;
        windowFrame = &image;
        windowFrameLeft = left;
        windowFrameTop = top;
        // Level 1's colour from the frame, level 2's from level 1's.
        if (secondColour.width != widths[1] || secondColour.height != heights[1]
            || secondColour.channels != 3)
            secondColour.reshape(widths[1], heights[1], 3);
        if (secondColour.data)
            halveFrameByRows(image, left, top, width, height, smoothing, secondColour, rowScratch,
                             colourRows);
        colourReady = secondColour.data && levels[2].data;
        if (colourReady)
            halveColourByRows(secondColour, smoothing, levels[2], rowScratch);
    } else {
        secondColour.release();
    }
    for (int j = firstStored; j < levelCount; ++j) {
        Image<double> &level = levels[j];
        Image<double> &dx = dxLevels[j];
        Image<double> &dy = dyLevels[j];
        levelWidth = level.width;
        levelHeight = level.height;
        for (Image<double> *out : {&dx, &dy}) {
            if (out->width != levelWidth || out->height != levelHeight || out->channels != 4)
                out->reshape(levelWidth, levelHeight, 4);
            out->holdsDerivative = true;
        }
        Image<double> *next = j + 1 < levelCount && levels[j + 1].data ? &levels[j + 1] : nullptr;
        const bool ready = levelWidth > 0 && levelHeight > 0 && level.data && dx.data && dy.data;
        const bool built = ready && colourReady && (j > 0 || image.data);
        if (built && j == 0)
            buildFirstLevelByRows(image, left, top, levelWidth, levelHeight, smoothing, level, dx,
                                  dy, next, rowScratch, colourRows);
        else if (built)
            buildLevelByRows(smoothing, level, dx, dy, next, rowScratch, colourRows);
        colourReady = built && next;
    }
}

int ImPyramid::levelWidth(int level) const
{
    return level >= 0 && level < static_cast<int>(widths.size())   ? widths[level]
           : level >= 0 && level < static_cast<int>(levels.size()) ? levels[level].width
                                                                   : 0;
}

int ImPyramid::levelHeight(int level) const
{
    return level >= 0 && level < static_cast<int>(heights.size())  ? heights[level]
           : level >= 0 && level < static_cast<int>(levels.size()) ? levels[level].height
                                                                   : 0;
}

void ImPyramid::computeWindow(int level, int left, int top, int width, int height,
                              Image<double> &levelOut, Image<double> &dxOut,
                              Image<double> &dyOut) const
{
    for (Image<double> *out : {&levelOut, &dxOut, &dyOut}) {
        if (out->width != width || out->height != height || out->channels != 4)
            out->reshape(width, height, 4);
    }
    levelOut.forwardDifference = false;
    dxOut.holdsDerivative = true;
    dyOut.holdsDerivative = true;
    if (!levelOut.data || !dxOut.data || !dyOut.data || !isWindowed(level))
        return;
    // A value of the derivatives depends on the level image two pixels away, which depends on
    // the colour two pixels further: the rectangle is computed with four pixels more on every
    // side (as far as the level reaches), where its own borders are repeated instead of the
    // level's, and then cut out.
    const int W = widths[level];
    const int H = heights[level];
    const int regionLeft = std::max(left - 4, 0);
    const int regionTop = std::max(top - 4, 0);
    const int regionWidth = std::min(left + width + 4, W) - regionLeft;
    const int regionHeight = std::min(top + height + 4, H) - regionTop;
    for (Image<double> *region : {&regionLevel, &regionDx, &regionDy}) {
        if (region->width != regionWidth || region->height != regionHeight || region->channels != 4)
            region->reshape(regionWidth, regionHeight, 4);
    }
    if (!regionLevel.data || !regionDx.data || !regionDy.data)
        return;
    const std::array<double, 9> kernel = pyramidSmoothingKernel();
    if (level == 0) {
        if (!windowFrame || !windowFrame->data)
            return;
        buildFirstLevelByRows(*windowFrame, windowFrameLeft + regionLeft,
                              windowFrameTop + regionTop, regionWidth, regionHeight, kernel.data(),
                              regionLevel, regionDx, regionDy, nullptr, windowRows,
                              windowColourRows);
    } else {
        if (!secondColour.data)
            return;
        buildColourPartByRows(secondColour, regionLeft, regionTop, regionWidth, regionHeight,
                              kernel.data(), regionLevel, regionDx, regionDy, windowRows);
    }
    const size_t rowElements = static_cast<size_t>(width) * 4;
    for (const auto &[from, to] : {std::pair{&regionLevel, &levelOut}, std::pair{&regionDx, &dxOut},
                                   std::pair{&regionDy, &dyOut}}) {
        for (int y = 0; y < height; ++y) {
            const double *row =
                from->data
                + (static_cast<size_t>(top - regionTop + y) * regionWidth + (left - regionLeft))
                      * 4;
            std::copy(row, row + rowElements, to->data + y * rowElements);
        }
    }
}

LevelWindow::LevelWindow(const ImPyramid &source, int levelIndex)
    : width(source.levelWidth(levelIndex))
    , height(source.levelHeight(levelIndex))
    , pyramid(source)
    , level(levelIndex)
{}

const LevelPart &LevelWindow::around(double x, double y, int radius)
{
    // Coordinates far outside (or not numbers) blend no pixel; any part will do for them.
    const auto cell = [](double v) {
        return std::isfinite(v) ? static_cast<int>(std::floor(std::clamp(v, -1e8, 1e8))) : 0;
    };
    const int column = cell(x);
    const int row = cell(y);
    const int left = std::clamp(column - radius - 1, 0, std::max(width - 1, 0));
    const int right = std::clamp(column + radius + 2, 0, std::max(width - 1, 0));
    const int top = std::clamp(row - radius - 1, 0, std::max(height - 1, 0));
    const int bottom = std::clamp(row + radius + 2, 0, std::max(height - 1, 0));
    const bool held = part.level && left >= part.left && top >= part.top
                      && right < part.left + levelImage.width
                      && bottom < part.top + levelImage.height;
    if (!held && width > 0 && height > 0) {
        constexpr int room = 16;
        const int partLeft = std::max(left - room, 0);
        const int partTop = std::max(top - room, 0);
        const int partRight = std::min(right + room, width - 1);
        const int partBottom = std::min(bottom + room, height - 1);
        pyramid.computeWindow(level, partLeft, partTop, partRight - partLeft + 1,
                              partBottom - partTop + 1, levelImage, dxImage, dyImage);
        part = LevelPart::whole(levelImage, dxImage, dyImage);
        part.width = width;
        part.height = height;
        part.left = partLeft;
        part.top = partTop;
    }
    return part;
}

int ImPyramid::checkLevel(int level) const
{
    if (level < 0) {
        TrackingDiagnostics::writeLine("Error: the level is small than 0 when accessing ImPyramid");
        level = 0;
    }
    if (level >= levelCount) {
        TrackingDiagnostics::writeLine(
            QByteArray("Error: the level is bigger than the total number of levels ")
            + QByteArray::number(levelCount) + QByteArray(" of ImPyramid"));
        return levelCount - 1;
    }
    return level;
}

int pyramidCropMargin(int levelCount, int extraMargin)
{
    // 2^(levelCount - 1) + 4, at most 40; the shift is bounded so that it stays defined.
    const int exponent = std::clamp(levelCount - 1, 0, 6);
    return std::min((1 << exponent) + 4, 40) + extraMargin;
}

QPoint buildPyramidAroundContour(ImPyramid &pyramid, const Image<unsigned char> &image,
                                 const QList<QPointF> &points, int levelCount, int extraMargin)
{
    if (points.isEmpty()) {
        pyramid.build(image, levelCount);
        return QPoint(0, 0);
    }
    const int margin = pyramidCropMargin(levelCount, extraMargin);
    int minX = truncatedCoordinate(points.first().x());
    int maxX = minX;
    int minY = truncatedCoordinate(points.first().y());
    int maxY = minY;
    for (const QPointF &p : points) {
        const int x = truncatedCoordinate(p.x());
        const int y = truncatedCoordinate(p.y());
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int left = std::max(minX - margin, 0);
    const int right = std::min(maxX + margin, image.width - 1);
    const int top = std::max(minY - margin, 0);
    const int bottom = std::min(maxY + margin, image.height - 1);

    const bool wholeFrame =
        left == 0 && right == image.width - 1 && top == 0 && bottom == image.height - 1;
    // A box that misses the frame leaves no rectangle to crop; the whole frame is used then.
    const bool missesFrame =
        left > right || top > bottom || left >= image.width || top >= image.height;
    if (wholeFrame || missesFrame) {
        pyramid.build(image, levelCount);
        return QPoint(0, 0);
    }
    pyramid.build(image, levelCount, left, top, right - left + 1, bottom - top + 1);
    return QPoint(left, top);
}
