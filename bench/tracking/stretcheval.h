// Two measures of the tracking evaluation beside the simulated annotator (annotator.h):
//
//  - "Track between key frames": a clip is cut into stretches between true key frames every
//    `stretch` frames (the layers in front given as layers of the annotation); over each stretch the blend of a forward and a backward run that
//    trackBetweenKeyFrames (src/annotation/trackbetween.h) gives is compared with a forward run
//    alone from the earlier key frame over the same frames. Both are scored by the annotator's
//    error (mean vertex error for vertex truth; mean boundary distance for a silhouette, whose
//    later key frame is the annotator's polygon turned to the vertex order nearest the forward
//    run's outline there, as a user correcting that outline would leave it). A frame a run did
//    not reach keeps the outline of the frame before it.
//  - Box tracking: a box layer started at the true outline's bounding box in frame 0 and
//    carried by trackBox through the clip (restarted at the true box where it fails), scored
//    by its intersection over union with the true bounding box in every frame.
//
// Header-only, used by eval_tracking.
#pragma once

#include "annotator.h"
#include "boxtracking.h"
#include "layerobject.h"
#include "trackbetween.h"

#include <QElapsedTimer>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace Evaluation {

struct BetweenScore
{
    double forwardSum = 0; // error summed over the frames inside the stretches
    double betweenSum = 0;
    int frames = 0;
    int stretches = 0;

    double forwardMean() const { return frames > 0 ? forwardSum / frames : 0; }
    double betweenMean() const { return frames > 0 ? betweenSum / frames : 0; }
    // Track-between's error against the forward run's; below 0.5 halves it.
    double ratio() const { return forwardSum > 0 ? betweenSum / forwardSum : 0; }
    void add(const BetweenScore &o)
    {
        forwardSum += o.forwardSum;
        betweenSum += o.betweenSum;
        frames += o.frames;
        stretches += o.stretches;
    }
};

// `polygon` with its vertices turned (cyclically) so that they lie nearest `near`'s.
inline QList<QPointF> turnedNearest(const QList<QPointF> &polygon, const QList<QPointF> &near)
{
    const int n = int(polygon.size());
    if (n == 0 || near.size() != n)
        return polygon;
    int best = 0;
    double bestSum = 1e300;
    for (int shift = 0; shift < n; ++shift) {
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            const QPointF d = polygon[(i + shift) % n] - near[i];
            sum += d.x() * d.x() + d.y() * d.y();
        }
        if (sum < bestSum) {
            bestSum = sum;
            best = shift;
        }
    }
    QList<QPointF> turned;
    for (int i = 0; i < n; ++i)
        turned.append(polygon[(i + best) % n]);
    return turned;
}

// The layers in front of the tracked object as the clip gives them: the k-th outline of every
// frame is layer k, nearer than the object, over the whole clip.
inline QList<LayerObject> occluderLayers(const Clip &clip)
{
    QList<LayerObject> layers;
    for (int f = 0; f < clip.frameCount(); ++f) {
        for (int k = 0; k < clip.truth[f].occluders.size(); ++k) {
            while (layers.size() <= k) {
                LayerObject layer;
                layer.initEmpty(clip.frameCount());
                layer.startFrame = layer.createdFrame = 0;
                layer.endFrame = clip.frameCount() - 1;
                layers.append(layer);
            }
            for (const QPointF &p : clip.truth[f].occluders[k])
                layers[k].contours[f].appendPoint(p, true);
            layers[k].contours[f].updateBoundingBox();
        }
    }
    return layers;
}

// The clip's annotation with key frames `first` and `last` of the object (one key frame when
// they are the same) as layer 0, nearer layers after it (occluderLayers).
inline QList<LayerObject> keyFrameLayers(const Clip &clip, int first, const QList<QPointF> &a,
                                         int last, const QList<QPointF> &b)
{
    LayerObject layer;
    layer.initEmpty(clip.frameCount());
    layer.depth.fill(100.0);
    layer.startFrame = layer.createdFrame = first;
    layer.endFrame = last;
    for (const auto &[f, points] : {std::make_pair(first, &a), std::make_pair(last, &b)}) {
        if (!layer.contours[f].points.isEmpty())
            continue; // one key frame
        for (const QPointF &p : *points)
            layer.contours[f].appendPoint(p, true);
        layer.contours[f].updateBoundingBox();
        layer.globalLabel[f] = true;
    }
    return QList<LayerObject>{layer} + occluderLayers(clip);
}

