// Turns a video file into a frame folder that the frame sequence can open:
// every decoded frame, upright and in full-range RGB, written as
// frame_00001.png, frame_00002.png, ... (or .jpg), numbered from 1 like
// `ffmpeg -i VIDEO frame_%05d.png`. Used by the main window's "Import video..."
// command and by the command-line tool; no widgets.
//
// A damaged video (decode errors, a file cut short, frames without
// timestamps) never comes out as a shorter clip numbered from 1: the import
// fails and names the frames it could read, unless the caller accepts them,
// and then each keeps its own number in the video.
#pragma once

#include <QString>

#include <functional>

// What a damaged video gave.
struct ImportDamage
{
    int framesInVideo = 0;  // as far as the container and the packets read tell
    int framesRead = 0;     // decoded without error
    QString framesReadList; // their 1-based numbers in the video, "1-20,41-60"
    QString problem;        // the first fault met, for the user
    // Whether each frame read could be placed in the video by its timestamp;
    // without that their numbers are unknown and they cannot be kept.
    bool numbersKnown = true;

    // One line: "412 of 456 frames could be read (frames 1-200,245-456): ...".
    QString summary() const;
};

struct ImportOptions
{
    enum class Format { Png, Jpeg };
    Format format = Format::Png;
    int jpegQuality = 95; // 0..100, for Format::Jpeg
    int pngLevel = 1;     // zlib level 0..9 for Format::Png: 1 is fast and still lossless
    int threads = 0;      // decoder threads; 0 lets FFmpeg choose
    // Frames converted and written at once; 0: one per core. The files do
    // not depend on it.
    int encodeThreads = 0;
    // An existing output folder is replaced, but only once the new frames are
    // complete; without this an existing folder makes the import fail.
    bool replaceExisting = false;
    // Asked once a damaged video has been read to its end (and only when the
    // frames read have known numbers); true keeps them, each under its own
    // number. Without it a damaged video fails the import.
    std::function<bool(const ImportDamage &)> acceptDamage;
};

// Called after each written frame with the number written so far and the
// expected total (0 when the file does not tell). Returning false cancels.
using ImportProgress = std::function<bool(int framesDone, int framesExpected)>;

// The conventional frame folder of a video: "<folder>/<base name>_frames".
QString defaultFrameFolder(const QString &video);

// The file name of 1-based frame `number`, e.g. "frame_00007.png".
QString importedFrameName(int number, ImportOptions::Format format);

// Decodes `video` into `outDir`. The frames are written into `outDir` +
// ".partial" and that folder is renamed only when every frame has been
// written, so a cancelled or failed import leaves no folder that looks
// complete. Returns false with a readable one-line reason in `*error` (when
// given) for an unreadable or unsupported file, a file without video, a
// damaged video not accepted, a write failure or a cancel; `*framesWritten`
// (when given) receives the number of frames.
bool importVideo(const QString &video, const QString &outDir, const ImportOptions &options,
                 const ImportProgress &progress, QString *error, int *framesWritten = nullptr);
