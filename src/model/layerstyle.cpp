#include "layerstyle.h"

#include "contourdrawing.h"
#include "layerobject.h"

#include <algorithm>
#include <cmath>

QColor layerPaletteColour(int k)
{
    // The golden angle spreads any number of hues so that the nearest two of
    // the first n are about 360/n degrees apart.
    constexpr double goldenAngle = 137.50776405003785;
    const int hue = int(std::lround(std::fmod(std::max(k, 0) * goldenAngle, 360.0))) % 360;
    // Held as 8-bit RGB, as the file stores it, so that a colour read back
    // compares equal to the one written.
    return QColor(QColor::fromHsv(hue, 255, 255).rgb());
}

QColor unusedLayerColour(const QList<LayerObject> &layers)
{
    // The palette holds at most 360 distinct colours; beyond them (or when
    // all are taken) the colour of the new layer's position is as good as any.
    const int count = int(layers.size());
    for (int k = 0; k < 360; ++k) {
        const QColor candidate = layerPaletteColour(k);
        const bool used = std::any_of(layers.cbegin(), layers.cend(), [&](const LayerObject &l) {
            return l.colour.isValid() && l.colour.rgb() == candidate.rgb();
        });
        if (!used)
            return candidate;
    }
    return layerPaletteColour(count);
}

int contourHue(const LayerObject &layer, int frame, bool byDepth)
{
    const int hue = layer.colour.isValid() ? layer.colour.hsvHue() : -1;
    if (byDepth || hue < 0)
        return std::clamp(truncatedDepth(layer.depth.value(frame)), 0, 255);
    return hue;
}

QString labelText(const LayerObject &layer)
{
    if (layer.layerClass.isEmpty())
        return layer.name;
    return QStringLiteral("%1 (%2)").arg(layer.name, layer.layerClass);
}

QStringList classesInUse(const QStringList &declared, const QList<LayerObject> &layers)
{
    QStringList classes = declared;
    for (const LayerObject &layer : layers) {
        if (!layer.layerClass.isEmpty() && !classes.contains(layer.layerClass))
            classes.append(layer.layerClass);
    }
    return classes;
}