// The outlines of frames first + 1 .. last - 1, each missing one replaced by the one before.
inline QList<QList<QPointF>> filledIn(QList<QList<QPointF>> outlines, const QList<QPointF> &start)
{
    const QList<QPointF> *previous = &start;
    for (QList<QPointF> &o : outlines) {
        if (o.size() != start.size())
            o = *previous;
        previous = &o;
    }
    return outlines;
}

// Track between key frames against a forward run alone over the stretches of `clip`.
inline BetweenScore scoreBetween(const Clip &clip, TrackingMode mode, int stretch)
{
    BetweenScore score;
    const FrameReader read = [&clip](int f, QImage &image) {
        if (f < 0 || f >= clip.frameCount())
            return false;
        image = clip.frames[f];
        return true;
    };
    for (int first = 0; first + stretch < clip.frameCount(); first += stretch) {
        const int last = first + stretch;
        const QList<QPointF> &a = clip.annotation(first);
        // The forward run alone: the later key frame does not matter to it.
        QList<LayerObject> layers = keyFrameLayers(clip, first, a, first, a);
        QList<QList<QPointF>> forward(stretch - 1);
        LayerTrackingRun run;
        QImage picture = clip.frames[first];
        QList<QPointF> forwardAtLast = a;
        if (run.start(layers, 0, first, picture, true, stretch, mode, read)) {
            while (const std::optional<TrackedFrame> t = run.next()) {
                if (t->frame > first && t->frame < last)
                    forward[t->frame - first - 1] = t->contour;
                else if (t->frame == last)
                    forwardAtLast = t->contour;
            }
        }
        forward = filledIn(forward, a);
        const QList<QPointF> b = clip.vertexTruth()
                                     ? clip.annotation(last)
                                     : turnedNearest(clip.annotation(last), forwardAtLast);
        const BetweenKeyFrames between =
            trackBetweenKeyFrames(keyFrameLayers(clip, first, a, last, b), 0, first, last, mode,
                                  read);
        const QList<QList<QPointF>> blended =
            filledIn(between.ok ? between.contours : QList<QList<QPointF>>(stretch - 1), a);
        for (int i = 0; i < stretch - 1; ++i) {
            score.forwardSum += std::min(frameError(clip, first + 1 + i, forward[i]), 1e3);
            score.betweenSum += std::min(frameError(clip, first + 1 + i, blended.value(i)), 1e3);
            ++score.frames;
        }
        ++score.stretches;
    }
    return score;
}

struct BoxScore
{
    double iouSum = 0;
    int frames = 0, over08 = 0, restarts = 0;
    double milliseconds = 0;

    double meanIou() const { return frames > 0 ? iouSum / frames : 0; }
    void add(const BoxScore &o)
    {
        iouSum += o.iouSum;
        frames += o.frames;
        over08 += o.over08;
        restarts += o.restarts;
        milliseconds += o.milliseconds * o.frames;
    }
};

// The true bounding box of the object in frame f: of its vertices, or of its silhouette.
inline QRectF trueBox(const Clip &clip, int f)
{
    if (clip.vertexTruth()) {
        const QList<QPointF> &c = clip.truth[f].contour;
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const QPointF &p : c) {
            x0 = std::min(x0, p.x());
            y0 = std::min(y0, p.y());
            x1 = std::max(x1, p.x());
            y1 = std::max(y1, p.y());
        }
        return c.isEmpty() ? QRectF() : QRectF(QPointF(x0, y0), QPointF(x1, y1));
    }
    const cv::Rect r = cv::boundingRect(clip.truth[f].silhouette);
    return QRectF(r.x, r.y, std::max(0, r.width - 1), std::max(0, r.height - 1));
}

inline double boxIou(const QRectF &a, const QRectF &b)
{
    const QRectF both = a.normalized().intersected(b.normalized());
    const double inter = both.isEmpty() ? 0 : both.width() * both.height();
    const double uni = a.width() * a.height() + b.width() * b.height() - inter;
    return uni > 0 ? inter / uni : 0;
}

