// The label image of one frame: the frame picture with every layer of that
// frame drawn over it far to near in the hover style, each named right after
// its contour. The label-image export and the controller's exportFrame draw
// through this one function.
#pragma once

#include "layerobject.h"

#include <QImage>
#include <QList>

// Draws onto `picture`, converting it first to a 32-bit format when a painter
// cannot draw on it as it is (colour tables, grey levels).
void renderLabelImage(QImage &picture, const QList<LayerObject> &layers, int frame);
