// The order in which the layers of one frame are drawn: far to near. The
// overlay painting, the label-image export and the exports that resolve
// occlusion (index masks, motion fields) all follow this one order, so a layer
// hides another in every output exactly as it does on screen.
#pragma once

#include "layerobject.h"

#include <QList>

// Layer indices for `frame` (0-based), far to near: by the key
// trunc(depth) * 255 + index compared as unsigned 32-bit numbers, the larger
// key first. Layers whose keys collide (more than 255 layers) come higher
// index first, so every layer appears exactly once. Layers not in range at
// `frame` are listed too; drawing skips them.
QList<int> layerDrawingOrder(const QList<LayerObject> &layers, int frame);
