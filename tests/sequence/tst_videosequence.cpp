// Frame navigation: which signals a frame change sends, in which order, and
// what happens at the ends of the video and with unreadable frames (shown
// blank, never as another frame's picture).
#include "../common/hostileframes.h"
#include "../common/warnings.h"
#include "framefolder.h"
#include "videosequence.h"

#include <QColor>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records every signal of a sequence as one readable line.
class SignalLog : public QObject
{
public:
    // The log hears only what is emitted after it is built, so where a test creates it decides
    // which signals are checked: before open to see the loading, after open to see one step alone.
    // Passing `this` as context ends the connections with the log.
    explicit SignalLog(VideoSequence &s)
    {
        connect(&s, &VideoSequence::ImageChanged, this, [this](QImage &image) {
            lines << QStringLiteral("ImageChanged %1x%2").arg(image.width()).arg(image.height());
        });
        connect(&s, &VideoSequence::FrameControlChanged, this,
                [this](bool first, bool pre, bool next, bool last) {
                    // The flags stand in the order first, previous, next, last. Frame 0 of several
                    // gives 0011 (no way back), the last frame 1100, and a frame in between 1111.
                    lines << QStringLiteral("FrameControlChanged %1%2%3%4")
                                 .arg(int(first))
                                 .arg(int(pre))
                                 .arg(int(next))
                                 .arg(int(last));
                });
        connect(&s, &VideoSequence::FrameIndexChanged, this,
                [this](int i) { lines << QStringLiteral("FrameIndexChanged %1").arg(i); });
        connect(&s, &VideoSequence::Update, this, [this] { lines << QStringLiteral("Update"); });
        connect(&s, &VideoSequence::NumFramesChanged, this,
                [this](int n) { lines << QStringLiteral("NumFramesChanged %1").arg(n); });
    }
    QStringList lines;
};

// Counts how often gotoFrame reaches the class, to prove navigation goes
// through the virtual.
class CountingSequence : public VideoSequence
{
public:
    // Notes the 1-based index, then lets the base class do the real work, so the signals stay
    // those of a plain VideoSequence.
    void gotoFrame(int index) override
    {
        requested << index;
        VideoSequence::gotoFrame(index);
    }
    QList<int> requested;
};

} // namespace

