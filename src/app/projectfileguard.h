// Keeps the window from overwriting a project file that changed on disk
// since the annotation was loaded from it or saved to it (another window, the
// command-line tool's `track`, an editor). At load and save it takes a stamp
// of the file (size, modification and status-change times, file identity and,
// up to hashLimit bytes, a SHA-256 of its content); before a save the window
// asks changedOnDisk(), and a QFileSystemWatcher reports a change as it
// happens, so that the window can offer to reload. Used by MainWindow, which
// owns one and shows the questions below.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>

class QWidget;

class ProjectFileGuard : public QObject
{
    Q_OBJECT
public:
    // What identifies a file's content: size, times, identity and, up to
    // hashLimit bytes, a hash.
    struct Stamp
    {
        bool exists = false;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 statusChangedNs = 0;
        quint64 device = 0;
        quint64 inode = 0;
        QByteArray hash; // empty beyond hashLimit
        bool sameFile(const Stamp &other) const;
    };

    explicit ProjectFileGuard(QObject *parent = nullptr);

    // The annotation now is what `path` holds: loaded from it or saved to it.
    void setFile(const QString &path);
    // The same, with the stamp taken right after writing (in the writer's thread).
    void setFile(const QString &path, const Stamp &stamp);
    // The file's stamp now; safe in any thread.
    static Stamp stampOf(const QString &path) { return stampOf(path, true); }
    // The window's own save is writing the file: changes seen meanwhile are
    // looked at only once it has ended and the file is stamped again.
    void setWriting(bool writing);
    // The annotation belongs to `path` but does not come from what it holds
    // now (a recovered annotation): while the file exists it counts as
    // changed on disk.
    void setUnknownBase(const QString &path);
    // No project file.
    void clear();
    QString filePath() const { return m_path; }

    // Whether the file is no longer what was loaded or saved last. A file
    // that has gone counts as unchanged: writing it loses nothing.
    bool changedOnDisk() const;

    // Files up to this size are hashed; larger ones are compared by their
    // size, times and identity alone.
    static constexpr qint64 hashLimit = qint64(64) << 20;

signals:
    // The watched file changed on disk and differs from its stamp; told once
    // for each new content, not for the window's own saves.
    void fileChanged(const QString &path);

private:
    static Stamp stampOf(const QString &path, bool withHash);
    bool differs(const Stamp &now) const;
    void watch();
    void onWatcher();

    QString m_path;
    Stamp m_stamp;
    bool m_unknownBase = false;
    Stamp m_reported; // the content last told by fileChanged
    bool m_telling = false;
    bool m_pending = false;
    bool m_writing = false;
    QFileSystemWatcher m_watcher;
};

// The questions of the window, parented to `parent`.
enum class ChangedFileAnswer { Overwrite, SaveAs, Cancel };
// Save found the file changed on disk: "Overwrite", "Save As..." or "Cancel".
ChangedFileAnswer askAboutChangedFile(QWidget *parent, const QString &path);
// The watcher saw a change: true to reload the file.
bool askToReload(QWidget *parent, const QString &path, bool unsavedChanges);
