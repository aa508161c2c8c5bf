// Equality of lists of plain values (flags, depths, confidences) that is safe
// for empty lists. Qt 6.4 compares such lists with memcmp, and a list that was
// never filled (no buffer) against one that was emptied (a buffer, no values)
// passes memcmp a null pointer: undefined even for no bytes. Used by the
// model's equality and by the overlay cache's comparison of drawings.
#pragma once

#include <QList>

template<typename T>
bool sameValues(const QList<T> &a, const QList<T> &b)
{
    return a.size() == b.size() && (a.isEmpty() || a == b);
}
