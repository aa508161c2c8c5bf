// The pyramid's level computations (see ImPyramid in filters.h): the Laplacian and the
// five-point derivatives of a level, the halving of a smoothed level, and the row-by-row build
// of a three-channel level that stores only the level image and its derivatives. Private to
// the tracking library; pyramid.cpp calls them.
#pragma once

#include "image.h"

#include <array>
#include <vector>

namespace PyramidLevels {

// Smoothing parameter of the pyramid's level images, and its 3x3 kernel.
constexpr double pyramidSmoothing = 3.5;
std::array<double, 9> pyramidSmoothingKernel();

// The Laplacian of a one-channel image of finite values, as filter2D with the Laplacian kernel
// gives it.
void laplacianOfFinite(const double *input, double *output, int width, int height);
// level.derivativeX(dx) and derivativeY(dy) of a level with forwardDifference false.
void levelDerivatives(const Image<double> &level, Image<double> &dx, Image<double> &dy);
// smoothed.scaledCopy(out, 0.5), the next level's colour.
void halveSmoothedLevel(const Image<double> &smoothed, Image<double> &out);

// The level of a pyramid of a three-channel frame whose colour is the frame's part at (left,
// top) divided by 255 (level 0), computed into a ring of rows as they are needed. `next`, when
// not null, is the next level image (already shaped), whose first three channels receive its
// colour.
void buildFirstLevelByRows(const Image<unsigned char> &image, int left, int top, int width,
                           int height, const double *smoothing, Image<double> &level,
                           Image<double> &dx, Image<double> &dy, Image<double> *next,
                           std::vector<double> &rows, std::vector<double> &colourRows);
// A further level, whose colour the level before wrote into the first three channels of
// `level`.
void buildLevelByRows(const double *smoothing, Image<double> &level, Image<double> &dx,
                      Image<double> &dy, Image<double> *next, std::vector<double> &rows,
                      std::vector<double> &colourRows);
// Level 1's colour of the pyramid of the frame's part (left, top, width, height), into the first
// three channels of `next` (already shaped).
void halveFrameByRows(const Image<unsigned char> &image, int left, int top, int width, int height,
                      const double *smoothing, Image<double> &next, std::vector<double> &rows,
                      std::vector<double> &colourRows);
// The next level's colour of a level whose colour `colour` (three channels) is stored whole.
void halveColourByRows(const Image<double> &colour, const double *smoothing, Image<double> &next,
                       std::vector<double> &rows);
// buildLevelByRows over the rectangle (left, top, width, height) of a level whose colour
// `colour` (three channels) is stored whole.
void buildColourPartByRows(const Image<double> &colour, int left, int top, int width, int height,
                           const double *smoothing, Image<double> &level, Image<double> &dx,
                           Image<double> &dy, std::vector<double> &rows);

} // namespace PyramidLevels
