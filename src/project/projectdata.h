// ProjectData: everything a project file holds, as plain values: the frame
// sequence fields (folder, file names, frame count, current frame) and the
// layer list. The labeling controller hands it to writeProject and takes it
// from readProject; the writer and the reader never see the controller.
#pragma once

#include "layerobject.h"

#include <QList>
#include <QString>
#include <QStringList>

struct ProjectData
{
    QString folder;       // frame folder, normally ending in "/"
    QStringList fileList; // frame file names without folder, in frame order
    int numFrames = 0;    // frames of the video: fileList.size()
    int currentFrame = 0; // 0-based
    QList<LayerObject> layers;
    // The project's classes, the choices offered for a layer's class: distinct
    // and not blank. Layers may have classes that are not listed.
    QStringList classes;
};

// What a project may hold. Coordinates lie within maxCoordinate pixels of
// the origin (far beyond any frame, and small enough for every integer
// pixel computation); every text (folder, file names, layer names) is at
// most maxTextLength characters long.
constexpr double maxCoordinate = 1e7;
constexpr qsizetype maxTextLength = 4096;

// Whether `data` is whole enough to be saved and worked on: the frame count
// agrees with the file list, every file name is a plain name, the texts hold
// only characters XML can carry and are at most maxTextLength long, and every
// layer spans the video with its per-frame lists, keeps its range and created
// frame inside the video, holds finite numbers and coordinates within
// maxCoordinate in its range and the same number of vertices in every polygon
// of its range, and has an opaque colour or none; the classes are distinct
// and not blank. The reader refuses exactly such files, so the writer checks
// this first and never writes what cannot be read back. On failure `reason`
// (when given) says what is wrong.
bool checkProjectData(const ProjectData &data, QString *reason = nullptr);

// Whether the project's classes are distinct, not blank, at most
// maxTextLength long and texts XML can carry; the first that is not is named
// in `reason`.
bool checkClassList(const QStringList &classes, QString *reason = nullptr);

// Whether a project can hold `text` as a name, class or folder: at most
// maxTextLength characters, each one XML can carry.
bool isStorableText(const QString &text);

// A plain file name: not empty, not "." or "..", without "/" or "\".
bool isPlainFileName(const QString &name);
