// How a layer looks and what kind of object it is: its own colour, which tells
// the objects apart on screen whatever their depth, and its class. The
// labeling controller gives a new layer a colour of its own (unusedLayerColour);
// the project reader gives a layer of a file that stores none the colour of its
// position (defaultLayerColour), and the writer leaves that colour out again,
// so such files read and write as they always did. The overlay painting, the
// overlay cache and the layers panel choose their hue through contourHue.
#pragma once

#include <QColor>
#include <QList>
#include <QStringList>

class LayerObject;

// The colour of palette entry k (k >= 0): fully saturated hues a golden angle
// (about 137.5 degrees) apart, so that each new colour lies far from all the
// colours before it. Opaque, 8 bits per channel.
QColor layerPaletteColour(int k);
// The colour a layer at position `index` of the list has when its file stores none.
inline QColor defaultLayerColour(int index)
{
    return layerPaletteColour(index);
}
// The colour for a layer about to join `layers`: the first palette entry that
// no layer of the list has, so that a new layer never looks like an existing one.
QColor unusedLayerColour(const QList<LayerObject> &layers);

// The hue (degrees, 0..359) the contour of `layer` in `frame` is drawn in: by
// its depth (the depth clamped into 0..255, the depth colours), or by the
// layer's own colour. A layer without a colour (made by code that gives it
// none) and a grey colour are drawn by depth.
int contourHue(const LayerObject &layer, int frame, bool byDepth);

// The layer's name as the view writes it: "Bob (person)" for a layer with a
// class, the name alone otherwise.
QString labelText(const LayerObject &layer);

// The project's classes followed by the classes the layers have that are not
// among them, in layer order: the classes a project offers and stores. A
// layer's new class thereby joins the list, and leaves it again when the
// layer that brought it is undone.
QStringList classesInUse(const QStringList &declared, const QList<LayerObject> &layers);
