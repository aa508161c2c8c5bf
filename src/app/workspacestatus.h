// The main window's status bar fields: the frame shown ("Frame 12 / 120"),
// its file name (marked when the file is missing and the frame shown blank), the image position under the cursor in image pixels, the
// zoom in percent and the selected layer's name. Reads the controller and the
// viewer; writes nothing back. Created by the main window.
#pragma once

#include <QObject>

class ImageViewer;
class QLabel;
class QStatusBar;
class VideoLabeling;

class WorkspaceStatus : public QObject
{
    Q_OBJECT
public:
    WorkspaceStatus(VideoLabeling *controller, ImageViewer *viewer, QStatusBar *bar);

    QLabel *frameLabel = nullptr;
    QLabel *fileLabel = nullptr;
    QLabel *positionLabel = nullptr;
    QLabel *zoomLabel = nullptr;
    QLabel *layerLabel = nullptr;

public slots:
    void showFrame();
    void showZoom();
    void showLayer();
    void showPosition(QPoint widgetPos);

private:
    VideoLabeling *controller;
    ImageViewer *viewer;
};
