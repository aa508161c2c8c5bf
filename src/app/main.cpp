// Program entry: image-format plug-ins may also sit in imageformats/ under the
// working directory; the icons are compiled into the program.
#include "autosaver.h"
#include "mainwindow.h"

#include <QApplication>
#include <QDir>

#include <csignal>

int main(int argc, char *argv[])
{
    // Beyond a file size limit (ulimit -f) a save or an export fails with
    // EFBIG and the window says so, instead of the signal ending the program
    // and its unsaved work.
    std::signal(SIGXFSZ, SIG_IGN);
    QString pluginPath = QDir::currentPath();
    if (!pluginPath.endsWith(QLatin1Char('/')))
        pluginPath += QLatin1Char('/');
    pluginPath += QStringLiteral("imageformats");

    QApplication app(argc, argv);
    // Names the settings (window geometry, recent files, dialog folders, view options).
    QCoreApplication::setOrganizationName(QStringLiteral("Movarin"));
    QCoreApplication::setApplicationName(QStringLiteral("Movarin"));
    QCoreApplication::addLibraryPath(pluginPath);
    // Names the settings and the data folder that holds the recovery file.
    QCoreApplication::setOrganizationName(QStringLiteral("Movarin"));
    QCoreApplication::setApplicationName(QStringLiteral("Movarin"));

    MainWindow window;
    window.show();
    // Every crashed instance's work is offered, in turn.
    Autosaver::offerEach([&window] { return window.offerRecovery(); });
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    return app.exec();
}
