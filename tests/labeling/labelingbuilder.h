// Sets a labeling controller up for a test: its layers, the frame shown and
// the state of the interaction as the mouse would have left it, through the
// controller's fixture entry points (setLayers, setInteraction).
#pragma once

#include "videolabeling.h"

class LabelingBuilder
{
public:
    explicit LabelingBuilder(VideoLabeling &labeling)
        : c(labeling)
    {}
    LabelingBuilder &layers(const QList<LayerObject> &list)
    {
        c.setLayers(list);
        return *this;
    }
    // Shows `frame` (0-based), as the frame controls would.
    LabelingBuilder &frame(int frame)
    {
        c.gotoFrame(frame + 1);
        return *this;
    }
    // Layer `layer` active in state `mode` (a VideoLabeling::Mode), selected
    // unless told otherwise.
    LabelingBuilder &active(int layer, int mode = VideoLabeling::Active)
    {
        c.setInteraction(layer, VideoLabeling::Mode(mode));
        return *this;
    }
    LabelingBuilder &hovering(int layer) { return active(layer, VideoLabeling::CursorOver); }
    // Another active layer, the state kept.
    LabelingBuilder &activeLayer(int layer) { return active(layer, c.mode()); }
    // Another state, the active layer kept.
    LabelingBuilder &mode(int mode) { return active(c.activeLayerIndex(), mode); }
    LabelingBuilder &idle() { return mode(VideoLabeling::Idle); }

private:
    VideoLabeling &c;
};

inline LabelingBuilder build(VideoLabeling &labeling)
{
    return LabelingBuilder(labeling);
}
