// Bookkeeping of one export run's files: each file is written whole through
// QSaveFile, checked to its last byte before it is committed, and remembered,
// so that a cancelled or failed run can take back everything it wrote. Used
// by the exports only.
#pragma once

#include "exports.h"

#include <QByteArray>
#include <QDir>
#include <QSet>
#include <QStringList>

#include <functional>
#include <utility>

class QImage;
class QSaveFile;

class OutputFiles
{
public:
    // `folder` must exist; every name given later is a plain file name in it.
    explicit OutputFiles(const QString &folder);

    // Whether the folder exists; false with the reason otherwise.
    bool checkFolder(QString *reason) const;
    QString path(const QString &name) const { return dir.filePath(name); }

    // Removes an earlier run's index file before the new files are written, so
    // that no index file lists files of mixed runs. False when it stays.
    bool removeStale(const QString &name, QString *reason);
    bool write(const QString &name, const QByteArray &bytes, QString *reason);
    // PNG (or the format of the suffix, with `quality`): encoded in memory,
    // then written as write() does.
    bool writeImage(const QString &name, const QImage &image, QString *reason, int quality = -1,
                    const char *format = nullptr);
    // Remembers a file written by other means (a committed QSaveFile).
    void add(const QString &name) { written.insert(name); }
    // Distinct files: a name written twice (frames sharing a file) is one file.
    int count() const { return int(written.size()); }
    // Removes every file of this run.
    void removeAll();

private:
    QDir dir;
    QSet<QString> written;
};

// Flushes an open QSaveFile, checks that every byte reached the file and only
// then commits it; on failure the file is discarded and `reason` says why.
bool finishSaveFile(QSaveFile &file, QString *reason);
// `image` encoded as the file `name` would be written (format from the suffix
// unless given); false with the image writer's reason.
bool encodeImage(const QImage &image, const QString &name, QByteArray &bytes, QString *reason,
                 int quality = -1, const char *format = nullptr);

// The files one frame of a multi-file export makes, encoded in memory, or why
// they could not be made.
struct FrameFiles
{
    QList<std::pair<QString, QByteArray>> files; // name, bytes
    QString error;
};

// Runs `encode` for the frames 0 .. count - 1 on `threads` export threads
// (0: one per core; see exportThreads) (at most
// as many frames of about `bytesPerFrame` each at once as the memory budget
// allows) and writes the files of each frame in frame order, calling
// `progress` after each. False when a frame could not be made or written
// (`reason` says why) or progress cancelled (`cancelled` set).
bool writeFramesInOrder(OutputFiles &files, int count, qint64 bytesPerFrame,
                        const std::function<FrameFiles(int)> &encode,
                        const ExportProgress &progress, int threads, QString &reason,
                        bool &cancelled);

// The result of a run that stopped: its files removed, the reason kept.
ExportResult failedExport(OutputFiles &files, const QString &reason);
ExportResult cancelledExport(OutputFiles &files);
ExportResult finishedExport(const OutputFiles &files);
// "mask_000007.png" style names from a 1-based frame number.
QString numberedName(const QString &prefix, int frameNumber, const QString &suffix);
