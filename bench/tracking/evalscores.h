// The tables of the tracking evaluation (eval_tracking): per-frame errors of a run without
// corrections, the simulated annotator's totals, calibration, and their printing.
// Header-only.
#pragma once

#include "annotator.h"
#include "evalclips.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace Evaluation {

// Runs each tracker over a clip without corrections, and turns those errors and the annotator's
// results into printed tables. For the free run, a maker from a TrackerKind list goes to
// scoreFreeRun, which returns one Score per clip; FreeTotals pools the scores, and the row and
// totals printers share column widths so that they line up. The kind of truth a clip has decides
// which Score vectors get filled, and so which pair of printers fits it. The annotator's side only
// pools and prints finished results. confidenceInto and pearson stand apart from both paths.
struct TrackerKind
{
    const char *name;
    // Gives a new tracker on each call, owned by the caller, so no state passes from one clip to
    // the next.
    std::function<std::unique_ptr<Tracker>()> make;
};

// The trackers of the annotator's tables, and of the per-frame tables.
inline const std::vector<TrackerKind> &annotatedTrackers()
{
    static const std::vector<TrackerKind> kinds = {
        {"copy",
         [] {
             return std::make_unique<CopyTracker>();
         }},
        {"LK+sim",
         [] {
             return std::make_unique<LucasKanadeTracker>(LucasKanadeTracker::Fit::VertexSimilarity);
         }},
        {"LK+hom",
         [] {
             return std::make_unique<LucasKanadeTracker>(LucasKanadeTracker::Fit::VertexHomography);
         }},
        {"LKc+sim",
         [] {
             return std::make_unique<LucasKanadeTracker>(LucasKanadeTracker::Fit::CornerSimilarity);
         }},
        {"classic",
         [] {
             return std::make_unique<ModeTracker>(TrackingMode::Classic);
         }},
        {"robust",
         [] {
             return std::make_unique<ModeTracker>(TrackingMode::Robust);
         }},
        {"rob-keep",
         [] {
             return std::make_unique<ModeTracker>(TrackingMode::Robust, true);
         }},
        {"rob-mark",
         [] {
             return std::make_unique<ModeTracker>(TrackingMode::RobustMarking);
         }},
        {"mark-keep",
         [] {
             return std::make_unique<ModeTracker>(TrackingMode::RobustMarking, true);
         }},
    };
    return kinds;
}

// Differs from annotatedTrackers by adding the plain vertex fit and having no rob-keep, rob-mark
// or mark-keep. A name found in both lists makes the same tracker, so its rows can be compared
// across tables; keep the two in step when changing one.
inline const std::vector<TrackerKind> &freeRunTrackers()
{
    static const std::vector<TrackerKind> kinds = {
        {"copy",
         [] {
             return std::make_unique<CopyTracker>();
         }},
        {"classic",
         [] {
             return std::make_unique<ModeTracker>(TrackingMode::Classic);
         }},
        {"robust",
         [] {
             return std::make_unique<ModeTracker>(TrackingMode::Robust);
         }},
        {"LK",
         [] {
             return std::make_unique<LucasKanadeTracker>(LucasKanadeTracker::Fit::Vertices);
         }},
        {"LKc+sim",
         [] {
             return std::make_unique<LucasKanadeTracker>(LucasKanadeTracker::Fit::CornerSimilarity);
         }},
        {"LK+sim",
         [] {
             return std::make_unique<LucasKanadeTracker>(LucasKanadeTracker::Fit::VertexSimilarity);
         }},
        {"LK+hom",
         [] {
             return std::make_unique<LucasKanadeTracker>(LucasKanadeTracker::Fit::VertexHomography);
         }},
    };
    return kinds;
}

// ---------------------------------------------------------------------------------------------
// Per-frame errors without corrections

struct Score
{
    // Entry i belongs to clip frame i + 1, as frame 0 only starts the tracker. The vectors on this
    // line but confidence are filled for vertex truth, those on the next for silhouettes.
    QVector<double> vertexError, centroidError, outlineError, confidence;
    QVector<double> iou, fMeasure, distance;
    int stops = 0, restarts = 0;
    double milliseconds = 0;

