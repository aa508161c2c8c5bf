// The exports' frames on several cores: the work of each frame (rasterising,
// drawing, encoding; everything but writing files) runs on worker threads,
// and its result is handed back on the calling thread in frame order, where
// the files are written and progress is reported. The output is the same
// whatever the number of threads: the work of a frame depends on that frame
// alone.
#pragma once

#include <QThreadPool>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The number of threads an export uses when asked for `requested`: 0 (or less)
// means the machine's cores; 1 runs the export on the calling thread.
int exportThreads(int requested);

// How many frames of `bytesPerFrame` each may be in the works at once within
// the exports' memory budget (at least one, at most twice the threads).
int framesInFlight(qint64 bytesPerFrame, int threads);

// Work objects with large buffers (rasters, fields), taken by a frame's work
// and given back when it ends, so that the buffers are made once per thread
// rather than once per frame.
template<typename T>
class SparePool
{
public:
    class Lease
    {
    public:
        Lease(SparePool &pool, std::unique_ptr<T> item)
            : owner(pool)
            , held(std::move(item))
        {}
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease()
        {
            std::lock_guard<std::mutex> lock(owner.mutex);
            owner.items.push_back(std::move(held));
        }
        T &operator*() const { return *held; }
        T *operator->() const { return held.get(); }

    private:
        SparePool &owner;
        std::unique_ptr<T> held;
    };

    Lease take()
    {
        std::unique_ptr<T> item;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!items.empty()) {
                item = std::move(items.back());
                items.pop_back();
            }
        }
        return Lease(*this, item ? std::move(item) : std::make_unique<T>());
    }

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<T>> items;
};

// Runs work(k) for k = 0 .. count - 1 and consume(k, result) for each in order
// of k on the calling thread, with up to `threads` workers and at most
// `inFlight` results made ahead of the one consumed. Stops as soon as consume
// returns false; false then.
template<typename Result>
bool runFramesInOrder(int count, int threads, int inFlight, const std::function<Result(int)> &work,
                      const std::function<bool(int, Result &)> &consume)
{
    threads = std::max(1, std::min(threads, count));
    inFlight = std::max(1, inFlight);
    if (threads == 1) {
        for (int k = 0; k < count; ++k) {
            Result result = work(k);
            if (!consume(k, result))
                return false;
        }
        return true;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Result>> ready(
        static_cast<size_t>(inFlight)); // frame k in ready[k % inFlight]
    int next = 0;                       // the next frame a worker takes
    int consumed = 0;                   // frames handed to consume
    bool stop = false;
    const auto worker = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || next >= count || next < consumed + inFlight; });
            if (stop || next >= count)
                return;
            const int k = next++;
            lock.unlock();
            Result result = work(k);
            lock.lock();
            ready[size_t(k % inFlight)] = std::move(result);
            changed.notify_all();
        }
    };
    // The workers run on the application's global thread pool: its threads
    // keep their caches (fonts, glyphs) from one export to the next, and the
    // painter fills large areas on the thread that draws instead of handing
    // parts to that same pool and waiting for them.
    int running = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int t = 0; t < threads; ++t) {
            const bool started = QThreadPool::globalInstance()->tryStart([&] {
                worker();
                std::lock_guard<std::mutex> done(mutex);
                --running;
                changed.notify_all();
            });
            if (!started)
                break;
            ++running;
        }
    }
    if (running == 0) // the pool is busy with other work: do it here
        return runFramesInOrder<Result>(count, 1, inFlight, work, consume);
    bool finished = true;
    for (int k = 0; k < count; ++k) {
        std::optional<Result> &slot = ready[size_t(k % inFlight)];
        Result result;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return slot.has_value(); });
            result = std::move(*slot);
            slot.reset();
        }
        const bool goOn = consume(k, result);
        std::lock_guard<std::mutex> lock(mutex);
        ++consumed;
        changed.notify_all();
        if (!goOn) {
            stop = true;
            finished = false;
            break;
        }
    }
    std::unique_lock<std::mutex> lock(mutex);
    stop = true;
    changed.notify_all();
    changed.wait(lock, [&] { return running == 0; });
    return finished;
}
