// "Track between key frames" as plain data: the tracker runs forward from the
// earlier key frame and backward from the later one over the frames between
// them, and the two runs are blended, each weighing most near its own key
// frame and where it was surer, so that the outline meets both key frames
// exactly. The labeling controller stores the result as one command; the
// tests step it directly. No widget, no event loop.
#pragma once

#include "layertracking.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>

struct BetweenKeyFrames
{
    bool ok = false;
    QString reason;       // why nothing could be tracked; empty when ok
    int first = -1;       // the earlier key frame (0-based)
    int last = -1;        // the later one
    bool stopped = false; // the caller stopped it (progress returned false)
    // The blended outline of each frame first + 1 .. last - 1, in order;
    // empty for a frame neither run reached (it keeps its outline).
    QList<QList<QPointF>> contours;
};

// What one of the two runs tracked, by offset from the earlier key frame
// (offsets 0 .. last - first): its own key frame's outline, the outlines it
// tracked up to and including the other key frame, and an empty outline for
// each frame it did not reach.
struct BetweenRun
{
    QList<QList<QPointF>> outlines;
    QList<double> confidence;              // per frame, 0..1; -1 when the tracker computes none
    QList<QList<double>> vertexConfidence; // per frame and vertex; empty when none
    // An empty run of `frames` frames.
    static BetweenRun empty(int frames);
};

// How the two runs are blended. Each run's uncertainty grows with every frame
// it tracks away from its key frame: by `perFrame`, plus 1 - c where the
// tracker gives a confidence c (per vertex where it gives one, else per frame).
// A run is lost from the first frame it did not reach on, and (with
// `unsureHandsOver`) after the first frame its tracker was unsure of (c below
// one half).
//
// When both runs reach the other key frame's neighbour without being lost, the
// outline of frame i is the forward run's less its estimated error. The two
// runs' disagreement D = F - B is known in every frame (at the key frames it is
// each run's own error there, the other's being nil); each run's error is
// taken as a random walk from its key frame with steps as uncertain as above,
// and D's change from frame to frame is split between the two runs in
// proportion to their step uncertainty, the remainder needed to meet the later
// key frame spread where both were unsure (the Gaussian estimate). A run that
// drifts steadily is so corrected exactly, and with no confidence the outline
// still meets both key frames.
//
// Otherwise (a run was lost) the backward run weighs w = U / (U + V) in frame
// i, U and V the two runs' accumulated uncertainty (with no confidence the time
// rule w = (i - first) / (last - first)), and a run that is lost hands over to
// the other before it is: its weight falls to nil at the frame it is lost.
struct BetweenBlend
{
    double perFrame = 0.3;
    bool unsureHandsOver = true;
    bool splitDisagreement = true;
};

// Blends `forward` (tracked from key frame `first`) and `backward` (from
// `last`) into the outlines of frames first + 1 .. last - 1, with `n`
// vertices. A frame only one run reached takes its outline (nearing its end,
// blended towards the other run's last outline when there is one); a frame
// neither reached between two early ends moves from the forward run's last
// outline to the backward run's; with neither, it stays empty.
QList<QList<QPointF>> blendBetweenRuns(const BetweenRun &forward, const BetweenRun &backward,
                                       int first, int last, qsizetype n,
                                       const BetweenBlend &blend = {});

// The two runs of trackBetweenKeyFrames before they are blended (same
// arguments): false, with the reason, when they cannot start.
bool trackBetweenRuns(const QList<LayerObject> &layers, int layerIndex, int first, int last,
                      TrackingMode mode, const FrameReader &readFrame,
                      const std::function<bool(int done, int total)> &progress,
                      BetweenRun &forward, BetweenRun &backward, QString &reason,
                      bool &stopped);

// Tracks layers[layerIndex] between its key frames `first` and `last`
// (first + 1 < last, both in its range, polygons with the same vertex count)
// with `mode`, reading the frames with `readFrame`, and blends the two runs
// (blendBetweenRuns). Changes nothing; not ok, with the reason, when it cannot
// start. `progress` (may be empty) is told after each tracked frame the frames
// done and the frames of both runs together; returning false ends the run
// under way there and skips the other, which is then blended as runs that
// ended early are.
using BetweenProgress = std::function<bool(int done, int total)>;
BetweenKeyFrames trackBetweenKeyFrames(const QList<LayerObject> &layers, int layerIndex, int first,
                                       int last, TrackingMode mode, const FrameReader &readFrame,
                                       const BetweenProgress &progress = {});
