#include "image.h"

#include "diagnostics.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

template<typename T>
T *allocateZeroed(int count)
{
    if (count <= 0)
        return nullptr;
    T *buffer = new (std::nothrow) T[static_cast<size_t>(count)]();
    if (!buffer)
        TrackingDiagnostics::writeLine(QByteArray("Not enough memory for an image of ")
                                       + QByteArray::number(count) + QByteArray(" elements!"));
    return buffer;
}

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

// The blue, green and red bytes of `pixels` 32-bit pixels as they lie in memory on a
// little-endian processor (blue, green, red, alpha), three bytes a pixel.
MOVARIN_VECTOR_CLONES
void copyColourBytes(const unsigned char *__restrict from, unsigned char *__restrict to, int pixels)
{
    for (int x = 0; x < pixels; ++x) {
        to[3 * x] = from[4 * x];
        to[3 * x + 1] = from[4 * x + 1];
        to[3 * x + 2] = from[4 * x + 2];
    }
}

// The grey of one pixel of three channels (blue, green, red).
template<typename T>
inline double colourGrey(const T *pixel)
{
    return 0.114 * pixel[0] + 0.587 * pixel[1] + 0.299 * pixel[2];
}

// The grey of `pixels` pixels of three channels, as toGrey computes it.
MOVARIN_VECTOR_CLONES
void greyOfColour(const double *__restrict from, double *__restrict to, int pixels)
{
    for (int p = 0; p < pixels; ++p)
        to[p] = colourGrey(from + static_cast<size_t>(p) * 3);
}

// Maps one element to a byte of a written picture.
template<typename T>
unsigned char writtenValue(T v, bool derivative, double largest)
{
    if (derivative) {
        // All-zero derivative images come out mid-grey instead of dividing by zero.
        const double ratio = largest > 0 ? static_cast<double>(v) / largest : 0.0;
        return static_cast<unsigned char>(std::clamp((ratio + 1.0) * 0.5 * 255.0, 0.0, 255.0));
    }
    double mapped = static_cast<double>(v);
    if constexpr (std::is_floating_point_v<T>)
        mapped *= 255.0;
    if (mapped <= 0)
        return 0;
    if (mapped >= 255)
        return 255;
    return static_cast<unsigned char>(mapped);
}

} // namespace

template<typename T>
Image<T>::Image(int newWidth, int newHeight, int newChannels)
{
    create(newWidth, newHeight, newChannels);
}

template<typename T>
Image<T>::Image(const Image &other)
{
    copyImage(other);
}

template<typename T>
Image<T>::Image(Image &&other) noexcept
    : data(std::exchange(other.data, nullptr))
    , width(std::exchange(other.width, 0))
    , height(std::exchange(other.height, 0))
    , channels(std::exchange(other.channels, 0))
    , pixelCount(std::exchange(other.pixelCount, 0))
    , elementCount(std::exchange(other.elementCount, 0))
    , forwardDifference(other.forwardDifference)
    , holdsDerivative(other.holdsDerivative)
    , capacity(std::exchange(other.capacity, 0))
{}

