// How many threads OpenCV's own parallel loops use while a tracking run steps, set for a
// scope and put back after it. The count is process-wide in OpenCV, so only one run at a
// time may hold a guard: the window runs one tracking job at a time, movarin-cli one run.
#pragma once

// OpenCV's threads for a run of one layer. They do not pay there: bench_opencvthreads measures
// one robust layer at 720p 0.99x as fast with 2 threads as with 1 and 1.05x with 4 (0.49 and
// 0.26 of a thread's worth each), and OpenCV's default (every core) 0.96x for 1.2 cores of CPU.
// With several layers each has one thread (trackLayersTogether).
constexpr int openCvThreadsForOneLayer = 1;

class ScopedOpenCvThreads
{
public:
    // `threads` < 1 leaves OpenCV's count as it is.
    explicit ScopedOpenCvThreads(int threads);
    ~ScopedOpenCvThreads();
    ScopedOpenCvThreads(const ScopedOpenCvThreads &) = delete;
    ScopedOpenCvThreads &operator=(const ScopedOpenCvThreads &) = delete;

private:
    int previous = -1; // the count to put back; -1 when nothing was set
};
