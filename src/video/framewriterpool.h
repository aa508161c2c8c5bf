// The video import's encoding pool: converts decoded frames to upright RGB
// and writes them as PNG or JPEG files on several threads. Used by the
// import only.
#pragma once

#include "videoimport.h"

#include <QString>
#include <QTransform>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

struct AVFrame;

namespace VideoImporting {

// Converts and writes the decoded frames on several threads. Frame k (0-based,
// in the order given) becomes importedFrameName(k + 1); a frame's file does
// not depend on which thread wrote it.
class WriterPool
{
public:
    WriterPool(const QString &folder, const ImportOptions &options, QTransform upright, int threads);
    ~WriterPool();
    WriterPool(const WriterPool &) = delete;
    WriterPool &operator=(const WriterPool &) = delete;

    // Takes `frame`, a reference of its own, as the next frame. Waits while
    // the pool holds as many frames as it may.
    void submit(AVFrame *frame);

    // The number of frames written, counted from the first up to the first
    // one not yet written. With `wait`, first waits until that number has
    // grown past `seen`, a write failed, or every frame is written.
    int written(int seen, bool wait);
    int submitted() const;
    // The error of the first frame that could not be written, if any.
    QString failure() const;

    // Drops the frames not started and waits for the others.
    void stop();

private:
    struct Job
    {
        AVFrame *frame;
        int index;
    };

    void work();

    const QString m_folder;
    const ImportOptions m_options;
    const QTransform m_upright;
    const int m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // work for the threads
    std::condition_variable m_done; // a frame finished
    std::deque<Job> m_queue;
    std::vector<bool> m_finished;
    int m_submitted = 0;
    int m_inOrder = 0;
    int m_failed = -1; // index of the first frame that failed
    QString m_error;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace VideoImporting
