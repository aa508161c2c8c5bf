// The video: the ordered frame files of one folder, the current frame and its
// decoded image. Every frame change goes through the virtual gotoFrame(), which
// the labeling controller overrides to follow the frames. Only the current
// frame is held in memory.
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

    // Loads the current frame's file into `image`. On failure the previous
    // picture stays and nothing is emitted.
    bool loadCurrentImage();
    // The decoded image of the frame file at `path` (a null image when it
    // cannot be read, is no regular file or has more than maxFramePixels
    // pixels), as loadCurrentImage decodes it. Safe in any thread.
    static QImage decodeFrame(const QString &path);
    // Emits FrameControlChanged and FrameIndexChanged for the current frame.
    void updateFrameControl();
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
    int m_decodes = 0;
    // The frame being gone to while gotoFrame sends its signals: a control
    // that follows FrameIndexChanged and asks for the frame it was given
    // (the window's slider) is answered by the frame already being shown,
    // without decoding it again.
    int m_arriving = -1;
};
