// The classic tracker's run over consecutive frames, as plain data: template building,
// visibility, the tracking step, the constant-velocity prediction, the template refresh and the
// motion-jump check, with no layer, no widget and no event loop. Driven through TrackerRun's
// classic mode (trackerrun.h), which the layer tracking run (layertracking.h) uses.
//
// Usage:
//
//     ContourTrackingRun run;
//     if (run.start(startFrame, contour)) {
//         run.updateVisibility(occludersInStartFrame, width, height);
//         while (canTrackFurther(current, numFrames, forward) && steps left) {
//             move to the next frame; stop if it cannot be read;
//             run.updateVisibility(occludersInNewFrame, width, height);
//             const auto outcome = run.step(newFrame);
//             store run.contour(), show the frame;
//             if (outcome != TrackingStep::Accepted) stop;
//             mark the frame as a key frame;
//         }
//     }
#pragma once

#include "contourtemplates.h"
#include "filters.h"
#include "image.h"
#include "trackingstep.h"

#include <QList>
#include <QPointF>
#include <QVector>

namespace TrackingSettings {
inline constexpr int pyramidLevelCount = 5;
inline constexpr double smoothness = 0.002;
inline constexpr int maxIterations = 6;
// Extra crop margins (pixels) of the starting frame, the first tracked frame and later ones.
inline constexpr int startMargin = 0;
inline constexpr int firstStepMargin = 16;
inline constexpr int laterStepMargin = 10;
inline constexpr double templateBlendRate = 0.7;
// Largest accepted mean displacement of the first step, in pixels.
inline constexpr double firstStepMotionLimit = 40;
// Largest accepted change of the mean displacement between consecutive steps, in pixels.
inline constexpr double motionChangeLimit = 20;
// Patch radius of the visibility test, in pixels.
inline constexpr int visibilityRadius = 7;
} // namespace TrackingSettings

// Whether a step from frame `currentFrame` (0-based) stays inside a video of numFrames frames.
bool canTrackFurther(int currentFrame, int numFrames, bool forward);
// Whether a run may start at currentFrame for a layer spanning [startFrame, endFrame]: only at
// the layer's first or last frame or outside its range.
bool canStartTracking(int currentFrame, int startFrame, int endFrame);
// Whether the mean displacement g of a step (pixels) ends the run, given the accepted ones
// before it: |g| > 40 on the first step, a change of more than 20 from the last one after.
bool isMotionJump(const QList<QPointF> &history, const QPointF &meanDisplacement);

class ContourTrackingRun
{
public:
    // Never LowConfidence: the classic tracker computes no confidence.
    using Step = TrackingStep;

    // Builds the templates from the starting frame at `contour` (frame pixels). Returns false,
    // and the run does nothing, when the contour has no point.
    bool start(const Image<unsigned char> &frame, const QList<QPointF> &contour);
    // Tests the predicted contour against the contours of the layers in front, in the frame
    // about to be tracked (or the starting frame); frame size in pixels.
    void updateVisibility(const QVector<QList<QPointF>> &occluders, int imageWidth,
                          int imageHeight);
    // Tracks the predicted contour into `frame`, the next frame of the run.
    Step step(const Image<unsigned char> &frame);

    // The contour to store for the frame of the last step (frame pixels).
    const QList<QPointF> &contour() const { return stored; }
    // The guess for the next frame (frame pixels): the constant-velocity prediction.
    const QList<QPointF> &predicted() const { return guess; }
    // One flag per point; false once a point has been hidden in this run.
    QList<bool> &visibility() { return visible; }
    const QList<bool> &visibility() const { return visible; }
    // Mean displacements (pixels) of the accepted steps.
    const QList<QPointF> &history() const { return motionHistory; }
    int stepsTracked() const { return tracked; }

private:
    bool started = false;
    int tracked = 0;
    QList<QPointF> previous;
    QList<QPointF> guess;
    QList<QPointF> result;
    QList<QPointF> stored;
    QList<bool> visible;
    QList<QPointF> motionHistory;
    ContourPatchPyramid templates;
    ContourPatchPyramid newTemplates;
    // The pyramid of the frame being tracked, kept between steps for its buffers.
    ImPyramid pyramid;
};
