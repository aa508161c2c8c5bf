// How many threads OpenCV's own parallel loops use while a tracking run steps, set for a
// scope and put back after it. The count is process-wide in OpenCV, so only one run at a
// time may hold a guard: the window runs one tracking job at a time, movarin-cli one run.
#pragma once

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
