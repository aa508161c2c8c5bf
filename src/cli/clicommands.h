// The commands of movarin-cli. Each takes its arguments (after the command
// name), prints its result to standard output and a one-line reason to
// standard error on failure, and returns the process exit code.
#pragma once

#include <QStringList>

#include <csignal>

enum CliExitCode {
    ExitOk = 0,
    ExitFailure = 1, // the command ran and failed (unreadable project, missing frames, ...)
    ExitUsage = 2,   // the command line itself is wrong
};

// How a long command learns that the user asked it to stop (SIGINT or
// SIGTERM). The flag and its handler belong to main(); a command arms the
// handler once its real work begins and asks `requested` between frames.
struct CliStop
{
    const volatile std::sig_atomic_t *flag = nullptr;
    void (*armHandlers)() = nullptr;

    void arm() const
    {
        if (armHandlers)
            armHandlers();
    }
    bool requested() const { return flag && *flag != 0; }
};

QString cliUsage();
int runInfo(const QStringList &args);
int runExportCommand(const QStringList &args, const CliStop &stop);
int runTrack(const QStringList &args, const CliStop &stop);
int runImport(const QStringList &args, const CliStop &stop);
