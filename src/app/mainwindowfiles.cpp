// MainWindow: the annotation's files. Opening a frame folder or importing a
// video, loading and saving the project (the save runs in the background),
// the question about unsaved changes, the title, autosave and recovery, and
// the label-image export; the warnings they show.
#include "mainwindow.h"

#include "autosaver.h"
#include "framefolder.h"
#include "imageviewer.h"
#include "labelingdialogs.h"
#include "missingframesprompt.h"
#include "projectfileguard.h"
#include "projectsaver.h"
#include "recentfiles.h"
#include "splitpath.h"
#include "videoimportcommand.h"
#include "videolabeling.h"
#include "workspacestatus.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QStatusBar>
#include <QUndoStack>

// Unsaved changes: the title's mark, and an autosave countdown; the guard of
// the project file on disk and the background save.
void MainWindow::connectSaving()
{
    autosaver = new Autosaver(this);
    QUndoStack *history = videoLabeling->undoStack();
    connect(history, &QUndoStack::cleanChanged, this, [this](bool clean) {
        updateTitle();
        if (clean)
            autosaver->discard();
    });
    connect(history, &QUndoStack::indexChanged, this, [this, history] {
        if (!history->isClean())
            autosaver->schedule();
    });
    connect(autosaver, &Autosaver::due, this, &MainWindow::autosaveDue);
    // The project file changed on disk: reload, or stay modified so that
    // closing asks and saving asks again.
    fileGuard = new ProjectFileGuard(this);
    connect(fileGuard, &ProjectFileGuard::fileChanged, this, [this, history](const QString &path) {
        if (askToReload(this, path, !history->isClean()))
            loadProjectPath(path);
        else
            history->resetClean();
    });
    // A save ends: the file's new stamp, or the warning; the history is
    // marked clean by the saver.
    projectSaver = new ProjectSaver(history, this);
    connect(projectSaver, &ProjectSaver::finished, this, [this](const ProjectSaver::Outcome &o) {
        if (o.ok)
            fileGuard->setFile(o.path, o.stamp);
        fileGuard->setWriting(projectSaver->isBusy());
        if (!o.ok)
            warn(QStringLiteral("Warning!"),
                 QStringLiteral("Failed to write the VideoTrevane XML file!"), o.reason);
    });
    // A failed autosave means the work is not protected: say so until a
    // later write succeeds (the autosaver tries again at its next countdown).
    connect(autosaver, &Autosaver::written, this, [this](bool ok, const QString &reason) {
        if (ok) {
            if (autosaveFailed)
                statusBar()->clearMessage();
            autosaveFailed = false;
            return;
        }
        autosaveFailed = true;
        statusBar()->showMessage(QStringLiteral("Autosave failed: %1").arg(reason));
    });
}

void MainWindow::openFolder()
{
    if (!maybeSave())
        return;
    frameFolder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Specify path for video frames"),
                                          frameFolder, QFileDialog::ShowDirsOnly);
    if (frameFolder.isEmpty())
        return;
    openFolderPath(frameFolder);
}

// Decodes a video into the frame folder beside it and opens that folder.
void MainWindow::importVideo()
{
    if (!maybeSave())
        return;
    const QString folder = runVideoImport(this, videoFile);
    if (folder.isEmpty())
        return;
    openFolderPath(folder);
}

bool MainWindow::openFolderPath(const QString &folder)
{
    if (videoLabeling->isTracking())
        return false;
    const QList<QFileInfo> files = scanFrameFolder(folder);
    if (files.size() < 2) {
        QMessageBox::warning(this, QStringLiteral("Warning"),
                             QStringLiteral("No or not enough images found in the folder!"),
                             QMessageBox::Ok);
        return false;
    }

    frameFolder = folder;
    if (frameFolder.endsWith(QLatin1Char('/')))
        frameFolder.chop(1);
    splitPath(frameFolder, projectFolder, projectFileName);
    frameFolder += QLatin1Char('/');
    projectFileName += QStringLiteral(".xml");

    videoLabeling->setFrames(frameFolder, files);
    imageViewer->fitToWindow();
    autosaver->discard();
    fileGuard->clear();
    setDocumentName(QFileInfo(frameFolder.chopped(1)).fileName());

    hasProjectFile = false;
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    recentFiles->add(RecentFiles::Folder, frameFolder);
    return true;
}

void MainWindow::load()
{
    if (!maybeSave())
        return;
    const QString path = QFileDialog::getOpenFileName(
        this, QStringLiteral("Load video trevane format"), projectFolder, tr("XML file (*.xml)"));
    if (path.isEmpty())
        return;
    loadProjectPath(path);
}

bool MainWindow::loadProjectPath(const QString &path)
{
    MissingFramesPrompt missing(this);
    if (!videoLabeling->loadProject(path, missing.answer())) {
        if (!missing.declined())
            warn(QStringLiteral("Warning"),
                 QStringLiteral("Fail to load the video trevane xml file!"),
                 videoLabeling->errorString());
        return false;
    }
    imageViewer->fitToWindow();
    status->showFrame(); // the project's first frame showed before it counted as loaded
    splitPath(path, projectFolder, projectFileName);
    hasProjectFile = true;
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    autosaver->discard();
    fileGuard->setFile(path);
    setDocumentName(projectFileName);
    recentFiles->add(RecentFiles::Project, path);
    return true;
}

void MainWindow::save()
{
    if (hasProjectFile)
        startProjectSave();
    else
        saveWithDialog();
}

void MainWindow::saveAs()
{
    saveWithDialog();
}

