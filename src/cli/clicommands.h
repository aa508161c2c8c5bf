// The commands of movarin-cli. Each takes its arguments (after the command
// name), prints its result to standard output and a one-line reason to
// standard error on failure, and returns the process exit code.
#pragma once

#include <QStringList>

enum CliExitCode {
    ExitOk = 0,
    ExitFailure = 1, // the command ran and failed (unreadable project, missing frames, ...)
    ExitUsage = 2,   // the command line itself is wrong
};

QString cliUsage();
int runInfo(const QStringList &args);
int runExportCommand(const QStringList &args);
int runTrack(const QStringList &args);
int runImport(const QStringList &args);
