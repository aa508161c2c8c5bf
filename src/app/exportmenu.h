// The File menu's "Export" submenu: index masks, COCO, MOT and motion fields.
// Each entry asks for a folder or file, runs the export of the exports library
// on the controller's layers behind a progress dialog with Cancel, and warns
// with the reason when it fails. The main window only adds the submenu.
#pragma once

#include "exports.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;
class VideoLabeling;

class ExportMenu : public QObject
{
    Q_OBJECT
public:
    // `window` parents the submenu and the dialogs.
    ExportMenu(QWidget *window, VideoLabeling *labeling);

    QMenu *menu() const { return exportMenu; }

private:
    void exportTo(ExportFormat format);
    QString askTarget(ExportFormat format);

    QWidget *window;
    VideoLabeling *labeling;
    QMenu *exportMenu;
    QString lastFolder; // start folder of the next dialog
};
