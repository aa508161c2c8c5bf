// VideoLabeling's context menu and its commands (layercommands.h): each
// command one undo step; a tracking command's step stays open until its run
// has ended.
#include "videolabeling.h"

#include "layerstyle.h"

QList<LayerMenuEntry> VideoLabeling::contextMenuEntries(bool pointHit) const
{
    if (!hasActiveLayer())
        return {};
    return layerMenuEntries(layerList().at(activeIndex), currentFrame(), numFrames(), pointHit);
}

int VideoLabeling::contextMenu(bool pointHit)
{
    if (!hasActiveLayer() || isTracking() || !prompts)
        return NoCommand;
    return prompts->chooseCommand(contextMenuEntries(pointHit));
}

void VideoLabeling::executeCommand(int code, int vertex)
{
    if (vertex >= 0)
        editing.setGrabbedVertex(vertex);
    // The list may have lost the layer (deleted, or no layer at all). No
    // command runs while a tracking run shows its frames.
    if (code == NoCommand || !hasActiveLayer() || isTracking())
        return;
    runCommand(code);
    // A tracking command goes on until its run ends (trackingFinished).
    if (commandAwaitsRun)
        return;
    // Any command may have changed a name, a range or the flags, or removed
    // the layer.
    annotation.announceChange();
    announceSelection();
}

void VideoLabeling::runCommand(int code)
{
    const int f = currentFrame();
    // The whole command is one undo step: a dialog session, a tracking run
    // and the frames a replication visits included. Deleting a layer moves
    // the ones after it; the depth dialog marks the current frame
    // depth-labeled in every layer.
    QList<int> touched{activeIndex};
    if (code == DeleteContour)
        touched = layersFrom(activeIndex);
    else if (code == ChangeDepth)
        touched = layersFrom(0);
    beginEdit(layerCommandName(code), touched);
    executeCommandStep(code, f);
    // A tracking run that started keeps the step open until it ends.
    if (isTracking())
        commandAwaitsRun = true;
    else
        endEdit();
}

void VideoLabeling::executeCommandStep(int code, int f)
{
    LayerObject &layer = layerList()[activeIndex];
    if (const std::optional<FrameRangeCommand> range = frameRangeCommand(code)) {
        if (!range->track) {
            applyLayerEdit(layer, code, f, editing.grabbedVertex(), numFrames());
            gotoLayerEnd(range->forward);
        } else if (range->frames == 0) {
            trackToVideoEnd(range->forward);
        } else {
            trackFrames(range->forward, range->frames);
        }
        return;
    }
    switch (code) {
    case DeleteContour:
        deleteActiveLayer();
        return;
    case Rename:
        renameActiveLayer();
        return;
    case ChangeDepth:
        changeDepths(f);
        return;
    case TrackAll:
        trackAllFrames();
        return;
    case TrackBetweenKeyFrames:
        trackBetweenKeyFrames();
        return;
    case TrackOnFromHere:
        trackOnFromHere();
        return;
    case EnforceKeyFrame:
        // With the robust tracker key frames are the frames the user set:
        // this one becomes one, which also clears an unsure mark.
        if (isRobust(trackingMode)) {
            layer.enforceKeyFrame(f);
            emit Update();
            return;
        }
        break;
    default:
        break;
    }
    if (!applyLayerEdit(layer, code, f, editing.grabbedVertex(), numFrames()))
        return;
    // What the view shows after the edit; a change of the range alone shows
    // through layersChanged, which every command emits.
    switch (code) {
    case DeletePoint:
    case DeleteLabel:
        setInteraction(activeIndex, Active);
        break;
    case RemoveTrackings:
        if (layer.createdFrame == f)
            return;
        setInteraction(activeIndex, Idle);
        break;
    case CutBeyond:
    case ReplicateToRest:
        return;
    default:
        break;
    }
    emit Update();
}

std::optional<LayerNaming> VideoLabeling::askNaming(const QString &label, int index)
{
    const LayerObject &layer = layerList().at(index);
    // Without prompts the name and the class stay as they are.
    if (!prompts)
        return LayerNaming{QString(), layer.layerClass};
    return prompts->askNaming(QStringLiteral("Annotation"), label, {layer.name, layer.layerClass},
                              classes());
}

void VideoLabeling::applyNaming(int index, const LayerNaming &naming)
{
    // A text the project file could not hold would make every later save fail:
    // the layer keeps what it had. A name of blanks, which a file reads back
    // empty, counts as none given.
    LayerObject &layer = layerList()[index];
    if (!naming.name.trimmed().isEmpty() && isStorableText(naming.name))
        layer.name = naming.name;
    const QString layerClass = naming.layerClass.trimmed();
    if (isStorableText(layerClass))
        layer.layerClass = layerClass;
}

QStringList VideoLabeling::classes() const
{
    return classesInUse(declaredClasses, layerList());
}

void VideoLabeling::deleteActiveLayer()
{
    const int index = activeIndex;
    const bool yes = prompts
                     && prompts->confirm(QStringLiteral("Warning!"),
                                         QStringLiteral("Are you sure deleting this contour?"));
    if (!yes || index >= layerList().size())
        return;
    layerList().removeAt(index);
    shownBox = {};
    setInteraction(0, Idle);
    emit Update();
}

void VideoLabeling::renameActiveLayer()
{
    const int index = activeIndex;
    const std::optional<LayerNaming> naming = askNaming(QStringLiteral("Rename the object:"), index);
    if (naming && index < layerList().size())
        applyNaming(index, *naming);
}

void VideoLabeling::changeDepths(int f)
{
    QList<LayerDepth> models;
    models.reserve(layerList().size());
    for (LayerObject &l : layerList()) {
        LayerDepth model;
        l.makeLayerDepth(f, model);
        models.append(model);
    }
    // The depth dialog runs modally inside this emission; its edits come
    // back through setLayerDepth before it returns.
    emit changeLayerDepth(models, activeIndex, f);
    if (hasActiveLayer())
        layerList()[activeIndex].extendDepthOutsideRange();
}

// Shows the active layer's last (forward) or first frame.
void VideoLabeling::gotoLayerEnd(bool forward)
{
    const LayerObject &layer = layerList().at(activeIndex);
    gotoFrame((forward ? layer.endFrame : layer.startFrame) + 1);
}