    // Counts confidences because they alone are appended for both kinds of truth.
    int frames() const { return int(confidence.size()); }
    static double mean(const QVector<double> &values)
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.isEmpty() ? 0 : sum / values.size();
    }
    // The limit itself does not count: errors of 1.9, 2.0 and 2.1 give under(2) == 1.
    int under(double limit) const
    {
        int count = 0;
        for (double e : vertexError)
            count += e < limit ? 1 : 0;
        return count;
    }
    // 1-based frame index into the clip; 0 when never.
    int firstAbove(double limit) const
    {
        // Errors of 1 and 12 with a limit of 10 stop at i = 1 and return 2, the clip frame with
        // the error of 12. Clips without vertex errors return 0 too.
        for (int i = 0; i < vertexError.size(); ++i) {
            if (vertexError[i] > limit)
                return i + 1;
        }
        return 0;
    }
};

// Needs at least one frame, and an image in `frames` for every frame of the clip. The truth enters
// the tracker only through the first outline and the occluders, so drift adds up over the clip.
inline Score scoreFreeRun(const TrackerKind &kind, const LoadedClip &loaded,
                          const std::vector<FrameImages> &frames)
{
    const Clip &clip = loaded.clip;
    Score score;
    std::unique_ptr<Tracker> tracker = kind.make();
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    tracker->start(frames[0], clip.annotation(0), clip.truth[0].occluders);
    for (int f = 1; f < clip.frameCount(); ++f) {
        timer.start();
        const Outcome outcome = tracker->step(frames[size_t(f)], clip.truth[f].occluders);
        // Read before any restart below, so the time covers the steps alone.
        nanoseconds += timer.nsecsElapsed();
        score.confidence.append(outcome.confidence);
        if (outcome.stopped)
            ++score.stops;
        // These two outcomes end the run, so it starts again on the same frame from the tracker's
        // own outline, not from the truth. The frame is still scored with that outline. Other
        // stops are only counted, and the tracker goes on.
        if (outcome.step == TrackerRun::Step::NoVisiblePoint
            || outcome.step == TrackerRun::Step::Failed) {
            ++score.restarts;
            tracker->start(frames[size_t(f)], outcome.contour, clip.truth[f].occluders);
        }
        const QList<QPointF> &found = outcome.contour;
        if (clip.vertexTruth()) {
            const QList<QPointF> &truth = clip.truth[f].contour;
            score.vertexError.append(meanVertexError(found, truth));
            // Separates a shift from a change of shape: an outline that only grew about its
            // centroid has vertex errors but no centroid error.
            const QPointF c = TrackingScenes::centroid(found) - TrackingScenes::centroid(truth);
            score.centroidError.append(std::hypot(c.x(), c.y()));
            score.outlineError.append(
                TrackingScenes::meanOutlineDistance(found, loaded.outlines[f]));
        } else {
            const SilhouetteScore s = silhouetteScore(found, clip.truth[f]);
            score.iou.append(s.iou);
            score.fMeasure.append(s.fMeasure);
            score.distance.append(s.distance);
        }
    }
    // Milliseconds per step: 50,000,000 ns over 5 frames gives 10. The max keeps a clip of one
    // frame from dividing by zero.
    score.milliseconds = nanoseconds / 1e6 / std::max(1, score.frames());
    return score;
}

struct FreeTotals
{
    double errorSum = 0, centroidSum = 0, outlineSum = 0, milliseconds = 0;
    double iouSum = 0, fSum = 0, distanceSum = 0;
    int frames = 0, under2 = 0, clips = 0, neverAbove10 = 0, stops = 0, restarts = 0;

