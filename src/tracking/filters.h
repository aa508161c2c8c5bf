// Linear filters and the image pyramid of the contour tracker.
//
// The filters work on raw interleaved arrays (width x height pixels, `channels` values each)
// and replicate the edge pixels at the borders. ImPyramid holds, per level, the level image
// (the frame's colour channels plus the Laplacian of the smoothed grey image) and its two
// derivative images. The contour templates (contourtemplates.h) and the tracker
// (contourtracker.h) read it; the tracking run builds it around the contour being tracked.
#pragma once

#include "image.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QVector>

#include <vector>

// A pixel coordinate truncated toward zero, limited to +-1e8 so that the conversion stays defined.
int truncatedCoordinate(double v);

// Square kernels of radius r hold (2r + 1)^2 weights row by row: entry (i + r) * (2r + 1) + (j + r)
// weighs the input at row offset i and column offset j. One-dimensional kernels hold 2r + 1
// weights, entry t + r weighing offset t.

// Square-kernel filter; input and output are distinct arrays of the same dimensions.
void filter2D(const double *input, double *output, int width, int height, int channels,
              const double *kernel, int radius);
// One-dimensional convolution along rows (X) or columns (Y).
void convolveX(const double *input, double *output, int width, int height, int channels,
               const double *kernel, int radius);
void convolveY(const double *input, double *output, int width, int height, int channels,
               const double *kernel, int radius);
// Unnormalised Gaussian exp(-(i^2 + j^2) / (2 sigma^2)) as a square kernel; kernel is resized
// to (2r + 1)^2 when it has another size. A negative sigma means sigma = radius, zero means
// 2 radius / 3.
void gaussianKernel(QVector<double> &kernel, int radius, double sigma = -1);

class ImPyramid
{
public:
    // Builds levelCount levels from a frame; level 0 has the frame's resolution, each further
    // level half the one before (width and height truncated). Images of an earlier build are
    // overwritten in place where their dimensions fit.
    void build(const Image<unsigned char> &image, int levelCount);
    // The same for the rectangle (left, top, width, height) of `image`, which must lie inside
    // it: level 0 is that part of the frame.
    void build(const Image<unsigned char> &image, int levelCount, int left, int top, int width,
               int height);
    // The level index to use for `level`; out-of-range indices are reported on standard
    // output and brought into range.
    int checkLevel(int level) const;

    // A three-channel frame's part of more than this many pixels is built with its first
    // windowedLevelCount levels left out: their images stay empty, and computeWindow gives
    // any part of them, to the last bit what the stored level would hold. The tracker reads
    // only the neighbourhood of the contour, so that a pyramid of most of a large frame needs
    // a fraction of the memory. A negative value stores every level.
    int windowAbovePixels = 1 << 20;
    static constexpr int windowedLevelCount = 2;
    // Whether level `level` is left out (see windowAbovePixels).
    bool isWindowed(int level) const { return level >= 0 && level < windowed; }
    // Level `level`'s dimensions, whether it is stored or not.
    int levelWidth(int level) const;
    int levelHeight(int level) const;
    // Level `level`'s image and derivatives over the rectangle (left, top, width, height) of
    // the level, which must lie inside it: `level`, `dx` and `dy` become that rectangle, each
    // element what the stored images would hold. The frame the pyramid was built from must
    // still hold the same pixels. Uses scratch of the pyramid: one thread at a time.
    void computeWindow(int level, int left, int top, int width, int height, Image<double> &levelOut,
                       Image<double> &dxOut, Image<double> &dyOut) const;