inline BoxScore scoreBoxes(const Clip &clip, const std::vector<FrameImages> &frames)
{
    BoxScore score;
    QRectF box = trueBox(clip, 0);
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (int f = 1; f < clip.frameCount(); ++f) {
        timer.start();
        const BoxTrackResult step = trackBox(frames[size_t(f - 1)].image, frames[size_t(f)].image,
                                             box);
        nanoseconds += timer.nsecsElapsed();
        box = step.box;
        const double iou = boxIou(box, trueBox(clip, f));
        score.iouSum += iou;
        score.over08 += iou >= 0.8 ? 1 : 0;
        ++score.frames;
        if (!step.tracked || box.isEmpty()) {
            ++score.restarts;
            box = trueBox(clip, f);
        }
    }
    score.milliseconds = nanoseconds / 1e6 / std::max(1, score.frames);
    return score;
}

// The rows of one part: per clip, track between key frames and the forward run alone for
// each mode, and box tracking; printed as Markdown tables.
class StretchTable
{
public:
    static constexpr int stretch = 10;
    static const std::vector<std::pair<const char *, TrackingMode>> &modes()
    {
        static const std::vector<std::pair<const char *, TrackingMode>> m = {
            {"classic", TrackingMode::Classic},
            {"robust", TrackingMode::Robust},
            {"rob-mark", TrackingMode::RobustMarking}};
        return m;
    }

    void add(const Clip &clip, const std::vector<FrameImages> &frames)
    {
        Row row;
        row.name = clip.name;
        row.vertex = clip.vertexTruth();
        for (const auto &mode : modes())
            row.between.push_back(scoreBetween(clip, mode.second, stretch));
        row.boxes = scoreBoxes(clip, frames);
        rows.push_back(std::move(row));
    }

    void print() const
    {
        std::printf("\nTrack between key frames every %d frames against a forward run alone over "
                    "the same frames: mean error of each (pixels: vertex error, or boundary "
                    "distance for silhouettes), and their ratio (target <= 0.5):\n\n| clip |",
                    stretch);
        for (const auto &mode : modes())
            std::printf(" %s fwd / between (ratio) |", mode.first);
        std::printf("\n|---|");
        for (size_t m = 0; m < modes().size(); ++m)
            std::printf("---|");
        std::printf("\n");
        for (const bool vertex : {true, false}) {
            std::vector<BetweenScore> totals(modes().size());
            bool any = false;
            for (const Row &row : rows) {
                if (row.vertex != vertex)
                    continue;
                any = true;
                std::printf("| %s |", qPrintable(row.name));
                for (size_t m = 0; m < row.between.size(); ++m) {
                    printBetween(row.between[m], false);
                    totals[m].add(row.between[m]);
                }
                std::printf("\n");
            }
            if (!any)
                continue;
            std::printf("| **all, %s** |", vertex ? "vertex truth" : "silhouettes");
            for (const BetweenScore &t : totals)
                printBetween(t, true);
            std::printf("\n");
        }
        std::printf("\nBox tracking from the true bounding box in frame 0 (restarted at the true "
                    "box where it fails): mean IoU with the true box, share of frames at IoU >= "
                    "0.8, restarts, ms per frame:\n\n| clip | IoU | >= 0.8 | restarts | ms |\n"
                    "|---|---|---|---|---|\n");
        BoxScore all;
        for (const Row &row : rows) {
            printBox(qPrintable(row.name), row.boxes);
            all.add(row.boxes);
        }
        all.milliseconds /= std::max(1, all.frames);
        printBox("**all**", all);
        std::fflush(stdout);
    }

private:
    struct Row
    {
        QString name;
        bool vertex = true;
        std::vector<BetweenScore> between;
        BoxScore boxes;
    };
    static void printBetween(const BetweenScore &s, bool bold)
    {
        const char *b = bold ? "**" : "";
        std::printf(" %s%.2f / %.2f (%.2f)%s |", b, s.forwardMean(), s.betweenMean(), s.ratio(),
                    b);
    }
    static void printBox(const char *name, const BoxScore &s)
    {
        std::printf("| %s | %.3f | %.0f%% | %d | %.2f |\n", name, s.meanIou(),
                    100.0 * s.over08 / std::max(1, s.frames), s.restarts, s.milliseconds);
    }
    std::vector<Row> rows;
};

} // namespace Evaluation
