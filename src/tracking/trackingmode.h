// The tracking modes (trackerrun.h) and their names, for the callers that only
// choose a mode: the controller, the tracking menu, the command line.
#pragma once

#include <QString>

#include <optional>

enum class TrackingMode { Classic, Robust };

// "classic" / "robust": the names the settings and the command line use.
QString trackingModeName(TrackingMode mode);
std::optional<TrackingMode> trackingModeFromName(const QString &name);
