/*
 * Runs small kernels over interleaved arrays of doubles, and uses them to smooth an image and to
 * take its derivatives. The three array functions return at once on empty dimensions, then hand
 * the work to row templates, with a separate instantiation for the one radius that the Image
 * methods here pass. Those methods bring the output to the source's dimensions, stop if either
 * buffer is missing, and then filter. The source's forwardDifference decides between the
 * five-point kernel and plain neighbour differences.
 */
#include "filters.h"

#include "filterrows.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace FilterRows;

int truncatedCoordinate(double v)
{
    // Keeps the truncation defined for coordinates far outside any frame (and for NaN).
    constexpr double limit = 1e8;
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here. In range, 2.7 gives 2 and -2.7 gives -2.
    if (!(v > -limit))
        return static_cast<int>(-limit);
    if (v > limit)
        return static_cast<int>(limit);
    return static_cast<int>(v);
}

MOVARIN_VECTOR_CLONES
void filter2D(const double *input, double *output, int width, int height, int channels,
              const double *kernel, int radius)
{
    if (width <= 0 || height <= 0 || channels <= 0)
        return;
    // Other radii share the -1 instantiation, which has only the run-time argument to tell it the
    // radius.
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
    // The order matters: radius 0 with the default sigma becomes 0 here, stays 0 in the next step,
    // and is caught in the loop. Radius 1 with the default gives sigma 1, so the centre weighs 1,
    // its direct neighbours exp(-0.5) = 0.607 and the corners exp(-1) = 0.368.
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
    // The three weights add up to 1, and so do their nine products, which keeps the brightness of
    // flat areas. With s = 2 they are 1/4, 1/2, 1/4: the centre weighs 1/4 and a corner 1/16.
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
    // Makes writeFile map the signed values around mid-grey.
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
        // Stops one pixel early because each step reads the pixel to the right: a row 1, 4, 9
        // gives 3, 5 and then the zero filled in below.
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
    // Elements, not pixels, in a row: the element this far ahead is the same channel of the pixel
    // below. An image of one row skips the loop and comes out all zero.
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
