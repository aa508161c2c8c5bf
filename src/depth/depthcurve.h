// The depth curve of one layer as the depth plot (DepthPlot) draws it: frame across, depth up,
// depth also as hue, the segment from frame i - 1 to frame i in the colour of frame i's depth.
//
// Where consecutive frames lie at least a pixel apart every segment is drawn. Where several
// frames fall into one pixel column, only the column's first and last frame and those of its
// least and greatest depth are kept, and the polyline through the kept frames is drawn: it
// covers the pixels the segments cover (the column's span of depths, the joins to its
// neighbours, the slant of a monotone stretch), at a cost that grows with the plot's width
// instead of the video's length. The kept segments go to the painter one colour at a time.
#pragma once

#include "layerdepth.h"

#include <QPointF>

class QPainter;

// Widget position of (frame, depth) in the plot: x = frame * frameScale + left,
// y = plotHeight - (depth - axisMinDepth) * depthScale + top (pixels, no rounding).
struct DepthPlotMapping
{
    double frameScale = 1.0; // pixels per frame
    double depthScale = 1.0; // pixels per depth unit
    double axisMinDepth = 0.0;
    int left = 0;
    int top = 0;
    int plotHeight = 0;

    QPointF point(double frame, double depth) const
    {
        return {frame * frameScale + left, plotHeight - (depth - axisMinDepth) * depthScale + top};
    }
};

// Hue of a depth: truncated, then kept to 0 ... 255.
int depthHue(double depth);

// Draws the layer's frames startFrame ... endFrame with the active (width 3, saturation 255) or
// the inactive style (width 2, saturation 120), choosing segments or columns as above. The
// painter's render hints (antialiasing) are the caller's.
void drawDepthCurve(QPainter &painter, const LayerDepth &layer, bool active,
                    const DepthPlotMapping &mapping);

// The two ways, for the choice above and for comparing them.
void drawDepthSegments(QPainter &painter, const LayerDepth &layer, bool active,
                       const DepthPlotMapping &mapping);
void drawDepthColumns(QPainter &painter, const LayerDepth &layer, bool active,
                      const DepthPlotMapping &mapping);
