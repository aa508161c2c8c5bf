// One tracking run of a layer as plain data, the one place where a layer is tracked: the
// window's tracking job (trackingjob.h) steps it on a worker thread, movarin-cli's "track"
// command and the tests step it in a loop (trackLayerFrames, trackLayer). No widget, no event
// loop.
//
// The run carries layers[layerIndex]'s contour from `startFrame` through up to `count`
// following (forward) or preceding frames with the chosen tracker (trackerrun.h). In every
// frame the layers in front of the tracked one (by truncated depth, see occludingLayerIndices)
// hide its points. Each step yields a TrackedFrame, which the caller stores in the layer
// (storeTrackedFrame): the contour with the robust tracker's confidence. With the robust
// tracker the frame a run starts from becomes a key frame (markRunStart) and the frames it
// tracks stay tracked frames, so that key frames are the frames the user set; with the classic
// tracker a step the tracker accepts makes its frame a key frame. The run ends at the video's end,
// at a frame that cannot be read, at a step the tracker does not accept (its contour still yielded,
// except for a failed step), or when the caller stops it, which leaves the frames stored so far
// exactly as a run that ended there.
#pragma once

#include "layerobject.h"
#include "trackingmode.h"

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

struct LayerTrackingResult
{
    int framesTracked = 0; // frames whose contour the run yielded
    int lastFrame = -1;    // the last of them (0-based); -1 when none
    QString stopReason;    // why the run ended before `count` frames, empty when it did not
    bool ok = true;        // false when the run could not start or a frame could not be read
    bool stopped = false;  // the caller stopped the run
    int unsureFrames = 0;  // frames the tracker marked unsure and went on from
};

// One frame a run has tracked: what to store in the layer and what to show.
struct TrackedFrame
{
    int frame = -1;         // 0-based
    QImage picture;         // the frame's image
    QList<QPointF> contour; // image pixels
    double confidence = -1; // 0..1, or -1 when the tracker computes none
    QList<double> vertexConfidence; // 0..1 per vertex; empty when the tracker computes none
    bool isBox = false;     // a box layer's frame: `box` is its shape, `contour` its corners
    QRectF box;             // image pixels
    bool keyFrame = false;  // the step passed the classic tracker's checks
    int done = 0;           // frames yielded so far, this one included
    int total = 0;          // frames asked for
};

// A robust run from `startFrame` has started: that frame becomes a key frame with every vertex
// placed, as "Enforce this frame to key frame" makes it, so that a later correction of the
// tracked frames fades out there. Nothing for the classic tracker.
void markRunStart(LayerObject &layer, int startFrame, TrackingMode mode);

// Stores `tracked` in `layer`: the contour (the range grows to include it), the confidence, and
// the key-frame flag of an accepted step. A box frame is stored as a box contour.
void storeTrackedFrame(LayerObject &layer, const TrackedFrame &tracked);

// Indices of the layers in front of layers[layerIndex] in `frame` (0-based): the frame lies in
// their range and their depth there, truncated to an integer, is smaller than the tracked
// layer's, truncated likewise.
QList<int> occludingLayerIndices(const QList<LayerObject> &layers, int layerIndex, int frame);
// The outline with which a layer hides others in `frame`: a polygon's vertices, or a box's
// four corners.
QList<QPointF> occluderOutline(const ContourLabel &contour);

// Where a run "to the video's end" starts (the layer's last frame forward, its first frame
// backward) and how many frames it has before it.
struct RunSpan
{
    int start = 0;
    int count = 0;
};
RunSpan spanToVideoEnd(const LayerObject &layer, bool forward);

// Reads frame `frame` (0-based) into `image`; false when it cannot be read. Called on the
// thread that steps the run.
using FrameReader = std::function<bool(int frame, QImage &image)>;

class LayerTrackingRun
{
public:
    LayerTrackingRun();
    ~LayerTrackingRun();
    LayerTrackingRun(const LayerTrackingRun &) = delete;
    LayerTrackingRun &operator=(const LayerTrackingRun &) = delete;

