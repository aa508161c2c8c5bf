// Image<T>: the dense, interleaved, multi-channel numeric image the tracker computes on.
//
// Image<unsigned char> holds a frame as read from its file (0-255 per channel, channels blue,
// green, red); Image<double> holds everything derived from it (pyramid levels, derivatives,
// template patches, weight maps, solver scratch patches), with colour values scaled to [0, 1].
// Used by the filters and pyramid (filters.h), the contour templates (contourtemplates.h), the
// tracker (contourtracker.h) and the tracking run (trackingrun.h).
//
// Operations that write into an output image re-create it only when its width, height or
// channel count differ from what they need; the solver relies on this to work without
// allocating inside its loops.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>

class QImage;
class QString;

template<typename T>
class Image
{
public:
    Image() = default;
    Image(int width, int height, int channels);
    Image(const Image &other);
    Image(Image &&other) noexcept;
    Image &operator=(const Image &other)
    {
        if (this != &other)
            assignFrom(other);
        return *this;
    }
    Image &operator=(Image &&other) noexcept;
    virtual ~Image();

    virtual Image &assignFrom(const Image &other);
    virtual void updateCounts();
    // Gives a zero-filled buffer of the new size: the old buffer when it holds enough elements,
    // otherwise a newly allocated one. When memory cannot be obtained the image is left empty
    // and a line is written to standard output.
    virtual void create(int newWidth, int newHeight, int newChannels);
    // The same dimensions as create, but the elements are left as they are (stale values of an
    // earlier use) unless a new buffer is needed: for outputs that are written whole.
    void reshape(int newWidth, int newHeight, int newChannels);
    virtual void release();
    virtual void fillZero();
    virtual void copyImage(const Image &other);
    // Rescales in place (see scaledCopy); false on an empty image.
    virtual bool scaleBy(double ratio);
    // Reads the blue, green and red components of every pixel; formats other than 32-bit
    // (indexed, grey, 16-bit) are converted to 32-bit RGB first.
    virtual void fromQImage(const QImage &image);
    virtual bool readFile(const QString &fileName);
    // Writes through a 32-bit RGB QImage; derivative images are mapped so that 0 is mid-grey.
    virtual bool writeFile(const QString &fileName, int quality = -1) const;

    // Copies the rectangle (left, top, cropWidth, cropHeight), in pixels, into out.
    void cropTo(Image &out, int left, int top, int cropWidth, int cropHeight) const;
    // this = a - b element by element.
    void Subtract(const Image &a, const Image &b);
    // Takes dimensions, counts, flags and values of source, converted without scaling.
    template<typename U>
    void convertFrom(const Image<U> &source);
    // Divides every element by 255 for real element types; nothing for integer types.
    void scaleToUnit();
    void toGrey(Image &out) const;
    // out = this image's channels followed by other's, per pixel; a copy of this image when
    // the two differ in width or height.
    void appendChannels(const Image &other, Image &out) const;
    // Output pixel (i, j) samples this image at ((i + 1) / ratio - 1, (j + 1) / ratio - 1).
    void scaledCopy(Image &out, double ratio) const;
    // Square patch of side 2 radius + 1 centred on (x, y) in pixels, bilinear; zero outside.
    void extractPatch(Image &out, double x, double y, int radius) const;

    // Filters (filters.cpp), defined for Image<double> only.
    void smooth3x3(Image &out, double s) const;
    void derivativeX(Image &out) const;
    void derivativeY(Image &out) const;

    T *data = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    int pixelCount = 0;
    int elementCount = 0;
    // true: one-sided difference; false: five-point central stencil (filters.cpp).
    bool forwardDifference = true;
    // Set on images made by derivativeX/derivativeY; selects the mapping of writeFile.
    bool holdsDerivative = false;

private:
    // Elements the buffer holds, at least elementCount: create keeps a buffer that is large
    // enough, so that images re-created at slightly different sizes for every frame of a
    // tracking run (the pyramid around the contour) reuse their memory.
    int capacity = 0;
};

template<typename T>
template<typename U>
void Image<T>::convertFrom(const Image<U> &source)
{
    if (width != source.width || height != source.height || channels != source.channels || !data)
        create(source.width, source.height, source.channels);
    forwardDifference = source.forwardDifference;
    holdsDerivative = source.holdsDerivative;
    if (!data)
        return;
    for (int i = 0; i < elementCount; ++i)
        data[i] = static_cast<T>(source.data[i]);
}

template<>
void Image<double>::smooth3x3(Image<double> &out, double s) const;
template<>
void Image<double>::derivativeX(Image<double> &out) const;
template<>
void Image<double>::derivativeY(Image<double> &out) const;

extern template class Image<unsigned char>;
extern template class Image<double>;

// What extractPatch of a four-channel image of fullWidth x fullHeight pixels gives, to the last
// bit, read from `part`, which holds that image's rectangle at (left, top) and must hold every
// pixel the patch blends: the columns from floor(x) - radius to floor(x) + radius + 1 and the
// rows likewise, as far as they lie in the image.
void extractFourChannelPatch(const Image<double> &part, int left, int top, int fullWidth,
                             int fullHeight, Image<double> &out, double x, double y, int radius);

