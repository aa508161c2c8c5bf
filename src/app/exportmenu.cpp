/*
 * Turns a chosen format into a target path and then into a written, cancelled or refused export. A
 * menu action goes through askAndExport, which asks for the target and hands a non-empty answer to
 * exportTo; exportTo can also be called directly with a known target. It checks the preconditions
 * first, then runs one exporter on a copy of the project, with a callback that drives the progress
 * dialog and carries Cancel back. lastFolder links the calls: exportTo sets it, and the next
 * target dialog starts there.
 */
#include "exportmenu.h"

#include "videolabeling.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStatusBar>

// The submenu is a child of the window, as this object is, so the window deletes both.
ExportMenu::ExportMenu(QWidget *parentWindow, VideoLabeling *controller)
    : QObject(parentWindow)
    , window(parentWindow)
    , labeling(controller)
    , exportMenu(new QMenu(tr("Export"), parentWindow))
{
    // LabelImages has no entry, so it can be run only by calling exportTo directly.
    const struct
    {
        QString text;
        ExportFormat format;
    } entries[] = {
        {tr("Index masks..."), ExportFormat::IndexMasks},
        {tr("COCO instance segmentation..."), ExportFormat::Coco},
        {tr("MOT Challenge boxes..."), ExportFormat::Mot},
        {tr("Motion fields..."), ExportFormat::MotionFields},
    };
    for (const auto &entry : entries) {
        // The lambda captures this copy because the table is gone by the time the action is
        // triggered.
        const ExportFormat format = entry.format;
        QAction *action = exportMenu->addAction(entry.text);
        connect(action, &QAction::triggered, this, [this, format] { askAndExport(format); });
    }
    if (auto *mainWindow = qobject_cast<QMainWindow *>(parentWindow))
        connect(this, &ExportMenu::message, mainWindow,
                [mainWindow](const QString &text) { mainWindow->statusBar()->showMessage(text); });
}

QString ExportMenu::askTarget(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Coco:
        return QFileDialog::getSaveFileName(
            window, QStringLiteral("Export COCO instance segmentation"),
            QDir(lastFolder).filePath(QStringLiteral("annotations.json")),
            tr("JSON file (*.json)"));
    case ExportFormat::Mot:
        return QFileDialog::getSaveFileName(window, QStringLiteral("Export MOT Challenge boxes"),
                                            QDir(lastFolder).filePath(QStringLiteral("gt.txt")),
                                            tr("Text file (*.txt)"));
    case ExportFormat::IndexMasks:
        return QFileDialog::getExistingDirectory(window,
                                                 QStringLiteral("Folder for the index masks"),
                                                 lastFolder, QFileDialog::ShowDirsOnly);
    case ExportFormat::MotionFields:
        return QFileDialog::getExistingDirectory(window,
                                                 QStringLiteral("Folder for the motion fields"),
                                                 lastFolder, QFileDialog::ShowDirsOnly);
    // No dialog belongs to this format; the empty result reads as a cancelled dialog in
    // askAndExport.
    case ExportFormat::LabelImages:
        break;
    }
    return {};
}

void ExportMenu::askAndExport(ExportFormat format)
{
    const QString target = askTarget(format);
    if (!target.isEmpty())
        exportTo(format, target);
}

// Blocks until the box is closed, so a failing exportTo returns only after the user has answered.
void ExportMenu::warn(const QString &detail)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning!"),
                    QStringLiteral("Failed to write the export!"), QMessageBox::Ok, window);
    box.setInformativeText(detail);
    box.exec();
}

bool ExportMenu::exportTo(ExportFormat format, const QString &target)
{
    // For a file target the folder is its parent: "/data/out/gt.txt" gives "/data/out". It is
    // remembered before the checks, so a refused export also moves the next dialog's start folder.
    const bool isFile = format == ExportFormat::Coco || format == ExportFormat::Mot;
    const QString folder = isFile ? QFileInfo(target).absolutePath() : target;
    lastFolder = folder;

    // A tracking run shows its frames through the event loop; the export waits
    // until it has ended, as the other file commands do.
    if (labeling->isTracking()) {
        warn(QStringLiteral("Contours are being tracked; try again when the tracking has ended."));
        return false;
    }
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        warn(QStringLiteral("Cannot create the folder %1.").arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // A copy: the layers cannot change under the export while the progress
    // dialog lets events through.
    const ProjectData data = labeling->projectData();
    if (data.fileList.isEmpty()) {
        warn(QStringLiteral("The project has no frames."));
        return false;
    }
    const FrameSizes sizes = FrameSizes::fromFiles(data);

    // The maximum is at least 1 because a range of 0 to 0 would turn the bar into a busy
    // indicator.
    QProgressDialog progress(QStringLiteral("Exporting..."), QStringLiteral("Cancel"), 0,
                             std::max(1, data.numFrames), window);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    // setValue comes before wasCanceled: on a modal dialog it processes events, which is how a
    // click on Cancel gets noticed. The callback then returns false to the exporter.
    const ExportProgress report = [&progress](int done, int total) {
        progress.setMaximum(std::max(1, total));
        progress.setValue(done);
        return !progress.wasCanceled();
    };
    // Those events could otherwise reach the labeling during the export. The switch must not
    // return early, or interaction would stay disabled.
    labeling->interactionEnabled = false;
    ExportResult result;
    switch (format) {
    case ExportFormat::IndexMasks:
        result = exportIndexMasks(data, sizes, target, report);
        break;
    case ExportFormat::Coco:
        result = exportCoco(data, sizes, target, report);
        break;
    case ExportFormat::Mot:
        result = exportMot(data, sizes, target, report);
        break;
    case ExportFormat::MotionFields:
        result = exportMotionFields(data, sizes, target, report);
        break;
    case ExportFormat::LabelImages:
        result = exportLabelImages(data, target, report);
        break;
    }
    labeling->interactionEnabled = true;
    // Hides the progress dialog before a warning can open.
    progress.reset();
    if (result.ok) {
        emit message(QStringLiteral("Export done: %1 files written to %2")
                         .arg(result.filesWritten)
                         .arg(QDir::toNativeSeparators(folder)));
        return true;
    }
    // Cancelling is the user's own choice, so it gets a message without a warning box, though the
    // caller still receives false.
    if (result.cancelled) {
        emit message(QStringLiteral("Export cancelled: nothing was left in %1")
                         .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    emit message(QStringLiteral("Export failed"));
    warn(result.errorString);
    return false;
}
