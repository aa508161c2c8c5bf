// ProjectFileGuard: the stamps, their comparison, the watcher, and the two
// questions the window asks with them.
#include "projectfileguard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>

#include <sys/stat.h>

ProjectFileGuard::ProjectFileGuard(QObject *parent)
    : QObject(parent)
{
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &ProjectFileGuard::onWatcher);
    // A file replaced by a rename (as every save through QSaveFile does)
    // drops out of the watcher; its folder tells when it is back.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &ProjectFileGuard::onWatcher);
}

void ProjectFileGuard::setFile(const QString &path)
{
    setFile(path, stampOf(QFileInfo(path).absoluteFilePath(), true));
}

void ProjectFileGuard::setFile(const QString &path, const Stamp &stamp)
{
    m_path = QFileInfo(path).absoluteFilePath();
    m_stamp = stamp;
    m_reported = m_stamp;
    m_unknownBase = false;
    watch();
}

void ProjectFileGuard::setWriting(bool writing)
{
    m_writing = writing;
    if (!writing && m_pending)
        onWatcher();
}

void ProjectFileGuard::setUnknownBase(const QString &path)
{
    setFile(path);
    m_unknownBase = true;
}

void ProjectFileGuard::clear()
{
    m_path.clear();
    m_stamp = Stamp();
    m_reported = Stamp();
    m_unknownBase = false;
    watch();
}

bool ProjectFileGuard::changedOnDisk() const
{
    if (m_path.isEmpty())
        return false;
    // The file as stamped, by its size, times and identity: no need to read it.
    const Stamp quick = stampOf(m_path, false);
    if (!m_unknownBase && quick.exists && quick.sameFile(m_stamp))
        return false;
    return differs(stampOf(m_path, true));
}

bool ProjectFileGuard::Stamp::sameFile(const Stamp &other) const
{
    return exists == other.exists && size == other.size && modifiedNs == other.modifiedNs
           && statusChangedNs == other.statusChangedNs && device == other.device
           && inode == other.inode;
}

ProjectFileGuard::Stamp ProjectFileGuard::stampOf(const QString &path, bool withHash)
{
    Stamp stamp;
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.size = qint64(info.st_size);
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.statusChangedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    stamp.device = quint64(info.st_dev);
    stamp.inode = quint64(info.st_ino);
    if (withHash && stamp.size <= hashLimit) {
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly) && hash.addData(&file))
            stamp.hash = hash.result();
    }
    return stamp;
}

bool ProjectFileGuard::differs(const Stamp &now) const
{
    if (!now.exists)
        return false;
    if (m_unknownBase)
        return true;
    if (!m_stamp.exists)
        return true; // it was not there at load or save: someone else wrote it
    if (now.size != m_stamp.size)
        return true;
    // The same bytes under new times (touched, copied back) are no change;
    // without hashes any new time or identity is one.
    if (!now.hash.isEmpty() && !m_stamp.hash.isEmpty())
        return now.hash != m_stamp.hash;
    return !now.sameFile(m_stamp);
}

void ProjectFileGuard::watch()
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    if (m_path.isEmpty())
        return;
    m_watcher.addPath(QFileInfo(m_path).absolutePath());
    if (QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
}

void ProjectFileGuard::onWatcher()
{
    if (m_path.isEmpty())
        return;
    if (QFileInfo::exists(m_path) && !m_watcher.files().contains(m_path))
        m_watcher.addPath(m_path);
    // A question open from the last change: look again when it is answered;
    // the window's own save: look once it is stamped.
    if (m_telling || m_writing) {
        m_pending = true;
        return;
    }
    do {
        m_pending = false;
        if (m_unknownBase)
            continue;
        // Most folder events are about other files.
        const Stamp quick = stampOf(m_path, false);
        if (!quick.exists || quick.sameFile(m_stamp) || quick.sameFile(m_reported))
            continue;
        const Stamp now = stampOf(m_path, true);
        if (!differs(now))
            continue;
        // Told once per content.
        if (now.sameFile(m_reported)
            || (!now.hash.isEmpty() && now.hash == m_reported.hash && now.size == m_reported.size))
            continue;
        m_reported = now;
        m_telling = true;
        emit fileChanged(m_path);
        m_telling = false;
    } while (m_pending);
}

ChangedFileAnswer askAboutChangedFile(QWidget *parent, const QString &path)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Save"),
                    QStringLiteral("The project file %1 was changed on disk since it was "
                                   "loaded or last saved.")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Cancel, parent);
    box.setInformativeText(
        QStringLiteral("Overwriting it loses the changes made there. Save this annotation "
                       "to another file instead?"));
    QPushButton *overwrite =
        box.addButton(QStringLiteral("Overwrite"), QMessageBox::DestructiveRole);
    QPushButton *saveAs = box.addButton(QStringLiteral("Save As..."), QMessageBox::AcceptRole);
    box.setDefaultButton(saveAs);
    box.exec();
    if (box.clickedButton() == overwrite)
        return ChangedFileAnswer::Overwrite;
    if (box.clickedButton() == saveAs)
        return ChangedFileAnswer::SaveAs;
    return ChangedFileAnswer::Cancel;
}

bool askToReload(QWidget *parent, const QString &path, bool unsavedChanges)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Reload"),
                    QStringLiteral("The project file %1 was changed on disk.")
                        .arg(QDir::toNativeSeparators(path)),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setInformativeText(unsavedChanges
                               ? QStringLiteral("Reload it and lose the unsaved changes here?")
                               : QStringLiteral("Reload it? Otherwise this annotation stays "
                                                "as it is, not saved to the file."));
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}
