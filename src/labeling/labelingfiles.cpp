// The controller's file operations: saving and loading the project, and the
// label-image export. The project format itself lives in the project library,
// which works on plain ProjectData; here the controller hands its state over
// and takes a read project only when it is whole; the label images are drawn
// and written by the exports library.
#include "videolabeling.h"

#include "framefolder.h"
#include "labelimages.h"
#include "overlaycache.h"
#include "projectdata.h"
#include "projectreader.h"
#include "projectwriter.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>

// The event loop runs on while a run tracks, so the file operations may be
// asked for meanwhile; they wait until the run has ended.
bool VideoLabeling::refuseDuringTracking()
{
    lastError =
        QStringLiteral("Contours are being tracked; try again when the tracking has ended.");
    return false;
}

ProjectData VideoLabeling::projectData() const
{
    ProjectData data;
    data.folder = video.folder;
    data.fileList = video.fileList;
    data.numFrames = numFrames();
    data.currentFrame = currentFrame();
    data.layers = layerList();
    data.classes = classes();
    return data;
}

bool VideoLabeling::saveProject(const QString &fileName)
{
    if (isTracking())
        return refuseDuringTracking();
    QString reason;
    if (!writeProject(fileName, projectData(), &reason)) {
        lastError = reason;
        return false;
    }
    lastError.clear();
    annotation.undoStack()->setClean();
    return true;
}

bool VideoLabeling::loadProject(const QString &fileName, const MissingFramesAnswer &openWithBlanks)
{
    if (isTracking())
        return refuseDuringTracking();
    ProjectReadResult read =
        readProject(fileName, openWithBlanks ? MissingFrames::Accept : MissingFrames::Refuse);
    if (!read.ok) {
        lastError = read.errorString;
        return false;
    }
    if (!read.missingFrames.isEmpty() && !openWithBlanks(read.data.folder, read.missingFrames)) {
        lastError = QStringLiteral("Not opened: %1 of its frame files are missing.")
                        .arg(read.missingFrames.size());
        return false;
    }
    lastError.clear();

    // The whole project was read: only now does the open annotation go.
    paintCache().cancelPrefetch();
    annotation.setLayers(std::move(read.data.layers));
    shownBox = {};
    setInteraction(0, Idle);
    clearHistory();
    declaredClasses = read.data.classes;
    video.setFrameFiles(read.data.folder, read.data.fileList, read.data.currentFrame);
    annotation.announceChange();
    announceSelection();
    return true;
}

bool VideoLabeling::exportLabels(const QString &exportFolder, const ExportProgress &progress)
{
    if (isTracking())
        return refuseDuringTracking();
    interactionEnabled = false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const ExportResult result = exportLabelImages(projectData(), exportFolder, progress);
    interactionEnabled = true;
    QGuiApplication::restoreOverrideCursor();
    lastError = result.ok ? QString() : result.errorString;
    return result.ok;
}

bool VideoLabeling::exportFrame(int frame, const QString &path, int quality)
{
    if (frame < 0 || frame >= numFrames())
        return false;
    // Checked as every frame file is: a FIFO or a header claiming a huge
    // picture in the frame's place is refused, with the reason.
    QImage picture;
    QString reason;
    if (!readFrameImage(video.folder + video.fileList.at(frame), picture, &reason)) {
        lastError = reason;
        return false;
    }
    renderLabelImage(picture, layerList(), frame);
    return picture.save(path, nullptr, quality);
}
