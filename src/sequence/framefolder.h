// Which files of a folder form a video, and whether a project's frame files
// are all present. Used by the main window's folder command and the project reader.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

// The image files of the most numerous kind among bmp, jpg, jpeg, png and gif
// (case-insensitive; on a tie the earlier kind wins), sorted by plain character
// code of the name, so frame10 comes before frame2. Hidden files count,
// symbolic links do not. A missing or unreadable folder gives an empty list;
// an empty folder name means the working directory.
QList<QFileInfo> scanFrameFolder(const QString &folder);

// True when folder + "/" + name exists for every name (also for no names).
bool allFilesExist(const QString &folder, const QStringList &names);
