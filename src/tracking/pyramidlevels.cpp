// The pyramid's level computations; see pyramidlevels.h.
#include "pyramidlevels.h"

#include "filterrows.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

using namespace FilterRows;

namespace PyramidLevels {

namespace {

// The pyramid's Laplacian and five-point derivatives leave out the kernel entries that are zero
// (the Laplacian's corners, the derivative's centre). The images of a pyramid hold finite values
// (the frame's bytes and finite sums of finite products of them), and for a finite v, 0 * v is
// a zero; adding a zero to a sum that starts at +0, and so is never -0, leaves the sum as it
// is. The results are those of filter2D, convolveX and convolveY to the last bit.
constexpr unsigned long long laplacianTaps = 0b010'111'010;
constexpr unsigned long long fivePointTaps = 0b11'011;

} // namespace

MOVARIN_VECTOR_CLONES
void laplacianOfFinite(const double *input, double *output, int width, int height)
{
    if (width > 0 && height > 0)
        filter2DRows<1, laplacianTaps>(input, output, width, height, 1, laplacianKernel, 1);
}

namespace {

MOVARIN_VECTOR_CLONES
void fivePointDerivativesOfFinite(const double *input, double *dx, double *dy, int width,
                                  int height, int channels)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    convolveXRows<2, fivePointTaps>(input, dx, width, height, channels, fivePointDerivative, 2);
    convolveYRows<2, fivePointTaps>(input, dy, width, height, channels, fivePointDerivative, 2);
}

} // namespace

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

namespace {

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

} // namespace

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

namespace {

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

} // namespace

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

} // namespace PyramidLevels
