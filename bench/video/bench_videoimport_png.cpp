// Importing box.mp4 (455 frames of 640x480 H.264) and vtest.avi (795 frames
// of 768x576 MPEG-4), both from Debian's opencv-doc (clips of the same kind
// made by ffmpeg when that package is missing), to PNG frames on all cores,
// against the ffmpeg program doing the same with its own threads:
// `ffmpeg -i CLIP out/%05d.png`. Wall-clock time of each, the reference
// including starting the ffmpeg process.
#include "../common/ratioreporter.h"
#include "videoimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The folder is made on the first call and removed with its contents when the process exits, so
// the clips and the frames of both benchmarks need no other cleanup.
const QTemporaryDir &workDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Returns false when ffmpeg cannot start, runs past ten minutes (600000 ms) or exits with a code
// other than 0. "-y" lets it overwrite a file without asking, and "-nostdin" keeps it from waiting
// for keys.
bool runFfmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(FFMPEG_EXECUTABLE),
                  QStringList{"-nostdin", "-v", "quiet", "-y"} + args);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

QString boxClip()
{
    const QString file = workDir().filePath("box.mp4");
    const QString packed = QStringLiteral("/usr/share/doc/opencv-doc/opencv4/html/box.mp4.gz");
    if (QFileInfo::exists(packed)) {
        QProcess gzip;
        // The redirection has to be set before start(); gzip then writes the unpacked clip
        // straight to the file.
        gzip.setStandardOutputFile(file);
        gzip.start(QStringLiteral("gzip"), {"-dc", packed});
        if (gzip.waitForFinished(60000) && gzip.exitCode() == 0)
            return file;
    }
    std::fprintf(stderr, "opencv-doc's box.mp4 not found: a generated 640x480 clip instead\n");
    // Also reached when unpacking fails, in which case this replaces whatever gzip left under the
    // same name. The result is not checked here: main() looks for the file instead.
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30", "-frames:v", "455", "-vf",
               "noise=alls=8:allf=t", "-c:v", "libx264", "-pix_fmt", "yuv420p", file});
    return file;
}

QString vtestClip()
{
    const QString installed = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    if (QFileInfo::exists(installed))
        return installed;
    std::fprintf(stderr, "opencv-doc's vtest.avi not found: a generated 768x576 clip instead\n");
    const QString file = workDir().filePath("vtest.avi");
    runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=768x576:rate=10", "-frames:v", "795", "-vf",
               "noise=alls=8:allf=t", "-c:v", "mpeg4", "-q:v", "4", file});
    return file;
}

// 0: box.mp4, 1: vtest.avi.
const QString &clip(int which)
{
    // The first call makes both paths, whichever index it asks for. main() makes that call, so no
    // timed iteration includes unpacking or encoding.
    static const QString paths[2] = {boxClip(), vtestClip()};
    return paths[which];
}

void BM_ImportPng(benchmark::State &state)
{
    const QString out = workDir().filePath("import_frames");
    ImportOptions options;
    int frames = 0;
    for (auto _ : state) {
        // Clearing the last iteration's frames comes before the timer starts, so it is not
        // counted.
        QDir(out).removeRecursively();
        QString error;
        QElapsedTimer timer;
        timer.start();
        if (!importVideo(clip(int(state.range(0))), out, options, {}, &error, &frames)) {
            state.SkipWithError(error.toUtf8().constData());
            return;
        }
        // Manual time is given in seconds: 1500000000 ns becomes 1.5.
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
    }
    // Four iterations of 455 frames count as 1820 items, which makes the item rate frames per
    // second.
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames"] = frames;
}
BENCHMARK(BM_ImportPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

void BM_FfmpegPng(benchmark::State &state)
{
    const QString out = workDir().filePath("ffmpeg_frames");
    int frames = 0;
    for (auto _ : state) {
        QDir(out).removeRecursively();
        // ffmpeg does not create the folder of its output pattern.
        QDir().mkpath(out);
        QElapsedTimer timer;
        timer.start();
        if (!runFfmpeg({"-i", clip(int(state.range(0))), out + "/%05d.png"})) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) * 1e-9);
        // Counted from the files written, after the time has been set, so listing the folder costs
        // the reference nothing.
        frames = int(QDir(out).entryList(QDir::Files).size());
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames"] = frames;
}
BENCHMARK(BM_FfmpegPng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!QFileInfo::exists(clip(0)) || !QFileInfo::exists(clip(1))) {
        std::fprintf(stderr, "could not make the clip with %s\n", FFMPEG_EXECUTABLE);
        return 1;
    }
    // Each pair must spell the registered names exactly, with the argument and minimum time:
    // Arg(1) with MinTime(2) gives "/1/min_time:2.000/manual_time". Changing a registration means
    // changing these.
    return runWithRatios(
        argc, argv,
        {{"BM_ImportPng/0/min_time:2.000/manual_time", "BM_FfmpegPng/0/min_time:2.000/manual_time"},
         {"BM_ImportPng/1/min_time:2.000/manual_time",
          "BM_FfmpegPng/1/min_time:2.000/manual_time"}});
}
