// movarin-cli: inspects and exports Movarin projects without a window.
//   movarin-cli info PROJECT
//   movarin-cli export PROJECT --format masks|coco|mot|flow|labels --out DIR
//   movarin-cli track PROJECT --layer NAME --forward|--backward|--all [--frames N] [--out P2]
// Label images need fonts, so the program runs a QGuiApplication, on the
// offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "clicommands.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>

namespace {

// Set when SIGINT or SIGTERM arrives during a long command, which then stops
// after the frame under way (CliStop).
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
}

void armInterruptHandlers()
{
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

// Qt's own notes (a missing runtime folder on the offscreen platform, font
// fallbacks) would break the one-line error rule; only critical messages pass,
// unless MOVARIN_CLI_VERBOSE is set.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg
        || qEnvironmentVariableIsSet("MOVARIN_CLI_VERBOSE"))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    // Beyond a file size limit (ulimit -f) a write fails with EFBIG and is
    // reported like any other, instead of the signal ending the program
    // without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    qInstallMessageHandler(quietMessages);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty() || args.first() == QLatin1String("--help")
        || args.first() == QLatin1String("-h") || args.first() == QLatin1String("help")) {
        std::fputs(qPrintable(cliUsage()), args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? ExitUsage : ExitOk;
    }
    const QString command = args.takeFirst();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        std::fputs(qPrintable(cliUsage()), stdout);
        return ExitOk;
    }
    const CliStop stop{&interrupted, armInterruptHandlers};
    if (command == QLatin1String("info"))
        return runInfo(args);
    if (command == QLatin1String("export"))
        return runExportCommand(args, stop);
    if (command == QLatin1String("track"))
        return runTrack(args, stop);
    if (command == QLatin1String("import"))
        return runImport(args, stop);
    std::fprintf(stderr, "movarin-cli: unknown command \"%s\" (see movarin-cli --help)\n",
                 qPrintable(command));
    return ExitUsage;
}
