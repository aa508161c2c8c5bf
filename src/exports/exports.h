// The exports of an annotation to files that other tools read: index masks,
// COCO instance segmentation, MOT Challenge boxes, dense motion fields and the
// label images. Plain functions on plain data (a ProjectData and the frame
// size) with a progress callback; the main window's export commands and
// movarin-cli both call them, so the two front ends write the same files.
//
// Every export writes only inside the folder (or to the file) it is given and
// reports a failure with its reason, never as success. No output ever claims
// to be complete when it is not:
// - every file is written through QSaveFile and committed only after every
//   byte is known to have reached it, so a file appears under its name only
//   once it is whole;
// - a multi-file export (masks, motion fields, label images) writes its index
//   file (legend.json, flow.json, labels.json) last, after removing any
//   earlier one first: a folder holds that index file only when every file it
//   lists was written;
// - any failure (a frame that cannot be read, a file that cannot be written
//   in full) fails the whole export, and a cancelled or failed export removes
//   every file it wrote in that run.
//
// Coordinates (the model's): image pixels, x right, y down, the centre of the
// top-left pixel at (0, 0); pixel (i, j) is sampled at the point (i, j). The
// per-format conventions are stated at each function.
#pragma once

#include "framefolder.h"
#include "projectdata.h"

#include <QSize>
#include <QString>

#include <functional>

// Called after each frame with the frames done and the total; returning false
// cancels the export.
using ExportProgress = std::function<bool(int done, int total)>;

struct ExportResult
{
    bool ok = false;
    bool cancelled = false; // stopped by the progress callback; ok is false then
    QString errorString;    // why it failed, or "Export cancelled."
    int filesWritten = 0;   // files of this run left on disk
};

enum class ExportFormat { IndexMasks, Coco, Mot, MotionFields, LabelImages };

// "masks", "coco", "mot", "flow", "labels".
QString exportFormatName(ExportFormat format);
bool exportFormatFromName(const QString &name, ExportFormat &format);

// The largest frame the exports take is the frame folder's maxFramePixels: a
// larger size read from a frame's header is refused before any buffer of that
// size is made, so a file claiming a huge picture costs nothing.

// Whether a picture of `size`, read from the header of the frame file `path`,
// is small enough for the exports (at most maxFramePixels); false with the
// reason otherwise. An unknown (empty) size passes.
bool framePixelsAllowed(QSize size, const QString &path, QString *reason);

// The size of each frame of the video, as the masks, COCO and the motion
// fields use it: a fixed size for every frame, or each frame's own, read from
// its file header without decoding it.
class FrameSizes
{
public:
    FrameSizes(QSize everyFrame); // NOLINT: a plain size stands for every frame
    static FrameSizes fromFiles(const ProjectData &project);

    // The size of frame `frame` (0-based), positive and at most maxFramePixels;
    // false with the reason otherwise.
    bool sizeOf(int frame, QSize &size, QString *reason) const;
    // The sizes of all `numFrames` frames, each checked as sizeOf() does.
    bool sizesOf(int numFrames, QList<QSize> &sizes, QString *reason) const;

private:
    FrameSizes() = default;
    QSize fixed;
    QString folder; // ending in "/", when the sizes come from the files
    QStringList fileList;
    bool fromHeaders = false;
};

// The size of the video's first frame, read from its file header without
// decoding it and checked as FrameSizes does. False, with the reason, when it
// cannot be read.
bool probeFrameSize(const ProjectData &project, QSize &size, QString *reason = nullptr);

// Index masks: one PNG per frame, "mask_NNNNNN.png" with NNNNNN the 1-based
// frame number, of that frame's size. Pixel value = id of the nearest layer whose
// shape covers the pixel centre (layer index + 1; 0 = background), the layers
// filled far to near in the drawing order. 8-bit grey for fewer than 256
// layers, 16-bit grey otherwise. legend.json, written last, lists the ids,
// names and classes (for the layers that have one) and the frames' mask files.
ExportResult exportIndexMasks(const ProjectData &project, const FrameSizes &frameSizes,
                              const QString &folder, const ExportProgress &progress = {},
                              int threads = 0);

// COCO instance segmentation in one JSON file: images = frames (id = 1-based
// frame number), one category per class of the project (ids from 1 in the
// order of its list) and per distinct other class or, for a layer without a
// class, name of the layers (in order of first appearance), one annotation
// per layer and frame of its range (category_id its class's, or its name's). The
// annotation's segmentation, bbox and area describe the VISIBLE part (what
// the index masks give the layer: nearer layers cut it away), the
// segmentation as uncompressed RLE; full_polygon, full_bbox and full_area
// describe the whole contour. Each image has its frame's own size. A number
// JSON cannot hold (an area beyond the range of doubles) is written as null.
// COCO coordinates put pixel corners at integers:
// a model point (x, y) is written as (x + 0.5, y + 0.5). track_id = layer
// index + 1, the id of the index masks.
ExportResult exportCoco(const ProjectData &project, const FrameSizes &frameSizes,
                        const QString &fileName, const ExportProgress &progress = {},
                        int threads = 0);

// MOT Challenge text: "frame,id,x,y,w,h,conf,-1,-1,-1" per layer and frame of
// its range, frames 1-based, id = layer index + 1, the box of the contour in
// MOT's 1-based pixel coordinates (model x + 1), conf 1. Sorted by frame, then id.
ExportResult exportMot(const ProjectData &project, const FrameSizes &frameSizes,
                       const QString &fileName, const ExportProgress &progress = {},
                       int threads = 0);

// Dense motion fields between consecutive frames t and t+1: "flow_NNNNNN.flo"
// (Middlebury .flo, NNNNNN = the 1-based number of frame t) and a colour-coded
// "flow_NNNNNN.png". For each pixel of frame t covered by a visible layer that
// also exists in frame t+1: where that point of the layer lies in t+1, minus
// the pixel. Polygons map by mean-value coordinates over the two contours'
// corresponding vertices, boxes (and polygons whose vertex count changed) by
// the affine map between the two boxes. Other pixels, and motions of 1e9
// pixels or more, are unknown (1e10). Each field has the size of frame t.
// flow.json, written last, lists the files; its width and height are those
// of the first field, and a pair whose field differs in size names its own.
ExportResult exportMotionFields(const ProjectData &project, const FrameSizes &frameSizes,
                                const QString &folder, const ExportProgress &progress = {},
                                int threads = 0);

// Label images: "Label " + the frame's file name, the frame with every layer
// drawn over it (hover style) and named, quality 95; labels.json, written
// last, lists the frames and their label images. Needs a QGuiApplication for
// the names' font.
ExportResult exportLabelImages(const ProjectData &project, const QString &folder,
                               const ExportProgress &progress = {}, int threads = 0);

// One of the above by format; `target` is the folder, or for coco and mot the
// folder that receives "annotations.json" or "gt.txt".
//
// Every export takes `threads`, the threads that make its frames: 0 is one per
// core, 1 makes them on the calling thread. The files do not depend on it.
ExportResult runExport(ExportFormat format, const ProjectData &project, const QString &target,
                       const ExportProgress &progress = {}, int threads = 0);
