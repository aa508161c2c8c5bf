// The project file writer: one XML file holding the frame sequence and every
// layer, indented 4 spaces per level, one tag per line, real numbers with 6
// significant digits. The labeling controller's saveProject calls
// writeProject; the reader (projectreader.h) accepts everything written here.
#pragma once

#include "projectdata.h"

#include <QString>

class LayerObject;
class XmlTextWriter;

// Writes `data` to fileName through a temporary file that replaces the old
// file only once everything reached the disk, so a failed save leaves the
// previous file as it was. `data` is a plain copy: the window can hand a
// snapshot to a worker thread and go on editing. Returns false, with the reason in errorString when
// given, when the data is not whole (checkProjectData), the file cannot be
// written, or any write fails (full disk, lost device).
bool writeProject(const QString &fileName, const ProjectData &data, QString *errorString = nullptr);

// The whole document, `annotation` element and all, through `writer` (which
// should have newLineAfterTag set). No checks: the caller has run
// checkProjectData. The frames of a large project are formatted on
// `formatThreads` helper threads (automaticFormatThreads: by the project's
// size and the machine's cores, none for a small one); the text is the same
// whatever their number.
constexpr int automaticFormatThreads = -1;
void writeProjectXml(XmlTextWriter &writer, const ProjectData &data,
                     int formatThreads = automaticFormatThreads);

// The text of a real number in the file, as QString::number(value, 'g', 6)
// gives it, written into `buffer` (at least realTextCapacity chars); returns
// its length.
constexpr int realTextCapacity = 32;
int formatRealText(double value, char *buffer);

// One `object` element for `layer`, with its frames startFrame..endFrame; id
// is the layer's position in the list.
void writeLayerXml(XmlTextWriter &writer, const LayerObject &layer, int id);
