// Tracking evaluation: the classic and robust tracking modes beside copying the outline on and
// OpenCV baselines, judged by the corrections a user would have to make and by per-frame
// errors, over clips with exact truth. Run by hand, never by ctest:
//
//     cmake --build build --target eval_tracking
//     bash bench/tracking/render_clips.sh        # once: the rendered and real clips (optional)
//     build/bench/tracking/eval_tracking [--part tune|held] [--clip NAME]... [--frames]
//                                        [--renders DIR] [--no-renders] [--no-stretches]
//                                        [--dump DIR]
//
// (--dump DIR writes a picture of each clip's truth instead; bench/tracking/README.md says
// more.) The clips:
//  - 2-D scenes with exact vertex truth (tests/tracking/trackingscenes.h): textured bodies over
//    textured backgrounds; translation, rotation, scaling, perspective; bursts of fast motion;
//    layers crossing in front; a small object in noise with exposure steps; a panning camera;
//    a shaking hand-held camera with motion blur, flicker, noise and JPEG compression; pale on
//    pale; deforming and articulated bodies; strong edges next to the outline; faces turning
//    into view; texture sliding over a still silhouette;
//  - clips rendered in 3-D with exact silhouettes, and real footage with a colour silhouette,
//    read from the render cache (DIR, build/eval-renders by default) when it is there.
// Every clip belongs to the tune part or the held part; the two are reported apart, and the
// held part is never used to tune a tracker.
//
// The trackers:
//  - classic and robust, driven through makeTrackerRun as the labeling controller drives them,
//    with the true outlines of the layers in front passed to updateVisibility in every frame;
//    the robust mode also marking unsure frames and going on (rob-mark), and either resuming
//    after a correction from the annotator's contour with what it learnt from its first frame
//    (rob-keep, mark-keep);
//  - copy: the outline copied on unchanged;
//  - LK+sim and LK+hom: OpenCV's pyramidal Lucas-Kanade on the outline's vertices and a
//    similarity (estimateAffinePartial2D) or a homography (findHomography) fitted to them with
//    RANSAC, which carries the whole outline;
//  - LKc+sim: Lucas-Kanade on corners inside the object (not on its outline, where half of
//    each window is background) and a similarity fitted to them;
//  - in the per-frame tables also LK (each vertex where Lucas-Kanade puts it).
//
// The measures:
//  - the simulated annotator (annotator.h): the true outline in frame 0, the tracker run
//    forward, frames accepted while within the tolerance (mean vertex error for vertex truth,
//    symmetric mean boundary distance to the true silhouette otherwise), the true outline put
//    as a key frame at the first frame beyond it, and on. Corrections per 100 frames at 2 and
//    4 px, split into flagged (the run stopped there, or marked the frame unsure) and silent;
//    looks (stops at frames within the tolerance) and false alarms (stops or unsure marks at
//    frames within the tolerance) per 100 frames; the mean IoU over the frames of that run
//    with its corrections (silhouette truth); for each confidence decile the share of frames
//    within the tolerance (calibration);
//  - track between key frames against a forward run alone, and box tracking (stretcheval.h);
//  - per-frame errors of one run through the whole clip without corrections (a stop is passed
//    over as if accepted; a run that ended restarts from its last contour): for vertex truth
//    the mean vertex error (pixels, frames 1..n-1), the share of frames under 2 px, the first
//    frame above 10 px, the centroid error, the outline error (each vertex's distance to the
//    true outline: "lost the object" against "vertices slid along it"), milliseconds per frame
//    of tracking alone, stops and restarts; for silhouette truth the IoU, the boundary
//    F-measure at 2 px (DAVIS) and the mean boundary distance.
#include "annotator.h"
#include "evalclips.h"
#include "evalscores.h"
#include "stretcheval.h"
#include "trackingscenes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPolygonF>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#ifndef MOVARIN_EVAL_RENDERS
#define MOVARIN_EVAL_RENDERS "build/eval-renders"
#endif

using namespace Evaluation;

namespace {

struct Options
{
    QStringList only;
    QString part; // empty: both
    QString renders = QStringLiteral(MOVARIN_EVAL_RENDERS);
    bool useRenders = true;
    bool perFrame = false;
    bool stretches = true; // track between key frames and box tracking
    QString dump; // when set: write pictures of the clips' truth there instead of evaluating
};

// One part's figures, gathered clip by clip and printed as tables.
class PartReport
{
public:
    PartReport(bool heldPart, const Options &chosen)
        : held(heldPart)
        , options(chosen)
    {}

