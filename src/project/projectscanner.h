// The two ways the project reader reads a file, and what they share. readProject
// (projectreader.h) first tries scanWriterLayout, a scanner for exactly the
// layout projectwriter.cpp writes (tags, order, indentation, number formats),
// and reads the file again with readProjectGeneral (generalreader*.cpp), the
// XML stream reader that takes every spelling the format allows, when the
// scanner meets anything else.
// The scanner never refuses a file: whatever it does not take, and every fault,
// goes to the general reader, which reports it with line and column. Where the
// scanner takes a file, it produces exactly what the general reader would; the
// fuzz target checks that the two agree.
#pragma once

#include "projectreader.h"

#include <optional>

// The project in `device` when it is in the writer's own layout and the
// general reader would accept it; nullopt otherwise, with the device read
// partly or wholly.
std::optional<ProjectReadResult> scanWriterLayout(QIODevice *device, const QString &projectFileName,
                                                  qint64 maxFrameEntries);

// The general reader alone.
ProjectReadResult readProjectGeneral(QIODevice *device, const QString &projectFileName,
                                     qint64 maxFrameEntries,
                                     MissingFrames missing = MissingFrames::Refuse);

// Where the frames of a project are: in the stored folder (a relative one
// taken relative to the project file's folder), or, for a project moved
// together with its frame folder, in the folder of the same name beside the
// project file. Only regular files count as frames.
struct FrameFolderLookup
{
    bool found = false;
    QString folder;    // where the frames are, ending in "/"; when not found: the stored folder
    QString candidate; // the folder tried beside the project file, if any
    bool relocated = false;
    // When not found: the first frame file missing from the folder that holds
    // more of the frames, and that folder (ending in "/").
    QString missingFile;
    QString missingFrom;
};
FrameFolderLookup locateFrameFolder(const QString &storedFolder, const QStringList &fileList,
                                    const QString &projectFileName);
// Why the frames cannot be found, naming the first missing file of the
// folder that holds most of them.
QString missingFramesReason(const QString &storedFolder, const FrameFolderLookup &lookup);
// A lookup that did not find every frame, taken as found in the folder that
// holds most of them; `missing` receives the names that are not there.
FrameFolderLookup acceptMissingFrames(FrameFolderLookup lookup, const QStringList &fileList,
                                      QStringList &missing);

// Whether a and b hold the same values, bit for bit in every number.
bool identicalProjectData(const ProjectData &a, const ProjectData &b);
