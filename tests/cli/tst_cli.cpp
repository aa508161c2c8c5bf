// movarin-cli run as a process: exit codes and one-line reasons on bad
// input, the info report, and each export format's files.
#include "../common/movingboxclip.h"
#include "../common/warnings.h"
#include "exportfixtures.h"
#include "projectreader.h"
#include "projectwriter.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The exit code tells failures of the run itself from answers of the program: -1 means it did not
// start or did not finish in time, -2 that it crashed. Neither can be mistaken for the 0, 1 or 2
// the tests expect.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program with `args` and blocks until it ends, for at most two minutes. QProcess
// collects both output streams meanwhile, so they can be read in one go afterwards.
Run runCli(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(MOVARIN_CLI_PATH), args);
    Run run;
    // The wait also fails for a program that could not be started. On a timeout the QProcess
    // destructor kills the program when this returns.
    if (!process.waitForFinished(120000))
        return run;
    // After a crash QProcess has no meaningful exit code, so it is read only for a normal exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

} // namespace

// initTestCase() writes the projects and frames once and the tests then read them, in one shared
// temporary directory. A test must not change those files, as later ones rely on them: results go
// to names of their own, and a changed project is saved as a new file.
class TestCli : public QObject
{
    Q_OBJECT
private slots:
    // This watches the warnings of the test process only. What the program itself prints comes
    // back in Run::err.
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The three layers differ in each respect the tests use: "walker" is a polygon in frames 0
        // to 2 that moves one pixel right per frame, "sign" is a box in frames 1 and 2, and
        // "runner" is a polygon in frame 0 alone, which leaves frames to track. Their depths are
        // 50, 10 and 5, so "runner" is the nearest.
        ProjectData data = projectOf(
            3,
            {shapeLayer("walker", 3, 0, 2, 50,
                        [](int f) { return rectPolygon(10 + f, 10, 30 + f, 40); }),
             boxShapeLayer("sign", 3, 1, 2, 10, [](int) { return QRectF(40, 20, 10, 10); }),
             shapeLayer("runner", 3, 0, 0, 5, [](int) { return rectPolygon(20, 14, 44, 34); })},
            dir.filePath("clip/"));
        // Frame 0 is left as the only key frame of the layer, which info() expects in its report.
        data.layers[0].tracked[1] = data.layers[0].tracked[2] = true;
        data.layers[0].setConfidence(1, 0.2); // unsure, and not fixed by the user since
        data.layers[0].setConfidence(2, 0.9);
        QVERIFY(QDir().mkpath(dir.filePath("clip")));
        // The frames go to the folder named in `data`, so this has to come before that name is
        // changed below.
        QVERIFY(writeFrameFiles(data, QSize(64, 48)));
        QString reason;
        QVERIFY2(writeProject(dir.filePath("good.xml"), data, &reason), qPrintable(reason));

