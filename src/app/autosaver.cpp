// Autosaver: the countdown, the worker thread that writes the recovery file
// and the lookup of a recovery file left behind.
#include "autosaver.h"

#include "projectwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

const char *const intervalKey = "autosave/intervalSeconds";

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The files of this instance's recovery slot, without their extension:
// "recovery" for the first slot (the name earlier versions used, so that
// their recovery files are still offered), "recovery-2", ... for the others.
QString slotBase(const QString &folder, int slot)
{
    return folder
           + (slot == 1 ? QStringLiteral("/recovery") : QStringLiteral("/recovery-%1").arg(slot));
}

// The slot this instance holds for as long as it runs: a resource of the
// process, as its lock file is, claimed on first use and never changed after.
int instanceSlot()
{
    struct Claim
    {
        std::unique_ptr<QLockFile> lock;
        int slot = 0;
    };
    static const Claim claim = [] {
        Claim c;
        c.slot = Autosaver::claimSlot(dataFolder(), c.lock);
        return c;
    }();
    return claim.slot;
}

// Info as lines "key=value"; plain text so the worker needs no QSettings.
QByteArray infoText(const Autosaver::Info &info)
{
    QString text;
    text += QStringLiteral("documentName=") + info.documentName + QLatin1Char('\n');
    text += QStringLiteral("projectPath=") + info.projectPath + QLatin1Char('\n');
    text += QStringLiteral("frameFolder=") + info.frameFolder + QLatin1Char('\n');
    text +=
        QStringLiteral("savedAt=") + info.savedAt.toString(Qt::ISODateWithMs) + QLatin1Char('\n');
    return text.toUtf8();
}

// The slot a recovery file name belongs to: "recovery.xml" is slot 1,
// "recovery-N.xml" slot N; 0 for any other name.
int slotOfFile(const QString &name)
{
    if (name == QLatin1String("recovery.xml"))
        return 1;
    if (!name.startsWith(QLatin1String("recovery-")) || !name.endsWith(QLatin1String(".xml")))
        return 0;
    bool ok = false;
    const int slot = name.mid(9, name.size() - 9 - 4).toInt(&ok);
    return ok && slot > 1 ? slot : 0;
}

