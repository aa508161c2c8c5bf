/*
 * Keeps the current frame's number, picture and signals in step as the sequence moves through its
 * files. Navigation ends in gotoFrame, which checks the range, loads the picture and then sends
 * the control, index and Update signals in that order. A file that cannot be read is replaced by a
 * grey picture of the clip's size, so a frame change still completes. showDecodedFrame bypasses
 * the loading for a picture that already exists.
 */
#include "videosequence.h"

#include "framefolder.h"

#include <QColor>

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
    m_missingFrame = other.m_missingFrame;
    m_missingReason = other.m_missingReason;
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
    // The count must be set before gotoFrame(1), whose range check reads it. With no files that
    // call returns at once, and only NumFramesChanged(0) is sent.
    numFrames = int(fileList.size());
    currentFrame = 0;
    gotoFrame(1);
    isLoaded = true;
    // The frame-1 signals reach the window before the new count; slider value 1
    // is valid in any earlier range.
    emit NumFramesChanged(numFrames);
}

void VideoSequence::setFrameFiles(const QString &newFolder, const QStringList &files, int current)
{
    folder = newFolder;
    fileList = files;
    numFrames = int(fileList.size());
    currentFrame = current;
    emit NumFramesChanged(numFrames);
    gotoFrame(current + 1);
    isLoaded = true;
}

void VideoSequence::gotoFrame(int index)
{
    // Range first: index - 1 overflows for the smallest int.
    if (index < 1 || index > numFrames)
        return;
    const int k = index - 1;
    // While frame 6 is being announced, k and m_arriving are both 5, so a slot asking for frame 6
    // again stops here. The currentFrame test lets the request through if a nested call has
    // meanwhile moved elsewhere. Outside a change m_arriving is -1, so asking for the current
    // frame reloads its file.
    if (k == m_arriving && k == currentFrame)
        return;
    currentFrame = k;
    // Kept for nested calls: the inner change restores the outer one's marker, not -1.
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
    QImage loaded;
    QString reason;
    // No separator is added, so `folder` has to end in "/".
    const bool read = readFrameImage(folder + fileList.at(currentFrame), loaded, &reason);
    ++m_decodes;
    if (read) {
        m_missingFrame = -1;
        m_missingReason.clear();
        // A decoded picture also teaches the clip's size, which spares a later blank frame the
        // search through headers.
        m_frameSize = loaded.size();
        m_frameSizeFolder = folder;
        image = std::move(loaded);
    } else {
        m_missingFrame = currentFrame;
        m_missingReason = reason;
        image = blankFrame(clipFrameSize());
    }
    emit ImageChanged(image);
    return read;
}

void VideoSequence::showDecodedFrame(int frame, const QImage &picture)
{
    currentFrame = frame;
    image = picture;
    emit ImageChanged(image);
    updateFrameControl();
}

QImage VideoSequence::blankFrame(QSize size)
{
    QImage blank(size, QImage::Format_RGB32);
    blank.fill(QColor(128, 128, 128));
    return blank;
}

QSize VideoSequence::clipFrameSize()
{
    // The null test is needed because a null string equals an empty one: an empty folder would
    // otherwise pass as already learnt.
    if (m_frameSizeFolder.isNull() || m_frameSizeFolder != folder) {
        m_frameSizeFolder = folder;
        m_frameSize = QSize(640, 480);
        for (const QString &name : std::as_const(fileList)) {
            QSize size;
            if (readFrameSize(folder + name, size)) {
                m_frameSize = size;
                break;
            }
        }
    }
    return m_frameSize;
}

QImage VideoSequence::decodeFrame(const QString &path)
{
    QImage image;
    readFrameImage(path, image);
    return image;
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
    // The 0-based current number is the 1-based number of the frame before: at 4, gotoFrame(4)
    // shows 3.
    if (currentFrame != 0)
        gotoFrame(currentFrame);
}

void VideoSequence::gotoNextFrame()
{
    // Two more for the same reason: at 4, gotoFrame(6) shows 5.
    if (currentFrame != numFrames - 1)
        gotoFrame(currentFrame + 2);
}

void VideoSequence::gotoLastFrame()
{
    if (currentFrame != numFrames - 1)
        gotoFrame(numFrames);
}
