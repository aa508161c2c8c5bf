// Undo steps of the annotation. Every change of the layers is recorded as one
// LayerEditCommand on the owner's undo stack: the layers the step touched as
// they were before and after it, the length of the layer list and the active
// layer on both sides. LayerObject is a value of implicitly shared lists, so a
// snapshot costs little more than the data the step actually replaced;
// unchanged layers are not copied at all.
//
// The owner of the layers (a LayerEditor: the labeling controller) opens and
// closes steps, most simply through an EditScope, and applies snapshots; the
// commands only keep them.
#pragma once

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

class LayerEditCommand : public QUndoCommand
{
public:
    // Steps with the same mergeId (not -1) that touch the same layers merge
    // into one, e.g. a selected box following the user over several frames.
    LayerEditCommand(LayerEditor *editor, const QString &text, LayerSnapshot before,
                     LayerSnapshot after, int mergeId = -1);

    // The first redo, when the stack takes the command, finds the step done already.
    void redo() override;
    void undo() override;
    int id() const override { return mergeKind; }
    bool mergeWith(const QUndoCommand *other) override;

    const LayerSnapshot &beforeState() const { return before; }
    const LayerSnapshot &afterState() const { return after; }

private:
    LayerEditor *editor;
    LayerSnapshot before;
    LayerSnapshot after;
    int mergeKind;
    bool done = true;
};
