// LayerEditCommand and the comparisons that keep empty steps off the stack.
#include "layeredit.h"

#include <tuple>
#include <utility>

namespace {

// Bytes of a list's element block, counted once per distinct block.
template<typename T>
qsizetype listBytes(const QList<T> &list, const QList<T> &other)
{
    // Qt lists are implicitly shared: two copies with the same data pointer use one block, which
    // costs nothing extra on this side.
    if (list.constData() == other.constData() || list.isEmpty())
        return 0;
    return list.size() * qsizetype(sizeof(T));
}

// The bytes of one field of LayerObject::stateFields: nothing for a scalar or
// the name, the element block for a per-frame list, and for the contours also
// their vertex lists.
template<typename T>
qsizetype fieldBytes(const T &, const T &)
{
    return 0;
}

template<typename T>
qsizetype fieldBytes(const QList<T> &list, const QList<T> &other)
{
    return listBytes(list, other);
}

// Being no template, this overload is preferred for contour lists over the general one above,
// which would miss the memory of the vertex lists.
qsizetype fieldBytes(const QList<ContourLabel> &contours, const QList<ContourLabel> &other)
{
    // A shared outer block means the contours in it are the same objects, so their vertex lists
    // are shared too.
    if (contours.constData() == other.constData())
        return 0;
    qsizetype bytes = listBytes(contours, other);
    for (qsizetype f = 0; f < contours.size(); ++f) {
        const ContourLabel &c = contours.at(f);
        // After one frame of a 100-frame list is edited, the outer block is a copy and counts in
        // full, but the other 99 contours still share their points with the same frame on the
        // other side. Comparing frame by frame counts only the edited one's lists.
        const ContourLabel *oc = f < other.size() ? &other.at(f) : nullptr;
        bytes += listBytes(c.points, oc ? oc->points : QList<QPointF>());
        bytes += listBytes(c.labeled, oc ? oc->labeled : QList<bool>());
    }
    return bytes;
}

template<typename Fields, std::size_t... I>
qsizetype stateBytes(const Fields &a, const Fields &b, std::index_sequence<I...>)
{
    // Pairs the fields of both states by position and adds them up; the type of each pair picks
    // the fieldBytes overload.
    return (qsizetype(0) + ... + fieldBytes(std::get<I>(a), std::get<I>(b)));
}

} // namespace

bool sameLayer(const LayerObject &a, const LayerObject &b)
{
    return a.sameState(b);
}

// A changed active layer alone makes the snapshots differ. Once the indices are known to be equal,
// the two layer lists can be compared position by position, since each snapshot keeps its layers
// parallel to its indices.
bool sameSnapshot(const LayerSnapshot &before, const LayerSnapshot &after)
{
    if (before.layerCount != after.layerCount || before.indices != after.indices
        || before.activeLayerIndex != after.activeLayerIndex)
        return false;
    for (qsizetype i = 0; i < before.layers.size(); ++i) {
        if (!sameLayer(before.layers.at(i), after.layers.at(i)))
            return false;
    }
    return true;
}

qsizetype snapshotCost(const LayerSnapshot &snapshot, const LayerSnapshot &other)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < snapshot.layers.size(); ++i) {
        const LayerObject &l = snapshot.layers.at(i);
        // Layers are matched by their index in the owner's list, because the same layer may stand
        // at another position in the other snapshot. One without a counterpart is compared with an
        // empty layer and so counts in full.
        const qsizetype j = other.indices.indexOf(snapshot.indices.at(i));
        const LayerObject empty;
        const LayerObject &o = j >= 0 ? other.layers.at(j) : empty;
        const auto fields = l.stateFields();
        bytes += qsizetype(sizeof(LayerObject))
                 + stateBytes(fields, o.stateFields(),
                              std::make_index_sequence<std::tuple_size_v<decltype(fields)>>());
    }
    return bytes;
}

namespace {

StepSide sideOf(const LayerSnapshot &s)
{
    return {s.layerCount, s.activeLayerIndex, s.indices};
}

} // namespace

LayerEditCommand::LayerEditCommand(LayerEditor *e, const QList<LayerObject> &ownerLayers,
                                   const QString &text, const LayerSnapshot &b,
                                   const LayerSnapshot &a, int mergeId)
    : QUndoCommand(text)
    , editor(e)
    , layers(ownerLayers)
    , mergeKind(mergeId)
{
    record(b, a);
}

