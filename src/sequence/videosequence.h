// The video: the ordered frame files of one folder, the current frame and its
// decoded image, with navigation and the signals that tell each frame change.
// Every frame change of the sequence goes through the virtual gotoFrame(). The
// labeling controller holds one (VideoLabeling::sequence()) and changes its
// frame only after its own checks; the window's frame controls listen to the
// sequence's signals. Only the current frame is held in memory.
#pragma once

#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class VideoSequence : public QObject
{
    Q_OBJECT
public:
    explicit VideoSequence(QObject *parent = nullptr);

    virtual void copyFrom(const VideoSequence &other);
    virtual void clear();
    // Takes the files found by scanFrameFolder() and goes to frame 1.
    virtual void setFrames(const QString &folder, const QList<QFileInfo> &files);
    // Takes the frames a project names: `files` (names without folder) of
    // `folder`, frame `current` (0-based) shown. NumFramesChanged comes first,
    // then the frame's signals as gotoFrame sends them.
    void setFrameFiles(const QString &folder, const QStringList &files, int current);

    // Loads the current frame's file into `image` and emits ImageChanged.
    // A frame whose file cannot be read (missing, damaged, no regular file,
    // too many pixels) is shown as blankFrame() of the clip's frame size, so
    // that no other frame's picture stands under its annotation; the frame
    // then counts as missing until a later load reads it. False then.
    bool loadCurrentImage();
    // Whether the picture shown is the blank of a frame whose file could not
    // be read, and why (the reason names the file).
    bool isFrameMissing() const { return m_missingFrame >= 0 && m_missingFrame == currentFrame; }
    QString missingFrameReason() const { return isFrameMissing() ? m_missingReason : QString(); }
    // The picture of a frame that cannot be read: mid-grey at `size`.
    static QImage blankFrame(QSize size);
    // The decoded image of the frame file at `path` (a null image when it
    // cannot be read, is no regular file or has more than maxFramePixels
    // pixels), as loadCurrentImage decodes it. Safe in any thread.
    static QImage decodeFrame(const QString &path);
    // Emits FrameControlChanged and FrameIndexChanged for the current frame.
    void updateFrameControl();
    // Makes frame `frame` (0-based) current with `picture`, decoded elsewhere
    // (a tracking run's frame), without decoding it again: emits ImageChanged,
    // FrameControlChanged and FrameIndexChanged as gotoFrame does, but not
    // Update, which the caller emits once the frame's annotation is stored.
    void showDecodedFrame(int frame, const QImage &picture);
    // How many frame files loadCurrentImage has decoded since construction.
    int decodeCount() const { return m_decodes; }

    QString folder;       // as passed to setFrames; the main window passes it ending in "/"
    QStringList fileList; // file names without folder, in frame order
    QImage image;         // decoded current frame
    int currentFrame = 0; // 0-based
    int numFrames = 0;
    bool isLoaded = false; // a folder or project has been taken

public slots:
    // `index` is 1-based; out of range does nothing and emits nothing.
    virtual void gotoFrame(int index);
    virtual void gotoFirstFrame();
    virtual void gotoPreFrame();
    virtual void gotoNextFrame();
    virtual void gotoLastFrame();

signals:
    void ImageChanged(QImage &image);
    void FrameControlChanged(bool firstFrame, bool preFrame, bool nextFrame, bool lastFrame);
    void FrameIndexChanged(int frameIndex); // 1-based
    void Update();
    void NumFramesChanged(int nFrames);

private:
    // The size of the clip's frames: the last one read from this folder, else
    // the first frame header that can be read, else 640 x 480.
    QSize clipFrameSize();

    int m_decodes = 0;
    int m_missingFrame = -1; // the frame shown blank, -1 when none
    QString m_missingReason;
    QSize m_frameSize; // learnt for m_frameSizeFolder
    QString m_frameSizeFolder;
    // The frame being gone to while gotoFrame sends its signals: a control
    // that follows FrameIndexChanged and asks for the frame it was given
    // (the window's slider) is answered by the frame already being shown,
    // without decoding it again.
    int m_arriving = -1;
};
