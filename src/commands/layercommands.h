// The commands of a layer's context menu, as data: their codes, their names on
// the undo stack, the tracking and replication commands decoded into a
// direction and a frame count, the menu a layer offers in a frame, and the
// edits that need nothing but the layer. The labeling controller runs them
// (one undo step each) and the window shows the menu; nothing here knows a
// widget.
#pragma once

#include "layerobject.h"

#include <QList>
#include <QString>

#include <optional>

struct LayerCommands
{
    // Context-menu command codes; the values are fixed.
    enum Command {
        NoCommand = -1,
        DeletePoint = 0,
        DeleteLabel = -2,
        DeleteContour = 1,
        Rename = 2,
        ChangeDepth = 3,
        TrackForward1 = 11,
        TrackForward5 = 12,
        TrackForward10 = 13,
        TrackForwardAll = 17,
        TrackBackward1 = 21,
        TrackBackward5 = 22,
        TrackBackward10 = 23,
        TrackBackwardAll = 27,
        EnforceKeyFrame = 30,
        RemoveUserLabels = 31,
        CutBeyond = 40,
        RemoveTrackings = 41,
        ReplicateForward1 = 51,
        ReplicateForward5 = 52,
        ReplicateForward10 = 53,
        ReplicateForwardAll = 57,
        ReplicateBackward1 = 61,
        ReplicateBackward5 = 62,
        ReplicateBackward10 = 63,
        ReplicateBackwardAll = 67,
        ReplicateToRest = 70,
        RemoveBefore = 81,
        RemoveAfter = 82,
        TrackBetweenKeyFrames = 90,
        TrackOnFromHere = 91,
        TrackAll = 100,
    };
};

// The name of command `code`'s undo step ("Edit" for an unknown code).
QString layerCommandName(int code);

// A tracking or replication command of a fixed length: `frames` frames from
// the current one, or (0) to the video's end in its direction.
struct FrameRangeCommand
{
    bool track = true;
    bool forward = true;
    int frames = 0;
};
std::optional<FrameRangeCommand> frameRangeCommand(int code);

// One entry of a layer's context menu: a command (its text and code, inside
// the submenu `submenu` when that is not empty) or, with code NoCommand, a
// separator.
struct LayerMenuEntry
{
    QString text;
    int code = LayerCommands::NoCommand;
    QString submenu;
};

// The commands layer `layer` offers in `frame` of a video of numFrames frames;
// the vertex commands first when the click was on a vertex (pointHit).
QList<LayerMenuEntry> layerMenuEntries(const LayerObject &layer, int frame, int numFrames,
                                       bool pointHit);

// How many frames "Track on from here" tracks from `frame`, a correction in a
// tracked stretch: those after it up to the layer's next key frame, or to its
// last frame when none follows; 0 (not offered) outside the range, at the
// layer's last frame (forward tracking goes on from there), and unless the
// next frame is a tracked one that is not a key frame.
int trackOnFrames(const LayerObject &layer, int frame);

// The edit of command `code` on `layer` in `frame` that needs nothing but the
// layer (`vertex`: the vertex the vertex commands act on); false when `code`
// is not such a command (deleting, renaming or tracking the layer, changing
// depths, or an unknown code), and nothing is changed. EnforceKeyFrame here
// places every vertex of the frame, as the classic tracker's key frames need;
// with the robust tracker the controller makes the frame a key frame as well
// (LayerObject::enforceKeyFrame).
bool applyLayerEdit(LayerObject &layer, int code, int frame, int vertex, int numFrames);
