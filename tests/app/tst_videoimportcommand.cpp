// "Import video..." through the window: the file and format dialogs, the
// frame folder opened afterwards, a refused file and an existing folder.
#include "../common/filedialogchoice.h"
#include "../common/warnings.h"
#include "mainwindow.h"
#include "playback.h"
#include "videolabeling.h"

#include <QAction>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

// Answers the modal dialogs the command opens, in order. Each step returns
// false for a dialog it is not meant for (such as a progress dialog in
// between), which is then left alone.
class DialogScript
{
public:
    using Step = std::function<bool(QWidget *)>;

    // The timer is started here, so the script must exist before the call that opens the dialogs.
    // That call blocks in the dialogs' own event loops, and the timer goes on firing inside them.
    explicit DialogScript(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        // Polling stands in for a signal, since Qt announces no new modal dialog. Every 5 ms at
        // most one dialog gets an answer.
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Zero after the command returns proves that every expected dialog came up, and in the given
    // order.
    int stepsLeft() const { return int(m_steps.size()); }

private:
    // Offers the active modal dialog to the first remaining step only. The step is removed once it
    // returns true, so a refused dialog is offered to the same step again at the next tick.
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        // An answered dialog can still be open at the next tick, because the steps only queue its
        // closing. Without the m_last test the following step would be offered that same dialog.
        if (m_steps.isEmpty() || !w || !w->isVisible() || w == m_last)
            return;
        if (m_steps.first()(w)) {
            m_last = w;
            m_steps.removeFirst();
        }
    }

    QList<Step> m_steps;
    // A QPointer turns null when the dialog is destroyed, so a later dialog created at the same
    // address is not taken for the answered one.
    QPointer<QWidget> m_last;
    QTimer m_timer;
};

