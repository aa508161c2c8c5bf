// Colours and pens of the contour drawing (ContourLabel::draw, LayerObject::draw
// in contourdrawing.cpp). The viewer's overlay and the label-image export paint
// through the same code; the colour rules are exposed so that the tests and the
// export can name the colours a layer is drawn in.
#pragma once

#include <QColor>

// The four colours of a contour drawn in `hue` (degrees, clamped to 0..359).
// `highlighted`: active, being created or under the cursor.
struct ContourColours
{
    QColor vertex; // inner square of each vertex
    QColor line;   // thin upper stroke of each edge, inner frame of a box contour
    QColor shadow; // wide lower stroke of each edge, outer square of each vertex
    QColor fill;   // translucent fill of a polygon under the cursor
};
ContourColours contourColoursOfHue(int hue, bool highlighted);
// The depth colours: the colours of a contour at `depth`, whose hue is the
// depth clamped to 0..255.
ContourColours contourColours(int depth, bool highlighted);

// Drawing choices of the view, passed down to the contour drawing. The
// default draws the plain look, which the label-image export always uses.
struct ContourDrawingOptions
{
    // Outlines drawn thicker over a wide contrasting halo, so that contours
    // stay visible on busy or similarly coloured pictures.
    bool halo = false;
    // Each layer in the hue of its depth (the label images' look), or in its
    // own colour (the view's default).
    bool colourByDepth = true;
};

// Pen widths in device pixels, normal and highlighted.
struct ContourPenWidths
{
    double shadow;
    double line;
    double vertexShadow;
    double vertex;
};
ContourPenWidths contourPenWidths(bool highlighted);

// Depth as the integer the colours and the drawing order use: truncated toward
// zero; a value beyond the int range (or NaN, from a damaged project file)
// saturates (NaN gives 0) instead of being undefined.
int truncatedDepth(double depth);
