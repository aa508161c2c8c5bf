// AnnotationDocument: the layers of a video, the one owner of them. They are
// read through layers(); they change by the edits of the owner's controller
// (the labeling controller, inside an undo step it opens here), by setLayers
// (a loaded project, a new folder, a fixture), by the history's undo and redo,
// and by the frames a tracking run stores. The document keeps the undo
// history of those edits and the tracking job, and is the one object that
// signals that the layers changed. Qt Core and Gui only.
#pragma once

#include "edithistory.h"
#include "layerobject.h"
#include "layertracking.h"
#include "trackbetween.h"
#include "trackingmode.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class LayersTrackingJob;
class TrackingJob;

class AnnotationDocument : public QObject, public LayerEditor
{
    Q_OBJECT
public:
    // `activeLayer` is the owner's active layer, which every undo step
    // records; `undoLimit` the steps the history keeps.
    AnnotationDocument(const int &activeLayer, int undoLimit);
    ~AnnotationDocument() override;

    const QList<LayerObject> &layers() const { return layerList; }
    const LayerObject &layer(int index) const { return layerList.at(index); }
    // Replaces every layer at once; emits nothing (the caller says what follows).
    void setLayers(const QList<LayerObject> &list) { layerList = list; }
    // The layers for the owner's own edits.
    QList<LayerObject> &editableLayers() { return layerList; }
    // Tells the views that the layers changed in what a list of them shows.
    void announceChange() { emit layersChanged(); }

    // The undo history (edithistory.h). beginEdit and endEdit emit
    // editOpenChanged when the outermost step opens and closes.
    QUndoStack *undoStack() { return &edits.stack(); }
    void beginEdit(const QString &name, const QList<int> &touched) override;
    void endEdit() override;
    // Puts a step's layers back and tells the owner (layersRestored).
    void restoreLayers(const LayerSnapshot &snapshot) override;
    bool isEditOpen() const { return edits.isOpen(); }
    bool isOutermostEdit() const { return edits.isOutermost(); }
    void renameEdit(const QString &name) { edits.rename(name); }
    void setEditMergeId(int id) { edits.setMergeId(id); }
    // Drops every step and any open one.
    void clearHistory();

    // Tracking (trackingjob.h): a run of layer `layerIndex`, whose frames the
    // document stores as they come (frameTracked follows each).
    bool startTracking(int layerIndex, int startFrame, const QImage &startImage, bool forward,
                       int count, TrackingMode mode, const QStringList &framePaths);
    // The same from `startFrame` inside the layer's range ("Track on from
    // here"): the run starts there as from the range's end and stores its
    // frames over the ones that follow.
    bool startTrackingOn(int layerIndex, int startFrame, const QImage &startImage, int count,
                         TrackingMode mode, const QStringList &framePaths);
    // Several layers `layerIndices` tracked together in one direction to the
    // video's end (layerstrackingjob.h) on up to `threads` threads, their
    // frames stored as they come; frameTracked names the frame to show, with
    // the frames done and asked for over all layers. Refused (false) when a
    // run is in progress or no layer has a frame to track in that direction.
    bool startTrackingLayers(const QList<int> &layerIndices, bool forward, TrackingMode mode,
                             const QStringList &framePaths, int threads);
    // "Track between key frames" (trackbetween.h) of layer `layerIndex`
    // between its key frames `first` and `last`, on a worker thread, telling
    // its progress (betweenProgress); the frames it tracked are stored when
    // it is done (betweenStored, then trackingFinished). Stopping it ends it
    // after the frame under way, what it tracked until then blended and
    // stored as for a run that ended early.
    bool startTrackingBetween(int layerIndex, int first, int last, TrackingMode mode,
                              const QStringList &framePaths);
    // Whether any kind of run is in progress.
    bool isTracking() const;
    void stopTracking();
    // How the last run of any kind ended.
    const LayerTrackingResult &trackingResult() const;

signals:
    // The layers changed: a layer came or went, or a layer's name, range, key
    // frames, tracked frames or visibility changed.
    void layersChanged();
    // An undo step opens (true) or has closed (false).
    void editOpenChanged(bool open);
    // An undo or redo put `snapshot` back (the active layer it records included).
    void layersRestored(const LayerSnapshot &snapshot);
    // A tracking run stored `frame` in its layer.
    void frameTracked(const TrackedFrame &frame);
    // "Track between key frames" tracked `done` of the `total` frames of its
    // two runs.
    void betweenProgress(int done, int total);
    // "Track between key frames" stored its frames.
    void betweenStored();
    // A tracking run has ended.
    void trackingFinished(const LayerTrackingResult &result);

private:
    QList<LayerObject> layerList;
    EditHistory edits;
    int trackedLayer = -1;                          // the layer the run tracks
    TrackingMode layersMode = TrackingMode::Robust; // the mode of the layers' run
    void storeBetween();
    LayerTrackingResult lastResult; // how the last run ended
    // The worker of "Track between key frames" and what it found; null when
    // none runs.
    std::unique_ptr<QThread> betweenWorker;
    std::shared_ptr<BetweenKeyFrames> betweenResult;
    std::shared_ptr<std::atomic<bool>> betweenStop;
    // Declared last, so that it goes (waiting for the frame under way) first.
    std::unique_ptr<TrackingJob> trackingJob;
    std::unique_ptr<LayersTrackingJob> layersJob;
};
