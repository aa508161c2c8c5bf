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

    std::vector<double> rowScratch;
    std::vector<double> colourRows;
    // Intermediate images of build, one of each per level. Like the level images they keep
    // their buffers while the dimensions stay the same, so that a pyramid rebuilt for every
    // frame of a tracking run does not allocate and clear its memory again each time.
    std::vector<Image<double>> bases;
    std::vector<Image<double>> smoothedLevels;
    std::vector<Image<double>> greys;
    std::vector<Image<double>> laplacians;
};

// The crop margin around a contour, in level-0 pixels: 2^(levelCount - 1) + 4, at most 40, plus
// extraMargin.
int pyramidCropMargin(int levelCount, int extraMargin);

// Builds `pyramid` from the part of `image` around the contour `points` (frame pixels) and
// returns the crop's top-left corner: frame point (x, y) lies at (x - left, y - top) in level 0.
// An empty contour, or one whose enlarged box misses the frame, gives the whole frame.
QPoint buildPyramidAroundContour(ImPyramid &pyramid, const Image<unsigned char> &image,
                                 const QList<QPointF> &points, int levelCount, int extraMargin);
