// movarin-cli under faults, run as a process: a damaged video, a file size
// limit, an output folder written with a trailing slash. Each failure is one
// line on standard error and exit status 1; nothing ends the program by a
// signal, and nothing half-written is left that looks whole.
#include "exportfixtures.h"
#include "projectwriter.h"
#include "../common/warnings.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

namespace {

struct Run
{
    bool normalExit = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// `fileSizeLimit` > 0 runs the program as under `ulimit -f`, in bytes.
Run runCli(const QStringList &args, rlim_t fileSizeLimit = 0)
{
    QProcess process;
    if (fileSizeLimit > 0)
        process.setChildProcessModifier([fileSizeLimit] {
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    process.start(QStringLiteral(MOVARIN_CLI_PATH), args);
    Run run;
    if (!process.waitForFinished(120000))
        return run;
    run.normalExit = process.exitStatus() == QProcess::NormalExit;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool runFfmpeg(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(FFMPEG_EXECUTABLE),
                  QStringList{"-nostdin", "-v", "error", "-y"} + args);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

} // namespace

class TestCliFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString clip;

    // A failed run: exit 1, one line that names `reason`.
    static void checkOneLineFailure(const Run &run, const QString &reason)
    {
        QVERIFY2(run.normalExit, "ended by a signal");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(QStringLiteral("movarin-cli: ")), qPrintable(run.err));
        QVERIFY2(run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QStringLiteral("Unknown error")), qPrintable(run.err));
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        clip = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "60",
                           "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", clip}));
    }

    // A trailing slash names the folder itself.
    void outputFolderWithSlash()
    {
        const QString out = dir.filePath(QStringLiteral("slash"));
        const Run run = runCli({"import", clip, "--out", out + QLatin1Char('/')});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(QDir(out).entryList({"*.png"}, QDir::Files).size(), 60);
        QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
    }

    // The middle of the file overwritten: one line naming the frames read,
    // FFmpeg's own complaints not printed, no folder; --keep-damaged writes
    // those frames under their numbers.
    void damagedVideo()
    {
        QFile in(clip);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        for (qsizetype i = bytes.size() / 3; i < 2 * bytes.size() / 3; ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        const QString damaged = dir.filePath(QStringLiteral("damaged.mp4"));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        const QString out = dir.filePath(QStringLiteral("damaged_frames"));
        checkOneLineFailure(runCli({"import", damaged, "--out", out}),
                            QStringLiteral(" of 60 frames could be read (frames 1-"));
        QVERIFY(!QFileInfo::exists(out));

        const Run kept = runCli({"import", damaged, "--out", out, "--keep-damaged"});
        QVERIFY2(kept.exitCode == 0, qPrintable(kept.err));
        QVERIFY2(kept.err.isEmpty(), qPrintable(kept.err));
        QVERIFY2(kept.out.startsWith(QStringLiteral("damaged: ")), qPrintable(kept.out));
        const QStringList frames = QDir(out).entryList({"*.png"}, QDir::Files, QDir::Name);
        QVERIFY(!frames.isEmpty() && frames.size() < 60);
        QCOMPARE(frames.first(), QStringLiteral("frame_00001.png"));
    }

    // Beyond the file size limit the writes fail and say why.
    void fileSizeLimit_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("import") << "import";
        QTest::newRow("track") << "track";
    }

    void fileSizeLimit()
    {
        QFETCH(QString, command);
        QStringList args;
        QString out;
        QByteArray before;
        if (command == QLatin1String("import")) {
            out = dir.filePath(QStringLiteral("limited_frames"));
            args = QStringList{"import", clip, "--out", out};
        } else {
            ProjectData data = projectOf(
                3,
                {shapeLayer("runner", 3, 0, 0, 5, [](int) { return rectPolygon(20, 14, 44, 34); })},
                dir.filePath(QStringLiteral("frames/")));
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("frames"))));
            QVERIFY(writeFrameFiles(data, QSize(64, 48)));
            const QString project = dir.filePath(QStringLiteral("limited.xml"));
            QString reason;
            QVERIFY2(writeProject(project, data, &reason), qPrintable(reason));
            QFile file(project);
            QVERIFY(file.open(QIODevice::ReadOnly));
            before = file.readAll();
            out = project;
            args = QStringList{"track",     project,  "--layer", "runner",
                               "--forward", "--mode", "classic"};
        }
        const Run run = runCli(args, 600);
        checkOneLineFailure(run, QStringLiteral("File too large"));
        if (command == QLatin1String("import")) {
            QVERIFY(!QFileInfo::exists(out));
            QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
        } else {
            QFile file(out);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), before);
        }
    }

    // The exports under the same limit end as the program decides, not by
    // the signal. (Whether each then reports its failure is the exports'
    // own checking of what they wrote.)
    void exportsAreNotKilledByTheLimit_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"masks", "coco", "mot", "flow", "labels"})
            QTest::newRow(format) << format;
    }

    void exportsAreNotKilledByTheLimit()
    {
        QFETCH(QString, format);
        ProjectData data = projectOf(
            3, {shapeLayer("runner", 3, 0, 2, 5, [](int) { return rectPolygon(20, 14, 44, 34); })},
            dir.filePath(QStringLiteral("exported/")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("exported"))));
        QVERIFY(writeFrameFiles(data, QSize(64, 48)));
        const QString project = dir.filePath(QStringLiteral("exported.xml"));
        QString reason;
        QVERIFY2(writeProject(project, data, &reason), qPrintable(reason));
        const QString out = dir.filePath(QStringLiteral("limited-") + format);
        const Run run = runCli({"export", project, "--format", format, "--out", out}, 100);
        QVERIFY2(run.normalExit, "ended by a signal");
    }
};

QTEST_GUILESS_MAIN(TestCliFaults)
#include "tst_clifaults.moc"
