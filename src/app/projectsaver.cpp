// ProjectSaver: the worker, the waiting request, and the clean mark.
#include "projectsaver.h"

#include "projectwriter.h"

#include <QThread>
#include <QUndoStack>

ProjectSaver::ProjectSaver(QUndoStack *history, QObject *parent)
    : QObject(parent)
    , m_history(history)
{
    // Any change of the history, a merge into the current step included,
    // means the annotation may differ from a snapshot taken before it.
    connect(history, &QUndoStack::indexChanged, this, [this] { ++m_edits; });
}

ProjectSaver::~ProjectSaver()
{
    m_hasWaiting = false;
    if (m_worker) {
        ++m_generation;
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
}

void ProjectSaver::save(const ProjectData &data, const QString &path)
{
    Job job{data, path, m_edits};
    if (m_worker) {
        m_waiting = std::move(job);
        m_hasWaiting = true;
        return;
    }
    start(std::move(job));
}

void ProjectSaver::start(Job job)
{
    auto outcome = std::make_shared<Outcome>();
    outcome->path = job.path;
    m_outcome = outcome;
    m_runningEdits = job.edits;
    m_worker = QThread::create([outcome, data = std::move(job.data)] {
        outcome->ok = writeProject(outcome->path, data, &outcome->reason);
        // The stamp is taken here, so that hashing a large file does not
        // hold up the window either.
        if (outcome->ok)
            outcome->stamp = ProjectFileGuard::stampOf(outcome->path);
    });
    connect(m_worker, &QThread::finished, this, [this, generation = ++m_generation] {
        if (generation == m_generation)
            reap();
    });
    m_worker->start();
}

void ProjectSaver::reap()
{
    if (!m_worker)
        return;
    ++m_generation;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    const Outcome outcome = *m_outcome;
    m_outcome.reset();
    if (outcome.ok && m_edits == m_runningEdits)
        m_history->setClean();
    // The waiting request starts before the window hears of this one, which
    // may show a message box and run the event loop meanwhile.
    if (m_hasWaiting) {
        m_hasWaiting = false;
        start(std::move(m_waiting));
        m_waiting = Job();
    }
    emit finished(outcome);
}

void ProjectSaver::waitForIdle()
{
    while (m_worker)
        reap();
}
