/*
 * Describes the layer menu in constant tables and interprets command codes by searching them. For
 * a menu, the layer and frame are first reduced to one array of yes/no conditions, and each table
 * row whose condition holds becomes one or more entries. The chosen code later comes back to be
 * named, decoded into a direction and length, or applied to the layer. Nothing is kept between
 * calls, so the codes, the family offsets and the order of the conditions are what the parts must
 * agree on.
 */
#include "layercommands.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// The tables hold plain literals because they are constexpr; each text is translated here when it
// is looked up, under one fixed context.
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
    {LayerCommands::TrackOnFromHere, "Track on from here"},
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
// familyOf and frameRangeCommand both search these rows. The offsets 0, 1, 2 and 6 from one first
// code must not hit a code of another command, or that command would be taken for a range.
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
    // Codes 11, 12, 13 and 17 all give 11, with steps 0, 1, 2 and 6. Code 30 is 19 and 9 away from
    // the two tracking families and below the others, so it comes back as 30.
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
    // The search uses the family's first code, so "Track forward 10 frames" (13) finds the row of
    // code 11. A code without a row falls back to "Edit" instead of failing.
    const auto *named = std::find_if(std::begin(commandNames), std::end(commandNames),
                                     [key](const Named &n) { return n.code == key; });
    return tr(named != std::end(commandNames) ? named->name : "Edit");
}

std::optional<FrameRangeCommand> frameRangeCommand(int code)
{
    for (const RangeFamily &family : rangeFamilies) {
        // Code 23 is 12 past the first family, which matches nothing, then 2 past the second:
        // backward tracking over rangeLengths[2], or 10 frames. Code 27 gives step 6 there and the
        // length 0, meaning up to the video's end.
        const int step = code - family.first;
        if (step == toVideoEnd)
            return FrameRangeCommand{family.track, family.forward, 0};
        // The lower bound matters: a code below the family's first gives a negative step, which
        // must not index the array.
        if (step >= 0 && step < int(std::size(rangeLengths)))
            return FrameRangeCommand{family.track, family.forward, rangeLengths[step]};
    }
    return std::nullopt;
}

int trackOnFrames(const LayerObject &layer, int f)
{
    // The layer's last frame is ruled out before frame f + 1 is looked up; value() also gives
    // false where the list has no such entry.
    if (!layer.isInRange(f) || f >= layer.endFrame || !layer.tracked.value(f + 1))
        return 0;
    bool found = false;
    const int next = layer.nextKeyFrame(f, found);
    // The key frame itself is not tracked over: from frame 12 with the next key frame at 20,
    // frames 13 to 19 remain, so 7. With no key frame after it and a last frame of 30, frames 13
    // to 30 remain, so 18. A key frame directly after f gives 0.
    return found ? next - f - 1 : layer.endFrame - f;
}

