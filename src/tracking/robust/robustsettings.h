// The fixed numbers of the robust tracking mode's step (robusttracker.h), shared by its stages.
// Pixels are frame pixels.
#pragma once

namespace RobustTracking {

// Lucas-Kanade between consecutive frames: window side, pyramid levels above the frame.
inline constexpr int lkWindow = 21;
inline constexpr int lkLevels = 3;
// From the first frame the accumulated motion is a close guess: fewer levels do.
inline constexpr int lkRefLevels = 2;
// Corners inside the object.
inline constexpr int maxCorners = 160;
inline constexpr double cornerQuality = 0.005;
inline constexpr double cornerDistance = 4;
// A corner must come back to within this many pixels when tracked back.
inline constexpr float forwardBackwardLimit = 1.0f;
// Largest distance (pixels) of a point agreeing with a fitted motion.
inline constexpr double ransacThreshold = 1.5;
// Pixels around the contour and its guess that the tracking crops keep.
inline constexpr int roiMargin = 56;
// Vertex patches: radius in pixels, Gauss-Newton steps, weight of the background side.
inline constexpr int patchRadius = 7;
inline constexpr int patchSide = 2 * patchRadius + 1;
inline constexpr int refineIterations = 8;
inline constexpr float backgroundWeight = 0.05f;
// Strength of the pull to the global motion, per unit of patch weight, in squared grey levels
// per pixel: a patch whose gradients are weaker than about 5 grey levels per pixel along a
// direction follows the global motion along it.
inline constexpr double priorStrength = 25.0;
// A vertex may leave its prior by at most this many pixels in one step.
inline constexpr double maxRefinement = 6.0;
// The deformation prior of a vertex: the corners' motion beyond the global one, weighted by a
// Gaussian of this radius (pixels) around the vertex, against this weight of no deformation;
// corners off by more than the limit (pixels) are not used.
inline constexpr double localFlowRadius = 30.0;
inline constexpr double localFlowPseudoWeight = 1.0;
inline constexpr float localFlowLimit = 30.0f;
// Drift correction: a vertex is pulled by this share towards where the motion from the first
// frame carries it, the less the farther it is (Gaussian of this radius, pixels).
inline constexpr double driftPull = 0.5;
inline constexpr double driftCorrectionLimit = 1.0;
// Anchoring to the first frame: the local motion's pull towards the global one (in pairs); the
// corner weight near a vertex from which the local motion's image of it serves as its prior;
// the pull to that prior (as priorStrength) on a deforming object, where the patch has the say;
// the correlation the first frame's patch must reach where it lands.
inline constexpr double referencePseudoWeight = 1.0;
inline constexpr double referenceSupport = 12.0;
inline constexpr double referencePriorStrength = 2.0;
inline constexpr double referenceAccept = 0.5;
// Confidence from how far the vertices lie from where the corners around them carry them:
// full up to the tolerance (pixels), falling over the span (pixels) to the floor; a vertex
// counts fully from this corner weight on.
inline constexpr double slideTolerance = 4.0;
inline constexpr double slideSpan = 16.0;
inline constexpr double slideFloor = 0.6;
inline constexpr double slideSupport = 4.0;
// Pixels of an outline that vertex patches leave to the background: they mix the object with
// what lies behind it.
inline constexpr int maskInset = 1;
// The outline's shape: a run of up to this many vertices whose deviation from where this step's
// motion carries them differs from both its sides' by more than the limit (pixels) is put back;
// likewise against where the motion from the first frame carries them, over a longer run and a
// wider limit (what a deforming body may build up).
inline constexpr double stepSpikeLimit = 2.0;
inline constexpr int stepSpikeRun = 1;
inline constexpr double driftSpikeLimit = 3.0;
inline constexpr int driftSpikeRun = 3;
// The silhouette's say along the outline: the hold on the outline's turn (per squared radius
// and vertex); a similarity explains the outline's motion across itself when its rms residual
// is below the limit (pixels), and the vertices slid along it when they lie farther along the
// outline than the least (mean, pixels) from where it carries them.
inline constexpr double silhouetteTurnHold = 1e-4;
inline constexpr double silhouetteFitLimit = 0.7;
inline constexpr double silhouetteSlideLeast = 1.0;
// ... or below the slide along it divided by this share.
inline constexpr double silhouetteSlideShare = 3.0;

// When a step is unsure: a sum of what the failures show, unsure above 0: the mean distance
// (pixels) of the outline from where the motion from the first frame carries it, and how much
// the patches' mean correlation fell short of a clear match. Alone, 12 pixels of drift or a
// shortfall of 0.2 make a step unsure. Chosen against which frames of clips with known truth
// needed a correction at 2 px, for at most about three false alarms in a hundred frames: a
// stop at a frame that was fine costs a look and a new run, so the sum is kept simple and the
// bias well clear of where false alarms start to climb.
inline constexpr double unsureBias = -3.6;
inline constexpr double unsureDrift = 0.3;
inline constexpr double unsurePatch = 18.0;
// A run resumed from a contour the user gave keeps what it learnt from its first frame when a
// homography carries the first frame's vertices onto that contour within this rms (pixels).
inline constexpr double resumeFitLimit = 3.0;
// ... and when the first frame's corners tracked into that frame agree with that homography
// within this mean distance (pixels) on the first frame's outline.
inline constexpr double anchorAgreement = 1.5;
// A vertex's confidence falls as exp(-(d / scale)^2) with its distance d (pixels) from where
// the corners around it carry it plus how far the outline's repairs moved it.
inline constexpr double vertexGapScale = 4.0;

} // namespace RobustTracking
