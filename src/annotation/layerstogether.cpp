// trackLayersTogether (layertracking.h): the runs of several layers over frames decoded once,
// on a pool of threads, each run stepping into a frame only after the layers in front of it
// there (those before it in nearest-first order) have stored their outline.
#include "layertracking.h"

#include "opencvthreads.h"
#include "visibility.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

QList<int> nearestFirst(const QList<LayerObject> &layers, const QList<int> &layerIndices,
                        bool forward)
{
    QList<int> order = layerIndices;
    const auto depthAtStart = [&layers, forward](int i) {
        if (i < 0 || i >= layers.size())
            return 0.0;
        const LayerObject &layer = layers.at(i);
        return layer.depth.value(spanToVideoEnd(layer, forward).start);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return depthAtStart(a) < depthAtStart(b); });
    return order;
}

namespace {

LayerTrackingResult refusedRun(const QString &reason)
{
    LayerTrackingResult result;
    result.ok = false;
    result.stopReason = reason;
    return result;
}

// The frames of a run over several layers, each decoded by the first run that reads it and
// dropped once every run that was to read it has (or has ended before it).
class SharedFrames
{
public:
    SharedFrames(const FrameReader &decode, QVector<int> readers)
        : m_decode(decode)
        , m_images(readers.size())
        , m_state(readers.size(), Missing)
        , m_readers(std::move(readers))
    {}

    // Frame `f` for one of its readers; null when it cannot be read.
    QImage take(int f)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_ready.wait(lock, [&] { return m_state.at(f) != Decoding; });
        if (m_state.at(f) == Missing) {
            m_state[f] = Decoding;
            lock.unlock();
            QImage image;
            if (!m_decode(f, image))
                image = QImage();
            lock.lock();
            m_images[f] = std::move(image);
            m_state[f] = Decoded;
            m_ready.notify_all();
        }
        QImage image = m_images.at(f);
        drop(f);
        return image;
    }
    // A reader of frame `f` will not read it.
    void release(int f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        drop(f);
    }

private:
    enum State : char { Missing, Decoding, Decoded };
    void drop(int f)
    {
        if (--m_readers[f] <= 0)
            m_images[f] = QImage();
    }

    const FrameReader &m_decode;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    QVector<QImage> m_images;
    QVector<char> m_state;
    QVector<int> m_readers;
};

// What the runs are to do: the layers nearest first (each once), each run's start and frame
// count, how many runs read each frame, and the frames asked for over all runs.
struct RunPlan
{
    QList<int> order;
    QVector<RunSpan> spans;
    QVector<int> readers;
    int total = 0;
};

RunPlan planRuns(const QList<LayerObject> &layers, const QList<int> &layerIndices, int frameCount,
                 bool forward, int maxFrames)
{
    RunPlan plan;
    for (const int i : nearestFirst(layers, layerIndices, forward))
        if (!plan.order.contains(i))
            plan.order.append(i);
    plan.spans.resize(plan.order.size());
    plan.readers.fill(0, std::max(0, frameCount));
    const int step = forward ? 1 : -1;
    for (int p = 0; p < plan.order.size(); ++p) {
        const int i = plan.order.at(p);
        if (i < 0 || i >= layers.size())
            continue;
        RunSpan span = spanToVideoEnd(layers.at(i), forward);
        span.count = maxFrames > 0 ? std::min(maxFrames, span.count) : span.count;
        plan.spans[p] = span;
        if (span.count <= 0)
            continue;
        plan.total += span.count;
        for (int k = 0; k <= span.count; ++k) {
            const int f = span.start + k * step;
            if (f >= 0 && f < plan.readers.size())
                ++plan.readers[f];
        }
    }
    return plan;
}