    // Use separate totals for vertex and silhouette clips: `frames` grows with both, the error
    // sums only with their own kind, so mixing them would lower the means.
    void add(const Score &s)
    {
        // One index serves all three vectors because scoreFreeRun appends to them together.
        for (int i = 0; i < s.vertexError.size(); ++i) {
            errorSum += s.vertexError[i];
            centroidSum += s.centroidError[i];
            outlineSum += s.outlineError[i];
        }
        for (int i = 0; i < s.iou.size(); ++i) {
            iouSum += s.iou[i];
            fSum += s.fMeasure[i];
            distanceSum += s.distance[i];
        }
        frames += s.frames();
        under2 += s.under(2);
        ++clips;
        neverAbove10 += s.firstAbove(10) == 0 ? 1 : 0;
        stops += s.stops;
        restarts += s.restarts;
        // Adds up per-clip means, which the totals printers divide by `clips`. Time thus weighs
        // each clip equally, while errors weigh each frame equally.
        milliseconds += s.milliseconds;
    }
};

inline void printVertexRow(const QString &clip, const char *tracker, const Score &s)
{
    const int first = s.firstAbove(10);
    // The text behind qPrintable lives until the printf call ends, so it must stay inside the
    // call; a pointer kept in a variable beforehand would dangle.
    std::printf("%-26s %-8s %8.2f %6.0f%% %8s %9.2f %8.2f %8.2f %5d %5d\n", qPrintable(clip),
                tracker, Score::mean(s.vertexError), 100.0 * s.under(2) / std::max(1, s.frames()),
                first ? qPrintable(QString::number(first)) : "-", Score::mean(s.centroidError),
                Score::mean(s.outlineError), s.milliseconds, s.stops, s.restarts);
}

inline void printVertexTotals(const char *tracker, const FreeTotals &t)
{
    const int n = std::max(1, t.frames);
    // The column that holds the first frame above 10 px in a clip's row holds "clips never above /
    // clips" here; %5d/%-2d fills the same 8 characters.
    std::printf("%-26s %-8s %8.2f %6.0f%% %5d/%-2d %9.2f %8.2f %8.2f %5d %5d\n", "overall", tracker,
                t.errorSum / n, 100.0 * t.under2 / n, t.neverAbove10, t.clips, t.centroidSum / n,
                t.outlineSum / n, t.milliseconds / std::max(1, t.clips), t.stops, t.restarts);
}

inline void printSilhouetteRow(const QString &clip, const char *tracker, const Score &s)
{
    std::printf("%-26s %-8s %7.3f %7.3f %8.2f %8.2f %5d %5d\n", qPrintable(clip), tracker,
                Score::mean(s.iou), Score::mean(s.fMeasure), Score::mean(s.distance),
                s.milliseconds, s.stops, s.restarts);
}

inline void printSilhouetteTotals(const char *tracker, const FreeTotals &t)
{
    const int n = std::max(1, t.frames);
    std::printf("%-26s %-8s %7.3f %7.3f %8.2f %8.2f %5d %5d\n", "overall", tracker, t.iouSum / n,
                t.fSum / n, t.distanceSum / n, t.milliseconds / std::max(1, t.clips), t.stops,
                t.restarts);
}

// ---------------------------------------------------------------------------------------------
// The annotator's figures

struct AnnotatorTotals
{
    int frames = 0, flagged2 = 0, silent2 = 0, flagged4 = 0, silent4 = 0, looks = 0,
        falseAlarms = 0;
    double iouSum = 0, errorSum = 0;
    int iouFrames = 0;
    // The braces zero the counts; without them a default-initialised total would start from
    // indeterminate values. Frames without a confidence fall in no bin, so the bins may add up to
    // less than `frames`.
    std::array<int, confidenceBins> binFrames{}, binWithin{};