        // The same project with only its first frame.
        data.folder = dir.filePath("partial/");
        QVERIFY(QDir().mkpath(dir.filePath("partial")));
        QVERIFY(QFile::copy(dir.filePath("clip/f000.png"), dir.filePath("partial/f000.png")));
        // The project lists three frames, but its folder holds only f000.png. It can be read, and
        // it fails only where the pictures are needed.
        QVERIFY(writeProject(dir.filePath("noframes.xml"), data, &reason));
        QFile garbage(dir.filePath("garbage.xml"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // The text ends with both elements still open, so no XML reader can accept it.
        garbage.write("<annotation><folder>");
        garbage.close();
        // An empty file whose path is used where a folder would have to be made.
        QFile file(dir.filePath("a-file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("args");
        // Exit code 2 goes with a command line that is wrong in itself, and 1 with a proper
        // command that fails on its files, folders or layers. A new row should follow the same
        // split.
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("reason");
        const QString good = dir.filePath("good.xml");
        const QString out = dir.filePath("out-bad");
        QTest::newRow("no arguments") << QStringList() << 2 << "Usage";
        QTest::newRow("unknown command") << QStringList({"frobnicate"}) << 2 << "unknown command";
        QTest::newRow("missing project")
            << QStringList({"info", dir.filePath("nothing.xml")}) << 1 << "cannot read the project";
        QTest::newRow("unreadable project")
            << QStringList({"info", dir.filePath("garbage.xml")}) << 1 << "cannot read the project";
        // The export has to fail before it writes, since badInput() then looks for a legend in
        // this very folder.
        QTest::newRow("missing frames") << QStringList(
            {"export", dir.filePath("noframes.xml"), "--format", "masks", "--out", out})
                                        << 1 << "frame files are neither in";
        QTest::newRow("unknown format")
            << QStringList({"export", good, "--format", "gif", "--out", out}) << 2
            << "unknown format";
        QTest::newRow("no output folder")
            << QStringList({"export", good, "--format", "mot"}) << 2 << "--out";
        QTest::newRow("output is a file")
            << QStringList({"export", good, "--format", "coco", "--out", dir.filePath("a-file")})
            << 1 << "cannot create the output folder";
        // The layer name can be judged only against the project that was read, so this ends with 1
        // and not with 2.
        QTest::newRow("track: unknown layer")
            << QStringList({"track", good, "--layer", "nobody", "--forward", "--out", out + ".xml"})
            << 1 << "unknown layer \"nobody\"";
        QTest::newRow("track: layers named and all layers")
            << QStringList({"track", good, "--layer", "runner", "--all-layers", "--forward"}) << 2
            << "--all-layers";
        QTest::newRow("track: no direction")
            << QStringList({"track", good, "--layer", "runner"}) << 2 << "--forward";
        // `--forward` and `--all` both say where to track. The reason names `--forward` here as it
        // does for a missing direction.
        QTest::newRow("track: two directions")
            << QStringList({"track", good, "--layer", "runner", "--forward", "--all"}) << 2
            << "--forward";
        QTest::newRow("track: bad frame count")
            << QStringList({"track", good, "--layer", "runner", "--forward", "--frames", "0"}) << 2
            << "--frames";
        QTest::newRow("track: unknown unsure choice")
            << QStringList({"track", good, "--layer", "runner", "--forward", "--unsure", "skip"})
            << 2 << "--unsure needs stop or mark";
        // The project and the layer are good and the path of the result is not: it lies below a
        // plain file, where nothing can be created.
        QTest::newRow("track: unwritable output")
            << QStringList({"track", good, "--layer", "runner", "--forward", "--out",
                            dir.filePath("a-file/p.xml")})
            << 1 << "cannot write";
        // The input is no video either, yet the missing option has to be the reason: the command
        // line is judged before the file.
        QTest::newRow("import: no output folder")
            << QStringList({"import", dir.filePath("a-file")}) << 2 << "--out";
        QTest::newRow("import: unknown frame format")
            << QStringList({"import", dir.filePath("a-file"), "--out", out, "--format", "tiff"})
            << 2 << "unknown frame format";
        // Only the program's own prefix is asked for, as the rest of the reason is not fixed here.
        // badInput() still wants it on one line.
        QTest::newRow("import: not a video")
            << QStringList({"import", dir.filePath("garbage.xml"), "--out", dir.filePath("v")}) << 1
            << "movarin-cli: ";
        QTest::newRow("output below a file") << QStringList(
            {"export", good, "--format", "labels", "--out", dir.filePath("a-file/x")})
                                             << 1 << "cannot create the output folder";
    }

    void badInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, reason);
        const Run run = runCli(args);
        QCOMPARE(run.exitCode, exitCode);
        // The reason is only a part of the message, so the wording around it may change. On
        // failure the whole message is printed.
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        // Without arguments the program prints its usage, which is not held to the one-line form.
        if (!args.isEmpty()) {
            QCOMPARE(run.err.count('\n'), 1); // one line
            QVERIFY(run.err.startsWith("movarin-cli: "));
        }
        // legend.json belongs to an export of masks. The row with missing frames aims one at this
        // folder, and it must leave none behind.
        QVERIFY(!QFileInfo::exists(dir.filePath("out-bad/legend.json")));
    }

    // A short clip made by the ffmpeg program comes out as its numbered frames.
    void importVideo()
    {
        const QString clip = dir.filePath("clip.mp4");
        QProcess ffmpeg;
        // The clip is generated, so no video has to be kept with the tests: 7 frames at 10 a
        // second, 64 x 48 pixels. `-y` keeps ffmpeg from asking before it overwrites a file.
        ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                      "-frames:v", "7", "-pix_fmt", "yuv420p", clip});
        QVERIFY(ffmpeg.waitForFinished(60000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        const QString out = dir.filePath("clip_frames");
        const Run run = runCli({"import", clip, "--out", out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // Sorted by name, which is also the order of the frames because the numbers are padded.
        // They count from 1, so 7 frames end at frame_00007.png.
        const QStringList frames = QDir(out).entryList({"*.png"}, QDir::Files, QDir::Name);
        QCOMPARE(frames.size(), 7);
        QVERIFY(QFileInfo(out + "/clip.json").isFile()); // the clip's frame rate
        QCOMPARE(frames.first(), QStringLiteral("frame_00001.png"));
        QCOMPARE(frames.last(), QStringLiteral("frame_00007.png"));
        // No folder of that name may be left beside the result once the import is done.
        QVERIFY(!QFileInfo::exists(out + ".partial"));
        // An existing folder stays unless --replace says otherwise.
        QCOMPARE(runCli({"import", clip, "--out", out}).exitCode, 1);
        // The same command without the option has just ended with 1. Now the folder is written
        // again.
        QCOMPARE(runCli({"import", clip, "--out", out, "--replace"}).exitCode, 0);
    }

    void help()
    {
        const Run run = runCli({"--help"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.contains("movarin-cli export PROJECT --format"));
        // Help that was asked for goes to standard output with exit code 0. The first row of
        // badInput_data() gets its usage text on standard error, with 2.
        QCOMPARE(run.err, QString());
    }

    void info()
    {
        const Run run = runCli({"info", dir.filePath("good.xml")});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("frames: 3 in "), qPrintable(run.out));
        QVERIFY(run.out.contains("missing frame files: 0"));
        QVERIFY(run.out.contains("layers: 3"));
        // The report counts frames from 1 and the data from 0: the range 0–2 reads 1-3, the
        // tracked frames 1 and 2 read 2-3, and the confidence of 0.2 on frame 1 makes frame 2 the
        // low one.
        QVERIFY2(run.out.contains("layer 1 \"walker\"\n  frames: 1-3\n  shape: polygon\n"
                                  "  key frames: 1\n  tracked frames: 2-3\n"
                                  "  low-confidence frames: 2\n"),
                 qPrintable(run.out));
        QVERIFY(run.out.contains("layer 2 \"sign\"\n  frames: 2-3\n  shape: box\n"));
        QCOMPARE(run.err, QString());
    }

    void infoNamesClasses()
    {
        ProjectReadResult read = readProject(dir.filePath("good.xml"));
        QVERIFY2(read.ok, qPrintable(read.errorString));
        // Index 1 is "sign". The changed project is saved under another name so that good.xml
        // stays without classes for the other tests.
        read.data.layers[1].layerClass = QStringLiteral("traffic sign");
        const QString classed = dir.filePath("classed.xml");
        QString reason;
        QVERIFY2(writeProject(classed, read.data, &reason), qPrintable(reason));
        const Run run = runCli({"info", classed});
        QCOMPARE(run.exitCode, 0);
        // Only a layer with a class says so.
        QVERIFY2(run.out.contains("layer 1 \"walker\"\n  frames: 1-3\n"), qPrintable(run.out));
        QVERIFY2(run.out.contains("layer 2 \"sign\"\n  class: traffic sign\n  frames: 2-3\n"),
                 qPrintable(run.out));
        // Counts over the whole report, so a class line for either of the other two layers would
        // fail here.
        QCOMPARE(run.out.count(QStringLiteral("class:")), 1);
    }

    void exportFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("masks") << "masks"
                               << QStringList({"legend.json", "mask_000001.png", "mask_000002.png",
                                               "mask_000003.png"});
        QTest::newRow("coco") << "coco" << QStringList({"annotations.json"});
        QTest::newRow("mot") << "mot" << QStringList({"gt.txt"});
        // Three frames give two flow fields, each from one frame to the next, and each field has a
        // .flo file and a picture.
        QTest::newRow("flow") << "flow"
                              << QStringList({"flow.json", "flow_000001.flo", "flow_000001.png",
                                              "flow_000002.flo", "flow_000002.png"});
        QTest::newRow("labels") << "labels"
                                << QStringList({"Label f000.png", "Label f001.png",
                                                "Label f002.png", "labels.json"});
    }

    void exportFormat()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, files);
        // Neither the folder nor its parent exists yet, so the export has to create both.
        const QString out = dir.filePath("out-" + format + "/new");
        const Run run =
            runCli({"export", dir.filePath("good.xml"), "--format", format, "--out", out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(run.err, QString()); // no progress bar when standard error is not a terminal
        // The lists are compared whole and in name order, so an extra file fails the test as much
        // as a missing one. New entries in exportFormat_data() have to be put in that order.
        QCOMPARE(QDir(out).entryList(QDir::Files), files);
        // On the first frame "walker" reaches from 10 to 30 across and from 10 to 40 down. That
        // gives a width of 20 and a height of 30, and its corner (10, 10) is written as 11,11
        // because positions count from 1 here.
        if (format == "mot")
            QCOMPARE(fileBytes(out + "/gt.txt").split('\n').first(),
                     QByteArray("1,1,11,11,20,30,1,-1,-1,-1"));
    }

    // Tracking writes a new project and leaves the given one as it was.
    void trackWritesTheOtherProject()
    {
        // Read before the run, to be compared byte by byte after it.
        const QByteArray before = fileBytes(dir.filePath("good.xml"));
        const QString out = dir.filePath("tracked.xml");
        // "runner" has a contour in frame 0 only, so two frames forward would take it to the last
        // frame of the clip.
        const Run run = runCli({"track", dir.filePath("good.xml"), "--layer", "runner", "--forward",
                                "--frames", "2", "--mode", "classic", "--out", out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("frames tracked"), qPrintable(run.out));
        QCOMPARE(fileBytes(dir.filePath("good.xml")), before);
        const ProjectReadResult read = readProject(out);
        QVERIFY2(read.ok, qPrintable(read.errorString));
        const LayerObject &runner = read.data.layers.at(2);
        QCOMPARE(runner.startFrame, 0);
        // One tracked frame is enough here, because without `--unsure mark` a run may stop at a
        // frame it is unsure of.
        QVERIFY(runner.endFrame >= 1);
        QVERIFY(runner.tracked.at(1));
    }

    // Marking unsure frames: the run goes on through the frames asked for.
    void trackMarkingUnsureFrames()
    {
        const QString out = dir.filePath("marked.xml");
        // The same layer and length as in the test before, but unsure frames do not end the run,
        // so the report must say exactly 2 frames and no stop.
        const Run run = runCli({"track", dir.filePath("good.xml"), "--layer", "runner",
                                "--forward", "--frames", "2", "--unsure", "mark", "--out", out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("2 frames tracked"), qPrintable(run.out));
        QVERIFY2(!run.out.contains("stopped:"), qPrintable(run.out));
    }

    // Several layers in one command write what tracking them one after another,
    // nearest first, writes; every layer, boxes too, with --all-layers (the box
    // here already reaches the video's end).
    void trackSeveralLayersAsOneAfterAnother_data()
    {
        QTest::addColumn<QStringList>("layerOptions");
        QTest::addColumn<QString>("layers");
        QTest::newRow("named, farthest first")
            << QStringList{"--layer", "walker", "--layer", "runner"} << "over 2 layers";
        QTest::newRow("all layers") << QStringList{"--all-layers"} << "over 3 layers";
    }

    void trackSeveralLayersAsOneAfterAnother()
    {
        QFETCH(QStringList, layerOptions);
        QFETCH(QString, layers);
        const QString good = dir.filePath("good.xml");
        const QString first = dir.filePath("runner-only.xml");
        const QString chained = dir.filePath("runner-then-walker.xml");
        const QString together = dir.filePath("together.xml");
        const QStringList common{"--forward", "--mode", "classic"};
        // These two runs make the reference: "runner" first, as the nearest, then "walker" on the
        // project that came out of it.
        Run run = runCli(QStringList{"track", good, "--layer", "runner", "--out", first} + common);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        run = runCli(QStringList{"track", first, "--layer", "walker", "--out", chained} + common);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        // One row names "walker" first, so equal files also show that the order of the options
        // does not matter.
        run = runCli(QStringList{"track", good} + layerOptions + QStringList{"--out", together}
                     + common);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains(layers), qPrintable(run.out));
        // Whole files, but for the time each was written.
        const auto undated = [](const QByteArray &text) {
            return QString::fromUtf8(text).remove(
                QRegularExpression(QStringLiteral("<date>[^<]*</date>")));
        };
        QCOMPARE(undated(fileBytes(together)), undated(fileBytes(chained)));
    }

    // A box layer tracked alone or with --all-layers: a box in every frame to the video's
    // end, following the object as it moves and grows.
    void trackBoxLayer_data()
    {
        QTest::addColumn<QStringList>("layerOptions");
        QTest::newRow("named") << QStringList{"--layer", "box"};
        QTest::newRow("all layers") << QStringList{"--all-layers"};
    }

    void trackBoxLayer()
    {
        QFETCH(QStringList, layerOptions);
        const int frameCount = 8;
        const MovingBoxClip clip = movingBoxClip(frameCount);
        // The range is frame 0 alone, so the layer starts from the clip's first box; the boxes in
        // the other frames have to come from tracking.
        ProjectData data = projectOf(
            frameCount,
            {boxShapeLayer("box", frameCount, 0, 0, 10, [&](int) { return clip.boxes.first(); })},
            dir.filePath("boxclip/"));
        QVERIFY(QDir().mkpath(dir.filePath("boxclip")));
        // The pictures are saved under the names the project lists; otherwise the program would
        // not find them.
        for (int f = 0; f < frameCount; ++f)
            QVERIFY(clip.frames.at(f).save(data.folder + data.fileList.at(f)));
        const QString project = dir.filePath("box.xml");
        QString reason;
        QVERIFY2(writeProject(project, data, &reason), qPrintable(reason));
        const QString out = dir.filePath("box-tracked.xml");
        const Run run =
            runCli(QStringList{"track", project, "--forward", "--out", out} + layerOptions);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const ProjectReadResult read = readProject(out);
        QVERIFY2(read.ok, qPrintable(read.errorString));
        const LayerObject &box = read.data.layers.at(0);
        // No frame count is given, so the run has to reach the last frame, index 7 of 8.
        QCOMPARE(box.endFrame, frameCount - 1);
        for (int f = 1; f < frameCount; ++f) {
            // A tracked box has to stay a box and must not turn into a polygon.
            QVERIFY(!box.contours.at(f).isPolygon);
            QVERIFY(box.tracked.at(f));
            // The result is held against the box the clip was drawn with, frame by frame. The
            // slack allows for small errors, while a box that stayed where it was would drift out
            // of it as the object moves and grows.
            QVERIFY2(boxSideError(box.contours.at(f).boundingBox, clip.boxes.at(f)) < 2.0,
                     qPrintable(QStringLiteral("frame %1").arg(f)));
        }
    }

private:
    // Made with the test object and removed with all its contents when that object goes.
    QTemporaryDir dir;
};

// No widgets are used, so a QCoreApplication is enough and the tests run without a display. The
// QImage work in the fixtures does not need more.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
