#include "videosequence.h"

#include "framefolder.h"

#include <QFile>
#include <QImageReader>

VideoSequence::VideoSequence(QObject *parent)
    : QObject(parent)
{}

void VideoSequence::copyFrom(const VideoSequence &other)
{
    folder = other.folder;
    fileList = other.fileList;
    image = other.image;
    currentFrame = other.currentFrame;
    numFrames = other.numFrames;
}

void VideoSequence::clear()
{
    folder.clear();
    fileList.clear();
    numFrames = 0;
    currentFrame = 0;
}

void VideoSequence::setFrames(const QString &newFolder, const QList<QFileInfo> &files)
{
    folder = newFolder;
    fileList.clear();
    fileList.reserve(files.size());
    for (const QFileInfo &info : files)
        fileList.append(info.fileName());
    numFrames = int(fileList.size());
    currentFrame = 0;
    gotoFrame(1);
    isLoaded = true;
    // The frame-1 signals reach the window before the new count; slider value 1
    // is valid in any earlier range.
    emit NumFramesChanged(numFrames);
}

void VideoSequence::gotoFrame(int index)
{
    // Range first: index - 1 overflows for the smallest int.
    if (index < 1 || index > numFrames)
        return;
    const int k = index - 1;
    if (k == m_arriving && k == currentFrame)
        return;
    currentFrame = k;
    const int outer = m_arriving;
    m_arriving = k;
    loadCurrentImage();
    updateFrameControl();
    emit Update();
    m_arriving = outer;
}

bool VideoSequence::loadCurrentImage()
{
    if (currentFrame < 0 || currentFrame >= numFrames)
        return false;
    // QImage::load() clears its target on failure; load into a temporary so an
    // unreadable frame keeps the previous picture.
    QImage loaded = decodeFrame(folder + fileList.at(currentFrame));
    ++m_decodes;
    if (loaded.isNull())
        return false;
    image = std::move(loaded);
    emit ImageChanged(image);
    return true;
}

QImage VideoSequence::decodeFrame(const QString &path)
{
    // Only a regular file, and only a size the header shows to be within
    // maxFramePixels, before any pixel buffer is made.
    QFile file;
    if (!openFrameFile(path, file))
        return {};
    QImageReader reader(&file, QFileInfo(path).suffix().toLatin1());
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxFramePixels)
        return {};
    return reader.read();
}

void VideoSequence::updateFrameControl()
{
    const bool notFirst = currentFrame != 0;
    const bool notLast = currentFrame != numFrames - 1;
    emit FrameControlChanged(notFirst, notFirst, notLast, notLast);
    emit FrameIndexChanged(currentFrame + 1);
}

void VideoSequence::gotoFirstFrame()
{
    if (currentFrame != 0)
        gotoFrame(1);
}

void VideoSequence::gotoPreFrame()
{
    if (currentFrame != 0)
        gotoFrame(currentFrame);
}

void VideoSequence::gotoNextFrame()
{
    if (currentFrame != numFrames - 1)
        gotoFrame(currentFrame + 2);
}

void VideoSequence::gotoLastFrame()
{
    if (currentFrame != numFrames - 1)
        gotoFrame(numFrames);
}
