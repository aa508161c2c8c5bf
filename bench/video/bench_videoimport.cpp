// Importing a 640x480 H.264 clip to JPEG frames on one core, against the
// ffmpeg program doing the same: `ffmpeg -i clip.mp4 -q:v 2 out/%05d.jpg`.
// The process is pinned to one CPU at start, and ffmpeg, started from it,
// inherits that; both decode with one thread. The time reported is CPU time
// (this process's for the import, the finished children's for ffmpeg), so
// that other work on a shared machine does not count; the reference includes
// starting the ffmpeg process.
#include "../common/ratioreporter.h"
#include "videoimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sched.h>
#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int clipFrames = 120;

const QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

bool runFfmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(FFMPEG_EXECUTABLE),
                  QStringList{"-nostdin", "-v", "error", "-y"} + args);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// Camera-like content: ffmpeg's moving test pattern with noise, as x264 at its
// default settings encodes it.
const QString &clip()
{
    static const QString path = [] {
        const QString file = workDir().filePath("clip.mp4");
        runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25", "-frames:v",
                   QString::number(clipFrames), "-vf", "noise=alls=8:allf=t", "-c:v", "libx264",
                   "-pix_fmt", "yuv420p", file});
        return file;
    }();
    return path;
}

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + 1e-6 * double(t.tv_usec);
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_ImportJpeg(benchmark::State &state)
{
    const QString out = workDir().filePath("import_frames");
    ImportOptions options;
    options.format = ImportOptions::Format::Jpeg;
    options.threads = 1;
    int frames = 0;
    for (auto _ : state) {
        QDir(out).removeRecursively();
        QString error;
        const double start = processCpuSeconds();
        if (!importVideo(clip(), out, options, {}, &error, &frames)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(processCpuSeconds() - start);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames"] = frames;
}
BENCHMARK(BM_ImportJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

void BM_FfmpegJpeg(benchmark::State &state)
{
    const QString out = workDir().filePath("ffmpeg_frames");
    for (auto _ : state) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        const double start = childrenCpuSeconds();
        if (!runFfmpeg({"-threads", "1", "-i", clip(), "-q:v", "2", out + "/%05d.jpg"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(childrenCpuSeconds() - start);
    }
    state.SetItemsProcessed(state.iterations() * clipFrames);
}
BENCHMARK(BM_FfmpegJpeg)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3);

} // namespace

int main(int argc, char **argv)
{
    // One core for this process and the ffmpeg processes it starts.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    QCoreApplication app(argc, argv);
    if (!QFileInfo::exists(clip())) {
        std::fprintf(stderr, "could not make the clip with %s\n", FFMPEG_EXECUTABLE);
        return 1;
    }
    return runWithRatios(
        argc, argv,
        {{"BM_ImportJpeg/min_time:3.000/manual_time", "BM_FfmpegJpeg/min_time:3.000/manual_time"}});
}
