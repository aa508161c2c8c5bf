// The controller's file operations: saving and loading the project, and the
// label-image export. The project format itself lives in the project library,
// which works on plain ProjectData; here the controller hands its state over
// and takes a read project only when it is whole.
#include "videolabeling.h"

#include "projectdata.h"
#include "projectreader.h"
#include "projectwriter.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

// A tracking run shows its frames through the event loop, which may reach the
// file operations; they wait until the run has ended.
bool VideoLabeling::refuseDuringTracking()
{
    lastError =
        QStringLiteral("Contours are being tracked; try again when the tracking has ended.");
    return false;
}

bool VideoLabeling::saveProject(const QString &fileName)
{
    if (trackingInProgress)
        return refuseDuringTracking();
    QString reason;
    if (!writeProject(fileName, projectData(), &reason)) {
        lastError = reason;
        return false;
    }
    lastError.clear();
    history.setClean();
    return true;
}

bool VideoLabeling::loadProject(const QString &fileName)
{
    if (trackingInProgress)
        return refuseDuringTracking();
    ProjectReadResult read = readProject(fileName);
    if (!read.ok) {
        lastError = read.errorString;
        return false;
    }
    lastError.clear();

    // The whole project was read: only now does the open annotation go.
    layers = std::move(read.data.layers);
    activeLayerIndex = 0;
    mode = Idle;
    clearHistory();
    folder = read.data.folder;
    fileList = read.data.fileList;
    numFrames = read.data.numFrames;
    currentFrame = read.data.currentFrame;
    emit NumFramesChanged(numFrames);
    gotoFrame(currentFrame + 1);
    isLoaded = true;
    return true;
}

bool VideoLabeling::exportLabels(const QString &exportFolder)
{
    if (trackingInProgress)
        return refuseDuringTracking();
    QString dir = exportFolder;
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');

    interactionEnabled = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int failed = 0;
    for (int k = 0; k < numFrames; ++k) {
        // A frame name from a folder scan or a checked project is a plain file
        // name; anything else could point outside the chosen folder.
        if (!isPlainFileName(fileList.at(k))
            || !exportFrame(k, dir + QStringLiteral("Label ") + fileList.at(k), 95))
            ++failed;
    }
    interactionEnabled = true;
    QApplication::restoreOverrideCursor();

    if (failed > 0) {
        lastError = QStringLiteral("%1 of %2 label images could not be written to %3")
                        .arg(failed)
                        .arg(numFrames)
                        .arg(QDir::toNativeSeparators(dir));
        return false;
    }
    lastError.clear();
    return true;
}

bool VideoLabeling::exportFrame(int frame, const QString &path, int quality)
{
    if (frame < 0 || frame >= numFrames)
        return false;
    QImage picture;
    if (!picture.load(folder + fileList.at(frame)))
        return false;
    // A painter cannot draw on 8-bit pictures with a colour table or grey
    // levels; draw on a 32-bit copy so the annotation shows in every label image.
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        break;
    default:
        picture = picture.convertToFormat(
            picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    }

    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Far to near; each name right after its own contour, so a nearer layer
    // may cover a farther layer's name.
    for (int g : drawingOrder(frame)) {
        layers[g].draw(frame, painter, QPointF(0, 0), 1.0, false, false, true);
        layers[g].drawName(frame, painter, QPointF(0, 0), 1.0);
    }
    painter.end();
    return picture.save(path, nullptr, quality);
}
