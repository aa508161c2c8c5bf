// LayerDelta: the per-field recording, applying and costing, written once
// for every field of LayerObject::stateFields.
#include "layerdelta.h"

#include <cstring>
#include <utility>

namespace {

using namespace layerdelta;

// Equality of the stored bits: a depth of -0 is not a depth of 0, a NaN is the
// same NaN, and a vertex moved by a rounding error has moved (the points'
// own comparison is fuzzy), so that what the step puts back is exactly what
// was there.
template<typename T>
bool identical(const T &a, const T &b)
{
    if constexpr (std::is_floating_point_v<T>)
        return std::memcmp(&a, &b, sizeof(T)) == 0;
    else
        return a == b;
}

template<typename E>
bool identical(const QList<E> &a, const QList<E> &b)
{
    static_assert(std::is_trivially_copyable_v<E>, "lists of plain values only");
    if (a.size() != b.size())
        return false;
    return a.constData() == b.constData() || a.isEmpty()
           || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(E)) == 0;
}

bool identical(const QRectF &a, const QRectF &b)
{
    return identical(a.x(), b.x()) && identical(a.y(), b.y()) && identical(a.width(), b.width())
           && identical(a.height(), b.height());
}

bool identical(const QPointF &a, const QPointF &b)
{
    return identical(a.x(), b.x()) && identical(a.y(), b.y());
}

bool identical(const ContourLabel &a, const ContourLabel &b)
{
    return a.isPolygon == b.isPolygon && identical(a.points, b.points)
           && identical(a.labeled, b.labeled) && identical(a.boundingBox, b.boundingBox)
           && identical(a.center, b.center);
}

template<typename T>
void record(FieldChange<T> &change, const T &before, const T &after)
{
    change.before = before;
    change.after = after;
}

template<typename E>
void record(FieldChange<QList<E>> &change, const QList<E> &before, const QList<E> &after)
{
    if (before.size() != after.size()) {
        change.whole = true;
        change.before = before;
        change.after = after;
        return;
    }
    // An untouched list is still shared with the other side.
    if (before.constData() == after.constData())
        return;
    for (qsizetype f = 0; f < before.size(); ++f) {
        if (!identical(before.at(f), after.at(f))) {
            change.frames.append(int(f));
            change.before.append(before.at(f));
            change.after.append(after.at(f));
        }
    }
    // The step keeps these for as long as it lives: no room to grow.
    change.frames.squeeze();
    change.before.squeeze();
    change.after.squeeze();
}

template<typename T>
void apply(const FieldChange<T> &change, T &field, bool toBefore)
{
    field = toBefore ? change.before : change.after;
}

template<typename E>
void apply(const FieldChange<QList<E>> &change, QList<E> &field, bool toBefore)
{
    const QList<E> &values = toBefore ? change.before : change.after;
    if (change.whole) {
        field = values;
        return;
    }
    // A list of another length than the step saw (layers replaced behind the
    // history's back) gets what fits instead of writes beyond its end.
    for (qsizetype k = 0; k < change.frames.size(); ++k) {
        if (change.frames.at(k) < field.size())
            field[change.frames.at(k)] = values.at(k);
    }
}

template<typename T>
qsizetype entries(const FieldChange<T> &)
{
    return 0;
}

template<typename E>
qsizetype entries(const FieldChange<QList<E>> &change)
{
    return change.whole ? change.before.size() : change.frames.size();
}

template<typename E>
qsizetype blockBytes(const QList<E> &list)
{
    return list.capacity() * qsizetype(sizeof(E));
}

// A name or another value kept whole is shared with the layer; it costs its
// place in the delta only.
template<typename T>
qsizetype heapBytes(const FieldChange<T> &)
{
    return 0;
}

template<typename E>
qsizetype heapBytes(const FieldChange<QList<E>> &change)
{
    return blockBytes(change.frames) + blockBytes(change.before) + blockBytes(change.after);
}

qsizetype heapBytes(const FieldChange<QList<ContourLabel>> &change)
{
    qsizetype bytes =
        blockBytes(change.frames) + blockBytes(change.before) + blockBytes(change.after);
    for (const ContourLabel &c : change.before)
        bytes += blockBytes(c.points) + blockBytes(c.labeled);
    return bytes;
}

template<std::size_t... I>
void recordAll(Changes &changes, const Fields &before, const Fields &after,
               std::index_sequence<I...>)
{
    (record(std::get<I>(changes), std::get<I>(before), std::get<I>(after)), ...);
}

template<typename Writable, std::size_t... I>
void applyAll(const Changes &changes, Writable fields, bool toBefore, std::index_sequence<I...>)
{
    (apply(std::get<I>(changes), std::get<I>(fields), toBefore), ...);
}

template<std::size_t... I>
qsizetype entriesOf(const Changes &changes, std::index_sequence<I...>)
{
    return (qsizetype(0) + ... + entries(std::get<I>(changes)));
}

template<std::size_t... I>
qsizetype bytesOf(const Changes &changes, std::index_sequence<I...>)
{
    return (qsizetype(0) + ... + heapBytes(std::get<I>(changes)));
}

constexpr auto FieldIndices = std::make_index_sequence<std::tuple_size_v<Changes>>();

} // namespace

LayerDelta LayerDelta::between(const LayerObject &before, const LayerObject &after)
{
    LayerDelta delta;
    recordAll(delta.changes, before.stateFields(), after.stateFields(), FieldIndices);
    return delta;
}

void LayerDelta::toBefore(LayerObject &layer) const
{
    applyAll(changes, layer.stateFields(), true, FieldIndices);
}

void LayerDelta::toAfter(LayerObject &layer) const
{
    applyAll(changes, layer.stateFields(), false, FieldIndices);
}

qsizetype LayerDelta::changedEntries() const
{
    return entriesOf(changes, FieldIndices);
}

qsizetype LayerDelta::bytes() const
{
    return qsizetype(sizeof(LayerDelta)) + bytesOf(changes, FieldIndices);
}
