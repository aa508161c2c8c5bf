// Unsaved annotation is never dropped silently: the title's mark, the
// question before closing, opening a folder or loading a project (Save,
// Discard, Cancel), the autosave to the recovery file and the offer to
// recover it after a session that did not end cleanly.
#include "../common/filedialogchoice.h"
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "autosaver.h"
#include "mainwindow.h"
#include "projectreader.h"
#include "projectwriter.h"
#include "videolabeling.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QLockFile>
#include <QSettings>
#include <QStatusBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoView>

namespace {

// Chooses `path` in the next file dialog, or cancels it when `path` is empty.
std::unique_ptr<ModalAnswerer> answerFileDialog(const QString &path)
{
    // Make the answerer before the call that opens the dialog, since that call returns only once
    // the dialog is closed. A widget that is not a file dialog is left alone.
    return std::make_unique<ModalAnswerer>([path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return;
        if (path.isEmpty()) {
            QMetaObject::invokeMethod(dialog, "reject");
            return;
        }
        chooseInFileDialog(dialog, path);
        // accept() is protected in QFileDialog, so it is invoked by name through the meta-object
        // system.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Answers the next message box with `button`, recording its text; then, when
// `next` is given, starts that answerer for the dialog that follows.
struct BoxAnswer
{
    QString text;
    std::unique_ptr<ModalAnswerer> answerer;
    // Null until the box has been answered, and still null afterwards when `next` is missing or
    // returns nothing, so test it before use where either can happen.
    std::unique_ptr<ModalAnswerer> following;

    BoxAnswer(QMessageBox::StandardButton button,
              std::function<std::unique_ptr<ModalAnswerer>()> next = {})
    {
        // The callback keeps `this`, so a BoxAnswer has to stay where it was built and live until
        // its box is closed.
        answerer = std::make_unique<ModalAnswerer>([this, button, next](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            text = box->text();
            // The follow-up is started before the click, because the click lets the waiting code
            // go on and open its next dialog. The text is read first for the same reason: the box
            // may be gone afterwards.
            if (next)
                following = next();
            // button() gives null for a standard button the box does not have, so `button` must be
            // one that the expected box offers.
            box->button(button)->click();
        });
    }
    bool answered() const { return answerer->answered(); }
};

// Carried as int in the test table and compared with these values after QFETCH.
enum Request { Close, OpenFolder, Load };

} // namespace

// Drives real windows through the calls a user would cause, with the answerers above closing the
// modal dialogs on the way. The tests share one temporary folder, so a project file written by one
// may still be there in the next. The recovery files sit at fixed paths outside that folder and
// are removed after each test.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    void openWalk(MainWindow &w)
    {
        auto chooser = answerFileDialog(dir.filePath("clips/walk"));
        w.openFolder();
        QVERIFY(chooser->answered());
    }

    // One undoable change: a layer appended.
    static void addLayer(MainWindow &w)
    {
        VideoLabeling *c = w.videoLabeling;
        c->beginEdit(QStringLiteral("Add"), {});
        // The present layers are copied and the new one put behind them, because setLayers() takes
        // the whole list. The surrounding beginEdit() and endEdit() make it a single step, whose
        // name "Add" shows up in the undo action's text.
        c->setLayers(QList<LayerObject>(c->layers())
                     << polygonLayer(c->numFrames(), square(5, 5, 10), 0, 1));
        c->endEdit();
    }

    static void removeRecovery()
    {
        // Recovery is a pair of files, the annotation and its info. Both go, so that no test finds
        // half of what another left.
        QFile::remove(Autosaver::recoveryFilePath());
        QFile::remove(Autosaver::recoveryInfoPath());
    }

private slots:
    void initTestCase()
    {
        // Test mode points Qt's writable locations at test folders. It comes first because
        // removeRecovery() below deletes files.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        // The two clips differ in length, 3 frames against 2, so numFrames() tells which of them a
        // window has open.
        writeFrames(dir.filePath("clips/walk"), 3, QSize(40, 30));
        writeFrames(dir.filePath("clips/run"), 2, QSize(40, 30));
        removeRecovery();
    }

    void init() { failOnUnexpectedWarnings(); }
    // Qt Test calls this after a failed test too, so a failure does not leave a recovery file for
    // the next one.
    void cleanup() { removeRecovery(); }

    void titleMarksUnsavedChanges()
    {
        MainWindow w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Movarin"));
        openWalk(w);
        // windowTitle() returns the text with Qt's [*] placeholder still in it, modified or not,
        // so the mark itself is checked through isWindowModified().
        QCOMPARE(w.windowTitle(), QStringLiteral("walk[*] - Movarin"));
        QVERIFY(!w.isWindowModified());
        addLayer(w);
        QVERIFY(w.isWindowModified());
        QVERIFY(w.undoAct->isEnabled());
        QCOMPARE(w.undoAct->text(), QStringLiteral("&Undo Add"));
        // The mark follows the place in the undo history, not the fact that an edit was made: undo
        // returns to the state as opened and clears it, redo sets it again.
        w.undoAct->trigger();
        QVERIFY(!w.isWindowModified());
        QVERIFY(w.redoAct->isEnabled());
        w.redoAct->trigger();
        QVERIFY(w.isWindowModified());

        QFile::remove(dir.filePath("clips/walk.xml"));
        // The window has no project file yet, so save() asks for one.
        auto chooser = answerFileDialog(dir.filePath("clips/walk.xml"));
        w.save();
        QCOMPARE(w.windowTitle(), QStringLiteral("walk.xml[*] - Movarin"));
        QVERIFY(!w.isWindowModified());
        // Undoing past the saved state differs from the file again.
        w.undoAct->trigger();
        QVERIFY(w.isWindowModified());
    }

    void undoShortcuts()
    {
        MainWindow w;
        QCOMPARE(w.undoAct->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
        // The order counts in this comparison, and Qt takes the first key sequence as the primary
        // one.
        QCOMPARE(w.redoAct->shortcuts(),
                 QList<QKeySequence>({QKeySequence("Ctrl+Shift+Z"), QKeySequence("Ctrl+Y")}));
        QCOMPARE(w.editMenu->actions().mid(0, 2), QList<QAction *>({w.undoAct, w.redoAct}));
    }

    void historyViewWaitsForTheOpenStep()
    {
        MainWindow w;
        openWalk(w);
        auto *view = w.findChild<QUndoView *>();
        QVERIFY(view);
        QVERIFY(view->isEnabled());
        // A click in the history view moves the undo stack, which must not happen between
        // beginEdit() and endEdit(). Closing the step frees the view even though nothing was
        // changed in it.
        w.videoLabeling->beginEdit(QStringLiteral("Drawing"), {});
        QVERIFY(!view->isEnabled());
        w.videoLabeling->endEdit();
        QVERIFY(view->isEnabled());
    }

    void unsavedChangesAsk_data()
    {
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("answer");
        const QList<QPair<const char *, int>> requests{
            {"close", Close}, {"open folder", OpenFolder}, {"load", Load}};
        const QList<QPair<const char *, int>> answers{{"save", QMessageBox::Save},
                                                      {"discard", QMessageBox::Discard},
                                                      {"cancel", QMessageBox::Cancel}};
        // Three requests times three answers give nine rows, named like "close, save".
        for (const auto &r : requests) {
            for (const auto &a : answers)
                QTest::addRow("%s, %s", r.first, a.first) << r.second << a.second;
        }
    }

    // The project is first saved without layers, then one layer is added and the request made. The
    // number of layers in the file afterwards shows whether it was saved, and the window's frame
    // count shows whether its content was replaced.
    void unsavedChangesAsk()
    {
        QFETCH(int, request);
        QFETCH(int, answer);
        const QString project = dir.filePath("clips/walk.xml");
        const QString other = dir.filePath("clips/other.xml");
        MainWindow w;
        openWalk(w);
        // (A file dialog would ask before replacing a file.)
        QFile::remove(project);
        {
            // Giving the window a project file now means that a later Save writes there without
            // asking, so the next dialog after the question is the request's own.
            auto chooser = answerFileDialog(project);
            w.saveAs();
        }
        QVERIFY(w.hasProjectFile);
        // Another project to load: the run folder, no layer.
        {
            // Written straight to disk, not through the window, so the window keeps its walk clip
            // and its saved state.
            ProjectData data;
            data.folder = dir.filePath("clips/run/");
            data.fileList = QStringList{"f000.png", "f001.png"};
            data.numFrames = 2;
            QVERIFY(writeProject(other, data));
        }
        addLayer(w);
        QVERIFY(w.isWindowModified());

        // Runs while the question is being answered, whichever button is chosen. Under Cancel it
        // still prepares an answerer, and that one must then stay unanswered; for Close there is
        // no second dialog and it returns null.
        auto next = [&]() -> std::unique_ptr<ModalAnswerer> {
            if (request == OpenFolder)
                return answerFileDialog(dir.filePath("clips/run"));
            if (request == Load)
                return answerFileDialog(other);
            return nullptr;
        };
        BoxAnswer box(QMessageBox::StandardButton(answer), next);
        bool closed = false;
        if (request == Close)
            closed = w.close();
        else if (request == OpenFolder)
            w.openFolder();
        else
            w.load();
        QVERIFY(box.answered());
        QCOMPARE(box.text, QStringLiteral("Save changes to walk.xml?"));

        // Read back from disk after the request: Save leaves 1 layer in the file, Discard and
        // Cancel leave the 0 it was first saved with.
        const ProjectReadResult saved = readProject(project);
        QVERIFY(saved.ok);
        QCOMPARE(saved.data.layers.size(), answer == QMessageBox::Save ? 1 : 0);
        if (answer == QMessageBox::Cancel) {
            // Everything as it was.
            QVERIFY(!box.following || !box.following->answered());
            QVERIFY(!closed);
            QVERIFY(w.isWindowModified());
            QCOMPARE(w.videoLabeling->layers().size(), 1);
            QCOMPARE(w.videoLabeling->numFrames(), 3);
            return;
        }
        if (request == Close) {
            QVERIFY(closed);
            return;
        }
        // Opening the run folder and loading other.xml end alike, since that project names the
        // same folder and holds no layer: 2 frames, 0 layers, unmodified.
        QVERIFY(box.following && box.following->answered());
        QVERIFY(!w.isWindowModified());
        QCOMPARE(w.videoLabeling->layers().size(), 0);
        QCOMPARE(w.videoLabeling->numFrames(), 2);
    }

    void failedOrCancelledSaveCancels()
    {
        MainWindow w;
        openWalk(w);
        addLayer(w);
        // Never saved: Save asks for a file, and cancelling that keeps the window.
        BoxAnswer box(QMessageBox::Save, [] { return answerFileDialog(QString()); });
        QVERIFY(!w.close());
        QVERIFY(box.answered());
        // With no project file the question names the frame folder, "walk", instead of "walk.xml".
        QCOMPARE(box.text, QStringLiteral("Save changes to walk?"));
        QVERIFY(box.following->answered());
        QVERIFY(w.isWindowModified());
        QCOMPARE(w.videoLabeling->layers().size(), 1);

        // A save that fails: the project file's folder is gone.
        w.hasProjectFile = true;
        // This folder is never created, so the write has to fail. Setting the fields directly
        // makes Save use this path without a file dialog.
        w.projectFolder = dir.filePath("missing/folder");
        w.projectFileName = QStringLiteral("walk.xml");
        // The box that follows here is the warning about the failed save, another QMessageBox,
        // which is closed with Ok.
        BoxAnswer again(QMessageBox::Save, [] {
            return std::make_unique<ModalAnswerer>([](QWidget *widget) {
                if (auto *warning = qobject_cast<QMessageBox *>(widget))
                    warning->button(QMessageBox::Ok)->click();
            });
        });
        QVERIFY(!w.close());
        QVERIFY(again.following->answered());
        QVERIFY(w.isWindowModified());
    }

    // Each running instance autosaves into a slot of its own; the slot of an
    // instance that ended, cleanly or not, is taken again.
    void recoverySlotsPerInstance()
    {
        QTemporaryDir folder;
        // claimSlot() hands the lock to the pointer given, and the slot stays taken for as long as
        // that lock lives. Declared after the folder, the locks are released before the folder is
        // deleted.
        std::unique_ptr<QLockFile> first, second, third, fourth;
        QCOMPARE(Autosaver::claimSlot(folder.path(), first), 1);
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("recovery.lock"))));
        // Another running instance holds the first slot.
        QCOMPARE(Autosaver::claimSlot(folder.path(), second), 2);
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("recovery-2.lock"))));
        first.reset();
        // Slot 1 is free again once `first` is gone, and the lowest free slot wins although 2 is
        // still held.
        QCOMPARE(Autosaver::claimSlot(folder.path(), third), 1);

        // A crashed instance's lock names a process that has gone: a lock
        // file as QLockFile writes it, with a process id above any Linux's
        // pid_max.
        QByteArray contents;
        {
            QLockFile sample(folder.filePath(QStringLiteral("sample.lock")));
            // The sample is read while its lock is held, because releasing a QLockFile removes the
            // file. A timeout of 0 means try once without waiting.
            QVERIFY(sample.tryLock(0));
            QFile file(folder.filePath(QStringLiteral("sample.lock")));
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents = file.readAll();
        }
        QVERIFY(contents.contains('\n'));
        // The process id is the first line of a lock file. Only that line is swapped and the rest
        // kept, so the lock still appears to come from this machine, which QLockFile needs before
        // it judges the owner by its process id.
        contents = QByteArrayLiteral("999999999") + contents.mid(contents.indexOf('\n'));
        QFile stale(folder.filePath(QStringLiteral("recovery-3.lock")));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(contents);
        stale.close();
        // Slots 1 and 2 are held by `third` and `second`, so the search reaches 3, where the stale
        // lock must not stop it.
        QCOMPARE(Autosaver::claimSlot(folder.path(), fourth), 3);
    }

    // A write that fails is shown until one succeeds; the work stays modified.
    void failedAutosaveIsShown()
    {
        MainWindow w;
        openWalk(w);
        addLayer(w);
        // A folder where the recovery's info file belongs makes every write fail.
        const QString blocker = Autosaver::recoveryInfoPath();
        QVERIFY(QDir().mkpath(blocker));
        // Called directly instead of waiting for the timer. The status message may arrive only
        // through the event loop, hence the QTRY_VERIFY after the wait.
        w.autosaveDue();
        w.autosaver->waitForWrite();
        QTRY_VERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Autosave failed: ")));
        QVERIFY(w.isWindowModified());

        // With the folder gone the next write succeeds, which must clear the message as well as
        // leave a recovery file.
        QVERIFY(QDir(blocker).removeRecursively());
        w.autosaveDue();
        w.autosaver->waitForWrite();
        QTRY_VERIFY(w.statusBar()->currentMessage().isEmpty());
        QVERIFY(QFile::exists(Autosaver::recoveryFilePath()));
        // An autosave does not count as saving, so closing still asks.
        BoxAnswer discard(QMessageBox::Discard);
        QVERIFY(w.close());
    }

    void autosaveWritesTheRecoveryFile()
    {
        // Set before the window is built, so the value is there whenever the window reads it. One
        // second fits well inside the 10 second limit below, and the key is removed at the end to
        // leave later tests the default.
        QSettings().setValue(QStringLiteral("autosave/intervalSeconds"), 1);
        {
            MainWindow w;
            openWalk(w);
            addLayer(w);
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Autosaver::recoveryFilePath()), 10000);
            // The recovery file can be there before the whole write is over, so it is read only
            // once the autosaver is idle.
            QTRY_VERIFY_WITH_TIMEOUT(!w.autosaver->isWriting(), 10000);
            const ProjectReadResult recovered = readProject(Autosaver::recoveryFilePath());
            QVERIFY(recovered.ok);
            QCOMPARE(recovered.data.layers.size(), 1);
            // Back at the saved state nothing is left to recover.
            w.undoAct->trigger();
            QVERIFY(!QFile::exists(Autosaver::recoveryFilePath()));

            w.redoAct->trigger();
            // The redo makes the work modified again, and this call writes at once, so the close
            // that follows has a file to remove.
            w.autosaveDue();
            w.autosaver->waitForWrite();
            QVERIFY(QFile::exists(Autosaver::recoveryFilePath()));
            BoxAnswer discard(QMessageBox::Discard);
            QVERIFY(w.close());
        }
        QSettings().remove(QStringLiteral("autosave/intervalSeconds"));
        // A clean exit removes it.
        QVERIFY(!QFile::exists(Autosaver::recoveryFilePath()));
    }

    void recoveryAfterCrash_data()
    {
        QTest::addColumn<bool>("recover");
        QTest::newRow("recovered") << true;
        QTest::newRow("declined") << false;
    }

    void recoveryAfterCrash()
    {
        QFETCH(bool, recover);
        // What a session that crashed left behind.
        ProjectData data;
        data.folder = dir.filePath("clips/walk/");
        data.fileList = QStringList{"f000.png", "f001.png", "f002.png"};
        data.numFrames = 3;
        data.layers.append(polygonLayer(3, square(5, 5, 10), 0, 2));
        data.layers[0].name = QStringLiteral("walker");
        Autosaver::Info info;
        info.documentName = QStringLiteral("walk.xml");
        info.projectPath = dir.filePath("clips/walk.xml");
        info.frameFolder = data.folder;
        // A fixed time makes the question's text predictable. The expected text formats it with
        // the same locale as the window, so the test does not depend on the language of the
        // machine.
        info.savedAt = QDateTime(QDate(2026, 3, 4), QTime(10, 20));
        {
            // An Autosaver without a window plays the crashed session: ending it leaves the files
            // in place, whereas a window removes them when it ends. waitForWrite() makes sure that
            // they are complete.
            Autosaver crashed;
            crashed.write(data, info);
            crashed.waitForWrite();
        }
        QVERIFY(QFile::exists(Autosaver::recoveryFilePath()));

        {
            MainWindow w;
            BoxAnswer box(recover ? QMessageBox::Yes : QMessageBox::No);
            QCOMPARE(w.offerRecovery(), recover);
            QVERIFY(box.answered());
            const QString when = QLocale().toString(info.savedAt, QLocale::ShortFormat);
            QCOMPARE(
                box.text,
                QStringLiteral("Recover the unsaved annotation of walk.xml from %1?").arg(when));
            if (recover) {
                QCOMPARE(w.videoLabeling->layers().size(), 1);
                QCOMPARE(w.videoLabeling->layers().at(0).name, QStringLiteral("walker"));
                // Recovered work counts as unsaved although the undo stack is empty, so the mark
                // cannot come from the stack's position alone here.
                QVERIFY(w.isWindowModified());
                QCOMPARE(w.windowTitle(), QStringLiteral("walk.xml[*] - Movarin"));
                QVERIFY(w.hasProjectFile);
                // The project's name and place come from the info file, so the next Save goes to
                // walk.xml.
                QCOMPARE(w.projectFileName, QStringLiteral("walk.xml"));
                QVERIFY(w.saveAct->isEnabled());
                // Still there until the annotation is saved or the session ends cleanly.
                QVERIFY(QFile::exists(Autosaver::recoveryFilePath()));
                QVERIFY(w.videoLabeling->undoStack()->count() == 0);
            } else {
                QCOMPARE(w.videoLabeling->layers().size(), 0);
                QVERIFY(!QFile::exists(Autosaver::recoveryFilePath()));
            }
        }
        // If recovered, the file was still present inside the scope, so the window's end removed
        // it. If declined, it was already gone.
        QVERIFY(!QFile::exists(Autosaver::recoveryFilePath()));
    }

    void nothingToRecover()
    {
        MainWindow w;
        // This answerer does nothing with a dialog. It is there to notice one, and answered() has
        // to stay false.
        std::unique_ptr<ModalAnswerer> unexpected =
            std::make_unique<ModalAnswerer>([](QWidget *) {});
        QVERIFY(!w.offerRecovery());
        QVERIFY(!unexpected->answered());
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output is included after it.
QTEST_MAIN(TestMainWindow)
#include "tst_unsavedchanges.moc"
