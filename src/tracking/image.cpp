/*
 * Owns and converts the pixel buffer behind an image of bytes or doubles, stored row by row with
 * the channels of a pixel side by side. The buffer may be larger than the image: capacity is what
 * was allocated, elementCount what is in use. Methods that need a cleared buffer go through
 * create, while those that overwrite every element use reshape, which keeps a large enough buffer
 * as it is. A failed allocation leaves an empty image with null data instead of throwing, so the
 * methods test data before touching pixels. Colour is held in the order blue, green, red.
 */
#include "image.h"

#include "diagnostics.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

namespace {

// The trailing parentheses set the elements to zero, and std::nothrow turns a failed allocation
// into a null pointer. The callers own the result, free it with delete[], and make the image empty
// when it is null.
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
    // The weights add up to 1, so the grey stays in the range of the channels: three equal values
    // give that value again, up to rounding.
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
    // Maps -largest to 0, zero to 127 and +largest to 255. With largest 0.4, a value of -0.2 has
    // ratio -0.5 and gives 0.25 * 255 = 63.75, written as 63.
    if (derivative) {
        // All-zero derivative images come out mid-grey instead of dividing by zero.
        const double ratio = largest > 0 ? static_cast<double>(v) / largest : 0.0;
        return static_cast<unsigned char>(std::clamp((ratio + 1.0) * 0.5 * 255.0, 0.0, 255.0));
    }
    double mapped = static_cast<double>(v);
    // Floating-point images hold 0 to 1 and are stretched to the byte range; bytes pass unchanged.
    // The bounds are tested before the cast because converting a double outside the byte range is
    // undefined: 1.2 becomes 306 and is written as 255.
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

// Leaves the source empty, with null data, so that its destructor frees nothing. The two flags are
// copied and stay set in the source.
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
    // Without this test, moving an image onto itself would free its own buffer.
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

// Must run after each change of width, height or channels, since the loops over whole images rely
// on these counts.
template<typename T>
void Image<T>::updateCounts()
{
    pixelCount = width * height;
    elementCount = pixelCount * channels;
}

// Gives an image of zeros in the new dimensions; earlier pixels are not kept.
template<typename T>
void Image<T>::create(int newWidth, int newHeight, int newChannels)
{
    // A negative or zero dimension (a crop rectangle of negative size) gives an empty image.
    if (newWidth <= 0 || newHeight <= 0 || newChannels <= 0) {
        release();
        return;
    }
    const qint64 needed = qint64(newWidth) * newHeight * newChannels;
    // Only the part in use is cleared, and capacity keeps its value: a buffer of 300 elements
    // reused for 5 x 5 x 3 has its first 75 set to zero, and can still grow back without an
    // allocation.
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

// Sets the dimensions without clearing a reused buffer, which then holds old values in a new
// layout. A caller has to write every element itself, or use create.
template<typename T>
void Image<T>::reshape(int newWidth, int newHeight, int newChannels)
{
    const qint64 needed = qint64(newWidth) * newHeight * newChannels;
    const bool fits =
        newWidth > 0 && newHeight > 0 && newChannels > 0 && data && needed <= capacity;
    // With a capacity of 1200, a need of 1230 allocates 1500 and a need of 2000 allocates exactly
    // 2000. An image without a buffer gets just what it needs.
    if (!fits) {
        // An image that grows (the crop around a contour that moves or turns) gets a quarter
        // more room than it needs, so that it is not allocated again a pixel later.
        const qint64 room = data ? std::max(needed, qint64(capacity) + capacity / 4) : needed;
        // The room is narrowed to int below. If only the extra quarter goes past INT_MAX, create
        // still allocates the exact size; for an empty dimension it releases the image.
        if (newWidth <= 0 || newHeight <= 0 || newChannels <= 0 || room > INT_MAX) {
            create(newWidth, newHeight, newChannels);
            return;
        }
        release();
        data = allocateZeroed<T>(static_cast<int>(room));
        // release has already set the dimensions to zero, so the image is consistently empty here.
        if (!data)
            return;
        capacity = static_cast<int>(room);
    }
    width = newWidth;
    height = newHeight;
    channels = newChannels;
    updateCounts();
}

// Can be called on an empty image, as delete[] accepts null. forwardDifference and holdsDerivative
// keep their values.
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

// Makes a deep copy, flags included, so that both images own separate buffers.
template<typename T>
void Image<T>::copyImage(const Image &other)
{
    if (this == &other)
        return;
    // Compares element counts, not dimensions: a 2 x 4 image copied over a 4 x 2 one with the same
    // channels reuses the buffer. A different count allocates anew, even where the old capacity
    // would do.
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
    // The scaled pixels are made in a temporary, because the source must stay readable until they
    // are complete. Its buffer is then taken over, and the null left behind keeps its destructor
    // from freeing it. Channels and flags of this image stay as they are.
    Image scaled;
    scaledCopy(scaled, ratio);
    delete[] data;
    data = std::exchange(scaled.data, nullptr);
    capacity = std::exchange(scaled.capacity, 0);
    width = scaled.width;
    height = scaled.height;
    // Without a buffer the dimensions go to zero, and updateCounts then brings both counts to zero
    // too. The result is still true, which says only that there was an image to scale.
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
    // Both formats keep a pixel in one QRgb, which the loop below relies on. Alpha is ignored.
    const bool direct = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32;
    const QImage source = direct ? image : image.convertToFormat(QImage::Format_RGB32);

    // Every element is written below, so the buffer of an earlier frame is reused as it is.
    reshape(source.width(), source.height(), 3);
    if (!data)
        return;
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        T *row = data + static_cast<size_t>(y) * width * 3;
        // Copying bytes as they lie is right only where memory order is blue, green, red; on a
        // big-endian processor the loop below extracts the channels by value instead.
        if constexpr (std::is_same_v<T, unsigned char> && Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            // qBlue, qGreen and qRed are the first three bytes of a pixel in memory here.
            copyColourBytes(source.constScanLine(y), row, width);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = line[x];
            // Floating-point images get 0 to 1, so a byte of 51 becomes 0.2, the range that
            // writeFile expects.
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
    // Released first, so that a file that cannot be loaded leaves an empty image and not the
    // previous picture.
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
    // One largest magnitude is taken over all pixels and channels, so that the channels share a
    // scale and zero is the same grey in each.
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
            // One or two channels are written as the grey of the first. With more than three, only
            // the first three are written, so the Laplacian in a pyramid level does not appear.
            if (channels < 3) {
                line[x] = qRgb(blue, blue, blue);
            } else {
                const unsigned char green = writtenValue(pixel[1], holdsDerivative, largest);
                const unsigned char red = writtenValue(pixel[2], holdsDerivative, largest);
                line[x] = qRgb(red, green, blue);
            }
        }
    }
    // With a null format, Qt picks the file type from the name's suffix.
    return picture.save(fileName, nullptr, quality);
}

template<typename T>
void Image<T>::cropTo(Image &out, int left, int top, int cropWidth, int cropHeight) const
{
    // Runs before the rectangle is checked, so an output that had to be resized for a rejected
    // rectangle comes back as zeros.
    if (out.width != cropWidth || out.height != cropHeight || out.channels != channels)
        out.create(cropWidth, cropHeight, channels);
    if (left < 0 || top < 0 || left >= width || top >= height) {
        TrackingDiagnostics::writeLine("The cropping coordinate is outside the image boundary!");
        return;
    }
    // The right and bottom ends are exclusive: in an image 100 wide, left 90 accepts a width of 10
    // and rejects 11.
    if (cropWidth < 0 || cropHeight < 0 || left + cropWidth > width || top + cropHeight > height) {
        TrackingDiagnostics::writeLine("The patch to crop is invalid!");
        return;
    }
    if (!out.data)
        return;
    const size_t rowElements = static_cast<size_t>(cropWidth) * channels;
    for (int y = 0; y < cropHeight; ++y) {
        // Rows of the source are width pixels apart, those of the crop only cropWidth, hence the
        // two different row steps.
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
    // This image may itself be a or b: the dimensions then match, so create does not clear it, and
    // each element is read before it is overwritten.
    if (width != a.width || height != a.height || channels != a.channels)
        create(a.width, a.height, a.channels);
    if (!data || !a.data || !b.data)
        return;
    for (int i = 0; i < elementCount; ++i)
        data[i] = a.data[i] - b.data[i];
}

// Brings values of 0 to 255 to 0 to 1. Each call divides again, so it must run once per image. On
// bytes it does nothing.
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
        // Gives the same values as the loop below, which serves bytes and other channel counts.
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
            // Any channel count other than three gives the plain mean, so a single channel is
            // passed on unchanged.
            double sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += pixel[c];
            grey = sum / channels;
        }
        // For bytes the cast drops the fraction: blue 10, green 20, red 30 give 1.14 + 11.74 +
        // 8.97 = 21.85, stored as 21.
        out.data[p] = static_cast<T>(grey);
    }
}

template<typename T>
void Image<T>::appendChannels(const Image &other, Image &out) const
{
    // Images of different size cannot be joined pixel by pixel; the output is then a copy of this
    // image alone, with its channel count.
    if (other.width != width || other.height != height) {
        out.copyImage(*this);
        return;
    }
    const int total = channels + other.channels;
    // The output must be a different image from both inputs, because reshaping it may free its
    // buffer before the inputs are read.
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

// The member bodies above are visible only here, so another element type needs its own line to
// link.
template class Image<unsigned char>;
template class Image<double>;