    // Runs every tracker over the clip, printing its per-frame rows.
    void addClip(const LoadedClip &loaded)
    {
        const Clip &clip = loaded.clip;
        const std::vector<FrameImages> frames = convertFrames(clip);
        printHeaders(clip);
        Score robust;
        std::map<QString, Score> free;
        for (const TrackerKind &kind : freeRunTrackers()) {
            const Score s = scoreFreeRun(kind, loaded, frames);
            free[QString::fromLatin1(kind.name)] = s;
            if (clip.vertexTruth()) {
                printVertexRow(clip.name, kind.name, s);
                freeVertex[QString::fromLatin1(kind.name)].add(s);
            } else {
                printSilhouetteRow(clip.name, kind.name, s);
                freeSilhouette[QString::fromLatin1(kind.name)].add(s);
            }
            if (QLatin1String(kind.name) == QLatin1String("robust"))
                robust = s;
        }
        std::fflush(stdout);
        if (clip.vertexTruth()) {
            for (int i = 0; i < robust.frames(); ++i) {
                allConfidence.append(robust.confidence[i]);
                allError.append(robust.vertexError[i]);
                if (robust.vertexError[i] < 2)
                    confidenceGood.append(robust.confidence[i]);
                else if (robust.vertexError[i] > 5)
                    confidenceBad.append(robust.confidence[i]);
            }
        }
        if (options.perFrame) {
            for (int i = 0; i < robust.frames(); ++i) {
                if (clip.vertexTruth())
                    std::printf("    frame %2d  robust %6.2f (outline %5.2f) conf %.2f\n", i + 1,
                                robust.vertexError[i], robust.outlineError[i],
                                robust.confidence[i]);
                else
                    std::printf("    frame %2d  robust IoU %.3f F %.3f bdist %6.2f conf %.2f\n",
                                i + 1, robust.iou[i], robust.fMeasure[i], robust.distance[i],
                                robust.confidence[i]);
            }
        }
        QImage blank(clip.frames[0].size(), QImage::Format_RGB32);
        blank.fill(Qt::black);
        blankConfidence.append(confidenceInto(clip, blank));
        if (unrelated.size() == clip.frames[0].size())
            unrelatedConfidence.append(confidenceInto(clip, unrelated));
        unrelated = clip.frames.last();

        std::vector<std::pair<AnnotatorResult, AnnotatorResult>> results;
        for (const TrackerKind &kind : annotatedTrackers()) {
            std::unique_ptr<Tracker> tracker = kind.make();
            const AnnotatorResult at2 = annotate(*tracker, clip, frames, 2);
            tracker = kind.make();
            const AnnotatorResult at4 = annotate(*tracker, clip, frames, 4);
            (clip.vertexTruth() ? vertexTotals : silhouetteTotals)[QString::fromLatin1(kind.name)]
                .add(at2, at4);
            results.emplace_back(at2, at4);
        }
        if (options.stretches)
            stretches.add(clip, frames);
        annotated.emplace_back(clip.name, std::move(results));
        annotatedVertex.push_back(clip.vertexTruth());
        freeScores.push_back(std::move(free));
    }
    bool isEmpty() const { return annotated.empty(); }
    void print()
    {
        printFreeTotals();
        printAnnotator();
        printCalibrationTable();
        printCorrectionSummary();
        printFalseAlarmSummary();
        printFreeSummary();
        if (options.stretches)
            stretches.print();
        std::fflush(stdout);
    }

private:
    void printHeaders(const Clip &clip)
    {
        if (clip.vertexTruth() && !vertexHeader) {
            std::printf("\nPer-frame errors without corrections, vertex truth (pixels; <2px: "
                        "share of frames under 2 px; >10px: first frame above 10 px, overall: "
                        "clips never above; ms: per frame, tracking only; stop: steps that "
                        "end a run, passed over; rest: restarts after NoVisiblePoint/Failed)\n");
            std::printf("%-26s %-8s %8s %7s %8s %9s %8s %8s %5s %5s\n", "clip", "tracker", "vertex",
                        "<2px", ">10px", "centroid", "outline", "ms", "stop", "rest");
            vertexHeader = true;
        }
        if (!clip.vertexTruth() && !silhouetteHeader) {
            std::printf("\nPer-frame scores without corrections, silhouette truth (IoU; F@2: "
                        "boundary F-measure at 2 px; bdist: mean boundary distance, pixels)\n");
            std::printf("%-26s %-8s %7s %7s %8s %8s %5s %5s\n", "clip", "tracker", "IoU", "F@2",
                        "bdist", "ms", "stop", "rest");
            silhouetteHeader = true;
        }
    }
    void printFreeTotals()
    {
        if (vertexHeader) {
            std::printf("\n");
            for (const TrackerKind &kind : freeRunTrackers())
                printVertexTotals(kind.name, freeVertex[QString::fromLatin1(kind.name)]);
        }
        if (silhouetteHeader) {
            std::printf("\n");
            for (const TrackerKind &kind : freeRunTrackers())
                printSilhouetteTotals(kind.name, freeSilhouette[QString::fromLatin1(kind.name)]);
        }
    }
    void printAnnotator()
    {
        std::printf(
            "\nSimulated annotator: corrections per 100 frames at 2 px and at 4 px (flagged/"
            "silent counts), looks and false alarms per 100 frames at 2 px, mean error of "
            "the corrected run at 2 px (pixels), mean IoU of that run (silhouette truth)\n");
        printAnnotatorHeader();
        for (size_t c = 0; c < annotated.size(); ++c) {
            const auto &[name, results] = annotated[c];
            for (size_t t = 0; t < results.size(); ++t) {
                const AnnotatorResult &a = results[t].first, &b = results[t].second;
                printAnnotatorLine(name, annotatedTrackers()[t].name, a.frames, a.flagged, a.silent,
                                   b.flagged, b.silent, a.looks, a.falseAlarms,
                                   Score::mean(a.error), Score::mean(a.iou), !annotatedVertex[c]);
            }
        }
        for (const auto &[label, totals] :
             {std::make_pair("overall, vertex truth", &vertexTotals),
              std::make_pair("overall, silhouettes", &silhouetteTotals)}) {
            if (totals->empty())
                continue;
            std::printf("\n");
            for (const TrackerKind &kind : annotatedTrackers()) {
                const AnnotatorTotals &t = (*totals)[QString::fromLatin1(kind.name)];
                printAnnotatorLine(QString::fromLatin1(label), kind.name, t.frames, t.flagged2,
                                   t.silent2, t.flagged4, t.silent4, t.looks, t.falseAlarms,
                                   t.errorSum / std::max(1, t.frames),
                                   t.iouSum / std::max(1, t.iouFrames), t.iouFrames > 0);
            }
        }
    }
    void printCalibrationTable()
    {
        std::printf("\nCalibration at 2 px: per confidence decile, the share of tracked frames "
                    "within the tolerance and their number\n");
        std::printf("  %-8s", "");
        for (int k = 0; k < confidenceBins; ++k)
            std::printf("   %.1f-%.1f ", k / 10.0, (k + 1) / 10.0);
        std::printf("\n");
        for (const auto &[label, totals] : {std::make_pair("vertex truth", &vertexTotals),
                                            std::make_pair("silhouettes", &silhouetteTotals)}) {
            if (totals->empty())
                continue;
            std::printf(" %s\n", label);
            for (const TrackerKind &kind : annotatedTrackers())
                printCalibration(kind.name, (*totals)[QString::fromLatin1(kind.name)]);
        }

        const auto average = [](const auto &values) {
            double sum = 0;
            for (double v : values)
                sum += v;
            return values.isEmpty() ? 0.0 : sum / values.size();
        };
        const auto lowest = [](const auto &values) {
            double m = 1;
            for (double v : values)
                m = std::min(m, v);
            return m;
        };
        const auto highest = [](const auto &values) {
            double m = 0;
            for (double v : values)
                m = std::max(m, v);
            return m;
        };
        std::printf("\nRobust confidence without corrections (vertex truth): correlation with the "
                    "frame's mean vertex error %.2f; mean %.2f (lowest %.2f) on %d frames under "
                    "2 px, mean %.2f (highest %.2f) on %d frames over 5 px\n",
                    pearson(allConfidence, allError), average(confidenceGood),
                    lowest(confidenceGood), int(confidenceGood.size()), average(confidenceBad),
                    highest(confidenceBad), int(confidenceBad.size()));
        std::printf("Robust confidence on a blank frame: mean %.2f, highest %.2f; on a frame of "
                    "another clip: mean %.2f, highest %.2f\n",
                    average(blankConfidence), highest(blankConfidence),
                    average(unrelatedConfidence), highest(unrelatedConfidence));
    }
    void printCorrectionSummary()
    {
        // The summary, as Markdown tables.
        std::printf("\nSummary of the %s part. Corrections per 100 frames at 2 px (of them silent) "
                    "/ at 4 px:\n\n| clip |",
                    held ? "held" : "tune");
        for (const TrackerKind &kind : annotatedTrackers())
            std::printf(" %s |", kind.name);
        std::printf("\n|---|");
        for (size_t t = 0; t < annotatedTrackers().size(); ++t)
            std::printf("---|");
        std::printf("\n");
        for (const bool vertex : {true, false}) {
            for (size_t c = 0; c < annotated.size(); ++c) {
                if (annotatedVertex[c] != vertex)
                    continue;
                std::printf("| %s |", qPrintable(annotated[c].first));
                for (const auto &[a, b] : annotated[c].second)
                    std::printf(" %.1f (%.1f) / %.1f |", a.per100(a.corrections()),
                                a.per100(a.silent), b.per100(b.corrections()));
                std::printf("\n");
            }
            std::map<QString, AnnotatorTotals> &totals = vertex ? vertexTotals : silhouetteTotals;
            if (totals.empty())
                continue;
            std::printf("| **all, %s** |", vertex ? "vertex truth" : "silhouettes");
            for (const TrackerKind &kind : annotatedTrackers()) {
                const AnnotatorTotals &t = totals[QString::fromLatin1(kind.name)];
                const double k = 100.0 / std::max(1, t.frames);
                std::printf(" **%.1f (%.1f) / %.1f** |", k * (t.flagged2 + t.silent2),
                            k * t.silent2, k * (t.flagged4 + t.silent4));
            }
            std::printf("\n");
        }
    }
    void printFalseAlarmSummary()
    {
        std::printf(
            "\nFalse alarms per 100 frames at 2 px (stops and unsure marks on frames within "
            "it), and the mean IoU of the corrected run at 2 px:\n\n| clips |");
        for (const TrackerKind &kind : annotatedTrackers())
            std::printf(" %s |", kind.name);
        std::printf("\n|---|");
        for (size_t t = 0; t < annotatedTrackers().size(); ++t)
            std::printf("---|");
        std::printf("\n");
        for (const bool vertex : {true, false}) {
            std::map<QString, AnnotatorTotals> &totals = vertex ? vertexTotals : silhouetteTotals;
            if (totals.empty())
                continue;
            std::printf("| %s |", vertex ? "vertex truth" : "silhouettes");
            for (const TrackerKind &kind : annotatedTrackers()) {
                const AnnotatorTotals &t = totals[QString::fromLatin1(kind.name)];
                if (vertex)
                    std::printf(" %.1f |", 100.0 * t.falseAlarms / std::max(1, t.frames));
                else
                    std::printf(" %.1f, IoU %.3f |", 100.0 * t.falseAlarms / std::max(1, t.frames),
                                t.iouSum / std::max(1, t.iouFrames));
            }
            std::printf("\n");
        }
    }
    void printFreeSummary()
    {
        std::printf(
            "\nWithout corrections: mean vertex error in pixels (share of frames under 2 px); "
            "for silhouettes IoU / boundary F at 2 px:\n\n| clip |");
        for (const TrackerKind &kind : annotatedTrackers())
            std::printf(" %s |", kind.name);
        std::printf("\n|---|");
        for (size_t t = 0; t < annotatedTrackers().size(); ++t)
            std::printf("---|");
        std::printf("\n");
        for (const bool vertex : {true, false}) {
            for (size_t c = 0; c < annotated.size(); ++c) {
                if (annotatedVertex[c] != vertex)
                    continue;
                std::printf("| %s |", qPrintable(annotated[c].first));
                for (const TrackerKind &kind : annotatedTrackers()) {
                    const auto found = freeScores[c].find(QString::fromLatin1(kind.name));
                    if (found == freeScores[c].end()) {
                        std::printf(" - |");
                        continue;
                    }
                    const Score &f = found->second;
                    if (vertex)
                        std::printf(" %.2f (%.0f%%) |", Score::mean(f.vertexError),
                                    100.0 * f.under(2) / std::max(1, f.frames()));
                    else
                        std::printf(" %.3f / %.3f |", Score::mean(f.iou), Score::mean(f.fMeasure));
                }
                std::printf("\n");
            }
            std::map<QString, FreeTotals> &totals = vertex ? freeVertex : freeSilhouette;
            if (totals.empty())
                continue;
            std::printf("| **all, %s** |", vertex ? "vertex truth" : "silhouettes");
            for (const TrackerKind &kind : annotatedTrackers()) {
                const auto found = totals.find(QString::fromLatin1(kind.name));
                if (found == totals.end()) {
                    std::printf(" - |");
                    continue;
                }
                const FreeTotals &t = found->second;
                const int n = std::max(1, t.frames);
                if (vertex)
                    std::printf(" **%.2f (%.0f%%)** |", t.errorSum / n, 100.0 * t.under2 / n);
                else
                    std::printf(" **%.3f / %.3f** |", t.iouSum / n, t.fSum / n);
            }
            std::printf("\n");
        }
    }

