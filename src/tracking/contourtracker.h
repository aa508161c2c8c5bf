// The contour tracker: carries one closed contour from one frame to the next.
//
// Each contour point owns a template (contourtemplates.h); in the new frame the tracker finds
// one displacement per point so that the point's patch matches its template while neighbouring
// points along the contour are pulled towards equal displacements. The estimate runs coarse to
// fine over an ImPyramid, a few Gauss-Newton steps per level, each solved by conjugate
// gradients, each point's part of the system taken by lineariseAt (linearisation.h). Called
// once per frame by the tracking run (trackingrun.h).
#pragma once

#include "contourtemplates.h"
#include "filters.h"
#include "image.h"
#include "linearisation.h"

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