// The runs of one call and the wavefront between them. `layers` is read and written under
// `mutex` only (a run's start shares the list, so that the next store into it detaches it);
// reached[p] is the last frame run p has stored (its start before the first), done[p] is set once
// it has ended.
class LayersTogether
{
public:
    LayersTogether(QList<LayerObject> &allLayers, RunPlan runPlan, const FrameReader &decode,
                   bool forward, TrackingMode trackingMode, const LayersRunListener &told)
        : layers(allLayers)
        , layerCount(allLayers.size())
        , plan(std::move(runPlan))
        , frames(decode, this->plan.readers)
        , step(forward ? 1 : -1)
        , mode(trackingMode)
        , listener(told)
        , reached(int(this->plan.order.size()))
        , done(int(this->plan.order.size()), 0)
        , results(int(this->plan.order.size()))
    {
        for (int p = 0; p < reached.size(); ++p)
            reached[p] = this->plan.spans.at(p).start;
    }

    // Runs are taken in order, so a run waits only for runs already running or ended.
    void runAll(int threads)
    {
        const int runs = int(plan.order.size());
        const ScopedOpenCvThreads openCvThreads(runs > 1 ? 1 : openCvThreadsForOneLayer);
        std::atomic<int> nextRun{0};
        std::vector<std::thread> pool;
        for (int w = 0; w < std::max(1, std::min(threads, runs)); ++w)
            pool.emplace_back([&] {
                for (int p = nextRun++; p < runs; p = nextRun++)
                    runOne(p);
            });
        for (std::thread &t : pool)
            t.join();
    }

    const LayerTrackingResult &resultOf(int layer) const
    {
        return results.at(int(plan.order.indexOf(layer)));
    }

private:
    void runOne(int p);
    bool startRun(int p, LayerTrackingRun &run, const QImage &startImage, int &nextRead);
    void store(int p, LayerTrackingRun &run, const TrackedFrame &tracked);
    bool isStopping()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }
    QVector<QList<QPointF>> occludersFor(int p, int f);
    void finish(int p, int nextRead, const LayerTrackingResult &result);
    bool passed(int q, int f) const
    {
        return done.at(q) || (step > 0 ? reached.at(q) >= f : reached.at(q) <= f);
    }

    QList<LayerObject> &layers;
    // layers.size(), for reading without the mutex: storing in a layer may detach the list.
    const qsizetype layerCount;
    const RunPlan plan;
    SharedFrames frames;
    const int step;
    const TrackingMode mode;
    const LayersRunListener &listener;
    std::mutex mutex;
    std::condition_variable moved;
    QVector<int> reached;
    QVector<char> done;
    QVector<LayerTrackingResult> results;
    int framesDone = 0;
    bool stopping = false;
};

void LayersTogether::runOne(int p)
{
    const int i = plan.order.at(p);
    const RunSpan span = plan.spans.at(p);
    int nextRead = span.start; // the first planned frame not yet read
    if (i < 0 || i >= layerCount)
        return finish(p, nextRead, refusedRun(QStringLiteral("There is no such layer.")));
    if (span.count <= 0) {
        LayerTrackingResult none;
        none.stopReason = QStringLiteral("The layer already reaches the video's %1.")
                              .arg(step > 0 ? QStringLiteral("end") : QStringLiteral("start"));
        return finish(p, nextRead, none);
    }
    if (isStopping()) {
        LayerTrackingResult none;
        none.stopped = true;
        none.stopReason = QStringLiteral("Stopped before frame %1.").arg(span.start + 1);
        return finish(p, nextRead, none);
    }
    const QImage startImage = frames.take(span.start);
    nextRead += step;
    if (startImage.isNull())
        return finish(p, nextRead,
                      refusedRun(QStringLiteral("Frame %1 cannot be read.").arg(span.start + 1)));
    LayerTrackingRun run;
    if (!startRun(p, run, startImage, nextRead))
        return finish(p, nextRead, run.result());
    // A stop ends each run before the next frame it would track.
    for (;;) {
        if (!run.isFinished() && isStopping()) {
            run.stop();
            break;
        }
        const std::optional<TrackedFrame> tracked = run.next();
        if (!tracked)
            break;
        store(p, run, *tracked);
    }
    finish(p, nextRead, run.result());
}

