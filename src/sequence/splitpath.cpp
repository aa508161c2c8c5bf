/*
 * Cuts at every slash and rejoins all but the last part: "a/b/c/" gives "a/b" and "c".
 */
#include "splitpath.h"

#include <QStringList>

void splitPath(const QString &path, QString &folder, QString &name)
{
    QString rest = path;
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    QStringList parts = rest.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    name = parts.takeLast();
    folder.clear();
    folder = parts.join(QLatin1Char('/'));
}
