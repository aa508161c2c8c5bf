// The window's project and export commands: which dialog each opens, what it
// remembers, and the warnings when the work cannot be read or written.
#include "../common/filedialogchoice.h"
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the window's open, save, load and export commands against real dialogs and checks the files
// and the remembered state afterwards. A command blocks while its dialog is open, so each test
// first creates a FileDialogAnswer or WarningAnswer, then calls the command, then reads what the
// answerer recorded. openWalk is the usual start: it writes three frames and opens them through
// the folder dialog. The tests share one temporary folder, so files left by one are removed where
// they would disturb another.
void writeFrames(const QString &folder, int count)
{
    QDir().mkpath(folder);
    for (int k = 0; k < count; ++k) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(folder + QStringLiteral("/f%1.png").arg(k));
    }
}

// What a file dialog showed, and the answer given to it.
struct FileDialogAnswer
{
    QString title;
    QString directory;
    QString selected; // the file or folder proposed when the dialog opened
    QStringList filters;
    std::unique_ptr<ModalAnswerer> answerer;

    // Chooses `path`, or cancels when it is empty.
    explicit FileDialogAnswer(const QString &path)
    {
        // The lambda keeps `this` and fills the fields later, from inside the dialog's modal loop,
        // so the object must stay where it was built until the command returns.
        answerer = std::make_unique<ModalAnswerer>([this, path](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            // Widgets of another class are left alone, which lets this answerer and a
            // WarningAnswer wait side by side.
            if (!dialog)
                return;
            title = dialog->windowTitle();
            directory = dialog->directory().absolutePath();
            // value(0) gives an empty string when nothing is proposed, where first() would need a
            // non-empty list.
            selected = dialog->selectedFiles().value(0);
            filters = dialog->nameFilters();
            if (path.isEmpty()) {
                QMetaObject::invokeMethod(dialog, "reject");
                return;
            }
            chooseInFileDialog(dialog, path);
            // QFileDialog::accept is protected, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    }
    bool answered() const { return answerer->answered(); }
};

// Records the text of a warning box opened later and presses its Ok.
struct WarningAnswer
{
    QString caption;
    QString text;
    std::unique_ptr<ModalAnswerer> answerer;

    WarningAnswer()
    {
        answerer = std::make_unique<ModalAnswerer>([this](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            caption = box->windowTitle();
            text = box->text();
            // On a mismatch QCOMPARE leaves the lambda here, so the next line runs only when the
            // box has an Ok button and button() is not null.
            QCOMPARE(box->standardButtons(), QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
    }
};

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Opens the frame folder <dir>/clips/walk through the real command.
    void openWalk(MainWindow &w)
    {
        // Opening clips/walk makes "walk.xml" the proposed project name, beside the frame folder
        // and not inside it; the tests below count on this name and on three frames.
        writeFrames(dir.filePath("clips/walk"), 3);
        FileDialogAnswer chooser(dir.filePath("clips/walk"));
        w.openFolder();
        QVERIFY(chooser.answered());
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void saveAfterOpenAsksWithTheFolderName()
    {
        MainWindow w;
        openWalk(w);
        const QString project = dir.filePath("clips/walk.xml");
        // An existing file would bring up a question about replacing it, which the file dialog's
        // answerer does not handle.
        QFile::remove(project);
        {
            // The block ends this answerer before the second save, which must open no dialog at
            // all.
            FileDialogAnswer answer(project);
            w.save();
            QVERIFY(answer.answered());
            QCOMPARE(answer.title, QStringLiteral("Save the labeling to Trevane format"));
            QCOMPARE(answer.selected, project);
            QCOMPARE(answer.filters, QStringList{"XML file (*.xml)"});
        }
        QVERIFY(QFile::exists(project));
        QVERIFY(w.hasProjectFile);
        QCOMPARE(w.projectFolder, dir.filePath("clips"));
        QCOMPARE(w.projectFileName, QStringLiteral("walk.xml"));

        // Now a known project: save writes without a dialog.
        QFile::remove(project);
        FileDialogAnswer unexpected(dir.filePath("never.xml")); // a dialog would block save()
        w.save();
        // save() can return before the file is there, so the check repeats while events are
        // processed, until the file appears or the time runs out.
        QTRY_VERIFY(QFile::exists(project)); // written in the background
        QVERIFY(!unexpected.answered());
    }

    void saveAsCancelledChangesNothing()
    {
        MainWindow w;
        openWalk(w);
        // Braces are needed: with parentheses, `answer(QString())` would declare a function
        // instead of an object.
        FileDialogAnswer answer{QString()};
        w.saveAs();
        QVERIFY(answer.answered());
        QVERIFY(!w.hasProjectFile);
        QCOMPARE(w.projectFileName, QStringLiteral("walk.xml"));
    }

    void failedSaveWarnsAndKeepsState()
    {
        MainWindow w;
        openWalk(w);
        // The parent folders do not exist, so the dialog's answer is accepted but the file cannot
        // be written.
        FileDialogAnswer answer(dir.filePath("no/such/folder/p.xml"));
        WarningAnswer warning;
        w.saveAs();
        // No separate answered() check is needed: had no box opened, the caption would still be
        // empty and differ here.
        QCOMPARE(warning.caption, QStringLiteral("Warning!"));
        QCOMPARE(warning.text, QStringLiteral("Failed to write the VideoTrevane XML file!"));
        QVERIFY(!w.hasProjectFile);
        QCOMPARE(w.projectFileName, QStringLiteral("walk.xml"));
    }

    void loadTakesTheProjectButNotTheFrameFolder()
    {
        const QString project = dir.filePath("clips/walk.xml");
        QFile::remove(project); // else the dialog asks before replacing it
        {
            MainWindow saver;
            openWalk(saver);
            FileDialogAnswer answer(project);
            saver.saveAs();
        }
        MainWindow w;
        // Two frames here against three in the project, so the counts below show which of the two
        // the window holds after loading.
        writeFrames(dir.filePath("other"), 2);
        {
            FileDialogAnswer chooser(dir.filePath("other"));
            w.openFolder();
        }
        const QString frameFolderBefore = w.frameFolder;
        FileDialogAnswer answer(project);
        w.load();
        QCOMPARE(answer.title, QStringLiteral("Load video trevane format"));
        QCOMPARE(w.videoLabeling->numFrames(), 3);
        QVERIFY(w.hasProjectFile);
        QCOMPARE(w.projectFolder, dir.filePath("clips"));
        QCOMPARE(w.projectFileName, QStringLiteral("walk.xml"));
        // The project replaces the video but leaves the folder last opened for frames, here
        // "other", as it was.
        QCOMPARE(w.frameFolder, frameFolderBefore);
        QVERIFY(w.saveAct->isEnabled());
        QVERIFY(w.exportAct->isEnabled());
        // The slider counts frames from 1, so its maximum equals the number of frames.
        QCOMPARE(w.frameSlider->maximum(), 3);
    }

    void failedLoadWarnsAndKeepsTheVideo()
    {
        MainWindow w;
        openWalk(w);
        const QString bad = dir.filePath("bad.xml");
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The XML is well formed; it is the negative frame count that makes it unusable as a
        // project.
        f.write("<annotation><NumFrames>-4</NumFrames></annotation>");
        // Closing writes out the buffered text, so that load() finds the whole file.
        f.close();
        FileDialogAnswer answer(bad);
        WarningAnswer warning;
        w.load();
        QCOMPARE(warning.caption, QStringLiteral("Warning"));
        QCOMPARE(warning.text, QStringLiteral("Fail to load the video trevane xml file!"));
        QVERIFY(!w.hasProjectFile);
        QCOMPARE(w.videoLabeling->numFrames(), 3);
        QCOMPARE(w.projectFileName, QStringLiteral("walk.xml"));
    }

    void exportRemembersTheFolderEvenWhenCancelled()
    {
        MainWindow w;
        openWalk(w);
        QDir().mkpath(dir.filePath("labels"));
        {
            FileDialogAnswer answer(dir.filePath("labels"));
            w.exportLabeling();
            QCOMPARE(answer.title, QStringLiteral("Specify path for output labeling"));
        }
        QCOMPARE(w.exportFolder, dir.filePath("labels"));
        QVERIFY(QFile::exists(dir.filePath("labels/Label f0.png")));
        QVERIFY2(w.statusBar()->currentMessage().startsWith(QStringLiteral("Export done")),
                 qPrintable(w.statusBar()->currentMessage()));
        FileDialogAnswer cancel{QString()};
        w.exportLabeling();
        QVERIFY(cancel.answered());
        // Cancelling stores the empty answer over "labels"; the earlier folder is not kept.
        QVERIFY(w.exportFolder.isEmpty());
    }

    // The "Export" submenu: enabled with the label-image export, each entry
    // asks for its target and writes the export there.
    void exportSubmenuWritesTheChosenFormat_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("written");
        QTest::newRow("index masks") << 0 << "masks"
                                     << "masks/legend.json";
        QTest::newRow("coco") << 1 << "coco.json"
                              << "coco.json";
        QTest::newRow("mot") << 2 << "gt.txt"
                             << "gt.txt";
        QTest::newRow("motion fields") << 3 << "flow"
                                       << "flow/flow.json";
    }

    void exportSubmenuWritesTheChosenFormat()
    {
        QFETCH(int, entry);
        QFETCH(QString, target);
        QFETCH(QString, written);
        MainWindow w;
        // The "Export" submenu follows "Export labeling...".
        const QList<QAction *> entries = w.fileMenu->actions();
        // value() gives null past the end of the list, which the next line catches, where at()
        // would assert.
        QAction *submenu = entries.value(entries.indexOf(w.exportAct) + 1);
        QVERIFY(submenu && submenu->menu());
        QVERIFY(!submenu->isEnabled());
        openWalk(w);
        QVERIFY(submenu->isEnabled());
        QDir(dir.path()).mkpath("masks");
        QDir(dir.path()).mkpath("flow");
        // An earlier result is removed so that the check at the end can only pass on a file
        // written by this run.
        QFile::remove(dir.filePath(written));
        {
            FileDialogAnswer answer(dir.filePath(target));
            // `entry` is a position in the submenu, so the data rows depend on the order of its
            // actions.
            submenu->menu()->actions().at(entry)->trigger();
            QVERIFY(answer.answered());
        }
        QVERIFY(QFile::exists(dir.filePath(written)));
        QVERIFY(w.videoLabeling->interactionEnabled);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_filecommands.moc"
