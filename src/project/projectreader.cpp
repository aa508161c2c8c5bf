/*
 * Reads a project from a file or device and works out which folder its frames lie in. The overload
 * for a file name opens the file and passes it to the device overload, which tries the scanner
 * first and falls back to the general reader. locateFrameFolder tries the stored folder, then one
 * beside the project file. A lookup that fails can be worded as a refusal by missingFramesReason
 * or turned into a usable one by acceptMissingFrames.
 */
#include "projectreader.h"

#include "framefolder.h"
#include "projectscanner.h"
#include "splitpath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

// Why the frames of a project cannot be found, naming the first missing file
// of the folder that holds most of them.
QString missingFramesReason(const QString &storedFolder, const FrameFolderLookup &lookup)
{
    QString missing;
    if (!lookup.missingFile.isEmpty())
        missing = QStringLiteral(": \"%1\" is missing from \"%2\"")
                      .arg(lookup.missingFile, lookup.missingFrom);
    // All three texts go in with one arg call, so a "%1" within a path is not replaced by a later
    // text.
    return QStringLiteral("The frame files are neither in \"%1\" nor in \"%2\"%3")
        .arg(storedFolder, lookup.candidate, missing);
}

// Turns a failed lookup into a found one in the folder chosen by locateFrameFolder. A lookup that
// already succeeded comes back unchanged, with nothing added to `missing`.
FrameFolderLookup acceptMissingFrames(FrameFolderLookup lookup, const QStringList &fileList,
                                      QStringList &missing)
{
    if (lookup.found)
        return lookup;
    lookup.found = true;
    lookup.folder = lookup.missingFrom;
    for (const QString &name : fileList) {
        // Tests each name by itself, since the lookup knows only the first missing file and the
        // full list is wanted, in frame order.
        if (!allFilesExist(lookup.folder, {name}))
            missing << name;
    }
    return lookup;
}

FrameFolderLookup locateFrameFolder(const QString &storedFolder, const QStringList &fileList,
                                    const QString &projectFileName)
{
    FrameFolderLookup lookup;
    const QString projectFolder = QFileInfo(projectFileName).absolutePath();
    // A relative folder is relative to the project file, wherever the
    // program was started from.
    QString folder = storedFolder;
    if (!folder.isEmpty() && QDir::isRelativePath(folder)) {
        // For a project in "/work", the stored folder "frames/" becomes "/work/frames/". cleanPath
        // drops the final slash, so it is put back afterwards.
        folder = QDir::cleanPath(projectFolder + QLatin1Char('/') + folder);
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    }
    // An empty folder counts as missing from the first file on, which forces the search beside the
    // project. Otherwise this is the position of the first missing file, negative when all are
    // there.
    const qsizetype missingHere = folder.isEmpty() ? 0 : firstMissingFile(folder, fileList);
    if (missingHere >= 0) {
        // The final slash goes first so that the split yields the folder's own name: "/data/clip/"
        // with a project in "/home/p" gives the candidate "/home/p/clip".
        QString trimmed = folder;
        if (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        QString parent, last;
        splitPath(trimmed, parent, last);
        QString candidate = projectFolder;
        if (!candidate.endsWith(QLatin1Char('/')))
            candidate += QLatin1Char('/');
        candidate += last;
        lookup.candidate = candidate;
        const qsizetype missingThere = firstMissingFile(candidate, fileList);
        if (missingThere >= 0) {
            // The folder that holds more of the frames is the one meant.
            const bool there = missingThere > missingHere || folder.isEmpty();
            lookup.missingFile = fileList.at(there ? missingThere : missingHere);
            lookup.missingFrom = there ? candidate : folder;
            if (!lookup.missingFrom.endsWith(QLatin1Char('/')))
                lookup.missingFrom += QLatin1Char('/');
            lookup.relocated = there;
            // On failure the folder stays as the file stored it, not resolved; the folder to fall
            // back on is in missingFrom.
            lookup.folder = storedFolder;
            return lookup;
        }
        folder = candidate;
        lookup.relocated = true;
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    lookup.found = true;
    lookup.folder = folder;
    return lookup;
}

ProjectReadResult readProject(QIODevice *device, const QString &projectFileName,
                              qint64 maxFrameEntries, MissingFrames missing)
{
    // The scanner needs to start over with the general reader when it meets
    // what it does not know, so it runs only on a device that can seek.
    if (!device->isSequential()) {
        // The reading may not begin at the start of the device, so the position is kept and
        // restored before the second attempt.
        const qint64 start = device->pos();
        // Any result from the scanner is final, a refusal included; only nullopt leads on to the
        // general reader.
        if (std::optional<ProjectReadResult> scanned =
                scanWriterLayout(device, projectFileName, maxFrameEntries))
            return std::move(*scanned);
        if (!device->seek(start)) {
            ProjectReadResult result;
            result.errorString =
                QStringLiteral("Cannot read the file again: %1").arg(device->errorString());
            return result;
        }
    }
    return readProjectGeneral(device, projectFileName, maxFrameEntries, missing);
}

ProjectReadResult readProject(const QString &fileName, MissingFrames missing)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ProjectReadResult result;
        result.errorString = QStringLiteral("Cannot open %1: %2").arg(fileName, file.errorString());
        return result;
    }
    return readProject(&file, fileName, maxProjectFrameEntries, missing);
}