// Starts run p as the one-at-a-time run would, marking its start frame.
bool LayersTogether::startRun(int p, LayerTrackingRun &run, const QImage &startImage, int &nextRead)
{
    const int i = plan.order.at(p);
    const RunSpan span = plan.spans.at(p);
    std::lock_guard<std::mutex> lock(mutex);
    const FrameReader read = [this, &nextRead](int f, QImage &image) {
        image = frames.take(f);
        nextRead = f + step;
        return !image.isNull();
    };
    if (!run.start(layers, i, span.start, startImage, step > 0, span.count, mode, read))
        return false;
    markRunStart(layers[i], span.start, mode);
    if (listener.started)
        listener.started(i, span.start);
    run.setOccluderSource([this, p](int f) { return occludersFor(p, f); });
    return true;
}

void LayersTogether::store(int p, LayerTrackingRun &run, const TrackedFrame &tracked)
{
    std::lock_guard<std::mutex> lock(mutex);
    const int i = plan.order.at(p);
    storeTrackedFrame(layers[i], tracked);
    reached[p] = tracked.frame;
    ++framesDone;
    if (!stopping && listener.stored && !listener.stored(i, tracked, framesDone, plan.total))
        stopping = true;
    if (stopping)
        run.stop();
    moved.notify_all();
}

QVector<QList<QPointF>> LayersTogether::occludersFor(int p, int f)
{
    const int i = plan.order.at(p);
    std::unique_lock<std::mutex> lock(mutex);
    // Only a layer that can be in front here matters: depths do not change in a run.
    const double depth = layers.at(i).depth.value(f);
    moved.wait(lock, [&] {
        for (int q = 0; q < p; ++q) {
            const int j = plan.order.at(q);
            if (j >= 0 && j < layers.size() && occludesByDepth(layers.at(j).depth.value(f), depth)
                && !passed(q, f))
                return false;
        }
        return true;
    });
    QVector<QList<QPointF>> outlines;
    for (int j : occludingLayerIndices(layers, i, f))
        outlines.append(occluderOutline(layers.at(j).contourAt(f)));
    return outlines;
}

// Run p has ended: the frames it was to read and did not are released.
void LayersTogether::finish(int p, int nextRead, const LayerTrackingResult &result)
{
    const RunSpan span = plan.spans.at(p);
    for (int f = nextRead; span.count > 0 && f != span.start + (span.count + 1) * step; f += step)
        frames.release(f);
    std::lock_guard<std::mutex> lock(mutex);
    results[p] = result;
    done[p] = 1;
    if (listener.ended)
        listener.ended(plan.order.at(p), result);
    moved.notify_all();
}

LayersRunListener progressListener(const std::function<bool(int done, int total)> &progress)
{
    LayersRunListener listener;
    if (progress)
        listener.stored = [progress](int, const TrackedFrame &, int done, int total) {
            return progress(done, total);
        };
    return listener;
}

} // namespace

QList<LayerTrackingResult> trackLayersTogether(QList<LayerObject> &layers,
                                               const QList<int> &layerIndices, int frameCount,
                                               const FrameReader &decode, bool forward,
                                               int maxFrames, TrackingMode mode, int threads,
                                               const LayersRunListener &listener)
{
    layers.detach();
    LayersTogether together(layers, planRuns(layers, layerIndices, frameCount, forward, maxFrames),
                            decode, forward, mode, listener);
    together.runAll(threads);
    QList<LayerTrackingResult> inGivenOrder;
    for (const int i : layerIndices)
        inGivenOrder.append(together.resultOf(i));
    return inGivenOrder;
}

QList<LayerTrackingResult>
trackLayersTogether(QList<LayerObject> &layers, const QList<int> &layerIndices,
                    const QStringList &framePaths, bool forward, int maxFrames, TrackingMode mode,
                    int threads, const std::function<bool(int done, int total)> &progress)
{
    return trackLayersTogether(layers, layerIndices, int(framePaths.size()),
                               frameFileReader(framePaths), forward, maxFrames, mode, threads,
                               progressListener(progress));
}