    int levelCount = 0;
    std::vector<Image<double>> levels;
    std::vector<Image<double>> dxLevels;
    std::vector<Image<double>> dyLevels;

private:
    // build for a three-channel frame (every frame the tracker reads): only the level images
    // and their derivatives are stored whole; the rest (the frame's values divided by 255, the
    // smoothed colour, the grey, the Laplacian) is computed a few rows at a time in rowScratch
    // and colourRows, so that a pyramid of a large part of a large frame holds little more
    // than what the tracker reads.
    void buildByRows(const Image<unsigned char> &image, int left, int top, int width, int height);
    // The stages of buildByRows: every level's dimensions (widths, heights); the stored levels
    // shaped and the windowed ones released; for a windowed pyramid, level 1's colour
    // (secondColour) and the first stored level's colour, returning whether it was written;
    // then the stored levels, each writing the next one's colour.
    void recordLevelSizes(int width, int height);
    void shapeStoredLevels(int firstStored);
    bool startWindowedLevels(const Image<unsigned char> &image, int left, int top, int width,
                             int height, const double *smoothing);
    void buildStoredLevels(const Image<unsigned char> &image, int left, int top, int firstStored,
                           bool colourReady, const double *smoothing);

    std::vector<double> rowScratch;
    std::vector<double> colourRows;
    // Windowed levels: how many, the frame and part they come from, level 1's colour (three
    // channels), the dimensions of every level, and computeWindow's scratch.
    int windowed = 0;
    const Image<unsigned char> *windowFrame = nullptr;
    int windowFrameLeft = 0;
    int windowFrameTop = 0;
    Image<double> secondColour;
    std::vector<int> widths;
    std::vector<int> heights;
    mutable std::vector<double> windowRows;
    mutable std::vector<double> windowColourRows;
    mutable Image<double> regionLevel;
    mutable Image<double> regionDx;
    mutable Image<double> regionDy;
    // Intermediate images of build, one of each per level. Like the level images they keep
    // their buffers while the dimensions stay the same, so that a pyramid rebuilt for every
    // frame of a tracking run does not allocate and clear its memory again each time.
    std::vector<Image<double>> bases;
    std::vector<Image<double>> smoothedLevels;
    std::vector<Image<double>> greys;
    std::vector<Image<double>> laplacians;
};

// The images the tracker reads of a pyramid level: a level image and its two derivatives, of
// width x height pixels of `channels` channels, or their rectangle at (left, top),
// `rowElements` elements a row, which holds every pixel a patch blends.
struct LevelPart
{
    const double *level = nullptr;
    const double *dx = nullptr;
    const double *dy = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
    int left = 0;
    int top = 0;
    size_t rowElements = 0;

    static LevelPart whole(const Image<double> &level, const Image<double> &dx,
                           const Image<double> &dy)
    {
        return {level.data,
                dx.data,
                dy.data,
                level.width,
                level.height,
                level.channels,
                0,
                0,
                static_cast<size_t>(level.width) * level.channels};
    }
};

// The part of a windowed pyramid level (ImPyramid::computeWindow) read around one point at a
// time: computed again only when a patch leaves the part computed last, with some room around
// the patch so that the next points along a contour and the next steps mostly find it there.
class LevelWindow
{
public:
    LevelWindow(const ImPyramid &source, int levelIndex);

    // The part holding every pixel of the level that the patch of radius `radius` at (x, y)
    // (level pixels, anywhere) blends.
    const LevelPart &around(double x, double y, int radius);

    const int width;
    const int height;
    Image<double> levelImage;
    Image<double> dxImage;
    Image<double> dyImage;

private:
    const ImPyramid &pyramid;
    const int level;
    LevelPart part;
};

// The crop margin around a contour, in level-0 pixels: 2^(levelCount - 1) + 4, at most 40, plus
// extraMargin.
int pyramidCropMargin(int levelCount, int extraMargin);

// Builds `pyramid` from the part of `image` around the contour `points` (frame pixels) and
// returns the crop's top-left corner: frame point (x, y) lies at (x - left, y - top) in level 0.
// An empty contour, or one whose enlarged box misses the frame, gives the whole frame.
QPoint buildPyramidAroundContour(ImPyramid &pyramid, const Image<unsigned char> &image,
                                 const QList<QPointF> &points, int levelCount, int extraMargin);