template<typename T>
Image<T> &Image<T>::operator=(Image &&other) noexcept
{
    if (this != &other) {
        delete[] data;
        data = std::exchange(other.data, nullptr);
        width = std::exchange(other.width, 0);
        height = std::exchange(other.height, 0);
        channels = std::exchange(other.channels, 0);
        pixelCount = std::exchange(other.pixelCount, 0);
        elementCount = std::exchange(other.elementCount, 0);
        forwardDifference = other.forwardDifference;
        holdsDerivative = other.holdsDerivative;
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

template<typename T>
Image<T>::~Image()
{
    delete[] data;
}

template<typename T>
Image<T> &Image<T>::assignFrom(const Image &other)
{
    copyImage(other);
    return *this;
}

template<typename T>
void Image<T>::updateCounts()
{
    pixelCount = width * height;
    elementCount = pixelCount * channels;
}

template<typename T>
void Image<T>::create(int newWidth, int newHeight, int newChannels)
{
    // A negative or zero dimension (a crop rectangle of negative size) gives an empty image.
    if (newWidth <= 0 || newHeight <= 0 || newChannels <= 0) {
        release();
        return;
    }
    const qint64 needed = qint64(newWidth) * newHeight * newChannels;
    if (data && needed <= capacity) {
        width = newWidth;
        height = newHeight;
        channels = newChannels;
        updateCounts();
        std::fill(data, data + elementCount, T(0));
        return;
    }
    release();
    width = newWidth;
    height = newHeight;
    channels = newChannels;
    updateCounts();
    data = allocateZeroed<T>(elementCount);
    if (!data)
        release();
    else
        capacity = elementCount;
}

template<typename T>
void Image<T>::reshape(int newWidth, int newHeight, int newChannels)
{
    const qint64 needed = qint64(newWidth) * newHeight * newChannels;
    const bool fits =
        newWidth > 0 && newHeight > 0 && newChannels > 0 && data && needed <= capacity;
    if (!fits) {
        // An image that grows (the crop around a contour that moves or turns) gets a quarter
        // more room than it needs, so that it is not allocated again a pixel later.
        const qint64 room = data ? std::max(needed, qint64(capacity) + capacity / 4) : needed;
        if (newWidth <= 0 || newHeight <= 0 || newChannels <= 0 || room > INT_MAX) {
            create(newWidth, newHeight, newChannels);
            return;
        }
        release();
        data = allocateZeroed<T>(static_cast<int>(room));
        if (!data)
            return;
        capacity = static_cast<int>(room);
    }
    width = newWidth;
    height = newHeight;
    channels = newChannels;
    updateCounts();
}

template<typename T>
void Image<T>::release()
{
    delete[] data;
    data = nullptr;
    capacity = 0;
    width = height = channels = pixelCount = elementCount = 0;
}

template<typename T>
void Image<T>::fillZero()
{
    if (data)
        std::fill(data, data + elementCount, T(0));
}

template<typename T>
void Image<T>::copyImage(const Image &other)
{
    if (this == &other)
        return;
    if (elementCount != other.elementCount || (!data && other.data)) {
        delete[] data;
        data = allocateZeroed<T>(other.elementCount);
        capacity = data ? other.elementCount : 0;
        if (!data && other.elementCount > 0) {
            release();
            return;
        }
    }
    width = other.width;
    height = other.height;
    channels = other.channels;
    pixelCount = other.pixelCount;
    elementCount = other.elementCount;
    forwardDifference = other.forwardDifference;
    holdsDerivative = other.holdsDerivative;
    if (data && other.data)
        std::copy(other.data, other.data + elementCount, data);
}

template<typename T>
bool Image<T>::scaleBy(double ratio)
{
    if (!data)
        return false;
    Image scaled;
    scaledCopy(scaled, ratio);
    delete[] data;
    data = std::exchange(scaled.data, nullptr);
    capacity = std::exchange(scaled.capacity, 0);
    width = scaled.width;
    height = scaled.height;
    if (!data)
        width = height = 0;
    updateCounts();
    return true;
}

template<typename T>
void Image<T>::fromQImage(const QImage &image)
{
    if (image.isNull()) {
        release();
        return;
    }
    // Only 32-bit pixels are read directly; indexed, grey and other formats (GIF, some PNG)
    // are converted first.
    const QImage::Format format = image.format();
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
    const QImage source = direct ? image : image.convertToFormat(QImage::Format_RGB32);

    // Every element is written below, so the buffer of an earlier frame is reused as it is.
    reshape(source.width(), source.height(), 3);
    if (!data)
        return;
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        T *row = data + static_cast<size_t>(y) * width * 3;
        if constexpr (std::is_same_v<T, unsigned char> && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            // qBlue, qGreen and qRed are the first three bytes of a pixel in memory here.
            copyColourBytes(source.constScanLine(y), row, width);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            if constexpr (std::is_floating_point_v<T>) {
                row[3 * x] = qBlue(pixel) / T(255);
                row[3 * x + 1] = qGreen(pixel) / T(255);
                row[3 * x + 2] = qRed(pixel) / T(255);
            } else {
                row[3 * x] = static_cast<T>(qBlue(pixel));
                row[3 * x + 1] = static_cast<T>(qGreen(pixel));
                row[3 * x + 2] = static_cast<T>(qRed(pixel));
            }
        }
    }
    updateCounts();
}

template<typename T>
bool Image<T>::readFile(const QString &fileName)
{
    release();
    QImage image;
    if (!image.load(fileName))
        return false;
    fromQImage(image);
    return data != nullptr;
}

template<typename T>
bool Image<T>::writeFile(const QString &fileName, int quality) const
{
    if (!data)
        return false;
    double largest = 0;
    if (holdsDerivative) {
        for (int i = 0; i < elementCount; ++i)
            largest = std::max(largest, std::abs(static_cast<double>(data[i])));
    }
    QImage picture(width, height, QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        const T *row = data + static_cast<size_t>(y) * width * channels;
        for (int x = 0; x < width; ++x) {
            const T *pixel = row + x * channels;
            const unsigned char blue = writtenValue(pixel[0], holdsDerivative, largest);
            if (channels < 3) {
                line[x] = qRgb(blue, blue, blue);
            } else {
                const unsigned char green = writtenValue(pixel[1], holdsDerivative, largest);
                const unsigned char red = writtenValue(pixel[2], holdsDerivative, largest);
                line[x] = qRgb(red, green, blue);
            }
        }
    }
    return picture.save(fileName, nullptr, quality);
}

template<typename T>
void Image<T>::cropTo(Image &out, int left, int top, int cropWidth, int cropHeight) const
{
    if (out.width != cropWidth || out.height != cropHeight || out.channels != channels)
        out.create(cropWidth, cropHeight, channels);
    if (left < 0 || top < 0 || left >= width || top >= height) {
        TrackingDiagnostics::writeLine("The cropping coordinate is outside the image boundary!");
        return;
    }
    if (cropWidth < 0 || cropHeight < 0 || left + cropWidth > width || top + cropHeight > height) {
        TrackingDiagnostics::writeLine("The patch to crop is invalid!");
        return;
    }
    if (!out.data)
        return;
    const size_t rowElements = static_cast<size_t>(cropWidth) * channels;
    for (int y = 0; y < cropHeight; ++y) {
        const T *from = data + (static_cast<size_t>(top + y) * width + left) * channels;
        std::copy(from, from + rowElements, out.data + y * rowElements);
    }
}

template<typename T>
void Image<T>::Subtract(const Image &a, const Image &b)
{
    if (a.width != b.width || a.height != b.height || a.channels != b.channels) {
        TrackingDiagnostics::writeLine("Error in image dimensions--function Image<T>::Subtract()!");
        return;
    }
    if (width != a.width || height != a.height || channels != a.channels)
        create(a.width, a.height, a.channels);
    if (!data || !a.data || !b.data)
        return;
    for (int i = 0; i < elementCount; ++i)
        data[i] = a.data[i] - b.data[i];
}

template<typename T>
void Image<T>::scaleToUnit()
{
    if constexpr (std::is_floating_point_v<T>) {
        for (int i = 0; i < elementCount; ++i)
            data[i] /= T(255);
    }
}

template<typename T>
void Image<T>::toGrey(Image &out) const
{
    if (out.width != width || out.height != height || out.channels != 1)
        out.reshape(width, height, 1);
    if (!out.data || !data)
        return;
    if constexpr (std::is_same_v<T, double>) {
        if (channels == 3) {
            greyOfColour(data, out.data, pixelCount);
            return;
        }
    }
    for (int p = 0; p < pixelCount; ++p) {
        const T *pixel = data + static_cast<size_t>(p) * channels;
        double grey;
        if (channels == 3) {
            grey = colourGrey(pixel);
        } else {
            double sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += pixel[c];
            grey = sum / channels;
        }
        out.data[p] = static_cast<T>(grey);
    }
}

template<typename T>
void Image<T>::appendChannels(const Image &other, Image &out) const
{
    if (other.width != width || other.height != height) {
        out.copyImage(*this);
        return;
    }
    const int total = channels + other.channels;
    if (out.width != width || out.height != height || out.channels != total)
        out.reshape(width, height, total);
    if (!out.data || !data || !other.data)
        return;
    if (channels == 3 && other.channels == 1) {
        // A pyramid level: the colour and the Laplacian.
        for (int p = 0; p < pixelCount; ++p) {
            T *to = out.data + static_cast<size_t>(p) * 4;
            const T *mine = data + static_cast<size_t>(p) * 3;
            to[0] = mine[0];
            to[1] = mine[1];
            to[2] = mine[2];
            to[3] = other.data[p];
        }
        return;
    }
    for (int p = 0; p < pixelCount; ++p) {
        T *to = out.data + static_cast<size_t>(p) * total;
        const T *mine = data + static_cast<size_t>(p) * channels;
        const T *theirs = other.data + static_cast<size_t>(p) * other.channels;
        std::copy(mine, mine + channels, to);
        std::copy(theirs, theirs + other.channels, to + channels);
    }
}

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

template class Image<unsigned char>;
template class Image<double>;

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
