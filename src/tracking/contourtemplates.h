// Per-point contour templates of the tracker and the polygon raster they are weighted with.
//
// ContourPatchPyramid holds, per pyramid level and contour point, the image patch around the
// point and a weight map saying which patch pixels belong to the object (the contour's polygon
// grown by one pixel, softened, times a Gaussian, normalised to sum 1). The tracker
// (contourtracker.h) matches these templates; the visibility test (visibility.h) builds the
// same weight maps unnormalised. PolygonMask and pointInPolygon serve both.
#pragma once

#include "image.h"

#include <QList>
#include <QPointF>
#include <QVector>

#include <vector>

class ImPyramid;

// Even-odd test of (x, y) against the closed polygon (xs[i], ys[i]), i < n. Points on a top or
// left edge are outside, on a bottom or right edge inside.
bool pointInPolygon(double x, double y, int n, const double *xs, const double *ys);

// One bit per pixel; rows padded to whole 32-bit words. Pixel x of row y is bit 7 - (x mod 8)
// of byte y * rowBytes + x / 8.
class PolygonMask
{
public:
    // Every byte starts as 0xFF.
    PolygonMask(int width, int height);

    bool isSet(int x, int y) const;
    // Sets exactly the pixels (x, y), at integer coordinates, for which pointInPolygon holds;
    // all others are cleared.
    void rasterise(int n, const double *xs, const double *ys);
    // 3 x 3 dilation clipped to the mask.
    void dilate();
    // Set pixels become 1.0, others 0; out is width x height x 1.
    void toImage(Image<double> &out) const;
    void toImage(Image<unsigned char> &out) const;

    int width = 0;
    int height = 0;
    int pixelCount = 0;
    int rowBytes = 0;
    std::vector<unsigned char> bits;

private:
    template<typename T>
    void toImageImpl(Image<T> &out, T setValue) const;

    std::vector<unsigned char> scratch;
    std::vector<double> crossings;
    std::vector<int> spanning;
};

// Builds the weight map of one contour point: the contour moved into the point's patch frame,
// rasterised, dilated, smoothed (parameter 3) and multiplied by a Gaussian where the patch pixel
// lies inside the image, zero elsewhere. Not normalised. Keeps its scratch between calls.
class ObjectWeightMapper
{
public:
    // radius in pixels of the level; sigma of the Gaussian (see gaussianKernel).
    ObjectWeightMapper(int radius, double sigma);

    // Weight map of point k of `points` (pixels of an image of imageWidth x imageHeight) into
    // out, (2 radius + 1)^2 x 1. Returns the sum of the weights.
    double build(const QList<QPointF> &points, int k, int imageWidth, int imageHeight,
                 Image<double> &out);

    int radius() const { return patchRadius; }

private:
    int patchRadius;
    QVector<double> gaussian;
    PolygonMask mask;
    Image<double> maskImage;
    std::vector<double> xs;
    std::vector<double> ys;
};

// Templates of one pyramid level: patch and weight map of every contour point.
class ContourPatchLevel
{
public:
    // patches[k] = the level image around point k (level pixels), radius r.
    void extractPatches(const Image<double> &levelImage, const QList<QPointF> &points, int radius);
    // weights[k] = the normalised object weight map of point k (all zero when no patch pixel
    // is both inside the image and inside the grown polygon).
    void computeWeights(const Image<double> &levelImage, const QList<QPointF> &points, int radius,
                        double sigma);
    // The same for a level image of imageWidth x imageHeight pixels (only its size matters).
    void computeWeights(int imageWidth, int imageHeight, const QList<QPointF> &points, int radius,
                        double sigma);

    int pointCount = 0;
    std::vector<Image<double>> patches;
    std::vector<Image<double>> weights;
};

class ContourPatchPyramid
{
public:
    // Patch radius at level i of L levels: 2 (L - i) + 1 level pixels.
    static int patchRadius(int levelCount, int level) { return 2 * (levelCount - level) + 1; }

    // Templates of the contour `points` (level-0 pixels of `pyramid`) on every level.
    void build(const ImPyramid &pyramid, const QList<QPointF> &points);
    // Only the patches of build, for a caller that blends them into templates whose weight
    // maps stay (a tracking run); the weight maps are left as they are.
    void buildPatches(const ImPyramid &pyramid, const QList<QPointF> &points);
    // patch = rate * other's patch + (1 - rate) * patch, element by element; weight maps stay.
    // Levels, points or patches that other does not have in the same shape are left alone.
    void blend(const ContourPatchPyramid &other, double rate);

    int levelCount = 0;
    int pointCount = 0;
    std::vector<ContourPatchLevel> levels;

private:
    void buildLevels(const ImPyramid &pyramid, const QList<QPointF> &points, bool withWeights);
};
