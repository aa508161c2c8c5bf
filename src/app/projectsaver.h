// Saving the project file without holding up the window. The window hands over
// a snapshot of the annotation (ProjectData: copies of implicitly shared lists,
// so taking one costs next to nothing) and the writer runs in a worker thread;
// when it has ended, finished() reaches the window in its own thread. The file
// goes through QSaveFile, so a failed or interrupted save leaves the old file
// whole.
//
// One writer at a time: a save asked for while another runs waits for it and
// then writes the newer snapshot (a later request replaces a waiting one).
// The undo history is marked clean when a save succeeds and nothing was
// edited since its snapshot; otherwise the annotation stays modified. Used by
// MainWindow for "Save project" (Ctrl+S).
#pragma once

#include "projectdata.h"
#include "projectfileguard.h"

#include <QObject>
#include <QString>

#include <memory>

class QThread;
class QUndoStack;

class ProjectSaver : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        bool ok = false;
        QString path;
        QString reason;                // why the write failed
        ProjectFileGuard::Stamp stamp; // the file as written, taken in the worker
    };

    explicit ProjectSaver(QUndoStack *history, QObject *parent = nullptr);
    // Waits for a write in progress; a waiting one is dropped, nothing is told.
    ~ProjectSaver() override;

    // Writes `data` to `path` in the worker, or after the write in progress.
    void save(const ProjectData &data, const QString &path);
    // A write runs or waits.
    bool isBusy() const { return m_worker != nullptr; }
    // Returns when no write runs or waits, finished() told for each.
    void waitForIdle();

signals:
    void finished(const ProjectSaver::Outcome &outcome);

private:
    struct Job
    {
        ProjectData data;
        QString path;
        quint64 edits = 0; // the history's edit count at the snapshot
    };
    void start(Job job);
    void reap();

    QUndoStack *m_history = nullptr;
    quint64 m_edits = 0; // undo steps done, undone, merged or cleared
    QThread *m_worker = nullptr;
    std::shared_ptr<Outcome> m_outcome; // written by the worker until it ends
    quint64 m_runningEdits = 0;
    Job m_waiting;
    bool m_hasWaiting = false;
    quint64 m_generation = 0; // tells a reaped worker's late finished signal apart
};
