// Undo steps of the annotation. Every change of the controller's layers is
// recorded as one LayerEditCommand on the controller's undo stack: the layers
// the step touched as they were before and after it, the length of the layer
// list and the active layer on both sides. LayerObject is a value of
// implicitly shared lists, so a snapshot costs little more than the data the
// step actually replaced; unchanged layers are not copied at all.
//
// The controller opens and closes steps (VideoLabeling::beginEdit/endEdit)
// and applies snapshots (VideoLabeling::restoreLayers); the commands only keep
// them.
#pragma once

#include "layerobject.h"

#include <QList>
#include <QUndoCommand>

class VideoLabeling;

// Some layers of the list, by index, and what surrounds them.
struct LayerSnapshot
{
    int layerCount = 0;        // length of the layer list
    int activeLayerIndex = 0;  // the controller's active layer
    QList<int> indices;        // ascending; each < layerCount
    QList<LayerObject> layers; // layers[i] is the layer at indices[i]
};

// Whether two layers hold the same annotation: contours, flags, depths, range,
// name. Shared lists compare in constant time.
bool sameLayer(const LayerObject &a, const LayerObject &b);

// Whether applying `after` over `before` would change nothing.
bool sameSnapshot(const LayerSnapshot &before, const LayerSnapshot &after);

// Approximate heap bytes held by `snapshot` that are not shared with `other`
// (the layers' per-frame lists and vertex lists). Used to report the memory of
// the undo history.
qsizetype snapshotCost(const LayerSnapshot &snapshot, const LayerSnapshot &other);

class LayerEditCommand : public QUndoCommand
{
public:
    // Steps with the same mergeId (not -1) that touch the same layers merge
    // into one, e.g. a selected box following the user over several frames.
    LayerEditCommand(VideoLabeling *controller, const QString &text, LayerSnapshot before,
                     LayerSnapshot after, int mergeId = -1);

    // The first redo, when the stack takes the command, finds the step done already.
    void redo() override;
    void undo() override;
    int id() const override { return mergeKind; }
    bool mergeWith(const QUndoCommand *other) override;

    const LayerSnapshot &beforeState() const { return before; }
    const LayerSnapshot &afterState() const { return after; }

private:
    VideoLabeling *controller;
    LayerSnapshot before;
    LayerSnapshot after;
    int mergeKind;
    bool done = true;
};
