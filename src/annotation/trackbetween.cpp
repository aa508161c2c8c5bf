#include "trackbetween.h"

#include "opencvthreads.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

BetweenKeyFrames refused(const QString &reason)
{
    BetweenKeyFrames result;
    result.reason = reason;
    return result;
}

// One run from `from` toward `to`, by offset from `first`, its own key frame's
// outline included. The run works on a copy of the layer that ends at `from`,
// so that it may start there. `frameDone` is told of each frame between the
// key frames and returns false to stop.
BetweenRun runFrom(const QList<LayerObject> &layers, int layerIndex, int from, int to, int first,
                   TrackingMode mode, const FrameReader &readFrame,
                   const std::function<bool()> &frameDone)
{
    const int span = std::abs(to - from); // into the other key frame too
    BetweenRun outcome = BetweenRun::empty(std::abs(to - from) + 1);
    outcome.outlines[from - first] = layers.at(layerIndex).contourAt(from).points;
    QList<LayerObject> scratch = layers;
    LayerObject &layer = scratch[layerIndex];
    layer.startFrame = layer.endFrame = from;
    QImage picture;
    if (!readFrame(from, picture) || picture.isNull())
        return outcome;
    LayerTrackingRun run;
    if (!run.start(scratch, layerIndex, from, picture, to > from, span, mode, readFrame))
        return outcome;
    while (const std::optional<TrackedFrame> tracked = run.next()) {
        const int at = tracked->frame - first;
        outcome.outlines[at] = tracked->contour;
        outcome.confidence[at] = tracked->confidence;
        outcome.vertexConfidence[at] = tracked->vertexConfidence;
        if (tracked->frame != to && !frameDone()) // the key frame itself is not counted
            run.stop();
    }
    return outcome;
}

// How sure a run was of vertex k at offset `at`, 0..1 (1 when its tracker
// computes no confidence).
double sureness(const BetweenRun &run, int at, qsizetype k)
{
    const QList<double> &perVertex = run.vertexConfidence.at(at);
    if (k < perVertex.size() && std::isfinite(perVertex.at(k)))
        return std::clamp(perVertex.at(k), 0.0, 1.0);
    const double c = run.confidence.at(at);
    return c >= 0 && std::isfinite(c) ? std::min(c, 1.0) : 1.0;
}

// The offsets a run can be used at, walking from its key frame at `key` in
// steps of `step` (+1 forward, -1 backward): up to the first frame it did not
// reach, or (unsureHandsOver) the first frame it was unsure of. Returns the
// last usable offset.
int usableEnd(const BetweenRun &run, int key, int step, int end, qsizetype n, bool unsureHandsOver)
{
    int at = key;
    while (at + step != end && run.outlines.at(at + step).size() == n) {
        at += step;
        const double c = run.confidence.at(at);
        if (unsureHandsOver && c >= 0 && c < 0.5)
            break;
    }
    return at;
}

// The accumulated uncertainty of vertex k from the key frame at `key` to `at`.
std::vector<double> accumulated(const BetweenRun &run, int key, int step, int usable, qsizetype n,
                                double perFrame)
{
    std::vector<double> sum(size_t(n) * size_t(run.outlines.size()), 0.0);
    for (int at = key + step; at != usable + step; at += step) {
        for (qsizetype k = 0; k < n; ++k) {
            const double before = sum[size_t((at - step) * n + k)];
            sum[size_t(at * n + k)] = before + perFrame + (1.0 - sureness(run, at, k));
        }
    }
    return sum;
}

// The share of a run that ends (is lost) after offset `usable`, going from its
// key frame at `key`, left to it at offset `at`: 1 for a run that reaches the
// other key frame, falling to 0 where it is lost.
double share(int key, int usable, int otherKey, int at)
{
    if (usable + (otherKey > key ? 1 : -1) == otherKey)
        return 1.0;
    const double reach = std::abs(usable - key) + 1;
    return std::clamp((reach - std::abs(at - key)) / reach, 0.0, 1.0);
}

} // namespace

