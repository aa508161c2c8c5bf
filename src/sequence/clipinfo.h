// What a frame folder knows about the clip it came from, kept in a small
// file beside the frames (clipInfoFileName) so that it travels with them and
// needs no project: the frame rate of the video it was imported from. Written
// by the video import into the folder before the folder appears; read by the
// window's playback. A folder without it (frames from elsewhere, folders
// imported before) simply has no known rate.
#pragma once

#include <QString>

struct ClipInfo
{
    double framesPerSecond = 0; // 0 when unknown
    QString source;             // the video's file name, for the reader's information
};

// "clip.json": {"framesPerSecond": 29.97002997, "source": "walk.mp4"}.
inline constexpr char clipInfoFileName[] = "clip.json";

// The highest rate taken as a clip's; anything above is no video's rate.
constexpr double maxClipFramesPerSecond = 1000;

// Writes `info` into `folder` (through QSaveFile). False with the reason.
bool writeClipInfo(const QString &folder, const ClipInfo &info, QString *reason = nullptr);

// The clip information of `folder`; a default ClipInfo when there is none or
// it cannot be used (no regular file, larger than 64 KiB, not JSON, a rate
// that is not a number in (0, maxClipFramesPerSecond]).
ClipInfo readClipInfo(const QString &folder);
