// The contour tracker: carries one closed contour from one frame to the next.
//
// Each contour point owns a template (contourtemplates.h); in the new frame the tracker finds
// one displacement per point so that the point's patch matches its template while neighbouring
// points along the contour are pulled towards equal displacements. The estimate runs coarse to
// fine over an ImPyramid, a few Gauss-Newton steps per level, each solved by conjugate
// gradients. Called once per frame by the tracking run (trackingrun.h).
#pragma once

#include "contourtemplates.h"
#include "filters.h"
#include "image.h"

#include <QList>
#include <QPointF>
#include <QVector>

#include <vector>

// Tracks `predicted` (frame pixels, the initial guess for `frame`) given the templates built at
// `previous` (the contour in the frame the templates describe; same point count). On success
// writes the tracked contour (frame pixels) into `result`, rebuilds `newTemplates` from `frame`
// at the tracked contour and returns true. Returns false and changes neither when the contour
// is empty or the templates do not fit (the reason is written to standard output).
// `visible` holds one flag per point; hidden points follow their neighbours.
bool trackContour(QList<QPointF> &result, ContourPatchPyramid &newTemplates,
                  const QList<QPointF> &previous, const QList<QPointF> &predicted,
                  const QList<bool> &visible, const ContourPatchPyramid &templates,
                  const Image<unsigned char> &frame, double smoothness, int maxIterations,
                  int extraMargin);
// What trackContour rebuilds of `newTemplates`: all of it, or only the patches (for a caller
// that blends them into templates whose weight maps stay, as a tracking run does).
enum class NewTemplates { PatchesAndWeights, PatchesOnly };

// The same, building the pyramid of `frame` in `pyramid`, which a caller tracking frame after
// frame keeps so that its images are reused.
bool trackContour(QList<QPointF> &result, ContourPatchPyramid &newTemplates,
                  const QList<QPointF> &previous, const QList<QPointF> &predicted,
                  const QList<bool> &visible, const ContourPatchPyramid &templates,
                  const Image<unsigned char> &frame, double smoothness, int maxIterations,
                  int extraMargin, ImPyramid &pyramid,
                  NewTemplates rebuild = NewTemplates::PatchesAndWeights);

// The coarse-to-fine loop on a built pyramid; all contours in the pyramid's level-0 pixels.
// Returns false, leaving `result` unchanged, when the level counts or point counts differ
// (reported on standard output) or the contour is empty.
bool trackCoarseToFine(QList<QPointF> &result, const QList<QPointF> &previous,
                       const QList<QPointF> &predicted, const QList<bool> &visible,
                       const ContourPatchPyramid &templates, const ImPyramid &pyramid,
                       double smoothness, int maxIterations);

// Weights of the pull between neighbours at the level of scale `scale` (0.5^h): weight i
// belongs to the pair (i, i + 1) of `positions` (level pixels) and is
// mean * smoothness / scale / (mean + len_i), with len_i the pair's distance and mean the mean
// edge length. Contours whose points all coincide get zero weights.
void computeEdgeWeights(const QList<QPointF> &positions, double smoothness, double scale,
                        QVector<double> &weights);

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

// Refines `displacements` (level pixels, one per point) of the template positions `positions`
// (level pixels) on one level in place. Allocates its scratch once per call. Returns the
// number of Gauss-Newton steps taken.
int solveLevel(const QList<QPointF> &positions, QList<QPointF> &displacements,
               const ContourPatchLevel &templateLevel, const Image<double> &levelImage,
               const Image<double> &dxImage, const Image<double> &dyImage,
               const QVector<double> &edgeWeights, const QList<bool> &visible, int maxIterations);
// The same on level `level` of `pyramid`, stored or windowed (ImPyramid::computeWindow).
int solveLevel(const QList<QPointF> &positions, QList<QPointF> &displacements,
               const ContourPatchLevel &templateLevel, const ImPyramid &pyramid, int level,
               const QVector<double> &edgeWeights, const QList<bool> &visible, int maxIterations);
