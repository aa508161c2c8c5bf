// The window's "Import video..." command: asks for a video file and the kind of
// frame images, decodes the video into the frame folder beside it while a
// progress dialog offers Cancel, and reports a failure in a warning. The main
// window then opens the folder it returns.
#pragma once

#include <QString>

class QWidget;

// Returns the frame folder to open (a fresh import, or the existing one the
// user chose to keep), or an empty string when there is nothing to open.
// `videoFile` is the file proposed in the file dialog; it becomes the file
// chosen.
QString runVideoImport(QWidget *parent, QString &videoFile);
