// LayerDelta: what one undo step changed in one layer, and nothing more. Every
// field of LayerObject::stateFields that is a QList holds one entry per frame:
// of those the delta keeps the frames whose entry changed, with the entry as it
// was before and after the step; every other field (the range, the name) it
// keeps whole on both sides. Applied to the layer as it is after the step, it
// gives back the layer as it was before, field for field and bit for bit, and
// the other way round. A field added to stateFields takes part without further
// code. Used by the undo steps (LayerEditCommand).
#pragma once

#include "layerobject.h"

#include <QList>

#include <tuple>
#include <type_traits>

namespace layerdelta {

// One field of the state that is not a per-frame list, on both sides.
template<typename T>
struct FieldChange
{
    T before{};
    T after{};
};

// One per-frame list: the frames that changed, ascending, with their entries
// on both sides. When the list's length changed, the whole list on both sides.
template<typename E>
struct FieldChange<QList<E>>
{
    QList<int> frames;
    QList<E> before;
    QList<E> after;
    bool whole = false;
};

template<typename Fields>
struct ChangesOf;

template<typename... Ts>
struct ChangesOf<std::tuple<Ts...>>
{
    using type = std::tuple<FieldChange<std::decay_t<Ts>>...>;
};

using Fields = decltype(std::declval<const LayerObject &>().stateFields());
using Changes = ChangesOf<Fields>::type;

} // namespace layerdelta

class LayerDelta
{
public:
    // The change from `before` to `after`, two states of the same layer.
    static LayerDelta between(const LayerObject &before, const LayerObject &after);

    // `layer` as it was before the step, given the layer as it is after it
    // (and the other way round).
    void toBefore(LayerObject &layer) const;
    void toAfter(LayerObject &layer) const;

    // Frames whose entry of some per-frame list changed, counted once per list.
    qsizetype changedEntries() const;
    // Heap bytes the delta holds: its lists' element blocks and, of the
    // contours, the vertex lists of the entries before the step (those after
    // it are the layer's own, or the next step's before).
    qsizetype bytes() const;

private:
    layerdelta::Changes changes;
};
