// Whether two images are the same to the last bit: shape and every element.
#pragma once

#include "image.h"

#include <cstring>

template<typename T>
bool sameBits(const Image<T> &a, const Image<T> &b)
{
    return a.width == b.width && a.height == b.height && a.channels == b.channels
           && a.elementCount == b.elementCount
           && (a.elementCount == 0
               || std::memcmp(a.data, b.data, sizeof(T) * static_cast<size_t>(a.elementCount))
                      == 0);
}
