// Undo steps of the annotation. Every change of the layers is recorded as one
// LayerEditCommand on the owner's undo stack: what the step changed in the
// layers it touched (a LayerDelta: the changed frames of the per-frame lists
// and the other fields, before and after), a layer the step appended or
// removed whole, and the length of the layer list and the active layer on
// both sides. A step's memory follows what it changed, not the length of the
// video; unchanged layers are not copied at all. Undo and redo rebuild the
// touched layers from the owner's list as it stands and hand them back as a
// snapshot.
//
// The owner of the layers (a LayerEditor: the labeling controller) opens and
// closes steps, most simply through an EditScope, and applies snapshots; the
// commands only keep them.
#pragma once

#include "layerdelta.h"
#include "layerobject.h"

#include <QList>
#include <QString>
#include <QUndoCommand>

// Some layers of the list, by index, and what surrounds them.
struct LayerSnapshot
{
    int layerCount = 0;        // length of the layer list
    int activeLayerIndex = 0;  // the controller's active layer
    QList<int> indices;        // ascending; each < layerCount
    QList<LayerObject> layers; // layers[i] is the layer at indices[i]
};

// The owner of the layers as the undo steps see it. beginEdit records the
// touched layers (by index) as they are and opens a step named for the user;
// the matching endEdit records them again and pushes the step unless nothing
// changed; calls nest, only the outermost pair makes a step. restoreLayers
// puts a snapshot back.
class LayerEditor
{
public:
    virtual ~LayerEditor() = default;
    virtual void beginEdit(const QString &name, const QList<int> &touched) = 0;
    virtual void endEdit() = 0;
    virtual void restoreLayers(const LayerSnapshot &snapshot) = 0;
};

// One step from construction to destruction.
class EditScope
{
public:
    EditScope(LayerEditor &editor, const QString &name, const QList<int> &touched)
        : owner(editor)
    {
        owner.beginEdit(name, touched);
    }
    ~EditScope() { owner.endEdit(); }
    EditScope(const EditScope &) = delete;
    EditScope &operator=(const EditScope &) = delete;

private:
    LayerEditor &owner;
};

// Whether two layers hold the same annotation: every field of
// LayerObject::stateFields. Shared lists compare in constant time.
bool sameLayer(const LayerObject &a, const LayerObject &b);

// Whether applying `after` over `before` would change nothing.
bool sameSnapshot(const LayerSnapshot &before, const LayerSnapshot &after);

// Approximate heap bytes held by `snapshot` that are not shared with `other`
// (the per-frame lists of LayerObject::stateFields and the vertex lists). Used
// to report the memory of the undo history.
qsizetype snapshotCost(const LayerSnapshot &snapshot, const LayerSnapshot &other);

// One side of a step: the length of the layer list, the active layer and the
// touched layers' indices.
struct StepSide
{
    int layerCount = 0;
    int activeLayerIndex = 0;
    QList<int> indices;
};

class LayerEditCommand : public QUndoCommand
{
public:
    // `layers` is the owner's list, which holds the state after the step
    // while the step is done and the state before it while it is undone (the
    // stack's order guarantees it); it outlives the command. Steps with the
    // same mergeId (not -1) that touch the same layers merge into one, e.g. a
    // selected box following the user over several frames.
    LayerEditCommand(LayerEditor *editor, const QList<LayerObject> &layers, const QString &text,
                     const LayerSnapshot &before, const LayerSnapshot &after, int mergeId = -1);

    // The first redo, when the stack takes the command, finds the step done already.
    void redo() override;
    void undo() override;
    int id() const override { return mergeKind; }
    bool mergeWith(const QUndoCommand *other) override;

    const StepSide &beforeState() const { return before; }
    const StepSide &afterState() const { return after; }
    // The touched layers on one side, rebuilt from the owner's list as it
    // stands (which must hold the other side).
    LayerSnapshot snapshot(bool beforeStep) const;
    // Heap bytes the step holds (LayerDelta::bytes, and the layers kept whole).
    qsizetype bytes() const;

private:
    // One touched layer: on both sides a delta, on one side only the layer whole.
    struct Entry
    {
        int index = 0;
        bool inBefore = false;
        bool inAfter = false;
        LayerDelta delta;
        LayerObject whole;
    };

    void record(const LayerSnapshot &beforeStep, const LayerSnapshot &afterStep);
    LayerSnapshot rebuild(const QList<LayerObject> &current, bool beforeStep) const;
    const Entry *entry(int index) const;

    LayerEditor *editor;
    const QList<LayerObject> &layers;
    StepSide before;
    StepSide after;
    QList<Entry> entries;
    int mergeKind;
    bool done = true;
};