// Slots other than `own` that hold a recovery file and that no running
// instance holds: left by instances that crashed.
QList<int> crashedSlots(const QString &folder, int own)
{
    QList<int> found;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("recovery*.xml")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const int slot = slotOfFile(name);
        if (slot == 0 || slot == own)
            continue;
        QLockFile lock(slotBase(folder, slot) + QStringLiteral(".lock"));
        lock.setStaleLockTime(0);
        if (lock.tryLock(0)) {
            lock.unlock();
            found << slot;
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Moves the recovery files of crashed slot `slot` into this instance's own
// slot, holding the slot's lock meanwhile so that no starting instance takes
// it at the same time. False when the slot is taken or the move fails.
bool adoptSlot(const QString &folder, int slot, const QString &ownXml, const QString &ownInfo)
{
    QLockFile lock(slotBase(folder, slot) + QStringLiteral(".lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0))
        return false;
    const QString xml = slotBase(folder, slot) + QStringLiteral(".xml");
    const QString info = slotBase(folder, slot) + QStringLiteral(".txt");
    QFile::remove(ownInfo);
    if (!QFile::rename(xml, ownXml))
        return false;
    if (QFile::exists(info))
        QFile::rename(info, ownInfo);
    return true;
}

bool writeInfo(const QString &path, const Autosaver::Info &info, QString *reason)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(infoText(info)) < 0 || !file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

} // namespace

Autosaver::Autosaver(QObject *parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &Autosaver::due);
}

Autosaver::~Autosaver()
{
    waitForWrite();
}

int Autosaver::intervalSeconds()
{
    return QSettings().value(QLatin1String(intervalKey), defaultIntervalSeconds).toInt();
}

int Autosaver::claimSlot(const QString &folder, std::unique_ptr<QLockFile> &lock)
{
    QDir().mkpath(folder);
    for (int slot = 1; slot <= maxSlots; ++slot) {
        auto candidate =
            std::make_unique<QLockFile>(slotBase(folder, slot) + QStringLiteral(".lock"));
        // Held only by a running instance: never stale by age alone.
        candidate->setStaleLockTime(0);
        if (candidate->tryLock(0)) {
            lock = std::move(candidate);
            return slot;
        }
    }
    // Every slot taken (or the folder cannot hold a lock): one of this
    // process's own, which no other instance uses.
    lock.reset();
    return maxSlots + int(QCoreApplication::applicationPid() % 1000000);
}

QString Autosaver::recoveryFilePath()
{
    return slotBase(dataFolder(), instanceSlot()) + QStringLiteral(".xml");
}

QString Autosaver::recoveryInfoPath()
{
    return slotBase(dataFolder(), instanceSlot()) + QStringLiteral(".txt");
}

int Autosaver::recoveriesLeft()
{
    return int(QFile::exists(recoveryFilePath()))
           + int(crashedSlots(dataFolder(), instanceSlot()).size());
}

void Autosaver::offerEach(const std::function<bool()> &offer)
{
    for (int left = recoveriesLeft(); left > 0; --left) {
        if (offer() || QFile::exists(recoveryFilePath()))
            return;
    }
}

bool Autosaver::findRecovery(Info &info)
{
    // This slot's own file first, else the first one a crashed instance left
    // in a slot of its own, taken over into this slot.
    if (!QFile::exists(recoveryFilePath())) {
        const QList<int> crashed = crashedSlots(dataFolder(), instanceSlot());
        for (const int slot : crashed) {
            if (adoptSlot(dataFolder(), slot, recoveryFilePath(), recoveryInfoPath()))
                break;
        }
    }
    if (!QFile::exists(recoveryFilePath()))
        return false;
    info = Info();
    info.savedAt = QFileInfo(recoveryFilePath()).lastModified();
    QFile file(recoveryInfoPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString key = line.left(eq);
            const QString value = line.mid(eq + 1);
            if (key == QLatin1String("documentName"))
                info.documentName = value;
            else if (key == QLatin1String("projectPath"))
                info.projectPath = value;
            else if (key == QLatin1String("frameFolder"))
                info.frameFolder = value;
            else if (key == QLatin1String("savedAt")) {
                const QDateTime at = QDateTime::fromString(value, Qt::ISODateWithMs);
                if (at.isValid())
                    info.savedAt = at;
            }
        }
    }
    if (info.documentName.isEmpty())
        info.documentName = QStringLiteral("an unnamed annotation");
    return true;
}

void Autosaver::schedule()
{
    const int seconds = intervalSeconds();
    if (seconds <= 0 || timer.isActive())
        return;
    timer.start(seconds * 1000);
}

void Autosaver::discard()
{
    timer.stop();
    // A write in progress cannot be stopped; its files go when it ends,
    // without the interface waiting for it.
    if (worker) {
        discardAfterWrite = true;
        return;
    }
    QFile::remove(recoveryFilePath());
    QFile::remove(recoveryInfoPath());
}

void Autosaver::write(const ProjectData &data, const Info &info)
{
    timer.stop();
    // The previous write still runs (a very large project on a slow disk):
    // this one waits for the next countdown rather than for that write.
    if (worker) {
        schedule();
        return;
    }
    discardAfterWrite = false;
    const QString folder = dataFolder();
    const QString xmlPath = recoveryFilePath();
    const QString infoPath = recoveryInfoPath();
    worker = QThread::create([this, data, info, folder, xmlPath, infoPath] {
        QString reason;
        const bool ok = QDir().mkpath(folder) && writeInfo(infoPath, info, &reason)
                        && writeProject(xmlPath, data, &reason);
        if (reason.isEmpty() && !ok)
            reason = QStringLiteral("Cannot create %1").arg(QDir::toNativeSeparators(folder));
        // Queued: reaches the window in its own thread.
        // A failed write is tried again at the next countdown.
        QMetaObject::invokeMethod(
            this,
            [this, ok, reason] {
                if (!ok)
                    schedule();
                emit written(ok, reason);
            },
            Qt::QueuedConnection);
    });
    // The thread is reaped here, or earlier by waitForWrite, which moves
    // the generation on so that this call then leaves it alone.
    connect(worker, &QThread::finished, this, [this, generation = ++writeGeneration] {
        if (generation == writeGeneration)
            waitForWrite();
    });
    worker->start();
}

void Autosaver::waitForWrite()
{
    if (!worker)
        return;
    ++writeGeneration;
    QThread *w = worker;
    worker = nullptr;
    w->wait();
    delete w;
    if (discardAfterWrite) {
        discardAfterWrite = false;
        discard();
    }
}
