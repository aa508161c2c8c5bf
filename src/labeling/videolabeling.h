// The labeling controller: the frame sequence extended by the annotation. It is
// the one object the main window's widgets talk to about frames and layers.
#pragma once

#include "videosequence.h"

class QWidget;

class VideoLabeling : public VideoSequence
{
    Q_OBJECT
public:
    // `window` parents the dialogs the controller opens; it is not the QObject parent.
    explicit VideoLabeling(QWidget *window);

    QWidget *mainWindow = nullptr;
};
