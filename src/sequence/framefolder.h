// Which files of a folder form a video, whether a project's frame files are
// all present, and how a frame file is opened, its size read and its picture
// decoded safely. Used by the main window's folder command, the project
// reader, the frame sequence, the tracking runs and the exports.
#pragma once

#include <QFileInfo>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QFile;
class QImage;

// The image files of the most numerous kind among bmp, jpg, jpeg, png and gif
// (case-insensitive; on a tie the earlier kind wins), sorted by plain character
// code of the name, so frame10 comes before frame2. Hidden files count,
// symbolic links do not. A missing or unreadable folder gives an empty list;
// an empty folder name means the working directory.
QList<QFileInfo> scanFrameFolder(const QString &folder);

// True when folder + "/" + name is a regular file (or a symbolic link to
// one) for every name (also for no names). A FIFO, a device or a folder of
// that name is no frame: opening a FIFO would wait for a writer for ever.
bool allFilesExist(const QString &folder, const QStringList &names);
// The position in `names` of the first that is no regular file in `folder`, -1 when all are.
qsizetype firstMissingFile(const QString &folder, const QStringList &names);

// The most pixels a frame may have: 8192 x 8192, a 32-bit image of 256 MiB
// (the most Qt's image reader allocates by default).
constexpr qint64 maxFramePixels = qint64(8192) * 8192;

// Opens the frame file at `path` for reading, only when it is a regular
// file; a FIFO or device is refused without waiting for it. False with the
// reason when given.
bool openFrameFile(const QString &path, QFile &file, QString *reason = nullptr);

// The size of the frame image at `path` as its header gives it, before any
// pixel is decoded; false, with the reason when given, when the file is no
// regular file, its header cannot be read, or the image has more than
// maxFramePixels pixels.
bool readFrameSize(const QString &path, QSize &size, QString *reason = nullptr);

// Decodes the frame file at `path` into `image`, opened as openFrameFile
// opens it and only when the size its header gives is within
// maxFramePixels, checked before any pixel buffer is made. False, with the
// reason naming the file when given, when it cannot be read; `image` is then
// left as it was. Safe in any thread.
bool readFrameImage(const QString &path, QImage &image, QString *reason = nullptr);
