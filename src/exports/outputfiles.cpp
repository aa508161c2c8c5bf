/*
 * Puts an export's files on disk so that a run that fails or is cancelled can take them back. Each
 * name is recorded once its file is committed; failedExport() and cancelledExport() delete what is
 * recorded, while finishedExport() keeps it and reports the count. Exports of many frames go
 * through writeFramesInOrder(), which takes encoded bytes from a callback and passes them to
 * OutputFiles::write(). Callers check the folder first, as nothing here creates it.
 */
#include "outputfiles.h"

#include "framepipeline.h"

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

// A file that is not there counts as removed, so true means the name is free.
bool OutputFiles::removeStale(const QString &name, QString *reason)
{
    const QString p = path(name);
    if (!QFileInfo::exists(p) || QFile::remove(p))
        return true;
    if (reason)
        *reason = QStringLiteral("Cannot remove the earlier %1.").arg(QDir::toNativeSeparators(p));
    return false;
}

// True means the data is under its final name. On false the new data is dropped, and the caller
// must not record the name.
bool finishSaveFile(QSaveFile &file, QString *reason)
{
    // QSaveFile::commit() succeeds although a buffered write failed (a full
    // disk, a file size limit), which would put a truncated file under the
    // final name: flush first and look at the device's error, then commit.
    const bool written = file.flush() && file.error() == QFileDevice::NoError;
    if (written && file.commit())
        return true;
    // The fallback text serves a failure that left no error on the device, where errorString()
    // would explain nothing.
    if (reason)
        *reason = QStringLiteral("Cannot write %1: %2")
                      .arg(QDir::toNativeSeparators(file.fileName()),
                           file.error() != QFileDevice::NoError
                               ? file.errorString()
                               : QStringLiteral("the data could not be written in full"));
    file.cancelWriting();
    return false;
}

bool OutputFiles::write(const QString &name, const QByteArray &bytes, QString *reason)
{
    QSaveFile file(path(name));
    if (!file.open(QIODevice::WriteOnly)) {
        if (reason)
            *reason = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path(name)), file.errorString());
        return false;
    }
    // A short count is a failure too, not only -1.
    if (file.write(bytes) != bytes.size()) {
        if (reason)
            *reason = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path(name)), file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!finishSaveFile(file, reason))
        return false;
    // Must follow the commit: recorded earlier, a failed write would let removeAll() delete an
    // older file that this run never replaced.
    written.insert(name);
    return true;
}

// Encodes in memory, so workers can call it without touching the disk. Without a format the suffix
// of the name decides: flow_000001.png gives png. A negative quality keeps the writer's default.
// Use the bytes only when it returns true.
bool encodeImage(const QImage &image, const QString &name, QByteArray &bytes, QString *reason,
                 int quality, const char *format)
{
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format ? QByteArray(format) : QFileInfo(name).suffix().toLatin1());
    if (quality >= 0)
        writer.setQuality(quality);
    if (writer.write(image))
        return true;
    if (reason)
        *reason = writer.errorString();
    return false;
}

bool OutputFiles::writeImage(const QString &name, const QImage &image, QString *reason, int quality,
                             const char *format)
{
    // The image is encoded in full before the file is opened, so one that cannot be encoded leaves
    // an earlier file alone.
    QByteArray bytes;
    QString why;
    if (!encodeImage(image, name, bytes, &why, quality, format)) {
        if (reason)
            *reason = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path(name)), why);
        return false;
    }
    return write(name, bytes, reason);
}

// A file that replaced an earlier one is deleted as well; the earlier one does not come back.
// Clearing the names makes a second call do nothing.
void OutputFiles::removeAll()
{
    for (const QString &name : std::as_const(written))
        QFile::remove(path(name));
    written.clear();
}

// False stands for both failure and cancellation: the caller tells them apart by `cancelled`, and
// `reason` is set here only for a failure. Files already written stay until the caller passes
// `files` to failedExport() or cancelledExport().
bool writeFramesInOrder(OutputFiles &files, int count, qint64 bytesPerFrame,
                        const std::function<FrameFiles(int)> &encode,
                        const ExportProgress &progress, int requestedThreads, QString &reason,
                        bool &cancelled)
{
    cancelled = false;
    const int threads = exportThreads(requestedThreads);
    const std::function<bool(int, FrameFiles &)> write = [&](int k, FrameFiles &frame) {
        if (!frame.error.isEmpty()) {
            reason = frame.error;
            return false;
        }
        for (const auto &[name, bytes] : std::as_const(frame.files))
            if (!files.write(name, bytes, &reason))
                return false;
        // Progress counts frames whose files are all written. A refusal after the last frame still
        // cancels the export.
        if (progress && !progress(k + 1, count)) {
            cancelled = true;
            return false;
        }
        return true;
    };
    return runFramesInOrder<FrameFiles>(count, threads, framesInFlight(bytesPerFrame, threads),
                                        encode, write);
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

// Pads to six digits so that names sort in frame order: 7 with flow_ and .flo gives
// flow_000007.flo. Numbers above 999999 grow longer and are not cut. The prefix is joined on after
// arg(), so a percent sign in it is left alone.
QString numberedName(const QString &prefix, int frameNumber, const QString &suffix)
{
    return prefix + QStringLiteral("%1").arg(frameNumber, 6, 10, QLatin1Char('0')) + suffix;
}
