/*
 * Maps each export format to a short name and back, and sends an export request to the function
 * that writes that format. The reverse lookup goes through the forward one, so the spellings are
 * kept in one place. Formats that need the picture dimensions get them from the first frame's
 * file, probed before the dispatch.
 */
#include "exports.h"

#include <QDir>
#include <QImageReader>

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

// The match is exact and case-sensitive: "coco" is found, "COCO" is not. `format` keeps its old
// value when false is returned.
bool exportFormatFromName(const QString &name, ExportFormat &format)
{
    // A new enumerator has to be added to this list by hand; left out, its name would never be
    // recognised.
    for (ExportFormat f : {ExportFormat::IndexMasks, ExportFormat::Coco, ExportFormat::Mot,
                           ExportFormat::MotionFields, ExportFormat::LabelImages}) {
        if (exportFormatName(f) == name) {
            format = f;
            return true;
        }
    }
    return false;
}

bool probeFrameSize(const ProjectData &project, QSize &size, QString *reason)
{
    if (project.fileList.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("The project has no frames.");
        return false;
    }
    QString folder = project.folder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const QString path = folder + project.fileList.first();
    QImageReader reader(path);
    // QImageReader gives an invalid size (-1 x -1) when it cannot tell, which isEmpty() catches
    // along with zero sides. `size` is overwritten even when the probe fails.
    size = reader.size();
    if (size.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("Cannot read the size of the frame %1: %2")
                          .arg(QDir::toNativeSeparators(path), reader.errorString());
        return false;
    }
    return true;
}

ExportResult runExport(ExportFormat format, const ProjectData &project, const QString &target,
                       const ExportProgress &progress)
{
    // Goes ahead of the probe because this export reads each frame itself and skips unreadable
    // ones; a bad first frame must not refuse the whole run.
    if (format == ExportFormat::LabelImages)
        return exportLabelImages(project, target, progress);
    ExportResult refused;
    QSize size;
    if (!probeFrameSize(project, size, &refused.errorString))
        return refused;
    const QDir dir(target);
    switch (format) {
    case ExportFormat::IndexMasks:
        return exportIndexMasks(project, size, target, progress);
    case ExportFormat::Coco:
        return exportCoco(project, size, dir.filePath(QStringLiteral("annotations.json")),
                          progress);
    case ExportFormat::Mot:
        return exportMot(project, size, dir.filePath(QStringLiteral("gt.txt")), progress);
    case ExportFormat::MotionFields:
        return exportMotionFields(project, size, target, progress);
    // Already returned above; listed so that the switch names every enumerator.
    case ExportFormat::LabelImages:
        break;
    }
    return refused;
}
