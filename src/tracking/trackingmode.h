// The tracking modes (trackerrun.h) and their names, for the callers that only
// choose a mode: the controller, the tracking menu, the command line.
#pragma once

#include <QString>

#include <optional>

// Classic: the contour tracker as the program always had it. Robust: the robust tracker, which
// ends a run at a frame it is unsure of. RobustMarking: the robust tracker, which marks a frame
// it is unsure of (its confidence below one half) and goes on.
enum class TrackingMode { Classic, Robust, RobustMarking };

// Both robust modes.
inline bool isRobust(TrackingMode mode)
{
    return mode != TrackingMode::Classic;
}

// "classic" / "robust" / "robust-mark": the names the settings and the command line use.
QString trackingModeName(TrackingMode mode);
std::optional<TrackingMode> trackingModeFromName(const QString &name);
