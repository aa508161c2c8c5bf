// Turns a video file into a frame folder that the frame sequence can open:
// every decoded frame, upright and in full-range RGB, written as
// frame_00001.png, frame_00002.png, ... (or .jpg), numbered from 1 like
// `ffmpeg -i VIDEO frame_%05d.png`. Used by the main window's "Import video..."
// command and by the command-line tool; no widgets.
#pragma once

#include <QString>

#include <functional>

struct ImportOptions
{
    enum class Format { Png, Jpeg };
    Format format = Format::Png;
    int jpegQuality = 95; // 0..100, for Format::Jpeg
    int threads = 0;      // decoder threads; 0 lets FFmpeg choose
    // An existing output folder is replaced, but only once the new frames are
    // complete; without this an existing folder makes the import fail.
    bool replaceExisting = false;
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
// complete. Returns false with a readable reason in `*error` (when given) for
// an unreadable or unsupported file, a file without video, a write failure or
// a cancel; `*framesWritten` (when given) receives the number of frames.
bool importVideo(const QString &video, const QString &outDir, const ImportOptions &options,
                 const ImportProgress &progress, QString *error, int *framesWritten = nullptr);
