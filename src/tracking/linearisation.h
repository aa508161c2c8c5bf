// The linearisation of the contour tracker: the five numbers of one point's Gauss-Newton step,
// taken in one pass over the point's patch of a pyramid level, its derivatives and the point's
// template. The level solver (contourtracker.h) calls it for every point at every step; the
// numbers are those of extracting the patches and taking their weighted products, to the last
// bit.
#pragma once

#include "filters.h"
#include "image.h"

#include <cstddef>
#include <vector>

// The five numbers of one point's linearisation (see solveLevel): with the patches of the level
// image, its x and y derivatives and the difference to the template around the point,
// a = <X, X>, b = <X, Y>, c = <Y, Y>, f = <X, D>, g = <Y, D>, <.,.> being weightedProduct with
// the point's weight map.
struct PointTerms
{
    double a = 0;
    double b = 0;
    double c = 0;
    double f = 0;
    double g = 0;
};

// Whether lineariseAt can serve a template: the derivative images have the level image's
// dimensions, the template patch is (2 radius + 1)^2 with the level's channels and the weight
// map (2 radius + 1)^2 with one channel.
bool canLineariseInOnePass(const Image<double> &levelImage, const Image<double> &dxImage,
                           const Image<double> &dyImage, const Image<double> &templatePatch,
                           const Image<double> &weights, int radius);

// A patch pixel of non-zero weight: its index in the patch, its row and its column.
struct WeightedPixel
{
    int pixel;
    int row;
    int column;
};

// The pixels of non-zero weight of the weight map `weights`, in patch order, into `out`
// (resized to the pixel count of the map; the first returned entries are the list). These are
// the pixels lineariseAt samples.
size_t listWeightedPixels(const Image<double> &weights, std::vector<WeightedPixel> &out);
// The same into `out`, which has room for the pixel count of the map.
size_t listWeightedPixels(const Image<double> &weights, WeightedPixel *out);

// Scratch of lineariseAt, kept by the caller across points: three sampled pixels, the bilinear
// neighbours of every patch column and row, and the weighted pixels of a weight map.
struct LinearisationScratch
{
    std::vector<double> pixels;
    std::vector<BilinearAxis> columns;
    std::vector<char> columnInside;
    std::vector<BilinearAxis> rows;
    std::vector<char> rowInside;
    // Per patch row, the element offsets of its two neighbouring image rows.
    std::vector<size_t> rowOffsets;
    // columnFactors and rowFactors of the columns and rows, four values each (four-channel
    // images).
    std::vector<double> columnFactors;
    std::vector<double> rowFactors;
    std::vector<WeightedPixel> weighted;

    // Sizes the buffers for patches of `side` pixels of `channels` channels; nothing when they
    // already are.
    void prepare(int side, int channels);

private:
    int preparedSide = -1;
    int preparedChannels = -1;
};

// The terms of the point at (x, y) (level pixels) in one pass over its patch: the same numbers,
// to the last bit, as extracting the three patches with extractPatch, subtracting the template
// and taking the five weighted products, but sampling only the pixels whose weight is not zero.
// `scratch` is resized only when the channel count or radius changes.
PointTerms lineariseAt(const Image<double> &levelImage, const Image<double> &dxImage,
                       const Image<double> &dyImage, const Image<double> &templatePatch,
                       const Image<double> &weights, double x, double y, int radius,
                       LinearisationScratch &scratch);
// The same with the weighted pixels of `weights` already listed (listWeightedPixels), for a
// caller that linearises a point more than once with the same weight map.
PointTerms lineariseAt(const Image<double> &levelImage, const Image<double> &dxImage,
                       const Image<double> &dyImage, const Image<double> &templatePatch,
                       const Image<double> &weights, const WeightedPixel *weighted,
                       size_t weightedCount, double x, double y, int radius,
                       LinearisationScratch &scratch);

// The same on a level part, to the last bit the terms of the whole level.
PointTerms lineariseAt(const LevelPart &part, const Image<double> &templatePatch,
                       const Image<double> &weights, const WeightedPixel *weighted,
                       size_t weightedCount, double x, double y, int radius,
                       LinearisationScratch &scratch);
