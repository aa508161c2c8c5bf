#include "framepipeline.h"

#include <QThread>

namespace {

std::atomic<int> configuredThreads{0};

// Frames being worked on hold their pictures and encoded files; beyond this
// the exports wait rather than hold more.
constexpr qint64 memoryBudget = qint64(512) << 20;

} // namespace

int exportThreads()
{
    const int configured = configuredThreads.load();
    return configured > 0 ? configured : std::max(1, QThread::idealThreadCount());
}

void setExportThreads(int threads)
{
    configuredThreads.store(std::max(0, threads));
}

int framesInFlight(qint64 bytesPerFrame, int threads)
{
    const qint64 fit = memoryBudget / std::max<qint64>(1, bytesPerFrame);
    return int(std::clamp<qint64>(fit, 1, 2 * qint64(std::max(1, threads))));
}
