// The outcome of one step of a tracking run, shared by both trackers (trackerrun.h,
// trackingrun.h) and the layer tracking run that drives them.
#pragma once

enum class TrackingStep {
    Accepted,       // tracked; the frame becomes a key frame and the run goes on
    MotionJump,     // tracked, but the motion jumped: the contour is stored, the run ends
    NoVisiblePoint, // nothing to track on: the prediction is stored, the run ends
    LowConfidence,  // tracked, but too unsure (robust mode only): the contour is stored for the
                    // user to check, the frame is not made a key frame, and the run ends
    Failed          // not started, or unusable input; nothing to store
};
