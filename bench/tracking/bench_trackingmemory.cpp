// Peak memory of a classic tracking run on 3840 x 2160 frames.
//
// A run over a short synthetic sequence (tests/tracking/syntheticsequence.h) is measured from
// the frame conversion of its first frame to the end of its last step: the frame it converts
// (Image<unsigned char>), the pyramid, templates and scratch the run keeps. The frames
// themselves, rendered beforehand as QImages, stand for what the caller has decoded and are not
// counted. Every heap allocation of the process is counted (malloc and operator new alike, Qt's
// included); the peak above the heap in use before the run is the figure, printed beside the
// reference 4 x the frame's decoded size (width x height x 3 bytes, the tracker's frame) +
// 100 MiB, the target being a ratio of at most 1. The peak resident set over the run and the
// time it took are printed too. Two objects: the moving blob of the tracking benchmarks (radius
// 0.18 of the frame height, a crop of 0.9 million pixels, its pyramid stored whole) and one
// spanning most of the frame (radius 0.42), whose crop is nearly the frame and whose pyramid's
// first levels are computed around the contour only (ImPyramid::windowAbovePixels).
#include "../../tests/tracking/syntheticsequence.h"
#include "trackingrun.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *pointer, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
void __libc_free(void *pointer);
}

namespace {

std::atomic<long long> heapInUse{0};
std::atomic<long long> heapPeak{0};

void counted(void *pointer)
{
    if (!pointer)
        return;
    const long long now = heapInUse += static_cast<long long>(malloc_usable_size(pointer));
    long long peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
}

void uncounted(void *pointer)
{
    if (pointer)
        heapInUse -= static_cast<long long>(malloc_usable_size(pointer));
}

} // namespace

// Every allocation of the process goes through these (glibc lets the executable interpose
// them); operator new and delete end here too.
extern "C" {
void *malloc(size_t size)
{
    void *p = __libc_malloc(size);
    counted(p);
    return p;
}
void *calloc(size_t count, size_t size)
{
    void *p = __libc_calloc(count, size);
    counted(p);
    return p;
}
void *realloc(void *pointer, size_t size)
{
    uncounted(pointer);
    void *p = __libc_realloc(pointer, size);
    // A failed realloc leaves the old block in place.
    counted(p ? p : (size ? pointer : nullptr));
    return p;
}
void *memalign(size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}
int posix_memalign(void **out, size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    if (!p)
        return 12; // ENOMEM
    counted(p);
    *out = p;
    return 0;
}
void *aligned_alloc(size_t alignment, size_t size)
{
    void *p = __libc_memalign(alignment, size);
    counted(p);
    return p;
}
void free(void *pointer)
{
    uncounted(pointer);
    __libc_free(pointer);
}
}

namespace {

constexpr int width = 3840;
constexpr int height = 2160;
constexpr int frameCount = 4;
constexpr double mebibyte = 1024.0 * 1024.0;

// The process's resident set: the current size or its high-water mark, in bytes.
long long residentBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field)))
                       .trimmed()
                       .split(' ')
                       .value(0)
                       .toLongLong()
                   * 1024;
    }
    return 0;
}

// Resets the resident set's high-water mark to the current size (Linux).
void resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void measure(const char *name, double radiusPart)
{
    Synthetic::Layer object = Synthetic::movingObject(150, width, height);
    object.shape = Synthetic::blobShape(150, height * radiusPart);
    object.start = QPointF(width * 0.5, height * 0.5);
    const Synthetic::Sequence sequence = Synthetic::render(width, height, frameCount, object);

    // Memory an earlier run freed goes back to the system first, so that the resident set
    // grows with this run's own memory.
    malloc_trim(0);
    const long long before = heapInUse.load();
    heapPeak.store(before);
    const long long residentBefore = residentBytes("VmRSS:");
    resetResidentPeak();
    int steps = 0;
    QElapsedTimer timer;
    timer.start();
    {
        const QVector<QList<QPointF>> occluders;
        Image<unsigned char> frame;
        ContourTrackingRun run;
        frame.fromQImage(sequence.frames[0]);
        if (run.start(frame, sequence.objectContours[0])) {
            run.updateVisibility(occluders, frame.width, frame.height);
            for (int f = 1; f < frameCount; ++f) {
                frame.fromQImage(sequence.frames[f]);
                run.updateVisibility(occluders, frame.width, frame.height);
                if (run.step(frame) != ContourTrackingRun::Step::Accepted)
                    break;
                ++steps;
            }
        }
    }
    const double seconds = timer.nsecsElapsed() * 1e-9;
    const long long peak = heapPeak.load() - before;
    const long long residentPeak = residentBytes("VmHWM:") - residentBefore;
    const double decoded = static_cast<double>(width) * height * 3;
    const double reference = 4 * decoded + 100 * mebibyte;
    std::printf("%s: %d of %d steps tracked; peak heap %.1f MiB, peak resident set %.1f MiB; "
                "reference 4 x %.1f MiB + 100 MiB = %.1f MiB\n",
                name, steps, frameCount - 1, peak / mebibyte, residentPeak / mebibyte,
                decoded / mebibyte, reference / mebibyte);
    std::printf("%s: %.1f ms for the start and the steps\n", name, seconds * 1e3);
    std::printf("ratio %s peak heap / reference = %.3f\n", name, peak / reference);
    std::printf("ratio %s peak resident set / reference = %.3f\n", name, residentPeak / reference);
    std::fflush(stdout);
}

} // namespace

int main()
{
    measure("ClassicRun/3840/2160/blob", 0.18);
    measure("ClassicRun/3840/2160/large", 0.42);
    return 0;
}
