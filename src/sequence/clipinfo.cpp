/*
 * Stores a clip's frame rate and source name as a small JSON object in its frame folder and loads
 * them again. Both directions share infoPath for the location and usableRate for the accepted
 * range, so a rate left out on writing reads back as 0. An unreadable file shows up as default
 * values, not as an error.
 */
#include "clipinfo.h"

#include "framefolder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

namespace {

QString infoPath(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(clipInfoFileName));
}

bool usableRate(double fps)
{
    return std::isfinite(fps) && fps > 0 && fps <= maxClipFramesPerSecond;
}

} // namespace

bool writeClipInfo(const QString &folder, const ClipInfo &info, QString *reason)
{
    QJsonObject object;
    if (usableRate(info.framesPerSecond))
        object.insert(QStringLiteral("framesPerSecond"), info.framesPerSecond);
    if (!info.source.isEmpty())
        object.insert(QStringLiteral("source"), info.source);
    const QByteArray bytes = QJsonDocument(object).toJson();
    QSaveFile file(infoPath(folder));
    // Only commit() puts the new file in place; a failed open, short write or failed commit leaves
    // an earlier one untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (reason)
            *reason = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(file.fileName()), file.errorString());
        return false;
    }
    return true;
}

ClipInfo readClipInfo(const QString &folder)
{
    constexpr qint64 maxSize = 64 * 1024;
    ClipInfo info;
    QFile file;
    // Opened as a frame is: a FIFO in its place is not waited for.
    if (!openFrameFile(infoPath(folder), file) || file.size() > maxSize)
        return info;
    // Bytes that do not parse give an empty object, so the rate falls to 0, which usableRate
    // refuses.
    const QJsonObject object = QJsonDocument::fromJson(file.read(maxSize)).object();
    const double fps = object.value(QStringLiteral("framesPerSecond")).toDouble(0);
    if (usableRate(fps))
        info.framesPerSecond = fps;
    info.source = object.value(QStringLiteral("source")).toString().left(4096);
    return info;
}