    // Both results must come from the same clip and tracker, at 2 px and 4 px. The 4 px run gives
    // only its corrections, which are later divided by the frames of the 2 px run; looks, false
    // alarms, errors and bins are those at 2 px.
    void add(const AnnotatorResult &at2, const AnnotatorResult &at4)
    {
        frames += at2.frames;
        flagged2 += at2.flagged;
        silent2 += at2.silent;
        flagged4 += at4.flagged;
        silent4 += at4.silent;
        looks += at2.looks;
        falseAlarms += at2.falseAlarms;
        for (double v : at2.iou)
            iouSum += v;
        for (double v : at2.error)
            errorSum += v;
        // Counted apart from `frames` so that results with no IoU values do not lower the IoU
        // mean.
        iouFrames += int(at2.iou.size());
        for (int k = 0; k < confidenceBins; ++k) {
            binFrames[size_t(k)] += at2.binFrames[size_t(k)];
            binWithin[size_t(k)] += at2.binWithin[size_t(k)];
        }
    }
};

inline void printAnnotatorHeader()
{
    std::printf("%-26s %-8s %14s %14s %6s %6s %7s %7s\n", "clip", "tracker", "corr@2 (fl/si)",
                "corr@4 (fl/si)", "looks", "false", "err@2", "IoU@2");
}

inline void printAnnotatorLine(const QString &clip, const char *tracker, int frames, int flagged2,
                               int silent2, int flagged4, int silent4, int looks, int falseAlarms,
                               double errorMean, double iouMean, bool withIou)
{
    // Scales counts to a rate per 100 frames: with 200 frames k is 0.5, so 6 flagged and 4 silent
    // corrections print as 5.0 (6/4). Without frames the rates are 0.
    const double k = frames > 0 ? 100.0 / frames : 0;
    const QString at2 =
        QString::asprintf("%5.1f (%d/%d)", k * (flagged2 + silent2), flagged2, silent2);
    const QString at4 =
        QString::asprintf("%5.1f (%d/%d)", k * (flagged4 + silent4), flagged4, silent4);
    std::printf("%-26s %-8s %14s %14s %6.1f %6.1f %7.2f %7s\n", qPrintable(clip), tracker,
                qPrintable(at2), qPrintable(at4), k * looks, k * falseAlarms, errorMean,
                withIou ? qPrintable(QString::asprintf("%.3f", iouMean)) : "-");
}

inline void printCalibration(const char *tracker, const AnnotatorTotals &t)
{
    int any = 0;
    for (int n : t.binFrames)
        any += n;
    // A tracker that never gave a confidence gets no row.
    if (any == 0)
        return;
    std::printf("  %-8s", tracker);
    for (int k = 0; k < confidenceBins; ++k) {
        const int n = t.binFrames[size_t(k)];
        // An empty bin has no share to show; its dash is padded to the 11 characters of a filled
        // one. A bin with 30 of 40 frames within tolerance prints 75% and 40.
        if (n == 0)
            std::printf("       -   ");
        else
            std::printf(" %4.0f%% %4d", 100.0 * t.binWithin[size_t(k)] / n, n);
    }
    std::printf("\n");
}

// The robust mode's confidence after one step from a clip's first frame into `next`.
inline double confidenceInto(const Clip &clip, const QImage &next)
{
    Image<unsigned char> frame;
    frame.fromQImage(clip.frames[0]);
    std::unique_ptr<TrackerRun> run = makeTrackerRun(TrackingMode::Robust);
    run->start(frame, clip.annotation(0));
    // The empty list means no occluders. Visibility is updated again once `frame` holds the next
    // image, before the step that uses it.
    run->updateVisibility({}, frame.width, frame.height);
    frame.fromQImage(next);
    run->updateVisibility({}, frame.width, frame.height);
    run->step(frame);
    // Returned whatever the step's outcome was, which is not looked at here.
    return run->confidence();
}

inline double pearson(const QVector<double> &a, const QVector<double> &b)
{
    // Pairs values by index and ignores the tail of the longer list.
    const int n = int(std::min(a.size(), b.size()));
    if (n < 2)
        return 0;
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    // The sums need no division by n, as it cancels out. For {1, 2, 3} and {2, 4, 6} they are 4, 2
    // and 8, giving 4 / sqrt(16) = 1. A constant list has no spread and gives 0 instead of a
    // division by zero, so 0 can also mean "undefined".
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

} // namespace Evaluation