    // Checks the request and keeps what the run reads: a copy of the layers (for the layers in
    // front; nothing else may change them during the run), the start picture and the reader.
    // Refused (false; result() has ok false and the reason) when the layer index is invalid,
    // there is no frame to track into or count < 1, startFrame lies strictly inside the layer's
    // range, the contour there is empty or not finite (a box: its rectangle empty or not
    // finite), or the start picture is null. A box layer is carried by box tracking
    // (boxtracking.h), which the layers in front do not affect.
    bool start(const QList<LayerObject> &layers, int layerIndex, int startFrame,
               const QImage &startImage, bool forward, int count, TrackingMode mode,
               FrameReader readFrame);
    // Tracks the next frame; nullopt once the run has ended (result() says how).
    std::optional<TrackedFrame> next();
    // Ends the run after the last frame next() yielded (unless the tracker ended it there).
    void stop();
    bool isFinished() const { return finished; }
    // Where the outlines that hide the layer's points in a frame come from instead of the
    // copy taken at start (the layers tracked together in trackLayersTogether). Called on
    // the thread that steps the run, once per frame, before the frame is tracked.
    using OccluderSource = std::function<QVector<QList<QPointF>>(int frame)>;
    void setOccluderSource(OccluderSource source) { occluderSource = std::move(source); }
    const LayerTrackingResult &result() const { return outcome; }

private:
    QVector<QList<QPointF>> occludersIn(int frame) const;
    bool beginTracking();
    std::optional<TrackedFrame> nextBox(int nextFrame, QImage picture);
    void end(const QString &reason, bool ok = true);

    QList<LayerObject> layers;
    int layerIndex = -1;
    int current = 0; // the frame of the last step (the start frame before the first)
    bool forward = true;
    int count = 0;
    TrackingMode mode = TrackingMode::Robust;
    FrameReader read;
    OccluderSource occluderSource;
    QImage startPicture;
    // The tracker and its frame buffer (layertracking.cpp), from the first step on.
    struct Tracker;
    std::unique_ptr<Tracker> tracker;
    LayerTrackingResult outcome;
    bool finished = true;
    bool endedByTracker = false; // the last step's outcome ended the run
};

// Called after each stored frame with the frame, its picture, the frames done and the frames
// asked for; returning false ends the run there.
using TrackedFrameCallback =
    std::function<bool(int frame, const QImage &image, int done, int total)>;

// The whole run in the calling thread, each frame stored in layers[layerIndex] as it comes.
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

// Reads frames from `framePaths` (one per video frame), only regular files whose header shows
// at most maxFramePixels (framefolder.h); `failure`, when given, receives why the last frame that
// could not be read could not be (then only one thread may read through it).
FrameReader frameFileReader(const QStringList &framePaths, QString *failure = nullptr);

// The order in which the layers `layerIndices` are tracked one at a time: nearest first, by
// their depth in the frame each run starts from (spanToVideoEnd), ties in the given order.
QList<int> nearestFirst(const QList<LayerObject> &layers, const QList<int> &layerIndices,
                        bool forward);

// What a run over several layers tells its caller, from one thread at a time while no run
// changes the layers (either may be empty).
struct LayersRunListener
{
    // Layer `layer`'s run has started from `frame`, which markRunStart has marked.
    std::function<void(int layer, int frame)> started;
    // Layer `layer` has stored `tracked` (storeTrackedFrame), the `done`-th frame of the
    // `total` asked for over all layers; false stops every run before its next frame.
    std::function<bool(int layer, const TrackedFrame &tracked, int done, int total)> stored;
    // Layer `layer`'s run has ended (or could not start) with `result`.
    std::function<void(int layer, const LayerTrackingResult &result)> ended;
};

// Tracks the layers `layerIndices` in one direction, each from its end towards the video's
// (spanToVideoEnd), at most `maxFrames` frames (0: no limit), with the frames of
// `framePaths` decoded once for all of them and the layers run on up to `threads` threads.
// The result is what tracking them one at a time in nearestFirst order gives (trackLayer,
// its start frame marked by markRunStart included): a layer steps into a frame only once
// every layer before it in that order has stored its outline there (or ended), and the
// layers in front hide its points with those outlines; the layers after it still have their
// outlines from before the run there. Returns one result per layer, in the order of
// `layerIndices`; a layer with no frame left to track has framesTracked 0 and a reason.
// `progress` (may be empty) is told the frames done and asked over all layers, from one
// thread at a time, and returns false to stop every run before its next frame. While several
// layers run, OpenCV's own threads are not used: each layer has one thread.
QList<LayerTrackingResult>
trackLayersTogether(QList<LayerObject> &layers, const QList<int> &layerIndices,
                    const QStringList &framePaths, bool forward, int maxFrames, TrackingMode mode,
                    int threads, const std::function<bool(int done, int total)> &progress);
// The same over `frameCount` frames read by `decode`, which is called once for each frame a
// run reads, from the thread of that run, telling `listener` of each start and stored frame.
QList<LayerTrackingResult> trackLayersTogether(QList<LayerObject> &layers,
                                               const QList<int> &layerIndices, int frameCount,
                                               const FrameReader &decode, bool forward,
                                               int maxFrames, TrackingMode mode, int threads,
                                               const LayersRunListener &listener = {});
