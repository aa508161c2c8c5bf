// One-line diagnostics of the tracking code (bad crops, mismatched images or pyramids) on
// standard output. Internal to the tracking library.
#pragma once

class QByteArray;

namespace TrackingDiagnostics {
// Writes the line and a line end to standard output and flushes it.
void writeLine(const char *line);
void writeLine(const QByteArray &line);
} // namespace TrackingDiagnostics
