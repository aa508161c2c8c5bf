// Small LayerDepth fixtures for the depth plot and dialog tests.
#pragma once

#include "layerdepth.h"

#include <QList>

// A layer over [start, end] of a numFrames-frame video whose frames all hold
// `depth`, with the given labeled frames.
inline LayerDepth constantLayer(int numFrames, int start, int end, double depth,
                                const QList<int> &labeled)
{
    LayerDepth layer;
    layer.initFromLayer(numFrames, start, end, QList<double>(numFrames, depth), labeled);
    return layer;
}

// A layer over the whole video with the given depth per frame.
inline LayerDepth layerWithDepths(const QList<double> &depths, const QList<int> &labeled)
{
    LayerDepth layer;
    const int numFrames = int(depths.size());
    layer.initFromLayer(numFrames, 0, numFrames - 1, depths, labeled);
    return layer;
}

// A ramp from 0 at frame 0 to 250 at the last frame, labeled at both ends and
// at `extra`.
inline LayerDepth rampLayer(int numFrames, const QList<int> &extra = {})
{
    QList<double> depths;
    for (int f = 0; f < numFrames; ++f)
        depths.append(250.0 * f / (numFrames - 1));
    QList<int> labeled{0};
    labeled += extra;
    labeled.append(numFrames - 1);
    return layerWithDepths(depths, labeled);
}
