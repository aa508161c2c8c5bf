#include "framepipeline.h"

#include <QThread>

namespace {

// Frames being worked on hold their pictures and encoded files; beyond this
// the exports wait rather than hold more.
constexpr qint64 memoryBudget = qint64(512) << 20;

} // namespace

int exportThreads(int requested)
{
    return requested > 0 ? requested : std::max(1, QThread::idealThreadCount());
}

int framesInFlight(qint64 bytesPerFrame, int threads)
{
    const qint64 fit = memoryBudget / std::max<qint64>(1, bytesPerFrame);
    return int(std::clamp<qint64>(fit, 1, 2 * qint64(std::max(1, threads))));
}
