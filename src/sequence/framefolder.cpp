/*
 * Picks the frame files out of a folder, checks that named ones are present, and reads their size
 * or picture. Both readers get their file from openFrameFile, which settles on the open descriptor
 * whether it is a regular file, and then compare the header's size with maxFramePixels. Failures
 * come back as false with an optional text naming the file. No state is kept between calls, so the
 * functions need no particular order.
 */
#include "framefolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tooManyPixels(const QString &path, QSize size)
{
    return QStringLiteral("The frame %1 claims %2 x %3 pixels, more than the %4 a frame may have")
        .arg(QDir::toNativeSeparators(path))
        .arg(size.width())
        .arg(size.height())
        .arg(maxFramePixels);
}

} // namespace

QList<QFileInfo> scanFrameFolder(const QString &folder)
{
    QDir dir(folder.isEmpty() ? QDir::currentPath() : folder);
    if (!dir.exists())
        return {};
    // Without QDir::System: FIFOs, sockets and devices are left out.
    dir.setFilter(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    // This order becomes the frame order, since the sequence numbers its frames as the list comes.
    dir.setSorting(QDir::Name);

    // Each pattern is counted on its own, so *.jpg and *.jpeg compete as separate kinds. With 1
    // bmp, 3 jpg and 3 png files the jpg files are chosen: 3 beats 1, and the later 3 is not more.
    static const char *const patterns[] = {"*.bmp", "*.jpg", "*.jpeg", "*.png", "*.gif"};
    QList<QFileInfo> chosen;
    for (const char *pattern : patterns) {
        dir.setNameFilters({QLatin1String(pattern)});
        const QList<QFileInfo> entries = dir.entryInfoList();
        // A later kind replaces the choice only with strictly more files.
        if (entries.size() > chosen.size())
            chosen = entries;
    }
    return chosen;
}

qsizetype firstMissingFile(const QString &folder, const QStringList &names)
{
    QString prefix = folder;
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    for (qsizetype i = 0; i < names.size(); ++i) {
        // isFile() is true for regular files only (following links).
        if (!QFileInfo(prefix + names.at(i)).isFile())
            return i;
    }
    return -1;
}

bool allFilesExist(const QString &folder, const QStringList &names)
{
    return firstMissingFile(folder, names) < 0;
}

bool openFrameFile(const QString &path, QFile &file, QString *reason)
{
    const auto fail = [&](const QString &why) {
        if (reason)
            *reason = QStringLiteral("Cannot read the frame %1: %2")
                          .arg(QDir::toNativeSeparators(path), why);
        return false;
    };
    // Opened without blocking and looked at through the descriptor: a FIFO
    // put in the file's place after any earlier check is still refused.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    // From here until QFile takes the descriptor over, each failing path has to close it by hand.
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle the caller's QFile owns the descriptor and closes it, so `file` must
    // outlive any reader built on it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

bool readFrameSize(const QString &path, QSize &size, QString *reason)
{
    QFile file;
    if (!openFrameFile(path, file, reason))
        return false;
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    size = reader.size();
    // An unknown size is a failure here, because the size is the whole result; readFrameImage goes
    // on to decode in that case.
    if (!size.isValid() || size.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("Cannot read the size of the frame %1: %2")
                          .arg(QDir::toNativeSeparators(path), reader.errorString());
        return false;
    }
    // The product is formed in 64 bits: 65536 x 65536 would overflow an int before the comparison.
    // 8192 x 8192 itself is still accepted.
    if (qint64(size.width()) * size.height() > maxFramePixels) {
        if (reason)
            *reason = tooManyPixels(path, size);
        return false;
    }
    return true;
}

bool readFrameImage(const QString &path, QImage &image, QString *reason)
{
    QFile file;
    if (!openFrameFile(path, file, reason))
        return false;
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    // A format whose header gives no size is still bounded by the reader's
    // own allocation limit.
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxFramePixels) {
        if (reason)
            *reason = tooManyPixels(path, size);
        return false;
    }
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        if (reason)
            *reason = QStringLiteral("Cannot read the frame %1: %2")
                          .arg(QDir::toNativeSeparators(path), reader.errorString());
        return false;
    }
    // `image` is touched only after a successful decode, which is how the caller's picture
    // survives a failure.
    image = std::move(decoded);
    return true;
}
