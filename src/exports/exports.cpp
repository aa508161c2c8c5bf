/*
 * Turns a chosen format and target folder into a call of the matching exporter, and supplies the
 * frame sizes those exporters work from. runExport builds a FrameSizes that holds the project's
 * folder and file list but reads no header yet; a header is opened when sizeOf is called for its
 * frame. Label images branch off first, since their exporter takes no sizes. Refusals in the size
 * functions come back as false, with the text in a reason pointer that may be null.
 */
#include "exports.h"

#include <QDir>

QString exportFormatName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::IndexMasks:
        return QStringLiteral("masks");
    case ExportFormat::Coco:
        return QStringLiteral("coco");
    case ExportFormat::Mot:
        return QStringLiteral("mot");
    case ExportFormat::MotionFields:
        return QStringLiteral("flow");
    case ExportFormat::LabelImages:
        return QStringLiteral("labels");
    }
    return {};
}

bool exportFormatFromName(const QString &name, ExportFormat &format)
{
    // Matching goes through exportFormatName, so the two directions cannot disagree, but a new
    // format must be added to this list or its name is not recognised. The match is exact, case
    // included, and `format` keeps its old value when nothing matches.
    for (ExportFormat f : {ExportFormat::IndexMasks, ExportFormat::Coco, ExportFormat::Mot,
                           ExportFormat::MotionFields, ExportFormat::LabelImages}) {
        if (exportFormatName(f) == name) {
            format = f;
            return true;
        }
    }
    return false;
}

namespace {

QString withSlash(QString folder)
{
    // An empty folder stays empty: a lone slash would turn a relative file name into one at the
    // file system root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

bool framePixelsAllowed(QSize size, const QString &path, QString *reason)
{
    // One side is widened to 64 bits before multiplying, because 70000 x 70000 = 4,900,000,000
    // does not fit an int.
    if (size.isEmpty() || qint64(size.width()) * size.height() <= maxFramePixels)
        return true;
    if (reason)
        *reason = QStringLiteral("The frame %1 claims %2 x %3 pixels, more than the %4 the "
                                 "exports take.")
                      .arg(QDir::toNativeSeparators(path))
                      .arg(size.width())
                      .arg(size.height())
                      .arg(maxFramePixels);
    return false;
}

FrameSizes::FrameSizes(QSize everyFrame)
    : fixed(everyFrame)
{}

FrameSizes FrameSizes::fromFiles(const ProjectData &project)
{
    FrameSizes sizes;
    sizes.folder = withSlash(project.folder);
    sizes.fileList = project.fileList;
    sizes.fromHeaders = true;
    return sizes;
}

bool FrameSizes::sizeOf(int frame, QSize &size, QString *reason) const
{
    if (!fromHeaders) {
        size = fixed;
        // Unlike framePixelsAllowed, an empty fixed size is refused here, since no header read
        // follows that could supply one.
        if (size.isEmpty() || qint64(size.width()) * size.height() > maxFramePixels) {
            if (reason)
                *reason = QStringLiteral("The frame size %1 x %2 cannot be exported.")
                              .arg(size.width())
                              .arg(size.height());
            return false;
        }
        return true;
    }
    if (frame < 0 || frame >= fileList.size()) {
        if (reason)
            *reason = QStringLiteral("The project has no frame %1.").arg(frame + 1);
        return false;
    }
    // Opened only when it is a regular file, and refused above maxFramePixels.
    return readFrameSize(folder + fileList.at(frame), size, reason);
}

bool FrameSizes::sizesOf(int numFrames, QList<QSize> &sizes, QString *reason) const
{
    sizes.clear();
    // A negative count reserves nothing, skips the loop and succeeds with an empty list. On
    // failure the list keeps the sizes of the frames before the refused one.
    sizes.reserve(std::max(0, numFrames));
    for (int k = 0; k < numFrames; ++k) {
        QSize size;
        if (!sizeOf(k, size, reason))
            return false;
        sizes << size;
    }
    return true;
}

bool probeFrameSize(const ProjectData &project, QSize &size, QString *reason)
{
    if (project.fileList.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("The project has no frames.");
        return false;
    }
    return FrameSizes::fromFiles(project).sizeOf(0, size, reason);
}

ExportResult runExport(ExportFormat format, const ProjectData &project, const QString &target,
                       const ExportProgress &progress, int threads)
{
    // Leaves before the empty-project check below, so that exporter handles a project without
    // frames itself.
    if (format == ExportFormat::LabelImages)
        return exportLabelImages(project, target, progress, threads);
    ExportResult refused;
    if (project.fileList.isEmpty()) {
        refused.errorString = QStringLiteral("The project has no frames.");
        return refused;
    }
    const FrameSizes size = FrameSizes::fromFiles(project);
    const QDir dir(target);
    switch (format) {
    case ExportFormat::IndexMasks:
        return exportIndexMasks(project, size, target, progress, threads);
    case ExportFormat::Coco:
        return exportCoco(project, size, dir.filePath(QStringLiteral("annotations.json")), progress,
                          threads);
    case ExportFormat::Mot:
        return exportMot(project, size, dir.filePath(QStringLiteral("gt.txt")), progress, threads);
    case ExportFormat::MotionFields:
        return exportMotionFields(project, size, target, progress, threads);
    case ExportFormat::LabelImages:
        break;
    }
    return refused;
}
