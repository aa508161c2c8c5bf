#include "drawingorder.h"

#include "contourdrawing.h"

#include <algorithm>

QList<int> layerDrawingOrder(const QList<LayerObject> &layers, int frame)
{
    const int n = int(layers.size());
    QList<quint32> keys(n);
    QList<int> order(n);
    for (int i = 0; i < n; ++i) {
        // trunc(depth) * 255 + i in 32-bit arithmetic, read as unsigned: a
        // negative depth gives a key above every non-negative one.
        const quint32 d = quint32(truncatedDepth(layers.at(i).depth.value(frame)));
        keys[i] = d * 255u + quint32(i);
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&keys](int a, int b) {
        if (keys.at(a) != keys.at(b))
            return keys.at(a) > keys.at(b);
        return a > b;
    });
    return order;
}