// Every test builds its own sequences, but all share one temporary folder and the names f0.png,
// f1.png and so on. A test must therefore write the frames it needs and not count on files from an
// earlier one.
class TestVideoSequence : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Ends in a slash, because file names are appended to it directly.
    QString folder;

    // Frame k is (10 + k) pixels wide so the loaded picture tells which frame it is.
    void writeFrames(int count)
    {
        for (int k = 0; k < count; ++k) {
            QImage image(10 + k, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            // Whatever stands there (a FIFO a test left) is replaced.
            const QString path = folder + QStringLiteral("f%1.png").arg(k);
            // The result is not checked, since remove returns false when there is no such file
            // yet. Saving straight into a leftover FIFO could wait for a reader.
            QFile::remove(path);
            QVERIFY(image.save(path));
        }
    }

    // Writes fresh files, then hands them over in frame order. The sequence shows frame 0 and
    // sends its signals before this returns.
    void open(VideoSequence &s, int count)
    {
        writeFrames(count);
        QList<QFileInfo> files;
        for (int k = 0; k < count; ++k)
            files << QFileInfo(folder + QStringLiteral("f%1.png").arg(k));
        s.setFrames(folder, files);
    }

private slots:
    // QTest calls this before each test function and each data row, so the check is set up anew
    // every time.
    void init() { failOnUnexpectedWarnings(); }

    // Runs once before the first test; if it fails, QTest runs none of the others.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        folder = dir.path() + QLatin1Char('/');
    }

    void setFramesSignalsFrameOneThenTheCount()
    {
        VideoSequence s;
        SignalLog log(s);
        open(s, 3);
        // The signalled index is 1-based while currentFrame is 0-based: frame 0 is announced as 1.
        // The count comes last here, unlike with setFrameFiles.
        QCOMPARE(log.lines, QStringList({"ImageChanged 10x8", "FrameControlChanged 0011",
                                         "FrameIndexChanged 1", "Update", "NumFramesChanged 3"}));
        QCOMPARE(s.currentFrame, 0);
        QCOMPARE(s.numFrames, 3);
        QVERIFY(s.isLoaded);
        QCOMPARE(s.folder, folder);
        QCOMPARE(s.fileList, QStringList({"f0.png", "f1.png", "f2.png"}));
    }

    // A project's frames: the count first, then the frame it names, decoded once.
    void setFrameFilesSignalsTheCountThenTheFrame()
    {
        writeFrames(4);
        VideoSequence s;
        SignalLog log(s);
        // The start frame is 0-based: 2 means f2.png, 12 pixels wide, announced as index 3. A
        // decode count of 1 shows that frame 0 was not read on the way.
        s.setFrameFiles(folder, {"f0.png", "f1.png", "f2.png", "f3.png"}, 2);
        QCOMPARE(log.lines, QStringList({"NumFramesChanged 4", "ImageChanged 12x8",
                                         "FrameControlChanged 1111", "FrameIndexChanged 3",
                                         "Update"}));
        QCOMPARE(s.currentFrame, 2);
        QCOMPARE(s.numFrames, 4);
        QVERIFY(s.isLoaded);
        QCOMPARE(s.decodeCount(), 1);
    }

    // A frame decoded elsewhere is shown as it is, without reading its file.
    void showDecodedFrameReadsNoFile()
    {
        VideoSequence s;
        open(s, 3);
        // Taken after open, so that the decoding done there does not count against
        // showDecodedFrame.
        const int decodes = s.decodeCount();
        SignalLog log(s);
        // No file of this sequence is 40 pixels wide (they are 10 to 12), so a picture read from
        // disk would be noticed.
        QImage picture(40, 8, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        s.showDecodedFrame(2, picture);
        // No Update line follows, unlike after gotoFrame.
        QCOMPARE(log.lines, QStringList({"ImageChanged 40x8", "FrameControlChanged 1100",
                                         "FrameIndexChanged 3"}));
        QCOMPARE(s.currentFrame, 2);
        QCOMPARE(s.image, picture);
        QCOMPARE(s.decodeCount(), decodes);
    }

    void oneFrameVideoDisablesAllSteps()
    {
        VideoSequence s;
        SignalLog log(s);
        // The only frame is both first and last, so there is nowhere to step in either direction.
        open(s, 1);
        QVERIFY(log.lines.contains("FrameControlChanged 0000"));
    }

    void navigation_data()
    {
        QTest::addColumn<int>("startIndex"); // 1-based
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("expectedFrame"); // 0-based, -1 = nothing emitted
        QTest::addColumn<QString>("expectedControl");

        QTest::newRow("next from first") << 1 << "next" << 1 << "1111";
        QTest::newRow("next onto last") << 4 << "next" << 4 << "1100";
        QTest::newRow("next at last does nothing") << 5 << "next" << -1 << "";
        QTest::newRow("last at last does nothing") << 5 << "last" << -1 << "";
        QTest::newRow("previous at first does nothing") << 1 << "previous" << -1 << "";
        QTest::newRow("first at first does nothing") << 1 << "first" << -1 << "";
        QTest::newRow("previous onto first") << 2 << "previous" << 0 << "0011";
        QTest::newRow("first from middle") << 3 << "first" << 0 << "0011";
        QTest::newRow("last from first") << 1 << "last" << 4 << "1100";
        QTest::newRow("goto 0 is out of range") << 3 << "goto0" << -1 << "";
        QTest::newRow("goto beyond the end is out of range") << 3 << "goto6" << -1 << "";
        QTest::newRow("goto the current frame reloads") << 3 << "goto3" << 2 << "1111";
    }

    void navigation()
    {
        QFETCH(int, startIndex);
        QFETCH(QString, step);
        QFETCH(int, expectedFrame);
        QFETCH(QString, expectedControl);

        CountingSequence s;
        open(s, 5);
        // Moves to the start frame, then forgets that request and attaches the log, so that only
        // the step under test is recorded.
        s.gotoFrame(startIndex);
        s.requested.clear();
        SignalLog log(s);

        // Any other step is "goto" plus a number: for "goto6", mid(4) gives "6", one beyond the
        // five frames.
        if (step == "next")
            s.gotoNextFrame();
        else if (step == "previous")
            s.gotoPreFrame();
        else if (step == "first")
            s.gotoFirstFrame();
        else if (step == "last")
            s.gotoLastFrame();
        else
            s.gotoFrame(step.mid(4).toInt());

        // A refused step must leave frame and picture alone: from start index 5, currentFrame
        // stays 4 and the width 14. The requested list is not compared, because goto0 and goto6 do
        // reach the override.
        if (expectedFrame < 0) {
            QCOMPARE(log.lines, QStringList());
            QCOMPARE(s.currentFrame, startIndex - 1);
            QCOMPARE(s.image.width(), 10 + startIndex - 1);
            return;
        }
        // Exactly one call is expected, with the 1-based index: "next from first" expects frame 1
        // and so a request for 2.
        QCOMPARE(s.requested, QList<int>{expectedFrame + 1}); // through the virtual
        QCOMPARE(s.currentFrame, expectedFrame);
        // For "next onto last" this expects ImageChanged 14x8, FrameControlChanged 1100,
        // FrameIndexChanged 5 and Update.
        QCOMPARE(
            log.lines,
            QStringList({QStringLiteral("ImageChanged %1x8").arg(10 + expectedFrame),
                         "FrameControlChanged " + expectedControl,
                         QStringLiteral("FrameIndexChanged %1").arg(expectedFrame + 1), "Update"}));
    }

    void emptySequenceIgnoresNavigation()
    {
        VideoSequence s;
        SignalLog log(s);
        s.gotoNextFrame();
        s.gotoPreFrame();
        s.gotoFirstFrame();
        s.gotoLastFrame();
        // Index 1 is the lowest valid one in a video with frames, but is out of range when there
        // are none.
        s.gotoFrame(1);
        QCOMPARE(log.lines, QStringList());
        QVERIFY(!s.loadCurrentImage());
    }

    // A frame whose file cannot be read shows a blank of the clip's frame
    // size, never the previous frame's picture, and counts as missing, with
    // the reason, until a frame is read again.
    void unreadableFrameShowsABlank_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason"); // part of the reason given
        QTest::newRow("deleted") << "deleted" << "No such file";
        QTest::newRow("damaged") << "damaged" << "Cannot read the frame";
        QTest::newRow("fifo") << "fifo" << "not a regular file";
        QTest::newRow("header claiming 50000 x 50000") << "huge" << "50000 x 50000 pixels";
    }

    void unreadableFrameShowsABlank()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        VideoSequence s;
        open(s, 3);
        QVERIFY(!s.isFrameMissing());
        // The file is spoiled only after open has shown frame 0, so the failure is met on the step
        // to frame 1.
        const QString victim = folder + QStringLiteral("f1.png");
        if (kind == "deleted")
            QVERIFY(QFile::remove(victim));
        else if (kind == "damaged")
            QVERIFY(hostileframes::writeFrameBytes(victim, "not a png"));
        else if (kind == "fifo")
            QVERIFY(hostileframes::makeFifo(victim));
        else
            QVERIFY(
                hostileframes::writeFrameBytes(victim, hostileframes::pngClaiming(50000, 50000)));
        SignalLog log(s);
        s.gotoNextFrame();
        QCOMPARE(s.currentFrame, 1);
        // Frame 0's size (10 x 8), all mid-grey: not frame 0's red picture.
        QCOMPARE(s.image, VideoSequence::blankFrame(QSize(10, 8)));
        // Checked against a literal colour too, since comparing with blankFrame alone would still
        // pass if that function changed its grey.
        QCOMPARE(s.image.pixelColor(0, 0), QColor(128, 128, 128));
        QVERIFY(s.isFrameMissing());
        QVERIFY2(s.missingFrameReason().contains(reason), qPrintable(s.missingFrameReason()));
        QVERIFY2(s.missingFrameReason().contains(QStringLiteral("f1.png")),
                 qPrintable(s.missingFrameReason()));
        // The signals are those of a readable frame; only the size differs, as f1.png itself would
        // have given 11x8.
        QCOMPARE(log.lines, QStringList({"ImageChanged 10x8", "FrameControlChanged 1111",
                                         "FrameIndexChanged 2", "Update"}));

        // f2.png is intact, so reading it must clear both the missing state and the reason.
        s.gotoNextFrame();
        QVERIFY(!s.isFrameMissing());
        QVERIFY(s.missingFrameReason().isEmpty());
        QCOMPARE(s.image.width(), 12);
        QFile::remove(victim);
    }

    // With no frame read yet, the blank takes its size from the first frame
    // header that can be read.
    void missingFirstFrameTakesTheSizeOfAnother()
    {
        VideoSequence s;
        writeFrames(3);
        // Deleted before setFrames, so no picture has set a size yet. The open helper cannot be
        // used here, as it would write the file again.
        const QString victim = folder + QStringLiteral("f0.png");
        QVERIFY(QFile::remove(victim));
        QList<QFileInfo> files;
        for (int k = 0; k < 3; ++k)
            files << QFileInfo(folder + QStringLiteral("f%1.png").arg(k));
        s.setFrames(folder, files);
        QVERIFY(s.isFrameMissing());
        // 11 x 8 is the size of f1.png, the first file left that can be read.
        QCOMPARE(s.image.size(), QSize(11, 8));
        QCOMPARE(s.image.pixelColor(5, 5), QColor(128, 128, 128));
    }

    void clearAndCopy()
    {
        VideoSequence a;
        open(a, 3);
        a.gotoFrame(3);
        VideoSequence b;
        SignalLog log(b);
        // Copies the state and picture without a signal; whoever listens to b is not told of the
        // change.
        b.copyFrom(a);
        QCOMPARE(b.folder, a.folder);
        QCOMPARE(b.fileList, a.fileList);
        QCOMPARE(b.currentFrame, 2);
        QCOMPARE(b.numFrames, 3);
        QCOMPARE(b.image, a.image);
        QVERIFY(!b.isLoaded); // stays as it was
        QCOMPARE(log.lines, QStringList());

        // After clear the image is not null and isLoaded is true, so neither shows that the
        // sequence is empty; numFrames does.
        a.clear();
        QVERIFY(a.folder.isEmpty());
        QVERIFY(a.fileList.isEmpty());
        QCOMPARE(a.numFrames, 0);
        QCOMPARE(a.currentFrame, 0);
        QVERIFY(!a.image.isNull());
        QVERIFY(a.isLoaded);
    }
};

// The guiless main creates no GUI application, so the tests need no display; QImage works without
// one.
QTEST_GUILESS_MAIN(TestVideoSequence)
#include "tst_videosequence.moc"
