// The tracking modes and the one interface through which the layer tracking run (used by the
// window and the command-line tool) and the tracking evaluation drive either tracker over
// consecutive frames.
//
//  - Classic: the contour tracker of contourtracker.h as the program always had it, run by
//    ContourTrackingRun (trackingrun.h), bit for bit.
//  - Robust: the object's global motion estimated from its interior, vertices refined around
//    it against the previous frame and the run's first frame, visibility recomputed in every
//    frame, and a confidence per frame (robusttracker.h).
//
// Usage, frame pixels throughout (pixel i is sampled at coordinate i):
//
//     auto run = makeTrackerRun(mode);
//     if (run->start(firstFrame, contour)) {
//         run->updateVisibility(occludersInFirstFrame, width, height);
//         for each next frame:
//             run->updateVisibility(occludersInNextFrame, width, height);
//             const TrackerRun::Step step = run->step(nextFrame);
//             if (step == Failed) stop, storing nothing;
//             store run->contour() and run->confidence(), marked unsure when
//             run->unsure();
//             if (step != Accepted) stop;
//     }
//
// A run that the user corrects (or accepts where it stopped) goes on with resume() from the
// contour the user gave, keeping what the run learnt from its first frame.
#pragma once

#include "image.h"
#include "trackingmode.h"
#include "trackingstep.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>


class TrackerRun
{
public:
    using Step = TrackingStep;
    // What a step the tracker is unsure of does: end the run (LowConfidence), or mark the
    // frame unsure and go on (Accepted, and unsure() tells).
    enum class UnsureFrames { Stop, MarkAndGoOn };

    virtual ~TrackerRun() = default;

    // Starts at `contour` (frame pixels) in `frame`; false when there is nothing to track.
    virtual bool start(const Image<unsigned char> &frame, const QList<QPointF> &contour) = 0;
    // The outlines of the layers in front (frame pixels) in the frame about to be tracked, or
    // in the starting frame before the first step; the frame's size in pixels.
    virtual void updateVisibility(const QVector<QList<QPointF>> &occluders, int imageWidth,
                                  int imageHeight) = 0;
    // Tracks into `frame`, the next frame of the run.
    virtual Step step(const Image<unsigned char> &frame) = 0;
    // Goes on from `contour` (frame pixels, the vertex count of the start) in `frame`, the
    // frame of the last step, as a run does after the user corrected or accepted it there.
    // A mode that keeps nothing across it starts anew (the default).
    virtual bool resume(const Image<unsigned char> &frame, const QList<QPointF> &contour)
    {
        return start(frame, contour);
    }

    // The contour to store for the frame of the last step (frame pixels).
    virtual const QList<QPointF> &contour() const = 0;
    // The guess for the next frame (frame pixels).
    virtual const QList<QPointF> &predicted() const = 0;
    // How sure the last step was, 0..1; -1 when the mode computes none (classic).
    virtual double confidence() const = 0;
    // Whether the last step was unsure (its confidence below one half); never for a mode that
    // computes no confidence.
    virtual bool unsure() const { return false; }
    virtual void setUnsureFrames(UnsureFrames) {}
};

// The run of `mode`; RobustMarking's marks unsure frames and goes on.
std::unique_ptr<TrackerRun> makeTrackerRun(TrackingMode mode);
