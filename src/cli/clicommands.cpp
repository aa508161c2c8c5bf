/*
 * Carries out the info, export, track and import commands, each a function that returns the
 * process exit code. Export, track and import take their options out of a copy of the arguments
 * until one file name must remain, and only then touch any file. A project is loaded into one
 * ProjectData, which tracking changes in memory and which is written only when no direction has
 * failed or been interrupted. The CliStop is armed just before the long work and polled by the
 * progress callbacks, whose false return asks that work to halt.
 */
#include "clicommands.h"

#include "exports.h"
#include "layertracking.h"
#include "projectreader.h"
#include "projectwriter.h"
#include "videoimport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Hands back the code it was given, so a command can report its reason and leave in a single
// return statement.
int fail(int code, const QString &reason)
{
    // One line: the reason may carry line breaks from a reader or the OS.
    QString line = reason.simplified();
    std::fprintf(stderr, "movarin-cli: %s\n", qPrintable(line));
    return code;
}

// Reads the project named on the command line; false with the reason.
bool loadProject(const QString &path, ProjectData &data, QString &reason)
{
    // Tested ahead of the reader so that a wrong path, or a folder, gets a plain reason of its
    // own.
    if (!QFileInfo(path).isFile()) {
        reason = QStringLiteral("cannot read the project %1: no such file")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    ProjectReadResult read = readProject(path);
    if (!read.ok) {
        reason = QStringLiteral("cannot read the project %1: %2")
                     .arg(QDir::toNativeSeparators(path), read.errorString);
        return false;
    }
    // The caller's data is assigned only here, after a good read. On both failures above it stays
    // as it was and only the reason is set.
    data = std::move(read.data);
    return true;
}

// The project's folder, ready to be put before a frame name: "clips/a" becomes "clips/a/". An
// empty folder stays empty, because a lone slash would make the names point at the root of the
// file system.
QString frameFolder(const ProjectData &data)
{
    QString folder = data.folder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// Keeps the order of the file list, so first() on the result is the earliest missing frame. A
// directory that bears a frame's name counts as missing too.
QStringList missingFrames(const ProjectData &data)
{
    const QString folder = frameFolder(data);
    QStringList missing;
    for (const QString &name : data.fileList)
        if (!QFileInfo(folder + name).isFile())
            missing << name;
    return missing;
}

// 1-based frame numbers of the frames where `has` holds, as "1-3,7,9-12".
template<typename Predicate>
QString frameRanges(int count, Predicate has)
{
    QStringList parts;
    int k = 0;
    while (k < count) {
        if (!has(k)) {
            ++k;
            continue;
        }
        // Stretches the run while the next frame also qualifies. The bound is tested before the
        // predicate, so `has` is asked only about indices from 0 to count - 1.
        int last = k;
        while (last + 1 < count && has(last + 1))
            ++last;
        // Printed from 1: a run over indices 0 to 2 gives "1-3", and a lone index 6 gives "7".
        parts << (last == k ? QString::number(k + 1)
                            : QStringLiteral("%1-%2").arg(k + 1).arg(last + 1));
        k = last + 1;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(','));
}

// A progress bar on standard error, drawn only when that is a terminal.
class ProgressBar
{
public:
    // Whether standard error is a terminal is settled once here. The timer starts now, so work
    // that ends within 100 ms draws nothing before its last step.
    ProgressBar(const QString &label, const CliStop &stopRequest)
        : title(label)
        , stop(stopRequest)
        , shown(isatty(fileno(stderr)) != 0)
    {
        timer.start();
    }
    // Ends the bar's line, so that what is printed after the bar's scope starts on a fresh one.
    // This is why export and import keep the bar in an inner block.
    ~ProgressBar()
    {
        if (shown && drawn)
            std::fputc('\n', stderr);
    }
    // Called by the work at each step; false asks it to halt.
    bool update(int done, int total)
    {
        // Draws at most once in 100 ms so that quick steps do not flood the terminal, but lets the
        // last step through so that the bar ends full.
        if (shown && (done == total || timer.elapsed() >= 100)) {
            timer.restart();
            const int width = 40;
            // 30 of 120 fills 40 * 30 / 120 = 10 cells. The product is taken in 64 bits so that a
            // large count cannot overflow, and a total of 0 draws a full bar instead of dividing
            // by zero.
            const int filled = total > 0 ? int(qint64(width) * done / total) : width;
            // The carriage return goes back to the start of the line, so each drawing covers the
            // one before.
            std::fprintf(stderr, "\r%s [%s%s] %d/%d", qPrintable(title),
                         QByteArray(filled, '#').constData(),
                         QByteArray(width - filled, '.').constData(), done, total);
            std::fflush(stderr);
            drawn = true;
        }
        // Answered on every call, drawn or not, so a stop request is also passed on when the
        // output is redirected and when a drawing is skipped.
        return !stop.requested();
    }

private:
    QString title;
    // Held by reference, so each update sees the current state; the object must outlive the bar.
    const CliStop &stop;
    bool shown;
    // Set by the first drawing; until then the destructor has no line to end.
    bool drawn = false;
    QElapsedTimer timer;
};

// Takes "--name value" out of args; false when the value is missing.
bool takeOption(QStringList &args, const QString &name, QString &value, bool &present)
{
    // An absent option is no error: the result is true, `present` is false and `value` keeps the
    // default the caller put there. Only an option at the very end of the list, with nothing after
    // it, gives false.
    const qsizetype i = args.indexOf(name);
    present = i >= 0;
    if (!present)
        return true;
    if (i + 1 >= args.size())
        return false;
    value = args.at(i + 1);
    // Removes the name and its value together. Only the first occurrence goes, so a caller can
    // repeat the call to collect a repeated option, or let a second one show up as a surplus
    // argument.
    args.remove(i, 2);
    return true;
}

} // namespace

QString cliUsage()
{
    return QStringLiteral(
        "Usage:\n"
        "  movarin-cli info PROJECT\n"
        "      Frames, layers with their classes and ranges, key frames, tracked and\n"
        "      low-confidence frames.\n"
        "  movarin-cli export PROJECT --format masks|coco|mot|flow|labels --out DIR\n"
        "      masks:  mask_NNNNNN.png per frame (pixel = layer index + 1, 0 = none) and "
        "legend.json\n"
        "      coco:   DIR/annotations.json (COCO instance segmentation)\n"
        "      mot:    DIR/gt.txt (MOT Challenge: frame,id,x,y,w,h,conf,-1,-1,-1)\n"
        "      flow:   flow_NNNNNN.flo (Middlebury) and .png per frame pair, and flow.json\n"
        "      labels: \"Label \" + frame file name per frame, the annotation drawn on the frame\n"
        "      DIR is created when missing.\n"
        "  movarin-cli track PROJECT --layer NAME [--layer NAME...]|--all-layers\n"
        "                    --forward|--backward|--all [--frames N]\n"
        "                    [--mode robust|classic] [--unsure stop|mark] [--out PROJECT2]\n"
        "      Tracks the layer from the end (--forward) or start (--backward) of its range\n"
        "      through N frames (default: to the video's end), or both ways (--all), and\n"
        "      writes the project to PROJECT2 (default: over PROJECT, replaced atomically).\n"
        "      The robust tracker stops at a frame it is unsure of (--unsure stop, the\n"
        "      default), or marks it low-confidence and goes on (--unsure mark).\n"
        "      Several layers are tracked together on all cores, nearest first where one\n"
        "      hides another, as tracking them one after another would.\n"
        "      A box layer follows its object as a box (moved and scaled).\n"
        "  movarin-cli import VIDEO --out DIR [--format png|jpeg] [--replace] [--keep-damaged]\n"
        "      Decodes every frame of VIDEO into DIR as frame_00001.png, ... (or .jpg), upright\n"
        "      and in full-range colour, numbered as ffmpeg -i VIDEO frame_%05d.png numbers them.\n"
        "      DIR only appears once complete; --replace replaces an existing DIR. A damaged\n"
        "      video fails, naming the frames that could be read; --keep-damaged writes those,\n"
        "      each under its own number in the video.\n"
        "  movarin-cli --help\n"
        "Exit status: 0 success, 1 failure (reason on standard error), 2 wrong command line.\n");
}

int runInfo(const QStringList &args)
{
    if (args.size() != 1)
        return fail(ExitUsage, QStringLiteral("info takes one project file (see --help)"));
    ProjectData data;
    QString reason;
    if (!loadProject(args.first(), data, reason))
        return fail(ExitFailure, reason);
    // Missing frame files are only counted here, whereas export and track refuse to start with any
    // missing.
    const QStringList missing = missingFrames(data);
    std::printf("project: %s\n", qPrintable(QDir::toNativeSeparators(args.first())));
    std::printf("frames: %d in %s\n", data.numFrames,
                qPrintable(QDir::toNativeSeparators(frameFolder(data))));
    std::printf("missing frame files: %d\n", int(missing.size()));
    std::printf("layers: %d\n", int(data.layers.size()));
    for (qsizetype i = 0; i < data.layers.size(); ++i) {
        const LayerObject &layer = data.layers.at(i);
        const auto inRange = [&layer](int k) {
            return layer.isInRange(k);
        };
        // Layers are numbered from 1 in the listing, as the frames are.
        std::printf("layer %d \"%s\"\n", int(i + 1), qPrintable(layer.name));
        if (!layer.layerClass.isEmpty())
            std::printf("  class: %s\n", qPrintable(layer.layerClass));
        std::printf("  frames: %s\n", qPrintable(frameRanges(data.numFrames, inRange)));
        // Judged from the contour at the layer's first frame alone.
        std::printf("  shape: %s\n",
                    layer.contourAt(layer.startFrame).isPolygon ? "polygon" : "box");
        // A key frame carries a global or a local label. value(k) falls back to false where there
        // is no entry for k, and the range test leaves out labels outside the layer's range.
        std::printf("  key frames: %s\n", qPrintable(frameRanges(data.numFrames, [&](int k) {
                        return inRange(k)
                               && (layer.globalLabel.value(k) || layer.localLabel.value(k));
                    })));
        std::printf("  tracked frames: %s\n", qPrintable(frameRanges(data.numFrames, [&](int k) {
                        return inRange(k) && layer.tracked.value(k);
                    })));
        std::printf("  low-confidence frames: %s\n",
                    qPrintable(frameRanges(data.numFrames,
                                           [&](int k) { return layer.isLowConfidence(k); })));
    }
    return ExitOk;
}

int runExportCommand(const QStringList &arguments, const CliStop &stop)
{
    // A copy, because takeOption removes what it reads.
    QStringList args = arguments;
    QString formatName;
    QString out;
    bool hasFormat = false;
    bool hasOut = false;
    if (!takeOption(args, QStringLiteral("--format"), formatName, hasFormat) || !hasFormat)
        return fail(ExitUsage, QStringLiteral("export needs --format masks|coco|mot|flow|labels"));
    if (!takeOption(args, QStringLiteral("--out"), out, hasOut) || !hasOut || out.isEmpty())
        return fail(ExitUsage, QStringLiteral("export needs --out DIR"));
    ExportFormat format;
    if (!exportFormatFromName(formatName, format))
        return fail(ExitUsage,
                    QStringLiteral("unknown format \"%1\" (masks, coco, mot, flow, labels)")
                        .arg(formatName));
    // With the known options taken out, only the project may remain. An unknown option beside it,
    // or a second --out, makes the count wrong and ends here.
    if (args.size() != 1)
        return fail(ExitUsage, QStringLiteral("export takes one project file (see --help)"));

    ProjectData data;
    QString reason;
    if (!loadProject(args.first(), data, reason))
        return fail(ExitFailure, reason);
    // Checked before the output folder is made, so a project with missing frames leaves no empty
    // folder behind.
    const QStringList missing = missingFrames(data);
    if (!missing.isEmpty())
        return fail(ExitFailure,
                    QStringLiteral("%1 of %2 frame files are missing from %3 (first: %4)")
                        .arg(missing.size())
                        .arg(data.numFrames)
                        .arg(QDir::toNativeSeparators(frameFolder(data)), missing.first()));
    // mkpath also succeeds when the folder already exists, so exporting into an existing folder is
    // allowed.
    if (!QDir().mkpath(out) || !QFileInfo(out).isDir())
        return fail(ExitFailure, QStringLiteral("cannot create the output folder %1")
                                     .arg(QDir::toNativeSeparators(out)));

    stop.arm();
    // Past a file size limit a write then fails as on a full disk, and the
    // export says so, instead of the process being killed without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    ExportResult result;
    {
        // The lambda holds the bar by reference, which is enough because runExport is called
        // within the bar's scope. Its return value carries the stop request into the export.
        ProgressBar bar(formatName, stop);
        result = runExport(format, data, out,
                           [&bar](int done, int total) { return bar.update(done, total); });
    }
    if (!result.ok)
        return fail(ExitFailure, result.errorString);
    std::printf("%s: %d files written to %s\n", qPrintable(formatName), result.filesWritten,
                qPrintable(QDir::toNativeSeparators(out)));
    return ExitOk;
}

namespace {

// The "track" command line.
struct TrackRequest
{
    QString project;
    QStringList layerNames; // --layer, in the order given
    bool allLayers = false; // --all-layers
    // Set to `project` when --out is absent, so the project read is then the one replaced.
    QString out;
    // --mode picks the tracker, and --unsure may then switch between the two robust variants.
    TrackingMode mode = TrackingMode::Robust;
    bool forward = false;  // tracks towards the video's end
    bool backward = false; // tracks towards its start (after the forward run with --all)
    int frames = 0;        // at most this many frames per direction; 0: to the video's end
};

// Reads the "track" command line into `request`; the exit code of a wrong one, else -1.
int parseTrackRequest(const QStringList &arguments, TrackRequest &request)
{
    // Options are taken out of this copy one by one, and the project is read last as the only word
    // left.
    QStringList args = arguments;
    QString framesText, modeName = QStringLiteral("robust"), unsureName;
    bool hasLayer = false, hasFrames = false, hasOut = false, hasMode = false, hasUnsure = false;
    // Takes one --layer per round until none is left: "--layer A --layer B" gives A, then B, and
    // the third round finds nothing and ends the loop.
    do {
        QString name;
        if (!takeOption(args, QStringLiteral("--layer"), name, hasLayer))
            return fail(ExitUsage, QStringLiteral("--layer needs a layer name"));
        if (hasLayer)
            request.layerNames << name;
    } while (hasLayer);
    request.allLayers = args.removeAll(QStringLiteral("--all-layers")) > 0;
    // Refuses both wrong cases in one test: no names and no --all-layers compares true with true,
    // while names together with --all-layers compares false with false. Exactly one of the two
    // must be given.
    if (request.layerNames.isEmpty() == !request.allLayers)
        return fail(ExitUsage,
                    QStringLiteral("track needs --layer NAME (repeated) or --all-layers"));
    if (!takeOption(args, QStringLiteral("--frames"), framesText, hasFrames))
        return fail(ExitUsage, QStringLiteral("--frames needs a number"));
    if (!takeOption(args, QStringLiteral("--out"), request.out, hasOut)
        || (hasOut && request.out.isEmpty()))
        return fail(ExitUsage, QStringLiteral("--out needs a file name"));
    if (!takeOption(args, QStringLiteral("--mode"), modeName, hasMode))
        return fail(ExitUsage, QStringLiteral("--mode needs robust or classic"));
    // Without --mode the name is still "robust" from its declaration, so the default passes
    // through the same lookup.
    const std::optional<TrackingMode> mode = trackingModeFromName(modeName);
    if (!mode)
        return fail(ExitUsage, QStringLiteral("unknown tracking mode \"%1\"").arg(modeName));
    request.mode = *mode;
    if (!takeOption(args, QStringLiteral("--unsure"), unsureName, hasUnsure)
        || (hasUnsure && unsureName != QLatin1String("stop") && unsureName != QLatin1String("mark")))
        return fail(ExitUsage, QStringLiteral("--unsure needs stop or mark"));
    // Applies to the robust tracker only. With --mode classic a valid --unsure is accepted and
    // changes nothing.
    if (hasUnsure && isRobust(request.mode))
        request.mode = unsureName == QLatin1String("mark") ? TrackingMode::RobustMarking
                                                           : TrackingMode::Robust;
    // Each switch has its own bit, so any mix gives a sum that is none of 1, 2 and 4: --forward
    // with --backward makes 3 and is refused. Repeating the same switch still counts once, since
    // removeAll takes all its copies.
    const int directions = int(args.removeAll(QStringLiteral("--forward")) > 0)
                           + int(args.removeAll(QStringLiteral("--backward")) > 0) * 2
                           + int(args.removeAll(QStringLiteral("--all")) > 0) * 4;
    if (directions != 1 && directions != 2 && directions != 4)
        return fail(ExitUsage, QStringLiteral("track needs one of --forward, --backward, --all"));
    // 1 runs forward only, 2 backward only, and 4 passes both tests and runs both ways.
    request.forward = directions != 2;
    request.backward = directions != 1;
    bool numberOk = true;
    request.frames = hasFrames ? framesText.toInt(&numberOk) : 0;
    // Zero is refused when typed because it stands for "no limit" inside the request. Text that is
    // no number, or one too large for int, clears numberOk.
    if (!numberOk || (hasFrames && request.frames < 1))
        return fail(ExitUsage, QStringLiteral("--frames needs a positive number"));
    if (args.size() != 1)
        return fail(ExitUsage, QStringLiteral("track takes one project file (see --help)"));
    request.project = args.first();
    if (!hasOut)
        request.out = request.project;
    // Exit codes are zero or more, so -1 cannot be mistaken for one; the caller goes on only when
    // the result is negative.
    return -1;
}

// The index of the one layer named `name`; the exit code when there is none or more, else -1.
int findLayer(const ProjectData &data, const QString &name, int &layerIndex)
{
    // The scan runs on after a match, since a second layer of the same name must be noticed:
    // tracking the first of two would be a guess.
    layerIndex = -1;
    for (qsizetype i = 0; i < data.layers.size(); ++i) {
        if (data.layers.at(i).name != name)
            continue;
        if (layerIndex >= 0)
            return fail(ExitFailure,
                        QStringLiteral("more than one layer is named \"%1\"").arg(name));
        layerIndex = int(i);
    }
    if (layerIndex < 0)
        return fail(ExitFailure, QStringLiteral("unknown layer \"%1\"").arg(name));
    return -1;
}

// One direction of the command: from the layer's end to the video's, at most
// `maxFrames` frames (0: no limit).
LayerTrackingResult trackDirection(ProjectData &data, int layerIndex, const QStringList &paths,
                                   bool forward, int maxFrames, TrackingMode mode,
                                   const CliStop &stop)
{
    // The limit can only shorten the run: with 4 frames left, a limit of 10 still gives 4, and a
    // limit of 3 gives 3.
    const RunSpan span = spanToVideoEnd(data.layers.at(layerIndex), forward);
    const int count = maxFrames > 0 ? std::min(maxFrames, span.count) : span.count;
    // Nothing left to track in this direction. The result carries only a reason, which runTrack
    // prints as a "stopped:" line.
    if (count <= 0) {
        LayerTrackingResult none;
        none.stopReason = QStringLiteral("the layer already reaches the video's %1")
                              .arg(forward ? QStringLiteral("end") : QStringLiteral("start"));
        return none;
    }
    ProgressBar bar(forward ? QStringLiteral("forward") : QStringLiteral("backward"), stop);
    // The tracker is given the layers of `data` itself, the same object that runTrack writes out
    // afterwards.
    return trackLayer(data.layers, layerIndex, paths, span.start, forward, count, mode,
                      [&bar](int, int done, int total) { return bar.update(done, total); });
}

// Several layers at once, each direction over all of them together (forward first with
// --all), on all cores.
int trackSeveral(const TrackRequest &request, ProjectData &data, const QList<int> &layerIndices,
                 const QStringList &paths, const CliStop &stop)
{
    // hardware_concurrency may return 0 when the number of cores is unknown, so at least one
    // thread is asked for.
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    stop.arm();
    QList<LayerTrackingResult> results;
    for (const bool forward : {true, false}) {
        // Skips a direction that was not requested, and the backward run as well when a stop came
        // during the forward one.
        if ((forward && !request.forward) || (!forward && !request.backward) || stop.requested())
            continue;
        ProgressBar bar(forward ? QStringLiteral("forward") : QStringLiteral("backward"), stop);
        results << trackLayersTogether(
            data.layers, layerIndices, paths, forward, request.frames, request.mode, threads,
            [&bar](int done, int total) { return bar.update(done, total); });
        // One failed layer ends the whole command before anything is written, so the results of
        // the other layers are dropped with it.
        for (const LayerTrackingResult &r : std::as_const(results))
            if (!r.ok)
                return fail(ExitFailure, QStringLiteral("tracking failed: %1").arg(r.stopReason));
    }
    // A stop is known only from the CliStop, so it is asked again before writing; a half-tracked
    // project would otherwise replace the old one.
    if (stop.requested())
        return fail(ExitFailure, QStringLiteral("interrupted; the project was not written"));
    QString reason;
    if (!writeProject(request.out, data, &reason))
        return fail(ExitFailure, QStringLiteral("cannot write %1: %2")
                                     .arg(QDir::toNativeSeparators(request.out), reason));
    // Counts one frame per layer and direction: two layers tracked through 30 and 20 frames give
    // 50.
    int tracked = 0;
    for (const LayerTrackingResult &r : std::as_const(results))
        tracked += r.framesTracked;
    std::printf("%d frames tracked over %d layers; written to %s\n", tracked,
                int(layerIndices.size()), qPrintable(QDir::toNativeSeparators(request.out)));
    return ExitOk;
}

} // namespace

int runTrack(const QStringList &arguments, const CliStop &stop)
{
    TrackRequest request;
    // Zero or more is an exit code whose reason has already been printed.
    if (const int wrong = parseTrackRequest(arguments, request); wrong >= 0)
        return wrong;
    ProjectData data;
    QString reason;
    if (!loadProject(request.project, data, reason))
        return fail(ExitFailure, reason);
    QList<int> layerIndices;
    for (const QString &name : std::as_const(request.layerNames)) {
        int index = -1;
        if (const int missingLayer = findLayer(data, name, index); missingLayer >= 0)
            return missingLayer;
        // A layer named twice is tracked once, and then still counts as a single layer when the
        // path is chosen below.
        if (!layerIndices.contains(index))
            layerIndices << index;
    }
    // Every layer, polygons and boxes.
    if (request.allLayers) {
        // No duplicates can arise here, because the command line allows names or --all-layers but
        // not both.
        for (int i = 0; i < data.layers.size(); ++i)
            layerIndices << i;
        if (layerIndices.isEmpty())
            return fail(ExitFailure, QStringLiteral("the project has no layer to track"));
    }
    // All frames of the project must be present, even those outside the span to be tracked.
    const QStringList missing = missingFrames(data);
    if (!missing.isEmpty())
        return fail(ExitFailure,
                    QStringLiteral("%1 of %2 frame files are missing from %3 (first: %4)")
                        .arg(missing.size())
                        .arg(data.numFrames)
                        .arg(QDir::toNativeSeparators(frameFolder(data)), missing.first()));
    // Built in the order of the file list, so the path at index k belongs to frame k.
    QStringList paths;
    for (const QString &name : std::as_const(data.fileList))
        paths << frameFolder(data) + name;

    // The choice depends on the number of layers and not on the option used: --all-layers on a
    // project with one layer takes the single-layer path below, with its fuller report.
    if (layerIndices.size() != 1)
        return trackSeveral(request, data, layerIndices, paths, stop);
    const int layerIndex = layerIndices.first();

    stop.arm();
    QList<LayerTrackingResult> results;
    if (request.forward)
        results << trackDirection(data, layerIndex, paths, true, request.frames, request.mode,
                                  stop);
    // With --all the backward run waits for a good forward run. With --backward alone the list is
    // still empty, and value(0) yields a default-constructed result, so its default `ok` decides.
    if (request.backward && results.value(0).ok && !stop.requested())
        results << trackDirection(data, layerIndex, paths, false, request.frames, request.mode,
                                  stop);
    // Failure is looked at before interruption, so a run that had both reports why the tracking
    // failed.
    for (const LayerTrackingResult &r : std::as_const(results))
        if (!r.ok)
            return fail(ExitFailure, QStringLiteral("tracking failed: %1").arg(r.stopReason));
    if (stop.requested())
        return fail(ExitFailure, QStringLiteral("interrupted; the project was not written"));

    const QString &out = request.out;
    // Reached only after the checks above, which matters because the output is by default the
    // project that was read.
    if (!writeProject(out, data, &reason))
        return fail(
            ExitFailure,
            QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(out), reason));
    // Read from the data after tracking, so the printed range includes the frames just added.
    const LayerObject &layer = data.layers.at(layerIndex);
    int tracked = 0, unsure = 0;
    for (const LayerTrackingResult &r : std::as_const(results)) {
        tracked += r.framesTracked;
        // Unsure frames are added up only in the marking mode, the one for which the closing
        // message speaks of marks.
        unsure += request.mode == TrackingMode::RobustMarking ? r.unsureFrames : 0;
        // A reason on a good result is no failure: the tracker may end early and the frames it did
        // reach are still written.
        if (!r.stopReason.isEmpty())
            std::printf("stopped: %s\n", qPrintable(r.stopReason.simplified()));
    }
    if (unsure > 0)
        std::printf("%d frames marked low-confidence; check them\n", unsure);
    std::printf("%d frames tracked; layer \"%s\" now spans frames %d-%d; written to %s\n", tracked,
                qPrintable(layer.name), layer.startFrame + 1, layer.endFrame + 1,
                qPrintable(QDir::toNativeSeparators(out)));
    return ExitOk;
}