    bool held;
    const Options &options;
    std::map<QString, AnnotatorTotals> vertexTotals, silhouetteTotals;
    std::map<QString, FreeTotals> freeVertex, freeSilhouette;
    QVector<double> allConfidence, allError, confidenceGood, confidenceBad;
    QList<double> blankConfidence, unrelatedConfidence;
    QImage unrelated;
    bool vertexHeader = false, silhouetteHeader = false;
    std::vector<std::pair<QString, std::vector<std::pair<AnnotatorResult, AnnotatorResult>>>>
        annotated;
    std::vector<bool> annotatedVertex;
    std::vector<std::map<QString, Score>> freeScores;
    StretchTable stretches;
};

// Evaluates one part over its clips, printing the per-frame tables, the annotator's table and
// the calibration.
void evaluatePart(bool held, const Options &options,
                  const std::function<bool(int index, LoadedClip &clip)> &nextClip)
{
    std::printf("\n========== %s part ==========\n", held ? "held" : "tune");
    PartReport report(held, options);
    LoadedClip loaded;
    for (int index = 0; nextClip(index, loaded); ++index)
        report.addClip(loaded);
    if (report.isEmpty()) {
        std::printf("(no clip)\n");
        return;
    }
    report.print();
}

// Reads the command line into `options`; false (after the usage line) when it is wrong.
bool parseOptions(const QStringList &arguments, Options &options)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if ((a == QLatin1String("--clip") || a == QLatin1String("--scene"))
            && i + 1 < arguments.size())
            options.only.append(arguments[++i]);
        else if (a == QLatin1String("--part") && i + 1 < arguments.size())
            options.part = arguments[++i];
        else if (a == QLatin1String("--renders") && i + 1 < arguments.size())
            options.renders = arguments[++i];
        else if (a == QLatin1String("--no-renders"))
            options.useRenders = false;
        else if (a == QLatin1String("--frames"))
            options.perFrame = true;
        else if (a == QLatin1String("--no-stretches"))
            options.stretches = false;
        else if (a == QLatin1String("--dump") && i + 1 < arguments.size())
            options.dump = arguments[++i];
        else {
            std::fprintf(stderr,
                         "usage: eval_tracking [--part tune|held] [--clip NAME]... [--frames] "
                         "[--renders DIR] [--no-renders] [--no-stretches] [--dump DIR]\n");
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    if (!parseOptions(app.arguments(), options))
        return 2;

    QList<TrackingScenes::Scene> scenes = TrackingScenes::evaluationScenes();
    scenes += TrackingScenes::failureScenes();
    QStringList rendered;
    if (options.useRenders) {
        const QDir dir(options.renders);
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QFile::exists(dir.filePath(name + QStringLiteral("/clip.txt"))))
                rendered.append(dir.filePath(name));
        }
        if (rendered.isEmpty())
            std::printf("No rendered clips in %s (bash bench/tracking/render_clips.sh makes "
                        "them); 2-D scenes only.\n",
                        qPrintable(options.renders));
    }

    for (const bool held : {false, true}) {
        if (!options.part.isEmpty()
            && options.part != (held ? QLatin1String("held") : QLatin1String("tune")))
            continue;
        // The clips of this part in order: 2-D scenes, then the render cache's.
        std::vector<std::function<bool(LoadedClip &)>> loaders;
        for (const TrackingScenes::Scene &scene : scenes) {
            if (scene.held != held
                || (!options.only.isEmpty() && !options.only.contains(scene.name)))
                continue;
            loaders.push_back([scene](LoadedClip &clip) {
                clip = clipOf(scene);
                return true;
            });
        }
        for (const QString &folder : rendered) {
            if ((!options.only.isEmpty() && !options.only.contains(QDir(folder).dirName()))
                || renderedHeld(folder) != held)
                continue;
            loaders.push_back([folder](LoadedClip &clip) {
                clip = LoadedClip();
                QString error;
                if (!loadRendered(folder, clip, error)) {
                    std::printf("%s: skipped (%s)\n", qPrintable(folder), qPrintable(error));
                    return false;
                }
                return true;
            });
        }
        if (!options.dump.isEmpty()) {
            QDir().mkpath(options.dump);
            for (const auto &load : loaders) {
                LoadedClip clip;
                if (load(clip))
                    dumpClip(clip.clip, options.dump);
            }
            continue;
        }
        size_t next = 0;
        evaluatePart(held, options, [&](int, LoadedClip &clip) {
            while (next < loaders.size()) {
                if (loaders[next++](clip))
                    return true;
            }
            return false;
        });
    }
    return 0;
}
