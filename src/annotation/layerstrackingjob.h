// Several layers tracked together (trackLayersTogether, layertracking.h) on worker threads for
// the window, so that it keeps repainting and answering while they track. The runs work on a
// copy of the layers; each run's start and each frame it stores are handed, in order, to the
// thread that owns the job (layerStarted, frameTracked), which makes the same change to its
// own layers (markRunStart, storeTrackedFrame), so that those end exactly as the copy. After
// the frames handed over at once, `shown` names the frame to show: the furthest frame every
// layer still running has stored. stop() ends every run before its next frame. Used by the
// annotation document; one run at a time.
#pragma once

#include "layertracking.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class LayersTrackingJob : public QObject
{
    Q_OBJECT
public:
    explicit LayersTrackingJob(QObject *parent = nullptr);
    // Stops the runs and waits for them; nothing is emitted after.
    ~LayersTrackingJob() override;

    // Tracks the layers `layerIndices` of `layers` in one direction to the video's end, as
    // trackLayersTogether does, over the frame files `framePaths` (one per video frame) on up
    // to `threads` threads. Refused (false, nothing emitted) while a run is in progress or
    // when no layer of `layerIndices` exists.
    bool start(const QList<LayerObject> &layers, const QList<int> &layerIndices, bool forward,
               TrackingMode mode, const QStringList &framePaths, int threads);
    bool isRunning() const { return running; }
    // Ends every run before the next frame it would track.
    void stop() { stopRequested = true; }
    // How the last run ended over all its layers: the frames stored, the last frame shown,
    // whether it was stopped, and the layers' reasons for ending early.
    const LayerTrackingResult &result() const { return outcome; }

signals:
    // Layer `layer`'s run has started from `frame`: mark it (markRunStart).
    void layerStarted(int layer, int frame);
    // Layer `layer` has stored `frame`: store it as well (storeTrackedFrame).
    void frameTracked(int layer, const TrackedFrame &frame);
    // Show `shown`; `done` of `total` frames are stored over all layers.
    void progressed(const TrackedFrame &shown, int done, int total);
    // Every run has ended; `result` as result().
    void finished(const LayerTrackingResult &result);

private:
    struct Event
    {
        enum Kind { Started, Stored, Ended, AllEnded } kind = Stored;
        int layer = -1;
        int frame = -1;
        TrackedFrame tracked;
        LayerTrackingResult result;
        int done = 0;
        int total = 0;
    };
    void work(QList<LayerObject> layers, const QList<int> &runs, bool runForward, TrackingMode mode,
              const QStringList &framePaths, int threads);
    void post(Event event);
    void handOver();
    void take(const Event &event);
    bool isBeyond(int frame, int than) const { return forward ? frame > than : frame < than; }
    void showTrailingFrame();
    void end();

    std::thread worker;
    std::mutex queueMutex;
    QList<Event> queue; // under queueMutex
    std::atomic<bool> stopRequested{false};
    bool running = false;
    bool forward = true;
    QStringList names; // the layers' names at the start, for the reasons
    // The runs as the job's thread has been told of them.
    QHash<int, TrackedFrame> latest; // each running layer's last frame (its start at first)
    TrackedFrame furthest;           // the frame furthest along that a layer stored
    TrackedFrame shown;              // the frame shown last
    int done = 0;
    int total = 0;
    QStringList reasons; // why layers ended early
    LayerTrackingResult outcome;
};