// Sorts the layers into three cases: present on both sides, kept as a delta; only before, kept
// whole; only after, also kept whole. mergeWith calls this again on a filled command, which is why
// the entries are cleared first.
void LayerEditCommand::record(const LayerSnapshot &b, const LayerSnapshot &a)
{
    before = sideOf(b);
    after = sideOf(a);
    entries.clear();
    for (qsizetype i = 0; i < b.indices.size(); ++i) {
        Entry e;
        e.index = b.indices.at(i);
        e.inBefore = true;
        const qsizetype j = a.indices.indexOf(e.index);
        e.inAfter = j >= 0;
        if (e.inAfter)
            e.delta = LayerDelta::between(b.layers.at(i), a.layers.at(j));
        else
            e.whole = b.layers.at(i);
        entries.append(std::move(e));
    }
    for (qsizetype j = 0; j < a.indices.size(); ++j) {
        if (b.indices.contains(a.indices.at(j)))
            continue;
        Entry e;
        e.index = a.indices.at(j);
        e.inAfter = true;
        e.whole = a.layers.at(j);
        entries.append(std::move(e));
    }
}

// The result is null for a layer the step doesn't cover. rebuild can use it unchecked because
// record makes an entry for each index of either side.
const LayerEditCommand::Entry *LayerEditCommand::entry(int index) const
{
    for (const Entry &e : entries) {
        if (e.index == index)
            return &e;
    }
    return nullptr;
}

// A delta holds only what changed, so the frames the step left alone come from `current`. That
// list must therefore agree with the step's state in those frames; later edits have to be undone
// first.
LayerSnapshot LayerEditCommand::rebuild(const QList<LayerObject> &current, bool beforeStep) const
{
    const StepSide &side = beforeStep ? before : after;
    LayerSnapshot s;
    s.layerCount = side.layerCount;
    s.activeLayerIndex = side.activeLayerIndex;
    s.indices = side.indices;
    for (int index : side.indices) {
        const Entry *e = entry(index);
        if (e->inBefore && e->inAfter) {
            // (A list replaced behind the history's back may be shorter.)
            LayerObject layer = index < current.size() ? current.at(index) : LayerObject();
            if (beforeStep)
                e->delta.toBefore(layer);
            else
                e->delta.toAfter(layer);
            s.layers.append(std::move(layer));
        } else {
            s.layers.append(e->whole);
        }
    }
    return s;
}

LayerSnapshot LayerEditCommand::snapshot(bool beforeStep) const
{
    return rebuild(layers, beforeStep);
}

qsizetype LayerEditCommand::bytes() const
{
    qsizetype total =
        qsizetype(sizeof(LayerEditCommand)) + entries.capacity() * qsizetype(sizeof(Entry));
    for (const Entry &e : entries) {
        if (e.inBefore && e.inAfter)
            total += e.delta.bytes();
        else
            total += snapshotCost({1, 0, {0}, {e.whole}}, LayerSnapshot());
    }
    return total;
}

void LayerEditCommand::redo()
{
    // QUndoStack::push calls redo at once. While `done` is set, the call leaves the layers alone;
    // undo clears it, so that the next redo puts the after state back.
    if (done)
        return;
    editor->restoreLayers(snapshot(false));
    done = true;
}

void LayerEditCommand::undo()
{
    editor->restoreLayers(snapshot(true));
    done = false;
}

bool LayerEditCommand::mergeWith(const QUndoCommand *other)
{
    // QUndoStack offers a command for merging only when both ids are equal and not -1, which this
    // cast relies on.
    const auto *next = static_cast<const LayerEditCommand *>(other);
    if (next->before.indices != after.indices || next->before.layerCount != after.layerCount)
        return false;
    // The owner's list holds the state after `next`; this step's after state
    // is `next`'s before state.
    const LayerSnapshot middle = next->snapshot(true);
    // Rebuilds the list as it was between the two steps. If `next` alone changed frame 9 from P to
    // Q, the owner's list holds Q there; undoing this step directly on that list would keep Q, and
    // the merged step would lose P.
    QList<LayerObject> atMiddle = layers;
    atMiddle.resize(middle.layerCount);
    for (qsizetype i = 0; i < middle.indices.size(); ++i)
        atMiddle[middle.indices.at(i)] = middle.layers.at(i);
    const LayerSnapshot first = rebuild(atMiddle, true);
    LayerSnapshot last;
    last.layerCount = next->after.layerCount;
    last.activeLayerIndex = next->after.activeLayerIndex;
    last.indices = next->after.indices;
    // The stack runs the pushed command's redo before it tries to merge, so the owner's list
    // already holds the final state.
    for (int index : last.indices)
        last.layers.append(layers.at(index));
    // If frame 7 went from A to B here and from B to C in `next`, the new delta keeps A and C
    // only.
    record(first, last);
    return true;
}
