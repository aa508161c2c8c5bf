#include "trackbetween.h"

#include "opencvthreads.h"

namespace {

BetweenKeyFrames refused(const QString &reason)
{
    BetweenKeyFrames result;
    result.reason = reason;
    return result;
}

// The outlines one run from `from` toward `to` tracks, by offset from `first`
// (frames it did not reach stay empty). The run works on a copy of the layer
// that ends at `from`, so that it may start there. `frameDone` is told of each
// frame and returns false to stop.
QList<QList<QPointF>> runFrom(const QList<LayerObject> &layers, int layerIndex, int from, int to,
                              int first, TrackingMode mode, const FrameReader &readFrame,
                              const std::function<bool()> &frameDone)
{
    const int span = std::abs(to - from) - 1;
    QList<QList<QPointF>> outlines(std::abs(to - from) + 1);
    QList<LayerObject> scratch = layers;
    LayerObject &layer = scratch[layerIndex];
    layer.startFrame = layer.endFrame = from;
    QImage picture;
    if (!readFrame(from, picture) || picture.isNull())
        return outlines;
    LayerTrackingRun run;
    if (!run.start(scratch, layerIndex, from, picture, to > from, span, mode, readFrame))
        return outlines;
    while (const std::optional<TrackedFrame> tracked = run.next()) {
        outlines[tracked->frame - first] = tracked->contour;
        if (!frameDone())
            run.stop();
    }
    return outlines;
}

} // namespace

BetweenKeyFrames trackBetweenKeyFrames(const QList<LayerObject> &layers, int layerIndex, int first,
                                       int last, TrackingMode mode, const FrameReader &readFrame,
                                       const BetweenProgress &progress)
{
    if (layerIndex < 0 || layerIndex >= layers.size())
        return refused(QStringLiteral("There is no such layer."));
    const LayerObject &layer = layers.at(layerIndex);
    if (first + 1 >= last || !layer.isInRange(first) || !layer.isInRange(last))
        return refused(QStringLiteral("There is no frame between the key frames."));
    const ContourLabel &start = layer.contourAt(first);
    const ContourLabel &end = layer.contourAt(last);
    if (!start.isPolygon || !end.isPolygon || start.points.size() < 3
        || start.points.size() != end.points.size())
        return refused(QStringLiteral("The key frames do not hold one polygon."));

    const ScopedOpenCvThreads threads(openCvThreadsForOneLayer);
    BetweenKeyFrames result;
    const int total = 2 * (last - first - 1);
    int done = 0;
    const auto frameDone = [&] {
        ++done;
        result.stopped = result.stopped || (progress && !progress(done, total));
        return !result.stopped;
    };
    const QList<QList<QPointF>> forward =
        runFrom(layers, layerIndex, first, last, first, mode, readFrame, frameDone);
    const QList<QList<QPointF>> backward =
        result.stopped
            ? QList<QList<QPointF>>(last - first + 1)
            : runFrom(layers, layerIndex, last, first, first, mode, readFrame, frameDone);
    const qsizetype n = start.points.size();
    result.ok = true;
    result.first = first;
    result.last = last;
    for (int i = first + 1; i < last; ++i) {
        const QList<QPointF> &f = forward.at(i - first);
        const QList<QPointF> &b = backward.at(i - first);
        const bool haveForward = f.size() == n;
        const bool haveBackward = b.size() == n;
        QList<QPointF> blended;
        if (haveForward && haveBackward) {
            const double w = double(i - first) / double(last - first);
            blended.reserve(n);
            for (qsizetype k = 0; k < n; ++k)
                blended.append((1.0 - w) * f.at(k) + w * b.at(k));
        } else if (haveForward) {
            blended = f;
        } else if (haveBackward) {
            blended = b;
        }
        result.contours.append(blended);
    }
    return result;
}
