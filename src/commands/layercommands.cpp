#include "layercommands.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("LayerCommands", text);
}

struct Named
{
    int code;
    const char *name;
};

// Every code with its undo step's name; a family of range commands shares one.
constexpr Named commandNames[] = {
    {LayerCommands::DeletePoint, "Delete vertex"},
    {LayerCommands::DeleteLabel, "Delete vertex label"},
    {LayerCommands::DeleteContour, "Delete contour"},
    {LayerCommands::Rename, "Rename layer"},
    {LayerCommands::ChangeDepth, "Change depth"},
    {LayerCommands::TrackForward1, "Forward tracking"},
    {LayerCommands::TrackBackward1, "Backward tracking"},
    {LayerCommands::TrackAll, "Track all the frames"},
    {LayerCommands::TrackBetweenKeyFrames, "Track between key frames"},
    {LayerCommands::EnforceKeyFrame, "Enforce key frame"},
    {LayerCommands::RemoveUserLabels, "Remove user labels"},
    {LayerCommands::CutBeyond, "Cut labeling"},
    {LayerCommands::RemoveTrackings, "Remove trackings"},
    {LayerCommands::ReplicateForward1, "Forward replicate"},
    {LayerCommands::ReplicateBackward1, "Backward replicate"},
    {LayerCommands::ReplicateToRest, "Replicate to the rest"},
    {LayerCommands::RemoveBefore, "Remove annotations before"},
    {LayerCommands::RemoveAfter, "Remove annotations after"},
};

// The four families of range commands: first code, kind and direction. The
// codes of a family are first + 0, 1, 2 (1, 5 and 10 frames) and first + 6
// (to the video's end).
struct RangeFamily
{
    int first;
    bool track;
    bool forward;
};
constexpr RangeFamily rangeFamilies[] = {
    {LayerCommands::TrackForward1, true, true},
    {LayerCommands::TrackBackward1, true, false},
    {LayerCommands::ReplicateForward1, false, true},
    {LayerCommands::ReplicateBackward1, false, false},
};
constexpr int rangeLengths[] = {1, 5, 10};
constexpr int toVideoEnd = 6;

// The first code of code's family, or code itself.
int familyOf(int code)
{
    for (const RangeFamily &family : rangeFamilies) {
        const int step = code - family.first;
        if (step == 0 || step == 1 || step == 2 || step == toVideoEnd)
            return family.first;
    }
    return code;
}

} // namespace

QString layerCommandName(int code)
{
    const int key = familyOf(code);
    const auto *named = std::find_if(std::begin(commandNames), std::end(commandNames),
                                     [key](const Named &n) { return n.code == key; });
    return tr(named != std::end(commandNames) ? named->name : "Edit");
}

std::optional<FrameRangeCommand> frameRangeCommand(int code)
{
    for (const RangeFamily &family : rangeFamilies) {
        const int step = code - family.first;
        if (step == toVideoEnd)
            return FrameRangeCommand{family.track, family.forward, 0};
        if (step >= 0 && step < int(std::size(rangeLengths)))
            return FrameRangeCommand{family.track, family.forward, rangeLengths[step]};
    }
    return std::nullopt;
}

