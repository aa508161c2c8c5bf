// LayerEditCommand and the comparisons that keep empty steps off the stack.
#include "commands.h"

#include "videolabeling.h"

namespace {

bool sameContour(const ContourLabel &a, const ContourLabel &b)
{
    return a.isPolygon == b.isPolygon && a.points == b.points && a.labeled == b.labeled
           && a.boundingBox == b.boundingBox && a.center == b.center;
}

bool sameContours(const QList<ContourLabel> &a, const QList<ContourLabel> &b)
{
    // Lists that share one block are equal without looking at their elements, which is the usual
    // case for layers copied from each other.
    if (a.constData() == b.constData() && a.size() == b.size())
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!sameContour(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// Bytes of a list's element block, counted once per distinct block.
template<typename T>
qsizetype listBytes(const QList<T> &list, const QList<T> &other)
{
    // The same data pointer means a shared block, which costs this snapshot nothing extra.
    if (list.constData() == other.constData() || list.isEmpty())
        return 0;
    return list.size() * qsizetype(sizeof(T));
}

} // namespace

bool sameLayer(const LayerObject &a, const LayerObject &b)
{
    return a.numFrames == b.numFrames && a.startFrame == b.startFrame && a.endFrame == b.endFrame
           && a.createdFrame == b.createdFrame && a.name == b.name && a.depth == b.depth
           && a.globalLabel == b.globalLabel && a.localLabel == b.localLabel
           && a.tracked == b.tracked && a.depthLabel == b.depthLabel
           && sameContours(a.contours, b.contours);
}

bool sameSnapshot(const LayerSnapshot &before, const LayerSnapshot &after)
{
    // Equal indices are checked before the loop because it pairs layers by position; it relies on
    // layers and indices having the same length on both sides.
    if (before.layerCount != after.layerCount || before.indices != after.indices
        || before.activeLayerIndex != after.activeLayerIndex)
        return false;
    for (qsizetype i = 0; i < before.layers.size(); ++i) {
        if (!sameLayer(before.layers.at(i), after.layers.at(i)))
            return false;
    }
    return true;
}

qsizetype snapshotCost(const LayerSnapshot &snapshot, const LayerSnapshot &other)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < snapshot.layers.size(); ++i) {
        const LayerObject &l = snapshot.layers.at(i);
        // Layers are matched by their index in the layer list, not by position. With indices {2,
        // 5} here and {5} in the other, layer 5 is compared with other.layers[0], and layer 2 with
        // an empty layer, so all its lists count.
        const qsizetype j = other.indices.indexOf(snapshot.indices.at(i));
        const LayerObject empty;
        const LayerObject &o = j >= 0 ? other.layers.at(j) : empty;
        bytes += qsizetype(sizeof(LayerObject));
        bytes += listBytes(l.depth, o.depth) + listBytes(l.globalLabel, o.globalLabel)
                 + listBytes(l.localLabel, o.localLabel) + listBytes(l.tracked, o.tracked)
                 + listBytes(l.depthLabel, o.depthLabel);
        // A shared contour block also shares the vertex lists inside it, so the walk over the
        // frames can be skipped.
        if (l.contours.constData() == o.contours.constData())
            continue;
        bytes += listBytes(l.contours, o.contours);
        for (qsizetype f = 0; f < l.contours.size(); ++f) {
            const ContourLabel &c = l.contours.at(f);
            const ContourLabel *oc = f < o.contours.size() ? &o.contours.at(f) : nullptr;
            bytes += listBytes(c.points, oc ? oc->points : QList<QPointF>());
            bytes += listBytes(c.labeled, oc ? oc->labeled : QList<bool>());
        }
    }
    return bytes;
}

LayerEditCommand::LayerEditCommand(VideoLabeling *c, const QString &text, LayerSnapshot b,
                                   LayerSnapshot a, int mergeId)
    : QUndoCommand(text)
    , controller(c)
    , before(std::move(b))
    , after(std::move(a))
    , mergeKind(mergeId)
{}

void LayerEditCommand::redo()
{
    // QUndoStack calls redo when a command is pushed, and the edit is already in place then. The
    // snapshot is applied only after an undo has cleared the flag.
    if (done)
        return;
    controller->restoreLayers(after);
    done = true;
}

void LayerEditCommand::undo()
{
    controller->restoreLayers(before);
    done = false;
}

// The stack offers only commands with the same id, which the cast relies on. This command keeps
// its own before and takes the later after: A to B followed by B to C becomes A to C, undone in
// one step.
bool LayerEditCommand::mergeWith(const QUndoCommand *other)
{
    const auto *next = static_cast<const LayerEditCommand *>(other);
    // The later step must start from the same layers and list length this one ended with;
    // otherwise the joined snapshots would describe different sets of layers.
    if (next->before.indices != after.indices || next->before.layerCount != after.layerCount)
        return false;
    after = next->after;
    return true;
}
