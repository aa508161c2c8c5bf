// The "Recent" submenu of the File menu: the last frame folders and project
// files opened, newest first, at most `maxEntries`, kept in QSettings when the
// window has settings. Choosing an entry emits `chosen`; the main window
// opens it, or reports it missing and calls remove().
#pragma once

#include <QObject>
#include <QStringList>

class QMenu;
class QSettings;

class RecentFiles : public QObject
{
    Q_OBJECT
public:
    enum Kind { Folder, Project };
    static constexpr int maxEntries = 8;

    // `settings` may be null: the list then lives as long as the window.
    RecentFiles(QMenu *menu, QSettings *settings, QObject *parent = nullptr);

    void add(Kind kind, const QString &path);
    void remove(Kind kind, const QString &path);
    QStringList entries(Kind kind) const { return kind == Folder ? folders : projects; }

signals:
    void chosen(RecentFiles::Kind kind, const QString &path);

private:
    void rebuildMenu();
    QStringList &list(Kind kind) { return kind == Folder ? folders : projects; }

    QMenu *menu;
    QSettings *settings;
    QStringList folders;
    QStringList projects;
};
