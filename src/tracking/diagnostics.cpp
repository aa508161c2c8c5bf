/*
 * Both overloads end in one C-string writer that flushes per line, so messages appear at once.
 */
#include "diagnostics.h"

#include <QByteArray>

#include <cstdio>

namespace TrackingDiagnostics {

void writeLine(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void writeLine(const QByteArray &line)
{
    writeLine(line.constData());
}

} // namespace TrackingDiagnostics
