// Contours for the robust tracking mode's OpenCV work: the box around a contour, a contour filled
// into a mask, and a contour's signed area. Frame pixels; pixel i is sampled at coordinate i.
#pragma once

#include <QList>
#include <QPointF>

#include <opencv2/core.hpp>

#include <vector>

// The rectangle around `points` grown by `margin`, inside `size`; empty when it misses.
cv::Rect boxAround(const QList<QPointF> &points, int margin, cv::Size size);

// Fills `polygon` (frame pixels) into `mask`, whose first pixel is the frame pixel `offset`,
// with `value`; fewer than three points fill nothing. `scratch` keeps its memory between calls.
void fillPolygon(cv::Mat &mask, const QList<QPointF> &polygon, cv::Point offset, uchar value,
                 std::vector<cv::Point> &scratch);

// The polygon's area, positive when its points run clockwise on screen (y downwards).
double signedArea(const QList<QPointF> &polygon);