// Weighted inner product: sum over pixels p of weights(p) * (sum over channels c of
// a(p, c) * b(p, c)) / a.channels. a, b and the one-channel weights share width and height.
double weightedProduct(const Image<double> &a, const Image<double> &b,
                       const Image<double> &weights);

// One axis of a bilinear sample at coordinate v (pixels) of an axis of `extent` pixels: the two
// neighbouring pixel indices, each clamped to [0, extent - 1], and the weight of the second one,
// the part of v beyond its truncation toward zero clamped to [0, 1]. A patch or a rescaled image
// computes these once per row and once per column instead of once per pixel.
struct BilinearAxis
{
    int first = 0;
    int second = 0;
    double fraction = 0;
};
inline BilinearAxis bilinearAxis(double v, int extent)
{
    // v is first kept inside [-1, extent] (NaN goes to -1) so that truncating it to int is
    // defined; the neighbours are clamped to the image afterwards, so the sample is the same.
    if (!(v >= -1.0))
        v = -1.0;
    else if (v > extent)
        v = extent;
    const int truncated = static_cast<int>(v);
    BilinearAxis axis;
    axis.fraction = std::clamp(v - truncated, 0.0, 1.0);
    axis.first = std::clamp(truncated, 0, extent - 1);
    axis.second = std::clamp(truncated + 1, 0, extent - 1);
    return axis;
}

// The weights of the four neighbours (x0, y0), (x0, y1), (x1, y0), (x1, y1) of a bilinear
// sample.
struct BilinearWeights
{
    double w00, w01, w10, w11;
};
inline BilinearWeights bilinearWeights(const BilinearAxis &ax, const BilinearAxis &ay)
{
    const double fx = ax.fraction;
    const double fy = ay.fraction;
    return {(1 - fx) * (1 - fy), (1 - fx) * fy, fx * (1 - fy), fx * fy};
}

// out[c] for c < channels = the four neighbours blended with the weights of the axes along x and
// y, accumulated in the order (x0, y0), (x0, y1), (x1, y0), (x1, y1); `row0` and `row1` are the
// rows of y's first and second neighbour. This is the arithmetic of sampleBilinear.
template<typename T>
inline void blendBilinear(const T *row0, const T *row1, const BilinearAxis &ax,
                          const BilinearAxis &ay, int channels, T *out)
{
    const auto [w00, w01, w10, w11] = bilinearWeights(ax, ay);
    const T *p00 = row0 + static_cast<size_t>(ax.first) * channels;
    const T *p01 = row1 + static_cast<size_t>(ax.first) * channels;
    const T *p10 = row0 + static_cast<size_t>(ax.second) * channels;
    const T *p11 = row1 + static_cast<size_t>(ax.second) * channels;
    for (int c = 0; c < channels; ++c) {
        // For unsigned char each conversion truncates the running value.
        T v = 0;
        v = static_cast<T>(v + w00 * p00[c]);
        v = static_cast<T>(v + w01 * p01[c]);
        v = static_cast<T>(v + w10 * p10[c]);
        v = static_cast<T>(v + w11 * p11[c]);
        out[c] = v;
    }
}

// Hot image loops are compiled twice, for AVX2 and for the baseline, and the processor picks
// one when the program starts. AVX2 here brings wider vectors only, no fused multiply-adds, so
// both give the same results to the last bit.
// Building with MOVARIN_NO_VECTOR_CLONES defined keeps the baseline alone.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && defined(__linux__)          \
    && !defined(MOVARIN_NO_VECTOR_CLONES)
#define MOVARIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MOVARIN_VECTOR_CLONES
#endif

// The factors of bilinearWeights along one axis, four doubles at `out`, arranged so that the
// element-wise product of a column's and a row's factors is {w00, w01, w10, w11}, each element
// the same multiplication as bilinearWeights: {1 - fx, 1 - fx, fx, fx} along x and
// {1 - fy, fy, 1 - fy, fy} along y.
inline void columnFactors(const BilinearAxis &ax, double *out)
{
    const double fx = ax.fraction;
    out[0] = 1 - fx;
    out[1] = 1 - fx;
    out[2] = fx;
    out[3] = fx;
}
inline void rowFactors(const BilinearAxis &ay, double *out)
{
    const double fy = ay.fraction;
    out[0] = 1 - fy;
    out[1] = fy;
    out[2] = 1 - fy;
    out[3] = fy;
}

// Bilinear sample of interleaved data at (x, y) in pixels, neighbours clamped to the image;
// writes `channels` values into out. For unsigned char the running sum is truncated after
// each of the four neighbours.
void sampleBilinear(const unsigned char *data, int width, int height, int channels, double x,
                    double y, unsigned char *out);
void sampleBilinear(const double *data, int width, int height, int channels, double x, double y,
                    double *out);
