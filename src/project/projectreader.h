// The project file reader: turns a file written by projectwriter.h back into
// ProjectData. The labeling controller's loadProject calls readProject and
// takes the data only when `ok` is set, so a refused file leaves the open
// annotation untouched.
//
// The reader is lenient where files written by hand or by older versions may
// differ: unknown elements are ignored, children may come in any order (a
// frame's `index` applies to the whole frame), a point without `labeled` counts
// as labeled, box corners may come in either order, a relative frame folder
// is taken relative to the project file, and the frame folder is looked up
// beside the project file when the project moved with its frames. Only
// regular files count as frames.
// It refuses, with the line and column, what would make the data unusable:
// frame counts that disagree with the file list, frames, ranges or created
// frames outside the video, texts that are not numbers where numbers belong,
// numbers that are not finite, coordinates beyond maxCoordinate, polygons of
// one layer with different vertex counts, a frame index given twice, file
// names that are not plain names, texts longer than maxTextLength, bytes that
// are not UTF-8, elements nested deeper than 64 levels, document type
// declarations, and layers that together ask for more per-frame entries than
// the file's size allows (frameEntryBudget in layerchecks.h), before any of
// their per-frame lists is built.
#pragma once

#include "projectdata.h"

#include <QString>

class QIODevice;

struct ProjectReadResult
{
    bool ok = false;
    QString errorString;  // "Line 12, column 7: ..." when refused
    qint64 errorLine = 0; // 1-based position of the refusal, 0 when unknown
    qint64 errorColumn = 0;
    ProjectData data;             // the whole project when ok; partial otherwise
    bool folderRelocated = false; // the frames were found beside the project file
    // When refused because frames are missing: the first missing frame file's name.
    QString missingFrame;
    // When read with MissingFrames::Accept: the frame files that are not
    // there, in frame order (empty when all are).
    QStringList missingFrames;
};

// What readProject does with a project whose frame files are not all there:
// refuse it (naming the first missing file), or read it, taking the folder
// that holds most of the frames and listing the missing ones, so that the
// window can offer to open it with those frames blank.
enum class MissingFrames { Refuse, Accept };

// Upper bound on the per-frame entries (layers times frames) one project may
// ask for: each layer holds a contour, a depth and four flags for every frame
// of the video, about 120 bytes per entry, so a short file naming many frames
// and many layers could otherwise demand gigabytes. 2^24 entries are, e.g.,
// 160 layers over 100,000 frames.
constexpr qint64 maxProjectFrameEntries = qint64(1) << 24;

// Reads the project file `fileName`.
ProjectReadResult readProject(const QString &fileName,
                              MissingFrames missing = MissingFrames::Refuse);

// Reads a project from `device` (open for reading). projectFileName is the
// path the project came from; a frame folder that moved with the project is
// looked up beside it. A project whose layers need more than maxFrameEntries
// per-frame entries, or more than the device's size allows, is refused.
ProjectReadResult readProject(QIODevice *device, const QString &projectFileName,
                              qint64 maxFrameEntries = maxProjectFrameEntries,
                              MissingFrames missing = MissingFrames::Refuse);
