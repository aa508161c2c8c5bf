// One tracking run of a layer as plain data: the loop of the controller's tracking driver and of
// movarin-cli's "track" command, with no widget and no event loop.
//
// The run carries layers[layerIndex]'s contour from `startFrame` through up to `count`
// following (forward) or preceding frames with the chosen tracker (trackerrun.h). In every
// frame the layers in front of the tracked one (by truncated depth, see occludingLayerIndices)
// hide its points. After each step the contour is stored in the layer (setTrackedContour), with
// the robust tracker's confidence; a step the tracker accepts makes its frame a key frame. The
// run ends at the video's end, at a frame that cannot be read, at a step the tracker does not
// accept (its contour still stored, except for a failed step), or when the frame callback
// returns false, which leaves the frames tracked so far exactly as a run that ended there.
#pragma once

#include "layerobject.h"
#include "trackerrun.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct LayerTrackingResult
{
    int framesTracked = 0; // frames whose contour the run stored
    int lastFrame = -1;    // the last of them (0-based); -1 when none
    QString stopReason;    // why the run ended before `count` frames, empty when it did not
    bool ok = true;        // false when the run could not start or a frame could not be read
    bool stopped = false;  // the frame callback asked to stop
};

// Indices of the layers in front of layers[layerIndex] in `frame` (0-based): the frame lies in
// their range and their depth there, truncated to an integer, is smaller than the tracked
// layer's, truncated likewise.
QList<int> occludingLayerIndices(const QList<LayerObject> &layers, int layerIndex, int frame);
// The outline with which a layer hides others in `frame`: a polygon's vertices, or a box's
// four corners.
QList<QPointF> occluderOutline(const ContourLabel &contour);

// Reads frame `frame` (0-based) into `image`; false when it cannot be read.
using FrameReader = std::function<bool(int frame, QImage &image)>;
// Called after each stored frame with the frame, its picture, the frames done and the frames
// asked for; returning false ends the run there.
using TrackedFrameCallback =
    std::function<bool(int frame, const QImage &image, int done, int total)>;

// The run from `startFrame`, whose picture is `startImage`. Refused (ok false, nothing changed)
// when the layer index is invalid, startFrame lies strictly inside the layer's range, the
// contour there is empty, a box or not finite, or the start picture is null.
LayerTrackingResult trackLayerFrames(QList<LayerObject> &layers, int layerIndex, int startFrame,
                                     const QImage &startImage, bool forward, int count,
                                     TrackingMode mode, const FrameReader &readFrame,
                                     const TrackedFrameCallback &onFrame);

// The same over the frame files `framePaths` (one per video frame), for callers without a
// picture at hand; `progress` (may be empty) is told the frame, the frames done and the frames
// asked for, and returns false to stop.
LayerTrackingResult trackLayer(QList<LayerObject> &layers, int layerIndex,
                               const QStringList &framePaths, int startFrame, bool forward,
                               int count, TrackingMode mode,
                               const std::function<bool(int frame, int done, int total)> &progress);