BetweenRun BetweenRun::empty(int frames)
{
    BetweenRun run;
    run.outlines.resize(frames);
    run.confidence.fill(-1.0, frames);
    run.vertexConfidence.resize(frames);
    return run;
}

namespace {

// The backward run's weight for every vertex of every frame both runs reached
// (offsets fEnd.. are left out), from their accumulated uncertainty and how far
// each is from being lost.
std::vector<double> baseWeights(const BetweenRun &forward, const BetweenRun &backward, int span,
                                int fEnd, int bEnd, qsizetype n, const BetweenBlend &blend)
{
    const std::vector<double> u = accumulated(forward, 0, 1, fEnd, n, blend.perFrame);
    const std::vector<double> v = accumulated(backward, span, -1, bEnd, n, blend.perFrame);
    std::vector<double> weights(size_t(n) * size_t(span + 1), 0.5);
    for (int at = std::max(1, bEnd); at <= std::min(fEnd, span - 1); ++at) {
        const double shareF = share(0, fEnd, span, at);
        const double shareB = share(span, bEnd, 0, at);
        for (qsizetype k = 0; k < n; ++k) {
            const double up = u[size_t(at * n + k)];
            const double vp = v[size_t(at * n + k)];
            const double wB = (up + vp > 0 ? up / (up + vp) : 0.5) * shareB;
            const double wF = (up + vp > 0 ? vp / (up + vp) : 0.5) * shareF;
            weights[size_t(at * n + k)] = wB + wF > 0 ? wB / (wB + wF) : 0.5;
        }
    }
    return weights;
}

// The forward run's error at every offset 1 .. span - 1 for vertex k, split
// from the runs' disagreement: each run's error a random walk from its key
// frame with steps as uncertain as the tracker was there.
void splitGap(const BetweenRun &forward, const BetweenRun &backward, int span, qsizetype n,
              double perFrame, std::vector<QPointF> &errorF)
{
    errorF.assign(size_t(n) * size_t(span + 1), QPointF());
    std::vector<QPointF> step(size_t(span + 1));
    std::vector<double> spread(size_t(span + 1), 0.0);
    for (qsizetype k = 0; k < n; ++k) {
        const auto gap = [&](int at) {
            if (forward.outlines.at(at).size() != n || backward.outlines.at(at).size() != n)
                at = std::clamp(at, 1, span - 1); // a run that did not reach the other key frame
            return forward.outlines.at(at).at(k) - backward.outlines.at(at).at(k);
        };
        QPointF sum;
        double spreadSum = 0;
        for (int at = 1; at <= span; ++at) {
            // How uncertain each run's step between offsets at - 1 and at was.
            const double qF = std::max(perFrame, 1e-9) + 1.0 - sureness(forward, at, k);
            const double qB = std::max(perFrame, 1e-9) + 1.0 - sureness(backward, at - 1, k);
            step[size_t(at)] = (gap(at) - gap(at - 1)) * (qF / (qF + qB));
            spread[size_t(at)] = qF * qB / (qF + qB);
            sum += step[size_t(at)];
            spreadSum += spread[size_t(at)];
        }
        const QPointF rest = gap(span) - sum;
        QPointF error;
        for (int at = 1; at < span; ++at) {
            error += step[size_t(at)] + rest * (spread[size_t(at)] / spreadSum);
            errorF[size_t(at * n + k)] = error;
        }
    }
}

} // namespace

