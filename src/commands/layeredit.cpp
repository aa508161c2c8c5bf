// LayerEditCommand and the comparisons that keep empty steps off the stack.
#include "layeredit.h"

#include <tuple>
#include <utility>

namespace {

// Bytes of a list's element block, counted once per distinct block.
template<typename T>
qsizetype listBytes(const QList<T> &list, const QList<T> &other)
{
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

qsizetype fieldBytes(const QList<ContourLabel> &contours, const QList<ContourLabel> &other)
{
    if (contours.constData() == other.constData())
        return 0;
    qsizetype bytes = listBytes(contours, other);
    for (qsizetype f = 0; f < contours.size(); ++f) {
        const ContourLabel &c = contours.at(f);
        const ContourLabel *oc = f < other.size() ? &other.at(f) : nullptr;
        bytes += listBytes(c.points, oc ? oc->points : QList<QPointF>());
        bytes += listBytes(c.labeled, oc ? oc->labeled : QList<bool>());
    }
    return bytes;
}

template<typename Fields, std::size_t... I>
qsizetype stateBytes(const Fields &a, const Fields &b, std::index_sequence<I...>)
{
    return (qsizetype(0) + ... + fieldBytes(std::get<I>(a), std::get<I>(b)));
}

} // namespace

bool sameLayer(const LayerObject &a, const LayerObject &b)
{
    return a.sameState(b);
}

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

LayerEditCommand::LayerEditCommand(LayerEditor *e, const QString &text, LayerSnapshot b,
                                   LayerSnapshot a, int mergeId)
    : QUndoCommand(text)
    , editor(e)
    , before(std::move(b))
    , after(std::move(a))
    , mergeKind(mergeId)
{}

void LayerEditCommand::redo()
{
    if (done)
        return;
    editor->restoreLayers(after);
    done = true;
}

void LayerEditCommand::undo()
{
    editor->restoreLayers(before);
    done = false;
}

bool LayerEditCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = static_cast<const LayerEditCommand *>(other);
    if (next->before.indices != after.indices || next->before.layerCount != after.layerCount)
        return false;
    after = next->after;
    return true;
}