bool MainWindow::saveToProjectFile()
{
    if (!hasProjectFile)
        return saveWithDialog();
    if (!startProjectSave())
        return false;
    projectSaver->waitForIdle();
    return videoLabeling->undoStack()->isClean();
}

bool MainWindow::startProjectSave()
{
    const QString path = projectFolder + QLatin1Char('/') + projectFileName;
    // While our own write runs the file is ours: it was checked before it.
    if (!projectSaver->isBusy() && fileGuard->changedOnDisk()) {
        const ChangedFileAnswer answer = askAboutChangedFile(this, path);
        if (answer != ChangedFileAnswer::Overwrite)
            return answer == ChangedFileAnswer::SaveAs && saveWithDialog();
    }
    // A tracking run is refused by the controller with its reason.
    if (videoLabeling->isTracking()) {
        videoLabeling->saveProject(path);
        warnWriteFailed();
        return false;
    }
    fileGuard->setWriting(true);
    projectSaver->save(videoLabeling->projectData(), path);
    return true;
}

bool MainWindow::saveWithDialog()
{
    projectSaver->waitForIdle(); // one writer at a time, whichever the file
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Save the labeling to Trevane format"),
        projectFolder + QLatin1Char('/') + projectFileName, tr("XML file (*.xml)"));
    if (path.isEmpty())
        return false;
    if (!videoLabeling->saveProject(path)) {
        warnWriteFailed();
        return false;
    }
    splitPath(path, projectFolder, projectFileName);
    hasProjectFile = true;
    fileGuard->setFile(path);
    recentFiles->add(RecentFiles::Project, path);
    setDocumentName(projectFileName);
    return true;
}

bool MainWindow::maybeSave()
{
    // A save that runs decides whether anything is left unsaved.
    projectSaver->waitForIdle();
    if (videoLabeling->undoStack()->isClean())
        return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Movarin"),
                    QStringLiteral("Save changes to %1?").arg(documentName),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
    case QMessageBox::Save:
        return saveToProjectFile();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void MainWindow::setDocumentName(const QString &name)
{
    documentName = name;
    updateTitle();
}

// "walk.xml[*] - Movarin"; the mark shows while the annotation differs from
// its saved file.
void MainWindow::updateTitle()
{
    setWindowTitle(documentName.isEmpty() ? tr("Movarin")
                                          : tr("%1[*] - Movarin").arg(documentName));
    // Frames given to the controller by other means leave the plain title,
    // which has no place for the mark.
    if (!documentName.isEmpty())
        setWindowModified(!videoLabeling->undoStack()->isClean());
}

void MainWindow::autosaveDue()
{
    if (videoLabeling->undoStack()->isClean() || videoLabeling->isTracking()) {
        if (videoLabeling->isTracking())
            autosaver->schedule();
        return;
    }
    Autosaver::Info info;
    info.documentName = documentName;
    info.projectPath =
        hasProjectFile ? projectFolder + QLatin1Char('/') + projectFileName : QString();
    info.frameFolder = frameFolder;
    info.savedAt = QDateTime::currentDateTime();
    autosaver->write(videoLabeling->projectData(), info);
}

bool MainWindow::offerRecovery()
{
    Autosaver::Info info;
    if (!Autosaver::findRecovery(info))
        return false;
    const QString when = QLocale().toString(info.savedAt, QLocale::ShortFormat);
    const auto answer =
        QMessageBox::question(this, QStringLiteral("Recover"),
                              QStringLiteral("Recover the unsaved annotation of %1 from %2?")
                                  .arg(info.documentName, when),
                              QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) {
        autosaver->discard();
        return false;
    }
    MissingFramesPrompt missing(this);
    if (!videoLabeling->loadProject(Autosaver::recoveryFilePath(), missing.answer())) {
        warn(QStringLiteral("Warning"), QStringLiteral("Fail to load the video trevane xml file!"),
             videoLabeling->errorString());
        return false;
    }
    // The recovered annotation belongs where it was written from; it is not
    // saved there, so the window stays modified until it is.
    if (!info.projectPath.isEmpty()) {
        splitPath(info.projectPath, projectFolder, projectFileName);
        hasProjectFile = true;
        fileGuard->setUnknownBase(info.projectPath);
    } else if (!info.frameFolder.isEmpty()) {
        frameFolder = info.frameFolder;
        splitPath(frameFolder.chopped(1), projectFolder, projectFileName);
        projectFileName += QStringLiteral(".xml");
        hasProjectFile = false;
    }
    saveAct->setEnabled(true);
    saveAsAct->setEnabled(true);
    exportAct->setEnabled(true);
    setDocumentName(info.documentName);
    videoLabeling->undoStack()->resetClean();
    return true;
}

void MainWindow::exportLabeling()
{
    exportFolder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Specify path for output labeling"),
                                          exportFolder, QFileDialog::ShowDirsOnly);
    if (exportFolder.isEmpty())
        return;
    if (!videoLabeling->exportLabels(exportFolder)) {
        statusBar()->showMessage(QStringLiteral("Export failed"));
        warn(QStringLiteral("Warning!"), QStringLiteral("Failed to write the label images!"),
             videoLabeling->errorString());
        return;
    }
    statusBar()->showMessage(QStringLiteral("Export done: label images written to %1")
                                 .arg(QDir::toNativeSeparators(exportFolder)));
}

void MainWindow::warnWriteFailed()
{
    warn(QStringLiteral("Warning!"), QStringLiteral("Failed to write the VideoTrevane XML file!"),
         videoLabeling->errorString());
}

// A warning with the single button Ok; the controller's reason, when it gave
// one, as the box's detail.
void MainWindow::warn(const QString &caption, const QString &text, const QString &detail)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, this);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
}
