// How the overlay cache (overlaycache.h) splits a drawing of every layer into
// horizontal bands for its threads: by the work the layers put on each row
// (their vertices, each an edge and its squares to stroke), so that bands
// of rows where many contours lie are narrower and each band costs about the
// same. The contours are drawn whole in every band they reach, so a band's
// work is an estimate; the bands themselves always cover the area exactly.
//
// Coordinates: device pixels of the view (device = origin + zoom * image).
#pragma once

#include "contourlabel.h"

#include <QPointF>
#include <QRect>

#include <vector>

// The work of drawing contours, row by row over an area of the view.
class RowWork
{
public:
    explicit RowWork(const QRect &area);
    // Adds the plain drawing of `contour`, whose drawing reaches `reach`.
    void add(const ContourLabel &contour, QPointF origin, double zoom, const QRect &reach);
    // The area split into at most `count` bands of at least `minRows` rows
    // (fewer when the area is lower), top to bottom, each holding about the
    // same work; even bands when there is no work at all.
    std::vector<QRect> bands(int count, int minRows) const;
    double total() const;

private:
    QRect area;
    std::vector<double> rows; // work per row of area
};

// `area` split into `count` bands of rows, as even as they come.
std::vector<QRect> rowBands(const QRect &area, int count);
