// Box tracking: an axis-aligned box carried from one frame to the next as the object inside it
// moves, by translation and scale only. The motion is estimated as the robust tracking mode
// estimates an object's global motion: corners inside the box tracked with pyramidal
// Lucas-Kanade, checked forward and backward, and fitted robustly (robust/motionmodel.h); the
// box's centre goes where that motion carries it and its sides grow or shrink with the
// motion's stretch along them. A plain function for the labeling controller and the
// command-line tool to call once per frame.
//
// Frame pixels; pixel i is sampled at coordinate i.
#pragma once

#include "image.h"

#include <QRectF>

struct BoxTrackResult
{
    QRectF box;             // the box in the next frame; the given box when not tracked
                            // (an empty one when that was not finite)
    double confidence = 0;  // 0..1: the share of the box's corners that agree with the motion
    int corners = 0;        // corners found inside the box and tracked both ways
    bool tracked = false;   // false: too few corners, an empty box, or frames that do not fit
};

// Carries `box` (frame pixels) from `previous` to `next` (two frames of one size, grey or
// colour). Never returns a box with a non-finite coordinate.
BoxTrackResult trackBox(const Image<unsigned char> &previous, const Image<unsigned char> &next,
                        const QRectF &box);