namespace {

// When a row of a layer's menu is shown.
enum class When {
    Always,
    PointHit,       // the click hit a vertex
    NotCreatedHere, // the frame is not the one the layer was created in
    ForwardEnd,     // the layer's last frame, with frames after it
    BackwardEnd,    // the layer's first frame, with frames before it
    AtAnEnd,        // either of the two
    NotWholeVideo,  // the layer does not span every frame
    Extendable,     // any of the three above
    KeyFrameRuns,   // either of the two below
    TrackOn,        // frames to track on to (trackOnFrames)
    BetweenKeys,    // the frame lies strictly between two key frames
    SeveralFrames,  // the layer spans more than one frame
    // Gives Holds its size. The conditions above are indices into that array, so their order must
    // match the list conditions() returns.
    Count,
};
using Holds = std::array<bool, std::size_t(When::Count)>;

// One row: a command, a submenu of the four range commands from `code`, or
// (text null) a separator.
struct MenuRow
{
    When when;
    const char *text;
    int code = LayerCommands::NoCommand;
    bool range = false;
};

using C = LayerCommands;

// Separators carry a condition like the commands do, so a separator disappears together with the
// group it belongs to.
constexpr MenuRow commonRows[] = {
    {When::PointHit, "Delete &Point", C::DeletePoint},
    {When::PointHit, "Delete &Label", C::DeleteLabel},
    {When::Always, "Delete &Contour", C::DeleteContour},
    {When::Always, "&Rename...", C::Rename},
    {When::Always, "&Change depth", C::ChangeDepth},
    {When::NotCreatedHere, nullptr},
    {When::NotCreatedHere, "Enforce this frame to key frame", C::EnforceKeyFrame},
    {When::NotCreatedHere, "Remove all the user labels", C::RemoveUserLabels},
    {When::Always, nullptr},
};

// Added after commonRows when the contour in the clicked frame is a polygon. A row marked true at
// its end names the first code of a range family and unfolds into a submenu; its code must
// therefore be the one for 1 frame.
constexpr MenuRow polygonRows[] = {
    {When::KeyFrameRuns, nullptr},
    {When::TrackOn, "Track on from here", C::TrackOnFromHere},
    {When::BetweenKeys, "Track between key frames", C::TrackBetweenKeyFrames},
    {When::ForwardEnd, "Forward tracking", C::TrackForward1, true},
    {When::BackwardEnd, "Backward tracking", C::TrackBackward1, true},
    {When::NotWholeVideo, "Track all the frames", C::TrackAll},
    {When::Extendable, nullptr},
    {When::ForwardEnd, "Forward replicate", C::ReplicateForward1, true},
    {When::BackwardEnd, "Backward replicate", C::ReplicateBackward1, true},
    {When::NotWholeVideo, "Replicate to the rest", C::ReplicateToRest},
    {When::Extendable, nullptr},
    {When::NotCreatedHere, "Cut labeling beyond this frame", C::CutBeyond},
    {When::SeveralFrames, "Remove all trackings", C::RemoveTrackings},
};

// A box is tracked (as a box) and replicated from its ends like a polygon.
constexpr MenuRow boxRows[] = {
    {When::TrackOn, "Track on from here", C::TrackOnFromHere},
    {When::TrackOn, nullptr},
    {When::ForwardEnd, "Forward tracking", C::TrackForward1, true},
    {When::BackwardEnd, "Backward tracking", C::TrackBackward1, true},
    {When::AtAnEnd, nullptr},
    {When::ForwardEnd, "Forward replicate", C::ReplicateForward1, true},
    {When::BackwardEnd, "Backward replicate", C::ReplicateBackward1, true},
    {When::NotWholeVideo, "Replicate to the rest", C::ReplicateToRest},
    {When::Extendable, nullptr},
    {When::Always, "Remove all the annotations before this frame", C::RemoveBefore},
    {When::Always, "Remove all the annotations after this frame", C::RemoveAfter},
};

// Which conditions hold for `layer` in frame f.
Holds conditions(const LayerObject &layer, int f, int numFrames, bool pointHit)
{
    const bool forwardEnd = layer.isAtForwardEnd(f);
    const bool backwardEnd = layer.isAtBackwardEnd(f);
    // Frames count from 0: in a video of 100 frames the layer covers it all when it starts at
    // frame 0 and ends at 99.
    const bool wholeVideo = layer.endFrame >= numFrames - 1 && layer.startFrame < 1;
    bool previousFound = false;
    bool nextFound = false;
    // Each found flag is read only after the call that sets it, which the left-to-right evaluation
    // of && guarantees. Both comparisons are strict, so a result equal to f does not count as
    // lying between two key frames.
    const bool between = layer.previousKeyFrame(f, previousFound) < f && previousFound
                         && layer.nextKeyFrame(f, nextFound) > f && nextFound;
    const bool trackOn = trackOnFrames(layer, f) > 0;
    // The values are positional, one per enumerator of When before Count. Swapping two, or adding
    // a condition at one place only, would show rows under the wrong condition without any compile
    // error.
    return {true,
            pointHit,
            f != layer.createdFrame,
            forwardEnd,
            backwardEnd,
            forwardEnd || backwardEnd,
            !wholeVideo,
            forwardEnd || backwardEnd || !wholeVideo,
            trackOn || between,
            trackOn,
            between,
            layer.endFrame - layer.startFrame > 0};
}

// N is deduced from the table passed in, so a row added to a table needs no count changed.
template<std::size_t N>
void appendRows(QList<LayerMenuEntry> &entries, const MenuRow (&rows)[N], const Holds &holds)
{
    for (const MenuRow &row : rows) {
        if (!holds.at(std::size_t(row.when)))
            continue;
        if (!row.text) {
            // A default entry has no text and the code NoCommand, which is how a separator is told
            // from a command.
            entries.append(LayerMenuEntry());
        } else if (!row.range) {
            entries.append(LayerMenuEntry{tr(row.text), row.code, {}});
        } else {
            const QString submenu = tr(row.text);
            // The four entries repeat the submenu's name, which ties them together in the flat
            // list. For the first code 21 they carry 21, 22, 23 and 27, the codes
            // frameRangeCommand decodes again.
            entries.append(LayerMenuEntry{tr("1 frame"), row.code, submenu});
            entries.append(LayerMenuEntry{tr("5 frames"), row.code + 1, submenu});
            entries.append(LayerMenuEntry{tr("10 frames"), row.code + 2, submenu});
            entries.append(LayerMenuEntry{tr("All frames"), row.code + toVideoEnd, submenu});
        }
    }
}

} // namespace

QList<LayerMenuEntry> layerMenuEntries(const LayerObject &layer, int f, int numFrames,
                                       bool pointHit)
{
    const Holds holds = conditions(layer, f, numFrames, pointHit);
    QList<LayerMenuEntry> entries;
    appendRows(entries, commonRows, holds);
    // The contour of this one frame decides between the tables.
    if (layer.contourAt(f).isPolygon)
        appendRows(entries, polygonRows, holds);
    else
        appendRows(entries, boxRows, holds);
    return entries;
}

bool applyLayerEdit(LayerObject &layer, int code, int f, int vertex, int numFrames)
{
    // Range codes are taken out first, so the switch below has no cases for them. Tracking ones
    // are refused before the layer is touched.
    if (const std::optional<FrameRangeCommand> range = frameRangeCommand(code)) {
        if (range->track)
            return false;
        const int end = range->forward ? numFrames - 1 : 0;
        const int step = range->forward ? range->frames : -range->frames;
        // replicateTo takes a target frame, not a count: from frame 40, 5 frames forward means
        // frame 45 and 10 backward means 30. Only for the length 0 is the target the video's last
        // frame or frame 0.
        layer.replicateTo(range->frames == 0 ? end : f + step);
        return true;
    }
    switch (code) {
    // Deleting a vertex passes no frame, while removing its label applies to frame f.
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
        // Both ends of the video are reached in turn, first back to frame 0 and then on to the
        // last frame, as one edit.
        layer.replicateTo(0);
        layer.replicateTo(numFrames - 1);
        return true;
    case LayerCommands::RemoveBefore:
        layer.removeBefore(f);
        return true;
    case LayerCommands::RemoveAfter:
        layer.removeAfter(f);
        return true;
    // Reached by codes the layer alone can't serve, such as DeleteContour, Rename, ChangeDepth or
    // TrackAll, as well as by NoCommand and unknown codes. The false result tells the caller that
    // nothing was changed.
    default:
        return false;
    }
}
