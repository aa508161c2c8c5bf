/*
 * Keeps two path lists, the stored settings and the menu in step. The stored lists are read once,
 * in the constructor; after that the lists in memory lead, and add and remove each edit one of
 * them and then call rebuildMenu, which writes both back and recreates the entries.
 */
#include "recentfiles.h"

#include <QDir>
#include <QMenu>
#include <QSettings>

namespace {

const QString folderKey = QStringLiteral("recent/folders");
const QString projectKey = QStringLiteral("recent/projects");

} // namespace

RecentFiles::RecentFiles(QMenu *submenu, QSettings *store, QObject *parent)
    : QObject(parent)
    , menu(submenu)
    , settings(store)
{
    if (settings) {
        folders = settings->value(folderKey).toStringList().mid(0, maxEntries);
        projects = settings->value(projectKey).toStringList().mid(0, maxEntries);
    }
    rebuildMenu();
}

void RecentFiles::add(Kind kind, const QString &path)
{
    // Cleaning first makes "/a/b/" and "/a//b" the same entry, so removeAll finds the earlier one
    // and the path moves to the front instead of appearing twice.
    QString clean = QDir::cleanPath(path);
    QStringList &l = list(kind);
    l.removeAll(clean);
    l.prepend(clean);
    while (l.size() > maxEntries)
        l.removeLast();
    rebuildMenu();
}

void RecentFiles::remove(Kind kind, const QString &path)
{
    list(kind).removeAll(QDir::cleanPath(path));
    rebuildMenu();
}

void RecentFiles::rebuildMenu()
{
    if (settings) {
        settings->setValue(folderKey, folders);
        settings->setValue(projectKey, projects);
    }
    menu->clear();
    auto addEntries = [this](Kind kind, const QStringList &paths, const QString &prefix) {
        for (const QString &path : paths) {
            QAction *action = menu->addAction(prefix + QDir::toNativeSeparators(path));
            // The path is captured by value because the lists may change while the action exists.
            connect(action, &QAction::triggered, this,
                    [this, kind, path] { emit chosen(kind, path); });
        }
    };
    addEntries(Folder, folders, tr("Folder: "));
    if (!folders.isEmpty() && !projects.isEmpty())
        menu->addSeparator();
    addEntries(Project, projects, tr("Project: "));
    menu->setEnabled(!folders.isEmpty() || !projects.isEmpty());
}
