// Changes a layer of the controller's annotation as a fixture does, outside
// the undo history: a copy of the layers, changed, set back. For tests and
// benchmarks that set a scene up or alter it between paints.
#pragma once

#include "videolabeling.h"

template<typename Change>
void changeLayer(VideoLabeling &labeling, int index, Change change)
{
    QList<LayerObject> layers = labeling.layers();
    change(layers[index]);
    labeling.setLayers(layers);
}

// The same for every layer.
template<typename Change>
void changeEveryLayer(VideoLabeling &labeling, Change change)
{
    QList<LayerObject> layers = labeling.layers();
    for (LayerObject &layer : layers)
        change(layer);
    labeling.setLayers(layers);
}