QList<QList<QPointF>> blendBetweenRuns(const BetweenRun &forward, const BetweenRun &backward,
                                       int first, int last, qsizetype n, const BetweenBlend &blend)
{
    const int span = last - first;
    QList<QList<QPointF>> result(span - 1);
    if (forward.outlines.size() != span + 1 || backward.outlines.size() != span + 1 || n < 1
        || forward.outlines.first().size() != n || backward.outlines.last().size() != n)
        return result;
    const int fEnd = usableEnd(forward, 0, 1, span, n, blend.unsureHandsOver);
    const int bEnd = usableEnd(backward, span, -1, 0, n, blend.unsureHandsOver);
    std::vector<double> weights = baseWeights(forward, backward, span, fEnd, bEnd, n, blend);
    std::vector<QPointF> errorF;
    const bool split = blend.splitDisagreement && fEnd == span - 1 && bEnd == 1;
    if (split)
        splitGap(forward, backward, span, n, blend.perFrame, errorF);
    for (int at = 1; at < span; ++at) {
        QList<QPointF> &out = result[at - 1];
        if (split) {
            for (qsizetype k = 0; k < n; ++k)
                out.append(forward.outlines.at(at).at(k) - errorF[size_t(at * n + k)]);
            continue;
        }
        const bool haveF = at <= fEnd;
        const bool haveB = at >= bEnd;
        if (haveF != haveB) {
            out = haveF ? forward.outlines.at(at) : backward.outlines.at(at);
            continue;
        }
        if (!haveF) {
            if (fEnd == 0 && bEnd == span)
                continue; // neither run tracked a frame
            // Between two early ends: from the one run's last outline to the other's.
            const double w = double(at - fEnd) / double(bEnd - fEnd);
            for (qsizetype k = 0; k < n; ++k)
                out.append((1.0 - w) * forward.outlines.at(fEnd).at(k)
                           + w * backward.outlines.at(bEnd).at(k));
            continue;
        }
        const QList<QPointF> &f = forward.outlines.at(at);
        const QList<QPointF> &b = backward.outlines.at(at);
        out.reserve(n);
        for (qsizetype k = 0; k < n; ++k) {
            const double w = weights[size_t(at * n + k)];
            out.append((1.0 - w) * f.at(k) + w * b.at(k));
        }
    }
    return result;
}

bool trackBetweenRuns(const QList<LayerObject> &layers, int layerIndex, int first, int last,
                      TrackingMode mode, const FrameReader &readFrame,
                      const std::function<bool(int done, int total)> &progress,
                      BetweenRun &forward, BetweenRun &backward, QString &reason, bool &stopped)
{
    stopped = false;
    if (layerIndex < 0 || layerIndex >= layers.size()) {
        reason = QStringLiteral("There is no such layer.");
        return false;
    }
    const LayerObject &layer = layers.at(layerIndex);
    if (first + 1 >= last || !layer.isInRange(first) || !layer.isInRange(last)) {
        reason = QStringLiteral("There is no frame between the key frames.");
        return false;
    }
    const ContourLabel &start = layer.contourAt(first);
    const ContourLabel &end = layer.contourAt(last);
    if (!start.isPolygon || !end.isPolygon || start.points.size() < 3
        || start.points.size() != end.points.size()) {
        reason = QStringLiteral("The key frames do not hold one polygon.");
        return false;
    }
    const ScopedOpenCvThreads threads(openCvThreadsForOneLayer);
    const int total = 2 * (last - first - 1);
    int done = 0;
    const auto frameDone = [&] {
        ++done;
        stopped = stopped || (progress && !progress(done, total));
        return !stopped;
    };
    forward = runFrom(layers, layerIndex, first, last, first, mode, readFrame, frameDone);
    if (stopped) {
        backward = BetweenRun::empty(last - first + 1);
        backward.outlines.last() = end.points;
    } else {
        backward = runFrom(layers, layerIndex, last, first, first, mode, readFrame, frameDone);
    }
    return true;
}

BetweenKeyFrames trackBetweenKeyFrames(const QList<LayerObject> &layers, int layerIndex, int first,
                                       int last, TrackingMode mode, const FrameReader &readFrame,
                                       const BetweenProgress &progress)
{
    BetweenKeyFrames result;
    BetweenRun forward;
    BetweenRun backward;
    if (!trackBetweenRuns(layers, layerIndex, first, last, mode, readFrame, progress, forward,
                          backward, result.reason, result.stopped))
        return refused(result.reason);
    result.ok = true;
    result.first = first;
    result.last = last;
    result.contours = blendBetweenRuns(forward, backward, first, last,
                                       layers.at(layerIndex).contourAt(first).points.size());
    return result;
}
