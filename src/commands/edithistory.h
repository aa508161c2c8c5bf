// The undo history of a list of layers: the stack of steps (LayerEditCommand)
// and the transaction that makes one. begin records the touched layers of the
// owner's list as they are; the matching end records them again (with the
// layers the step appended) and pushes the step unless nothing changed. Calls
// nest; only the outermost pair makes a step. The owner (a LayerEditor, the
// labeling controller) says when its edits start and end and puts snapshots
// back when a step is undone or redone.
#pragma once

#include "layeredit.h"

#include <QUndoStack>

class EditHistory
{
public:
    // `layers` and `activeLayer` are the owner's, read at begin and end.
    EditHistory(LayerEditor &editor, const QList<LayerObject> &layers, const int &activeLayer,
                int undoLimit);

    QUndoStack &stack() { return history; }
    // Whether a step is open.
    bool isOpen() const { return depth > 0; }
    // Opens a step (or nests in the open one); true when this opened it.
    bool begin(const QString &name, const QList<int> &touched);
    // Closes the innermost call; true when this closed the step.
    bool end();
    // The open step's name, e.g. once a grab turned out to insert a vertex.
    void rename(const QString &name) { stepName = name; }
    // Steps with the same merge id (not -1) that follow each other and touch
    // the same layers merge into one; set while the step is open.
    void setMergeId(int id) { mergeId = id; }
    bool isOutermost() const { return depth == 1; }
    // Drops every step and any open one; true when one was open.
    bool clear();

    // The named layers (in range, once each) as they are now.
    LayerSnapshot snapshot(const QList<int> &indices) const;

private:
    LayerEditor &owner;
    const QList<LayerObject> &layers;
    const int &active;
    QUndoStack history;
    int depth = 0;        // open begin calls
    QString stepName;     // name of the open step
    int mergeId = -1;     // LayerEditCommand merge id of the open step
    LayerSnapshot before; // the touched layers when the step opened
};
