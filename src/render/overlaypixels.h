// Pixel helpers of the overlay cache (overlaycache.h): where a contour's
// drawing can reach, and copies and comparisons of 32-bit images of the view.
//
// Coordinates: contours in image pixels, reaches in device pixels of the view
// (device = origin + zoom * image).
#pragma once

#include "contourlabel.h"

#include <QImage>
#include <QPointF>
#include <QRect>

// The pixels a contour's drawing can touch: a polygon its vertices (and, when
// active or being created, its handle box with the centre cross inside it), a
// box contour its box and its centre cross.
QRect contourReach(const ContourLabel &contour, QPointF origin, double zoom, bool showsHandleBox);

// Copies the pixels of `rect` from one image to another of the same size and
// format (32 bits a pixel).
void copyPixels(const QImage &from, QImage &to, const QRect &rect);

// Makes `image` an image of the size and format of `like`, keeping it (and its
// pixels) when it is one already.
void ensureLike(QImage &image, const QImage &like);

// Whether two 32-bit images hold the same pixels.
bool samePixels(const QImage &a, const QImage &b);

// CPU time of the calling thread, in seconds (0 where it cannot be told).
double threadCpuSeconds();
