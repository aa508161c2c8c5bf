/*
 * Writes an export run's files into one folder and keeps the names of those that were completed. A
 * name enters the list after its commit, so the list is what a stopped run deletes and what a
 * finished run counts. The three result functions close a run: failure and cancellation delete the
 * listed files first, success reports their number.
 */
#include "outputfiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

OutputFiles::OutputFiles(const QString &folder)
    : dir(folder)
{}

bool OutputFiles::checkFolder(QString *reason) const
{
    const QFileInfo info(dir.path());
    if (info.isDir())
        return true;
    if (reason)
        *reason = QStringLiteral("The folder %1 does not exist.")
                      .arg(QDir::toNativeSeparators(dir.path()));
    return false;
}

bool OutputFiles::removeStale(const QString &name, QString *reason)
{
    const QString p = path(name);
    // A file that is not there counts as removed, so a first run into an empty folder passes.
    if (!QFileInfo::exists(p) || QFile::remove(p))
        return true;
    if (reason)
        *reason = QStringLiteral("Cannot remove the earlier %1.").arg(QDir::toNativeSeparators(p));
    return false;
}

bool OutputFiles::write(const QString &name, const QByteArray &bytes, QString *reason)
{
    QSaveFile file(path(name));
    // The order matters: commit puts the data under its final name, and it is reached only after a
    // complete write. On failure an earlier file of that name stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (reason)
            *reason = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path(name)), file.errorString());
        return false;
    }
    written << name;
    return true;
}

bool OutputFiles::writeImage(const QString &name, const QImage &image, QString *reason, int quality,
                             const char *format)
{
    QSaveFile file(path(name));
    if (!file.open(QIODevice::WriteOnly)) {
        if (reason)
            *reason = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path(name)), file.errorString());
        return false;
    }
    // The writer works on a device and gets no file name to derive a format from, so the suffix is
    // passed on: "a.png" gives "png".
    QImageWriter writer(&file, format ? QByteArray(format) : QFileInfo(name).suffix().toLatin1());
    if (quality >= 0)
        writer.setQuality(quality);
    if (!writer.write(image) || !file.commit()) {
        // An encoding error is reported by the writer, a failed commit by the file; the writer's
        // error state decides which text is used.
        if (reason)
            *reason = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path(name)),
                               writer.error() != QImageWriter::UnknownError ? writer.errorString()
                                                                            : file.errorString());
        return false;
    }
    written << name;
    return true;
}

void OutputFiles::removeAll()
{
    for (const QString &name : std::as_const(written))
        QFile::remove(path(name));
    written.clear();
}

ExportResult failedExport(OutputFiles &files, const QString &reason)
{
    files.removeAll();
    ExportResult result;
    result.errorString = reason;
    return result;
}

ExportResult cancelledExport(OutputFiles &files)
{
    files.removeAll();
    ExportResult result;
    result.cancelled = true;
    result.errorString = QStringLiteral("Export cancelled.");
    return result;
}

ExportResult finishedExport(const OutputFiles &files)
{
    ExportResult result;
    result.ok = true;
    result.filesWritten = files.count();
    return result;
}

QString numberedName(const QString &prefix, int frameNumber, const QString &suffix)
{
    // Pads to six digits so that names sort in frame order; a longer number such as 1234567 is
    // kept whole.
    return prefix + QStringLiteral("%1").arg(frameNumber, 6, 10, QLatin1Char('0')) + suffix;
}
