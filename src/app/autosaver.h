// Autosave and crash recovery of the open annotation. While the annotation
// differs from its saved file, the window asks for a snapshot every
// intervalSeconds() (QSettings key "autosave/intervalSeconds", default 60,
// 0 turns autosave off) and the autosaver writes it as a project file to a
// recovery file in the application's data folder
// (QStandardPaths::AppDataLocation), never over the user's project. The write
// runs in a worker thread from the snapshot (a copy of implicitly shared
// lists), so the interface does not wait for the disk; it goes through
// QSaveFile, so a crash while writing leaves the previous recovery file.
//
// A clean exit, a save and a discarded annotation remove the recovery file;
// one found at start was left by a session that ended without that, and the
// window offers to recover it (MainWindow::offerRecovery).
//
// Every running instance has recovery files of its own (a slot, held by a
// lock file while the instance runs), so that one instance's autosave or
// clean exit never overwrites or removes another's. A crashed instance's slot
// is free again; the next instance to start offers its files whichever slot
// it takes itself.
#pragma once

#include "projectdata.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QLockFile;
class QThread;

class Autosaver : public QObject
{
    Q_OBJECT
public:
    // What the annotation was when it was written, shown in the recovery question.
    struct Info
    {
        QString documentName; // project file name, or the frame folder's name when never saved
        QString projectPath;  // the project file it belongs to; empty when never saved
        QString frameFolder;  // the frame folder opened, ending in "/"
        QDateTime savedAt;
    };

    explicit Autosaver(QObject *parent = nullptr);
    // Waits for a write in progress.
    ~Autosaver() override;

    static constexpr int defaultIntervalSeconds = 60;
    static int intervalSeconds();
    // The recovery project file and the file of its Info beside it.
    static QString recoveryFilePath();
    static QString recoveryInfoPath();
    // Whether a recovery file is there for this instance to offer, and its
    // Info: this slot's own, or else one that a crashed instance left in
    // another slot (no running instance holds it), which is first moved into
    // this slot, so that recovering or discarding it works as for its own.
    static bool findRecovery(Info &info);
    // Recovery files waiting: this slot's and those of crashed instances.
    static int recoveriesLeft();
    // Calls `offer` (the window's question, true when the annotation was
    // recovered) for the recovery files waiting, one after another, until one
    // is recovered (the others wait for the next start) or one is left in
    // place (it could not be read).
    static void offerEach(const std::function<bool()> &offer);
    // Takes the first recovery slot (1, 2, ...) in `folder` that no running
    // instance holds, keeping it locked through `lock`; beyond maxSlots, a
    // slot numbered after this process.
    static int claimSlot(const QString &folder, std::unique_ptr<QLockFile> &lock);
    static constexpr int maxSlots = 32;

    // An unsaved change happened: due() follows after the interval unless a
    // countdown already runs.
    void schedule();
    // The annotation is saved or given up: no countdown, no recovery file
    // (removed once a write in progress has ended).
    void discard();
    // Writes `data` in a worker thread. While an earlier write still runs,
    // nothing is written and the countdown starts again; so it does after a
    // write that failed.
    void write(const ProjectData &data, const Info &info);
    // Blocks until no write runs.
    void waitForWrite();
    bool isWriting() const { return worker != nullptr; }

signals:
    // The countdown elapsed; the window answers with write() or discard().
    void due();
    // A write ended; `reason` says why it failed.
    void written(bool ok, const QString &reason);

private:
    QTimer timer;
    QThread *worker = nullptr;
    quint64 writeGeneration = 0;    // numbers the writes started
    bool discardAfterWrite = false; // discard() came while a write ran
};
