/*
 * Turns nested begin and end calls into single undo steps. The outermost begin copies the touched
 * layers, the matching end copies them again, and a LayerEditCommand goes on the stack when the
 * two copies differ. The depth counter tells which call is outermost, so each begin needs its end.
 */
#include "edithistory.h"

EditHistory::EditHistory(LayerEditor &editor, const QList<LayerObject> &ownerLayers,
                         const int &activeLayer, int undoLimit)
    : owner(editor)
    , layers(ownerLayers)
    , active(activeLayer)
{
    history.setUndoLimit(undoLimit);
}

LayerSnapshot EditHistory::snapshot(const QList<int> &indices) const
{
    LayerSnapshot s;
    s.layerCount = int(layers.size());
    s.activeLayerIndex = active;
    for (int i : indices) {
        if (i >= 0 && i < layers.size() && !s.indices.contains(i)) {
            s.indices.append(i);
            s.layers.append(layers.at(i));
        }
    }
    return s;
}

bool EditHistory::begin(const QString &name, const QList<int> &touched)
{
    // A nested call only raises the counter and its name and indices are dropped, so the outermost
    // begin has to name every existing layer that the inner edits will change.
    if (depth++ > 0)
        return false;
    stepName = name;
    mergeId = -1;
    before = snapshot(touched);
    return true;
}

bool EditHistory::end()
{
    if (depth == 0 || --depth > 0)
        return false;
    // The touched layers that still exist, and the layers the step appended.
    QList<int> touched;
    for (int i : std::as_const(before.indices)) {
        if (i < layers.size())
            touched.append(i);
    }
    for (int i = before.layerCount; i < layers.size(); ++i)
        touched.append(i);
    LayerSnapshot after = snapshot(touched);
    LayerSnapshot opened = std::move(before);
    before = LayerSnapshot();
    if (!sameSnapshot(opened, after))
        history.push(new LayerEditCommand(&owner, layers, stepName, opened, after, mergeId));
    return true;
}

bool EditHistory::clear()
{
    history.clear();
    before = LayerSnapshot();
    const bool wasOpen = depth > 0;
    depth = 0;
    return wasOpen;
}