int runImport(const QStringList &arguments, const CliStop &stop)
{
    QStringList args = arguments;
    QString out;
    // Stays "png" when --format is not given.
    QString formatName = QStringLiteral("png");
    bool hasOut = false;
    bool hasFormat = false;
    if (!takeOption(args, QStringLiteral("--out"), out, hasOut) || !hasOut || out.isEmpty())
        return fail(ExitUsage, QStringLiteral("import needs --out DIR"));
    if (!takeOption(args, QStringLiteral("--format"), formatName, hasFormat))
        return fail(ExitUsage, QStringLiteral("--format needs png or jpeg"));
    ImportOptions options;
    // Names are matched exactly, in lower case; "jpg" is taken as another spelling of "jpeg".
    if (formatName == QLatin1String("png"))
        options.format = ImportOptions::Format::Png;
    else if (formatName == QLatin1String("jpeg") || formatName == QLatin1String("jpg"))
        options.format = ImportOptions::Format::Jpeg;
    else
        return fail(ExitUsage,
                    QStringLiteral("unknown frame format \"%1\" (png, jpeg)").arg(formatName));
    options.replaceExisting = args.removeAll(QStringLiteral("--replace")) > 0;
    QString damageNote;
    // The callback is set only with --keep-damaged. It accepts whatever damage is reported and
    // keeps the summary for the end. It writes to damageNote by reference, so that variable must
    // live until importVideo returns.
    if (args.removeAll(QStringLiteral("--keep-damaged")) > 0)
        options.acceptDamage = [&damageNote](const ImportDamage &damage) {
            damageNote = damage.summary();
            return true;
        };
    if (args.size() != 1)
        return fail(ExitUsage, QStringLiteral("import takes one video file (see --help)"));

    stop.arm();
    QString reason;
    int frames = 0;
    bool ok = false;
    {
        ProgressBar bar(QStringLiteral("import"), stop);
        ok = importVideo(
            args.first(), out, options,
            [&bar](int done, int expected) {
                // When the expected number of frames is not known, the count so far stands in for
                // the total: after 57 frames the bar is full and reads 57/57, and the number keeps
                // growing.
                return bar.update(done, expected > 0 ? expected : done);
            },
            &reason, &frames);
    }
    if (!ok)
        return fail(ExitFailure, reason);
    // Printed after the bar has closed and only when the import succeeded, so accepted damage is
    // still told to the user although the exit code is 0.
    if (!damageNote.isEmpty())
        std::printf("damaged: %s\n", qPrintable(damageNote));
    std::printf("import: %d frames written to %s\n", frames,
                qPrintable(QDir::toNativeSeparators(out)));
    return ExitOk;
}
