// Video import against the ffmpeg program: the same frames, numbered the same
// way, with the same colours and orientation; cancels and unreadable files
// leave no folder that looks complete.
#include "../common/warnings.h"
#include "clipinfo.h"
#include "videoimport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>

// Makes small test clips with the ffmpeg program, imports them with importVideo and compares the
// resulting folder, file by file or pixel by pixel, with what ffmpeg itself writes. The clips,
// their damaged copies and the frame folders share one temporary directory that lasts for the
// whole run, and the clip helpers reuse a file that is already there, so tests can run in any
// order. Helpers report failure as an empty path, which the tests check before importing. Output
// folders need a name of their own or removal beforehand, because an import refuses an existing
// folder by default.
class TestVideoImport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Runs ffmpeg to its end and reports success as a bool. The fixed options come before `args`:
    // no reading from standard input, errors only, and overwriting an output file without asking,
    // since nobody is there to answer.
    static bool runFfmpeg(const QStringList &args)
    {
        QProcess process;
        process.start(QStringLiteral(FFMPEG_EXECUTABLE),
                      QStringList{"-nostdin", "-v", "error", "-y"} + args);
        // Waits at most two minutes. A program that could not be started also fails here, as
        // waitForFinished then returns false.
        if (!process.waitForFinished(120000) || process.exitCode() != 0) {
            qWarning("ffmpeg %s: %s", qPrintable(args.join(QLatin1Char(' '))),
                     process.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    // 25 frames of ffmpeg's test pattern, an odd count, encoded with `codec`.
    QString makeClip(const QString &name, const QStringList &codec, const QString &size = "96x64")
    {
        const QString path = m_dir.filePath(name);
        // The name alone decides whether a clip is reused; `codec` and `size` are not compared.
        // Two clips that differ in either must have different names, or the second caller gets the
        // first one's file.
        if (!QFile::exists(path)) {
            // 25 frames at 25 per second make a clip of one second.
            const QStringList input{"-f",        "lavfi", "-i", "testsrc=size=" + size + ":rate=25",
                                    "-frames:v", "25"};
            if (!runFfmpeg(input + codec + QStringList{path}))
                return {};
        }
        return path;
    }

    // The same clip with a rotation tag, written without re-encoding.
    QString makeRotated(int degrees)
    {
        const QString source = makeClip("clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        const QString path = m_dir.filePath(QStringLiteral("rotated%1.mp4").arg(degrees));
        // The stream is copied, so the coded pictures stay 96x64 and just the tag asks for the
        // turn. An importer that ignored the tag would give frames of the wrong size at 90 and 270
        // degrees.
        if (!QFile::exists(path)
            && !runFfmpeg({"-i", source, "-c", "copy", "-metadata:s:v:0",
                           "rotate=" + QString::number(degrees), path}))
            return {};
        return path;
    }

    // Frames as the ffmpeg program writes them: `ffmpeg -i VIDEO frame_%05d.png`,
    // or with the scaler settings of the import (full chroma interpolation)
    // when `sameScaler`.
    QString referenceFrames(const QString &video, bool sameScaler = false)
    {
        // The two scaler settings get separate folders beside the video, e.g. clip.mp4_reference
        // and clip.mp4_samescaler, so a test can use both for one clip.
        const QString folder = video + (sameScaler ? "_samescaler" : "_reference");
        if (!QDir(folder).exists()) {
            // ffmpeg does not create the folder of its output pattern, so it has to be there
            // before the run.
            QDir().mkpath(folder);
            QStringList args{"-i", video};
            if (sameScaler)
                args << "-sws_flags"
                     << "bicubic+full_chroma_int";
            if (!runFfmpeg(args + QStringList{folder + "/frame_%05d.png"}))
                return {};
        }
        return folder;
    }

    // The files of `folder` but the clip information beside the frames
    // (clipInfoCarriesTheFrameRate looks at that).
    static QStringList entries(const QString &folder)
    {
        // Hidden files are listed too, so a leftover with a leading dot would show up in the
        // counts. Sorted by name, the zero-padded frames come out in frame order.
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        names.removeAll(QLatin1String(clipInfoFileName));
        return names;
    }

    // Mean and largest absolute channel difference of two pictures of one size.
    static void difference(const QImage &a, const QImage &b, double *mean, int *largest)
    {
        // Both pictures become three bytes per pixel, whatever format they were loaded in. The
        // caller must pass pictures of equal size: the loops take width and height from `a` alone.
        const QImage x = a.convertToFormat(QImage::Format_RGB888);
        const QImage y = b.convertToFormat(QImage::Format_RGB888);
        qint64 sum = 0;
        *largest = 0;
        for (int row = 0; row < x.height(); ++row) {
            // Rows are fetched one by one because QImage pads them to a multiple of four bytes: at
            // width 75 a row has 225 bytes of colour in 228, and the padding must not be compared.
            const uchar *p = x.constScanLine(row);
            const uchar *q = y.constScanLine(row);
            for (int i = 0; i < 3 * x.width(); ++i) {
                // Widened to int before subtracting, so that 10 against 12 gives 2 whichever
                // picture is the brighter.
                const int d = std::abs(int(p[i]) - int(q[i]));
                sum += d;
                *largest = std::max(*largest, d);
            }
        }
        *mean = double(sum) / (3.0 * x.width() * x.height());
    }

    // Gives the path only and creates nothing, as importVideo is expected to make the folder
    // itself.
    QString outFolder(const QString &name)
    {
        return m_dir.filePath(name + QStringLiteral("_frames"));
    }

    // 60 frames with a key frame every 10, so that decoding recovers after
    // damage; the index at the end (`faststart` puts it first).
    QString makeDamageSource(bool faststart)
    {
        const QString clip = makeClip60("keyframes.mp4");
        if (!faststart || clip.isEmpty())
            return clip;
        // Moving the index is a stream copy, so the frames are those of keyframes.mp4 and its
        // reference pictures serve for both files.
        const QString path = m_dir.filePath(QStringLiteral("faststart.mp4"));
        if (!QFile::exists(path)
            && !runFfmpeg({"-i", clip, "-c", "copy", "-movflags", "+faststart", path}))
            return {};
        return path;
    }

    // As with makeClip, an existing file of that name is reused. `-g 10` is what limits the
    // distance between key frames; 160x120 and 60 frames are fixed.
    QString makeClip60(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        if (!QFile::exists(path)
            && !runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "60",
                           "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", path}))
            return {};
        return path;
    }

    // A copy of `source` changed by `damage`.
    QString damagedCopy(const QString &source, const QString &name,
                        const std::function<void(QByteArray &)> &damage)
    {
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        // The whole file is changed in memory and written under another name, so the source stays
        // intact for other tests. Unlike the clips, the copy is written anew on each call. An
        // empty `source` from a failed helper cannot be opened and comes back as an empty path.
        QByteArray bytes = in.readAll();
        damage(bytes);
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // 60 frames in one group of pictures.
    QString makeOneGroup()
    {
        // Without `-g`, x264's default limit of 250 frames between key frames lies beyond this
        // clip's 60, so decoding finds no later key frame to recover at.
        const QString path = m_dir.filePath(QStringLiteral("onegroup.mp4"));
        if (!QFile::exists(path)
            && !runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-frames:v", "60",
                           "-c:v", "libx264", "-pix_fmt", "yuv420p", path}))
            return {};
        return path;
    }

    // The middle third of the file overwritten with noise.
    QString middleCorrupted(const QString &source = {})
    {
        // The name is built from the source's, giving keyframes-middle-corrupted.mp4 and
        // onegroup-middle-corrupted.mp4, so that the two damaged files do not overwrite each
        // other.
        const QString from = source.isEmpty() ? makeDamageSource(false) : source;
        return damagedCopy(
            from, QFileInfo(from).completeBaseName() + QStringLiteral("-middle-corrupted.mp4"),
            [](QByteArray &bytes) {
                // For 9000 bytes this changes 3000 to 5999 and leaves both ends, with the index,
                // as they were. The noise depends on the position alone, so it is the same in each
                // run: byte 3000 becomes 23757013 % 251 = 114.
                for (qsizetype i = bytes.size() / 3; i < 2 * bytes.size() / 3; ++i)
                    bytes[i] = char((i * 7919 + 13) % 251);
            });
    }

    // Index first, then cut in half: the index lists frames that are not there.
    QString cutInHalf()
    {
        // Needs the faststart clip: with the index at the end, the cut would remove it and the
        // file could not be opened as a video at all.
        return damagedCopy(makeDamageSource(true), QStringLiteral("cut-in-half.mp4"),
                           [](QByteArray &bytes) { bytes.truncate(bytes.size() / 2); });
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void namesFollowFfmpegNumbering()
    {
        // Five digits are a minimum, not a limit: 1 is padded to 00001, while 123456 keeps its six
        // digits.
        QCOMPARE(importedFrameName(1, ImportOptions::Format::Png),
                 QStringLiteral("frame_00001.png"));
        QCOMPARE(importedFrameName(123456, ImportOptions::Format::Jpeg),
                 QStringLiteral("frame_123456.jpg"));
        // Only the last extension goes; the dot inside "walk.take2" stays.
        QCOMPARE(defaultFrameFolder(QStringLiteral("/data/clips/walk.take2.mp4")),
                 QStringLiteral("/data/clips/walk.take2_frames"));
    }

    void matchesFfmpeg_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QSize>("size"); // of the frames as displayed
        // x264 with B-frames: the decoder holds frames back until it is flushed.
        QTest::newRow("h264 with b-frames")
            << makeClip("clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"}) << QSize(96, 64);
        QTest::newRow("bt709 matrix")
            << makeClip("bt709.mp4", {"-vf", "scale=out_color_matrix=bt709", "-c:v", "libx264",
                                      "-pix_fmt", "yuv420p", "-colorspace", "bt709"})
            << QSize(96, 64);
        QTest::newRow("full range mjpeg")
            << makeClip("fullrange.avi", {"-c:v", "mjpeg", "-pix_fmt", "yuvj420p", "-q:v", "2"})
            << QSize(96, 64);
        QTest::newRow("mpeg4 in avi")
            << makeClip("mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "2"}) << QSize(96, 64);
        // 4:4:4 because x264 refuses odd sizes with halved chroma. The odd width also gives
        // picture rows that need padding.
        QTest::newRow("odd size 4:4:4")
            << makeClip("odd.mkv", {"-c:v", "libx264", "-pix_fmt", "yuv444p"}, "75x41")
            << QSize(75, 41);
        // The coded size is 96x64 in all three rows; a quarter turn swaps the sides, a half turn
        // keeps them.
        QTest::newRow("rotate 90") << makeRotated(90) << QSize(64, 96);
        QTest::newRow("rotate 180") << makeRotated(180) << QSize(96, 64);
        QTest::newRow("rotate 270") << makeRotated(270) << QSize(64, 96);
    }

    // Imports a clip with default options and holds the result against ffmpeg's twice: first the
    // file names and count, then the pictures, with a tight limit for equal scaler settings and a
    // loose one for ffmpeg's defaults.
    void matchesFfmpeg()
    {
        QFETCH(QString, video);
        QFETCH(QSize, size);
        // The clips are made while the data rows are built, where a failure cannot stop the test;
        // it shows up here as an empty path.
        QVERIFY(!video.isEmpty());
        const QString reference = referenceFrames(video);
        QVERIFY(!reference.isEmpty());
        // Named after the video, so each row imports into a folder of its own.
        const QString out = video + QStringLiteral("_frames");

        QList<int> done;
        QList<int> totals;
        QString error;
        // Starts at a value no import can report, so the later comparison shows that importVideo
        // filled it in.
        int written = -1;
        QVERIFY2(importVideo(
                     video, out, ImportOptions(),
                     [&](int n, int total) {
                         // `n` counts from 1; returning true lets the import go on.
                         done << n;
                         totals << total;
                         return true;
                     },
                     &error, &written),
                 qPrintable(error));
        QCOMPARE(written, 25);
        // Frames are collected in a ".partial" folder beside the target; after a successful import
        // it must be gone.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));

        const QStringList names = entries(out);
        QCOMPARE(names, entries(reference));
        QCOMPARE(names.size(), 25);
        QCOMPARE(names.first(), QStringLiteral("frame_00001.png"));
        QCOMPARE(names.last(), QStringLiteral("frame_00025.png"));
        // Together with the size check below this demands exactly 1, 2, ... 25: no frame reported
        // twice, left out or out of order, even those the decoder gives back late.
        for (int k = 0; k < done.size(); ++k)
            QCOMPARE(done.at(k), k + 1);
        QCOMPARE(done.size(), 25);

        // Colour matrix, range and orientation as ffmpeg applies them: with the
        // same scaler settings the pictures agree up to rounding, except at a
        // few colour edges of turned clips (ffmpeg turns the subsampled chroma
        // before interpolating it, the import after); against ffmpeg's default,
        // whose chroma is not interpolated, they differ only along the test
        // pattern's sharp colour edges.
        const QString sameScaler = referenceFrames(video, true);
        QVERIFY(!sameScaler.isEmpty());
        for (const QString &name : names) {
            const QImage ours(out + QLatin1Char('/') + name);
            const QImage theirs(sameScaler + QLatin1Char('/') + name);
            QCOMPARE(ours.size(), size);
            QCOMPARE(theirs.size(), size);
            double mean = 0;
            int largest = 0;
            difference(ours, theirs, &mean, &largest);
            // A 96x64 picture has 18432 channel values, so a mean below 0.1 allows a total
            // difference under 1843.2. The second limit catches a few badly wrong pixels that such
            // a mean would hide.
            QVERIFY2(
                mean < 0.1 && largest <= 12,
                qPrintable(name + QStringLiteral(" mean %1 largest %2").arg(mean).arg(largest)));
            // Overwrites mean and largest; against the default scaler only the mean is judged,
            // since single pixels at sharp edges may differ a lot.
            difference(ours, QImage(reference + QLatin1Char('/') + name), &mean, &largest);
            QVERIFY2(mean < 10, qPrintable(name + QStringLiteral(" mean %1").arg(mean)));
        }
    }

    void jpegFrames()
    {
        const QString video = makeClip("clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        const QString out = outFolder(QStringLiteral("jpeg"));
        ImportOptions options;
        options.format = ImportOptions::Format::Jpeg;
        QString error;
        // An empty progress function is allowed: the import then runs through without reporting.
        QVERIFY2(importVideo(video, out, options, {}, &error), qPrintable(error));
        const QStringList names = entries(out);
        QCOMPARE(names.size(), 25);
        QCOMPARE(names.first(), QStringLiteral("frame_00001.jpg"));
        QCOMPARE(names.last(), QStringLiteral("frame_00025.jpg"));
        const QImage first(out + QStringLiteral("/frame_00001.jpg"));
        // The reference is a PNG, so the difference measured is what the JPEG coding adds to the
        // scaler's rounding.
        const QImage reference(referenceFrames(video, true) + QStringLiteral("/frame_00001.png"));
        QCOMPARE(first.size(), QSize(96, 64));
        double mean = 0;
        int largest = 0;
        difference(first, reference, &mean, &largest);
        // Quality 95 with the usual halved chroma, on a pattern of sharp edges.
        QVERIFY2(mean < 10, qPrintable(QString::number(mean)));
    }

    void cancelLeavesNoFolder_data()
    {
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("after the first frame") << 1;
        QTest::newRow("in the middle") << 12;
        // By then the frames have all been reported, yet a cancel must still win over completing
        // the folder.
        QTest::newRow("at the last frame") << 25;
    }

    void cancelLeavesNoFolder()
    {
        QFETCH(int, stopAfter);
        const QString video = makeClip("clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        // The rows share this folder name, which works because each must leave neither the folder
        // nor its ".partial" behind.
        const QString out = outFolder(QStringLiteral("cancelled"));
        int calls = 0;
        QString error;
        QVERIFY(!importVideo(
            video, out, ImportOptions(),
            [&](int n, int) {
                ++calls;
                // With stopAfter 12, calls 1 to 11 return true and call 12 returns false.
                return n < stopAfter;
            },
            &error));
        // A call after the refusal would make this larger than stopAfter, so it also shows that
        // reporting stops at once.
        QCOMPARE(calls, stopAfter);
        QVERIFY(error.contains(QStringLiteral("cancelled")));
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
    }

    void unreadableFilesGiveAnError_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        // Noise from a fixed formula, the same in each run, rather than random bytes that might
        // fail once and not again.
        QByteArray garbage;
        for (int i = 0; i < 20000; ++i)
            garbage.append(char((i * 7919 + 13) % 251));
        QTest::newRow("garbage") << garbage << "garbage.mp4";
        QTest::newRow("empty") << QByteArray() << "empty.mp4";
        QTest::newRow("text") << QByteArray("not a video\n") << "notes.avi";
        // The empty name stands for no file at all, unlike the "empty" row, which creates one of
        // zero bytes.
        QTest::newRow("missing") << QByteArray() << "";
    }

    void unreadableFilesGiveAnError()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QString video = m_dir.filePath(QStringLiteral("missing.mp4"));
        if (!name.isEmpty()) {
            video = m_dir.filePath(name);
            // Local to this block, so the file is flushed and closed before importVideo opens it.
            QFile file(video);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const QString out = outFolder(QStringLiteral("unreadable"));
        QString error;
        int written = -1;
        QVERIFY(!importVideo(video, out, ImportOptions(), {}, &error, &written));
        QVERIFY(!error.isEmpty());
        // Starts at -1 above: even a failed import has to set the count, here to 0.
        QCOMPARE(written, 0);
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
    }

    // A damaged video is refused with the frames that could be read named,
    // and leaves no folder; never a shorter clip numbered from 1.
    void damagedVideoFails_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("problem");
        // The third column is the part of the message that tells the two kinds of damage apart:
        // data that does not decode, and data that ends too early.
        QTest::newRow("middle third corrupted") << middleCorrupted() << "decode errors";
        QTest::newRow("faststart cut in half") << cutInHalf() << "frames before the end it lists";
    }

    void damagedVideoFails()
    {
        QFETCH(QString, video);
        QFETCH(QString, problem);
        QVERIFY(!video.isEmpty());
        const QString out = outFolder(QStringLiteral("damaged"));
        QString error;
        // No acceptDamage function is set in these options, and without one damage makes the
        // import fail.
        QVERIFY(!importVideo(video, out, ImportOptions(), {}, &error));
        QVERIFY2(error.contains(QStringLiteral("is damaged: ")), qPrintable(error));
        // The total of 60 is still known because both files keep their index. Key frames before
        // the damage mean the readable range starts at frame 1.
        QVERIFY2(error.contains(QStringLiteral(" of 60 frames could be read (frames 1-")),
                 qPrintable(error));
        QVERIFY2(error.contains(problem), qPrintable(error));
        // The message has to be one line, without the doubled full stop that joining on a text
        // that already ends in one would give.
        QVERIFY2(!error.contains(QLatin1Char('\n')) && !error.contains(QStringLiteral("..")),
                 qPrintable(error));
        QVERIFY(!QFileInfo::exists(out));
        QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
    }

    // Accepted, the frames read keep their numbers in the video: each is the
    // frame of that number in the undamaged clip.
    void damagedVideoAccepted_data()
    {
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("source");
        QTest::newRow("middle third corrupted") << middleCorrupted() << makeDamageSource(false);
        // Compared with the clip whose index is at the end: the faststart version is a stream copy
        // with the same pictures.
        QTest::newRow("faststart cut in half") << cutInHalf() << makeDamageSource(false);
        // The frames decoded before the damage, and only those.
        QTest::newRow("one group, middle third corrupted")
            << middleCorrupted(makeOneGroup()) << makeOneGroup();
    }

    void damagedVideoAccepted()
    {
        QFETCH(QString, video);
        QFETCH(QString, source);
        QVERIFY(!video.isEmpty());
        const QString whole = referenceFrames(source, true);
        QVERIFY(!whole.isEmpty());
        const QString out = outFolder(QStringLiteral("accepted"));
        // The rows share this folder and each leaves it filled, so it is removed first; an import
        // would refuse it otherwise.
        QDir(out).removeRecursively();
        ImportOptions options;
        ImportDamage told;
        int asked = 0;
        // Returning true accepts the loss. The description is copied out because the checks on it
        // come after importVideo has returned.
        options.acceptDamage = [&](const ImportDamage &damage) {
            ++asked;
            told = damage;
            return true;
        };
        QString error;
        int written = 0;
        QVERIFY2(importVideo(video, out, options, {}, &error, &written), qPrintable(error));
        // Asked once for the whole import, not once per bad frame.
        QCOMPARE(asked, 1);
        QCOMPARE(told.framesInVideo, 60);
        QVERIFY(told.numbersKnown);
        QCOMPARE(told.framesRead, written);
        // Both ends matter: with 0 or 60 frames the damage would not have tested a partial import.
        QVERIFY(written > 0 && written < 60);

        const QStringList names = entries(out);
        QCOMPARE(names.size(), written);
        QStringList expected;
        // Turns the list of ranges back into file names: "1-20,41-60" would give 40 names,
        // frame_00001.png to frame_00020.png and frame_00041.png to frame_00060.png. A lone "7"
        // splits into one part, which is both first and last, and gives one name.
        for (const QString &range : told.framesReadList.split(QLatin1Char(','))) {
            const QStringList ends = range.split(QLatin1Char('-'));
            for (int k = ends.first().toInt(); k <= ends.last().toInt(); ++k)
                expected << importedFrameName(k, ImportOptions::Format::Png);
        }
        QCOMPARE(names, expected);
        for (const QString &name : names) {
            double mean = 0;
            int largest = 0;
            // Pairs pictures by file name, so frames renumbered without the gap would be held
            // against another moment of the clip and exceed the limits.
            difference(QImage(out + QLatin1Char('/') + name),
                       QImage(whole + QLatin1Char('/') + name), &mean, &largest);
            QVERIFY2(mean < 0.1 && largest <= 12,
                     qPrintable(name + QStringLiteral(" mean %1").arg(mean)));
        }
    }

    // A colour matrix number that no standard names (the stream's own byte)
    // is taken as unnamed: BT.601, as for a stream that names none. (Loaded
    // as the enum, such a value is what clang's UBSan reports.)
    void unknownColourMatrix_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<QString>("filter");
        // The filter rewrites the number in the stream's headers without re-encoding, so the coded
        // pictures stay the same.
        QTest::newRow("h264") << makeClip60("keyframes.mp4")
                              << "h264_metadata=matrix_coefficients=200";
        QTest::newRow("mpeg-2") << makeClip("mpeg2.mpg", {"-c:v", "mpeg2video", "-q:v", "2"})
                                << "mpeg2_metadata=matrix_coefficients=200";
    }

    void unknownColourMatrix()
    {
        QFETCH(QString, clip);
        QFETCH(QString, filter);
        QVERIFY(!clip.isEmpty());
        // keyframes.mp4 becomes keyframes.mp4.matrix200.mp4: the extension is repeated at the end
        // because ffmpeg picks the container from it.
        const QString odd = clip + QStringLiteral(".matrix200") + clip.mid(clip.lastIndexOf('.'));
        QVERIFY(runFfmpeg({"-i", clip, "-c", "copy", "-bsf:v", filter, odd}));
        const QString out = odd + QStringLiteral("_frames");
        QString error;
        QVERIFY2(importVideo(odd, out, ImportOptions(), {}, &error), qPrintable(error));
        // The reference comes from the untouched clip, so the test passes only if the changed
        // matrix number makes no visible difference to the colours.
        const QString reference = referenceFrames(clip, true);
        const QStringList names = entries(out);
        QVERIFY(!names.isEmpty());
        QCOMPARE(names, entries(reference));
        for (const QString &name : names) {
            double mean = 0;
            int largest = 0;
            difference(QImage(out + QLatin1Char('/') + name),
                       QImage(reference + QLatin1Char('/') + name), &mean, &largest);
            QVERIFY2(mean < 0.1, qPrintable(name + QStringLiteral(" mean %1").arg(mean)));
        }
    }

    // "DIR/" names DIR.
    void trailingSlash()
    {
        const QString video = makeClip("clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        const QString out = outFolder(QStringLiteral("slash"));
        QString error;
        // The slash is given to importVideo alone; the checks use the name without it, so frames
        // put anywhere else would be missed there.
        QVERIFY2(importVideo(video, out + QLatin1Char('/'), ImportOptions(), {}, &error),
                 qPrintable(error));
        QCOMPARE(entries(out).size(), 25);
        QVERIFY(!QFileInfo::exists(out + QStringLiteral(".partial")));
    }

    // Written on several threads, the files are those written on one, byte
    // for byte.
    void threadsWriteTheSameFiles_data()
    {
        // The enum travels through the data table as an int and is cast back when the options are
        // filled in.
        QTest::addColumn<int>("format");
        QTest::newRow("png") << int(ImportOptions::Format::Png);
        QTest::newRow("jpeg") << int(ImportOptions::Format::Jpeg);
    }

    void threadsWriteTheSameFiles()
    {
        QFETCH(int, format);
        const QString video = makeClip60("keyframes.mp4");
        QByteArrayList files[2];
        for (int run = 0; run < 2; ++run) {
            ImportOptions options;
            options.format = ImportOptions::Format(format);
            // The first run is the one-thread reference, the second uses four.
            options.encodeThreads = run == 0 ? 1 : 4;
            const QString out = outFolder(QStringLiteral("threads%1").arg(run));
            QDir(out).removeRecursively();
            QString error;
            QVERIFY2(importVideo(video, out, options, {}, &error), qPrintable(error));
            const QStringList names = entries(out);
            QCOMPARE(names.size(), 60);
            for (const QString &name : names) {
                QFile file(out + QLatin1Char('/') + name);
                QVERIFY(file.open(QIODevice::ReadOnly));
                // The name is stored in front of the content, so equal pictures under different
                // names would fail too. Since entries() sorts, the order in which threads finish
                // does not matter.
                files[run] << name.toUtf8() + ':' + file.readAll();
            }
        }
        QVERIFY(files[0] == files[1]);
    }

    // A folder that is there already is kept unless replacing is asked for,
    // and then only given up once the new frames are complete.
    void existingFolder()
    {
        const QString video = makeClip("clip.mp4", {"-c:v", "libx264", "-pix_fmt", "yuv420p"});
        const QString out = outFolder(QStringLiteral("existing"));
        QVERIFY(QDir().mkpath(out));
        // A file that no import writes, so its presence tells whether the old folder is still the
        // one there.
        QFile keep(out + QStringLiteral("/keep.txt"));
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();

        QString error;
        // Default options do not replace, so the folder must be refused and left as it is.
        QVERIFY(!importVideo(video, out, ImportOptions(), {}, &error));
        QVERIFY(error.contains(QStringLiteral("already exists")));
        QCOMPARE(entries(out), QStringList{QStringLiteral("keep.txt")});

        ImportOptions replace;
        replace.replaceExisting = true;
        // Replacing is allowed here, but the import is cancelled at its first frame; the old
        // folder must survive that.
        QVERIFY(!importVideo(
            video, out, replace, [](int, int) { return false; }, &error));
        QCOMPARE(entries(out), QStringList{QStringLiteral("keep.txt")});

        QVERIFY2(importVideo(video, out, replace, {}, &error), qPrintable(error));
        // Exactly 25 files means keep.txt went with the old folder instead of being mixed in with
        // the new frames.
        QCOMPARE(entries(out).size(), 25);
        // The replaced folder must not stay behind under its ".old" name either.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral(".old")));
    }

    // The video's frame rate is kept beside its frames, for playback; a
    // folder without that file has no known rate.
    void clipInfoCarriesTheFrameRate_data()
    {
        QTest::addColumn<QString>("rate"); // as ffmpeg's test source takes it
        QTest::addColumn<double>("fps");
        QTest::newRow("10") << "10" << 10.0;
        // A rate that is no whole number, about 29.97003, shows whether the fraction is kept or
        // rounded.
        QTest::newRow("30000/1001") << "30000/1001" << 30000.0 / 1001;
    }

    void clipInfoCarriesTheFrameRate()
    {
        QFETCH(QString, rate);
        QFETCH(double, fps);
        // A slash would name a subfolder, so the file is rate30000_1001.mp4. QString::replace
        // changes the string in place; working on a copy keeps `rate` intact for the ffmpeg call
        // below.
        const QString video = m_dir.filePath("rate" + QString(rate).replace('/', '_') + ".mp4");
        QVERIFY(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=" + rate, "-frames:v",
                           "5", "-c:v", "libx264", "-pix_fmt", "yuv420p", video}));
        const QString out = video + "_frames";
        QString error;
        QVERIFY2(importVideo(video, out, ImportOptions(), {}, &error), qPrintable(error));
        const ClipInfo info = readClipInfo(out);
        // Tight enough to tell 30000/1001 from a rounded 29.97, which is off by about 0.00003,
        // while allowing for floating-point rounding.
        QVERIFY(std::abs(info.framesPerSecond - fps) < 1e-9);
        // The source is kept as a bare file name, without its folder.
        QCOMPARE(info.source, QFileInfo(video).fileName());
        QCOMPARE(entries(out).size(), 5);

        // The temporary directory itself holds clips but no clip information, and 0.0 is how an
        // unknown rate is reported.
        QCOMPARE(readClipInfo(m_dir.path()).framesPerSecond, 0.0);
    }
};

// No GUI application is needed: QImage loads and converts pictures without one, so the test also
// runs where there is no display.
QTEST_GUILESS_MAIN(TestVideoImport)
#include "tst_videoimport.moc"
