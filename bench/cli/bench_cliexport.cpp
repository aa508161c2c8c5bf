// Peak resident memory of `movarin-cli export` against the length of the
// video: the export holds a bounded number of frames at a time (a few per
// core, within a fixed budget), so its memory beyond the project itself must
// stay flat. For each length the program builds a 640 x
// 480 project of 10 layers (frames hard-linked to one picture), runs
// `movarin-cli info` (the project alone: the reference) and `movarin-cli
// export`, each as its own child, and prints both peaks.
//
//     bench_cliexport [format] [frames...]     (default: masks 500 2000)
#include "benchscene.h"
#include "projectwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the CLI as the only child of a fresh fork, so that RUSAGE_CHILDREN of
// that fork is the CLI's own peak. Returns the peak in MiB, -1 on failure.
double peakMiB(const QStringList &args, double &seconds)
{
    QElapsedTimer timer;
    timer.start();
    std::fflush(stdout); // the child must not repeat what is still buffered
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        QByteArrayList bytes;
        bytes << QByteArray(MOVARIN_CLI_PATH);
        for (const QString &a : args)
            bytes << a.toLocal8Bit();
        std::vector<char *> argv;
        for (QByteArray &b : bytes)
            argv.push_back(b.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage
    {
    };
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    seconds = timer.nsecsElapsed() / 1e9;
    return usage.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString format = args.isEmpty() ? QStringLiteral("masks") : args.takeFirst();
    QList<int> lengths;
    for (const QString &a : args)
        lengths << a.toInt();
    if (lengths.isEmpty())
        lengths = {500, 2000};

    for (int frames : lengths) {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("frames/"));
        QDir().mkpath(folder);
        ProjectData data = benchScene(frames, folder);
        QImage picture(640, 480, QImage::Format_RGB32);
        picture.fill(QColor(90, 90, 90));
        picture.save(folder + data.fileList.first());
        for (int k = 1; k < frames; ++k)
            if (link(QFile::encodeName(folder + data.fileList.first()).constData(),
                     QFile::encodeName(folder + data.fileList.at(k)).constData())
                != 0)
                return 1;
        const QString project = dir.filePath(QStringLiteral("project.xml"));
        QString reason;
        if (!writeProject(project, data, &reason)) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            return 1;
        }
        double infoSeconds = 0;
        double exportSeconds = 0;
        const double info = peakMiB({QStringLiteral("info"), project}, infoSeconds);
        const double exported =
            peakMiB({QStringLiteral("export"), project, QStringLiteral("--format"), format,
                     QStringLiteral("--out"), dir.filePath("out")},
                    exportSeconds);
        std::printf("%5d frames, project %.1f MiB: info peak RSS %.1f MiB; export %s peak RSS "
                    "%.1f MiB (%.1f MiB above info), %.1f s\n",
                    frames, QFileInfo(project).size() / 1048576.0, info, qPrintable(format),
                    exported, exported - info, exportSeconds);
    }
    return 0;
}