// Named like the window's friend, to reach its members.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Renders a 25-frame test pattern with ffmpeg into m_dir and returns its path, or an empty
    // string on failure, which callers check first. The rate changes only the duration: at 15
    // frames per second the clip lasts about 1.7 seconds.
    QString makeClip(const QString &name, int rate = 25)
    {
        const QString path = m_dir.filePath(name);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      QStringLiteral("testsrc=size=64x48:rate=%1").arg(rate), "-frames:v", "25",
                      "-c:v", "mpeg4", path});
        // waitForFinished() is also false when ffmpeg cannot be started, so a missing program ends
        // here as well as a timeout or an error exit.
        if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
            return {};
        return path;
    }

    static DialogScript::Step chooseFile(const QString &path)
    {
        return [path](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            if (!dialog)
                return false;
            chooseInFileDialog(dialog, path);
            // The queued call runs after the step has returned and DialogScript has recorded the
            // dialog as answered. Calling by name also reaches accept(), which is protected in
            // QFileDialog.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        };
    }

    // Picks the format whose list entry begins with the prefix, so "PNG" matches whatever
    // explanation follows it in the entry.
    static DialogScript::Step chooseKind(const QString &prefix)
    {
        return [prefix](QWidget *w) {
            auto *dialog = qobject_cast<QInputDialog *>(w);
            if (!dialog)
                return false;
            for (const QString &item : dialog->comboBoxItems()) {
                if (item.startsWith(prefix))
                    dialog->setTextValue(item);
            }
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            return true;
        };
    }

    // Stores the message in *text and clicks the button with the given label. The string behind
    // the pointer must outlive the import, as it is written while the dialog is open.
    static DialogScript::Step clickInMessage(const QString &button, QString *text)
    {
        return [button, text](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return false;
            *text = box->text();
            for (QAbstractButton *b : box->buttons()) {
                // Button labels can carry a mnemonic mark, so "&Cancel" has to match "Cancel".
                // text() returns a copy, and the button itself keeps its label.
                if (b->text().remove(QLatin1Char('&')) == button)
                    QMetaObject::invokeMethod(b, "click", Qt::QueuedConnection);
            }
            return true;
        };
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void importOpensTheFrames_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("firstFrame");
        QTest::newRow("png") << "PNG"
                             << "frame_00001.png";
        QTest::newRow("jpeg") << "JPEG"
                              << "frame_00001.jpg";
    }

    void importOpensTheFrames()
    {
        QFETCH(QString, kind);
        QFETCH(QString, firstFrame);
        // The format is part of the name because m_dir is shared by both rows. With one name, the
        // second row would find the first row's frame folder.
        const QString video = makeClip(QStringLiteral("walk-%1.avi").arg(kind), 15);
        QVERIFY(!video.isEmpty());
        MainWindow w;
        DialogScript script({chooseFile(video), chooseKind(kind)});
        w.importVideo();
        QCOMPARE(script.stepsLeft(), 0);
        const QString folder = m_dir.filePath(QStringLiteral("walk-%1_frames").arg(kind));
        QCOMPARE(w.frameFolder, folder + QLatin1Char('/'));
        // The project name is taken from the frame folder, not from the video: walk-PNG.avi gives
        // walk-PNG_frames.xml.
        QCOMPARE(w.projectFileName, QStringLiteral("walk-%1_frames.xml").arg(kind));
        QCOMPARE(w.videoLabeling->numFrames(), 25);
        QCOMPARE(w.videoLabeling->sequence().fileList.first(), firstFrame);
        QCOMPARE(w.videoLabeling->currentFrame(), 0);
        QVERIFY(w.saveAct->isEnabled());
        // No folder with the .partial suffix may remain beside the finished one.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".partial")));
        // The video's rate, by default the one playback uses.
        QCOMPARE(w.playback->rate(), 15.0);
    }

    void unreadableFileIsReported()
    {
        const QString video = m_dir.filePath(QStringLiteral("broken.mp4"));
        QFile file(video);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 4096 equal bytes form no video container, whatever the .mp4 ending says.
        file.write(QByteArray(4096, 'x'));
        file.close();

        MainWindow w;
        QString warning;
        DialogScript script(
            {chooseFile(video), chooseKind("PNG"), clickInMessage(QStringLiteral("OK"), &warning)});
        w.importVideo();
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(warning, QStringLiteral("The video could not be imported."));
        QCOMPARE(w.videoLabeling->numFrames(), 0);
        QVERIFY(!w.saveAct->isEnabled());
        // A failed import must leave neither the frame folder nor its .partial counterpart.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("broken_frames"))));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("broken_frames.partial"))));
    }

    // A damaged video is asked about: Cancel leaves no folder and says no
    // more, Import opens the frames that could be read, under their own
    // numbers.
    void damagedVideoIsAskedAbout_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << "Cancel";
        QTest::newRow("import") << "Import";
    }

    void damagedVideoIsAskedAbout()
    {
        QFETCH(QString, answer);
        const QString clip = m_dir.filePath(QStringLiteral("whole.mp4"));
        QProcess ffmpeg;
        // H.264 with a key frame at least every 10 frames lets decoding recover after a damaged
        // stretch, so that later frames can still be read.
        ffmpeg.start(QStringLiteral(FFMPEG_EXECUTABLE),
                     {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=size=160x120:rate=25", "-frames:v", "60", "-c:v", "libx264", "-g",
                      "10", "-pix_fmt", "yuv420p", clip});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile in(clip);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        // Overwrites the middle third with a fixed pattern, the same on each run: of 30000 bytes,
        // 10000 to 19999 change, and byte 10000 becomes 15. The start of the file and the index,
        // which ffmpeg puts at the end of an mp4 by default, keep their bytes.
        for (qsizetype i = bytes.size() / 3; i < 2 * bytes.size() / 3; ++i)
            bytes[i] = char((i * 7919 + 13) % 251);
        const QString video = m_dir.filePath(QStringLiteral("damaged-%1.mp4").arg(answer));
        QFile out(video);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
        // Closing flushes the buffered bytes before the import reads the file.
        out.close();

        MainWindow w;
        QString question;
        DialogScript script(
            {chooseFile(video), chooseKind("PNG"), clickInMessage(answer, &question)});
        w.importVideo();
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(question, QStringLiteral("The video is damaged."));
        const QString folder = m_dir.filePath(QStringLiteral("damaged-%1_frames").arg(answer));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral(".partial")));
        if (answer == QLatin1String("Cancel")) {
            QVERIFY(!QFileInfo::exists(folder));
            QCOMPARE(w.videoLabeling->numFrames(), 0);
            return;
        }
        QCOMPARE(w.frameFolder, folder + QLatin1Char('/'));
        // Some frames must be lost and some kept, or the damage tested nothing.
        QVERIFY(w.videoLabeling->numFrames() > 1 && w.videoLabeling->numFrames() < 60);
        QCOMPARE(w.videoLabeling->sequence().fileList.first(), QStringLiteral("frame_00001.png"));
        // Fewer than 60 files still end at number 60: lost frames leave gaps in the numbering, and
        // the later ones are not moved up.
        QCOMPARE(w.videoLabeling->sequence().fileList.last(), QStringLiteral("frame_00060.png"));
    }

    // An earlier import is opened as it stands when the user says so.
    void existingFolderCanBeOpened()
    {
        const QString video = makeClip(QStringLiteral("again.avi"));
        QVERIFY(!video.isEmpty());
        const QString folder = m_dir.filePath(QStringLiteral("again_frames"));
        QVERIFY(QDir().mkpath(folder));
        // Three small images stand for the earlier import. The clip has 25 frames, so a count of 3
        // at the end shows that nothing was extracted again.
        for (int k = 1; k <= 3; ++k) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(folder + QStringLiteral("/frame_%1.png").arg(k)));
        }

        MainWindow w;
        QString question;
        DialogScript script({chooseFile(video), chooseKind("PNG"),
                             clickInMessage(QStringLiteral("Open"), &question)});
        w.importVideo();
        QCOMPARE(script.stepsLeft(), 0);
        QVERIFY(question.contains(QStringLiteral("already exists")));
        QCOMPARE(w.videoLabeling->numFrames(), 3);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_videoimportcommand.moc"
