// The File menu's "Export" submenu: index masks, COCO, MOT and motion fields.
// Each entry asks for a folder or file, creates the folder when it is missing,
// runs the export of the exports library on the controller's layers behind a
// progress dialog with Cancel, says in the window's status bar what it wrote,
// and warns with the reason when it fails. The main window only adds the
// submenu.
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

    // Runs the export into `target` (the folder, or for COCO and MOT the
    // file) as the submenu's entries do once their dialog is answered: true
    // when it was written whole; a failure has been shown in a warning.
    bool exportTo(ExportFormat format, const QString &target);

signals:
    // What an export ended with, for the status bar (a QMainWindow parent's
    // status bar shows it by itself).
    void message(const QString &text);

private:
    void askAndExport(ExportFormat format);
    QString askTarget(ExportFormat format);
    void warn(const QString &detail);

    QWidget *window;
    VideoLabeling *labeling;
    QMenu *exportMenu;
    QString lastFolder; // start folder of the next dialog
};