QList<LayerMenuEntry> layerMenuEntries(const LayerObject &layer, int f, int numFrames,
                                       bool pointHit)
{
    QList<LayerMenuEntry> entries;
    auto add = [&entries](const char *text, int code) {
        entries.append(LayerMenuEntry{tr(text), code, {}});
    };
    auto separator = [&entries] {
        entries.append(LayerMenuEntry());
    };
    auto addRange = [&entries](const char *title, int firstCode) {
        const QString submenu = tr(title);
        entries.append(LayerMenuEntry{tr("1 frame"), firstCode, submenu});
        entries.append(LayerMenuEntry{tr("5 frames"), firstCode + 1, submenu});
        entries.append(LayerMenuEntry{tr("10 frames"), firstCode + 2, submenu});
        entries.append(LayerMenuEntry{tr("All frames"), firstCode + toVideoEnd, submenu});
    };

    if (pointHit) {
        add("Delete &Point", LayerCommands::DeletePoint);
        add("Delete &Label", LayerCommands::DeleteLabel);
    }
    add("Delete &Contour", LayerCommands::DeleteContour);
    add("&Rename...", LayerCommands::Rename);
    add("&Change depth", LayerCommands::ChangeDepth);
    const bool notCreatedHere = f != layer.createdFrame;
    if (notCreatedHere) {
        separator();
        add("Enforce this frame to key frame", LayerCommands::EnforceKeyFrame);
        add("Remove all the user labels", LayerCommands::RemoveUserLabels);
    }
    separator();

    const bool forwardEnd = layer.isAtForwardEnd(f);
    const bool backwardEnd = layer.isAtBackwardEnd(f);
    const bool wholeVideo = layer.endFrame >= numFrames - 1 && layer.startFrame < 1;
    const bool extendable = forwardEnd || backwardEnd || !wholeVideo;

    // A box is tracked (as a box) and replicated from its ends like a polygon.
    if (!layer.contourAt(f).isPolygon) {
        if (forwardEnd)
            addRange("Forward tracking", LayerCommands::TrackForward1);
        if (backwardEnd)
            addRange("Backward tracking", LayerCommands::TrackBackward1);
        if (forwardEnd || backwardEnd)
            separator();
        if (forwardEnd)
            addRange("Forward replicate", LayerCommands::ReplicateForward1);
        if (backwardEnd)
            addRange("Backward replicate", LayerCommands::ReplicateBackward1);
        if (!wholeVideo)
            add("Replicate to the rest", LayerCommands::ReplicateToRest);
        if (extendable)
            separator();
        add("Remove all the annotations before this frame", LayerCommands::RemoveBefore);
        add("Remove all the annotations after this frame", LayerCommands::RemoveAfter);
        return entries;
    }

    bool previousFound = false;
    bool nextFound = false;
    const bool betweenKeyFrames = layer.previousKeyFrame(f, previousFound) < f && previousFound
                                  && layer.nextKeyFrame(f, nextFound) > f && nextFound;
    if (betweenKeyFrames) {
        separator();
        add("Track between key frames", LayerCommands::TrackBetweenKeyFrames);
    }
    if (forwardEnd)
        addRange("Forward tracking", LayerCommands::TrackForward1);
    if (backwardEnd)
        addRange("Backward tracking", LayerCommands::TrackBackward1);
    if (!wholeVideo)
        add("Track all the frames", LayerCommands::TrackAll);
    if (extendable)
        separator();
    if (forwardEnd)
        addRange("Forward replicate", LayerCommands::ReplicateForward1);
    if (backwardEnd)
        addRange("Backward replicate", LayerCommands::ReplicateBackward1);
    if (!wholeVideo)
        add("Replicate to the rest", LayerCommands::ReplicateToRest);
    if (extendable)
        separator();
    if (notCreatedHere)
        add("Cut labeling beyond this frame", LayerCommands::CutBeyond);
    if (layer.endFrame - layer.startFrame > 0)
        add("Remove all trackings", LayerCommands::RemoveTrackings);
    return entries;
}

bool applyLayerEdit(LayerObject &layer, int code, int f, int vertex, int numFrames)
{
    if (const std::optional<FrameRangeCommand> range = frameRangeCommand(code)) {
        if (range->track)
            return false;
        const int end = range->forward ? numFrames - 1 : 0;
        const int step = range->forward ? range->frames : -range->frames;
        layer.replicateTo(range->frames == 0 ? end : f + step);
        return true;
    }
    switch (code) {
    case LayerCommands::DeletePoint:
        layer.deletePoint(vertex);
        return true;
    case LayerCommands::DeleteLabel:
        layer.unlabelPoint(f, vertex);
        return true;
    case LayerCommands::EnforceKeyFrame:
        layer.labelAllPoints(f);
        return true;
    case LayerCommands::RemoveUserLabels:
        layer.unlabelAllPoints(f);
        return true;
    case LayerCommands::CutBeyond:
        layer.cutAt(f);
        return true;
    case LayerCommands::RemoveTrackings:
        layer.removeTrackings();
        return true;
    case LayerCommands::ReplicateToRest:
        layer.replicateTo(0);
        layer.replicateTo(numFrames - 1);
        return true;
    case LayerCommands::RemoveBefore:
        layer.removeBefore(f);
        return true;
    case LayerCommands::RemoveAfter:
        layer.removeAfter(f);
        return true;
    default:
        return false;
    }
}
