/*
 * Chooses a folder's frames by listing it once per extension and keeping the longest listing, so
 * one video never mixes kinds: 5 jpg and 4 jpeg files give the 5 jpg files. A separate check stops
 * at the first missing file.
 */
#include "framefolder.h"

#include <QDir>

QList<QFileInfo> scanFrameFolder(const QString &folder)
{
    QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    if (!dir.exists())
        return {};
    dir.setFilter(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    dir.setSorting(QDir::Name);

    static const char *const patterns[] = {"*.bmp", "*.jpg", "*.jpeg", "*.png", "*.gif"};
    QList<QFileInfo> chosen;
    for (const char *pattern : patterns) {
        // Replaces the filter of the pass before, so each listing holds one kind.
        dir.setNameFilters({QLatin1String(pattern)});
        const QList<QFileInfo> entries = dir.entryInfoList();
        // A later kind replaces the choice only with strictly more files.
        if (entries.size() > chosen.size())
            chosen = entries;
    }
    return chosen;
}

bool allFilesExist(const QString &folder, const QStringList &names)
{
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    for (const QString &name : names) {
        if (!QFileInfo::exists(prefix + name))
            return false;
    }
    return true;
}
