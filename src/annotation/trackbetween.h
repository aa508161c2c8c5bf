// "Track between key frames" as plain data: the tracker runs forward from the
// earlier key frame and backward from the later one over the frames between
// them, and the two runs are blended, the forward one weighing most near the
// earlier key frame and the backward one near the later, so that the outline
// meets both key frames exactly. The labeling controller stores the result as
// one command; the tests step it directly. No widget, no event loop.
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

// Tracks layers[layerIndex] between its key frames `first` and `last`
// (first + 1 < last, both in its range, polygons with the same vertex count)
// with `mode`, reading the frames with `readFrame`. In frame i the forward
// run's outline F and the backward run's B blend as (1 - w) F + w B with
// w = (i - first) / (last - first); where a run ended early (the tracker was
// unsure or the motion jumped), the frames only the other reached take its
// outline. Changes nothing; not ok, with the reason, when it cannot start.
// `progress` (may be empty) is told after each tracked frame the frames done
// and the frames of both runs together; returning false ends the run under
// way there and skips the other, which is then blended as runs that ended
// early are.
using BetweenProgress = std::function<bool(int done, int total)>;
BetweenKeyFrames trackBetweenKeyFrames(const QList<LayerObject> &layers, int layerIndex, int first,
                                       int last, TrackingMode mode, const FrameReader &readFrame,
                                       const BetweenProgress &progress = {});
