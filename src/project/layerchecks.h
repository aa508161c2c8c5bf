// The checks of a project's layers, in one place for the reader, the scanner
// for the writer's layout and the writer (checkProjectData): what one of them
// refuses, the others refuse too. The stored fields of a layer are listed
// once (forEachStoredList, forEachStoredValue), so that a field added to the
// file is checked and compared everywhere by adding it here.
//
// A reader collects each layer as the file gives it (CollectedLayer: only the
// frames the file holds) and builds the per-frame lists of the whole video
// only once the whole file has been read and the layers' total size has been
// found to fit the file's size: a short file cannot make the reader allocate
// gigabytes before it is refused.
#pragma once

#include "layerobject.h"
#include "projectdata.h"

#include <QColor>
#include <QList>
#include <QString>

#include <cmath>
#include <optional>

// Every per-frame list a project stores, as members of LayerObject. The
// visitor is called with a pointer to each member.
template<typename Visit>
void forEachStoredList(Visit &&visit)
{
    visit(&LayerObject::contours);
    visit(&LayerObject::depth);
    visit(&LayerObject::globalLabel);
    visit(&LayerObject::localLabel);
    visit(&LayerObject::tracked);
    visit(&LayerObject::depthLabel);
    visit(&LayerObject::confidence);
}

// Every other stored member of LayerObject (`hidden` is not stored).
template<typename Visit>
void forEachStoredValue(Visit &&visit)
{
    visit(&LayerObject::name);
    visit(&LayerObject::layerClass);
    visit(&LayerObject::colour);
    visit(&LayerObject::numFrames);
    visit(&LayerObject::startFrame);
    visit(&LayerObject::endFrame);
    visit(&LayerObject::createdFrame);
}

// A layer's colour as a file stores it: "#" and six hexadecimal digits of
// either case, white space around them ignored; nullopt for any other text.
std::optional<QColor> parseLayerColour(QStringView text);
// The text the writer stores for `colour`: "#rrggbb", lower case.
inline QString layerColourText(const QColor &colour)
{
    return colour.name(QColor::HexRgb);
}

// A coordinate a pixel grid can mean: finite and at most maxCoordinate from the origin.
inline bool isCoordinate(double value)
{
    return std::abs(value) <= maxCoordinate; // false for NaN and infinities too
}

// A tracking confidence as the file stores it.
inline bool isStoredConfidence(double value)
{
    return value >= 0 && value <= 1;
}

// The layer's frame count, range and created frame in a video of
// videoFrames frames. On failure `reason` says what is wrong, starting
// with a verb ("spans 4 frames, the video has 3"), to follow the layer's name.
bool checkLayerSpan(qint64 layerFrames, qint64 videoFrames, qint64 startFrame, qint64 endFrame,
                    qint64 createdFrame, QString *reason);

// One frame of a layer as a file gives it: only the values present.
struct CollectedFrame
{
    int index = -1;
    qint64 line = 0; // position of the frame in the file, 0 when unknown
    qint64 column = 0;
    std::optional<double> depth;
    std::optional<double> confidence;
    std::optional<bool> globalLabel, localLabel, tracked, depthLabel;
    int contour = -1; // position in CollectedLayer::contours, -1 when the file gives none
};

// One layer as a file gives it, before its per-frame lists are built.
struct CollectedLayer
{
    QString name = QStringLiteral("Unknown");
    QString layerClass;
    std::optional<QColor> colour; // nullopt: the file stores none
    qint64 numFrames = 0;
    qint64 startFrame = 0, endFrame = 0, createdFrame = 0;
    QList<CollectedFrame> frames; // ascending by index, no index twice
    // The contours the frames give, kept apart so that a frame without one
    // costs a few bytes.
    QList<ContourLabel> contours;
};

// What a layer costs in per-frame entries: one per frame of the video. A
// layer spans at least one frame, so the entries bound the layers too.
inline qint64 frameEntriesOf(qint64 numFrames)
{
    return numFrames;
}

// The most per-frame entries (each about 120 bytes in memory) a project file
// of fileBytes bytes may ask for: 8 per byte of file beyond a first 400,000
// (about 50 MB), and never more than cap. A layer lists only the frames of
// its range, so a short range in a long video is cheap in the file and dear
// in memory; this leaves room for hundreds of short layers in a video of
// 10,000 frames (the file names alone pay for about 240 layers of any
// length) while a file of 500 KB cannot ask for gigabytes.
qint64 frameEntryBudget(qint64 fileBytes, qint64 cap);

// Edits are propagated vertex by vertex between the frames of a range, so
// every polygon of the range needs the same vertex count. The first frame of
// the range whose polygon disagrees with the first polygon, -1 when none does;
// a frame the file gives no contour holds a polygon without points.
// `expected` and `found` receive the two counts.
int firstVertexCountMismatch(const CollectedLayer &layer, qsizetype *expected, qsizetype *found);
int firstVertexCountMismatch(const LayerObject &layer, qsizetype *expected, qsizetype *found);
// "has 2 vertices in frame 0 and 3 in frame 1", to follow the layer's name.
QString vertexCountReason(qint64 startFrame, qsizetype expected, int frame, qsizetype found);

// The layer at position `index` of the list with the per-frame lists of the
// whole video: the collected frames in place, default entries elsewhere, the
// depth outside the range taken from the range's ends, and, when the file
// stores no colour, the colour of its position (defaultLayerColour).
// Consumes `collected`.
LayerObject buildLayer(CollectedLayer &&collected, int index);
