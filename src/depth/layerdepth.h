// LayerDepth: the working copy of one layer's depth over the whole video, as
// edited by the depth dialog. It holds one depth per video frame, the frames
// whose depth the user set (the labeled frames) and the two fills that compute
// the other frames of the layer's range: a local linear fill around one edited
// frame and a global smoothing solve.
//
// Made by LayerObject::makeLayerDepth, edited by the depth plot, and handed back
// to the layer through LayerObject::setDepthFrom. Plain value type; it travels
// through signals as `const LayerDepth &`.
#pragma once

#include <QList>
#include <QMetaType>

#include <vector>

// Working memory of the smoothing solve, kept by its caller from solve to
// solve so that repeated solves (one per slider step of the depth dialog)
// reuse one block instead of allocating and faulting in a new one each time.
// Holds nothing between solves that a solve reads.
struct SmoothingWorkspace
{
    std::vector<double> values;
};

class LayerDepth
{
public:
    // Resets the model from a layer. depthList holds one depth per video frame
    // (numFrames entries; a shorter list is padded with 0, a longer one cut);
    // labeledList holds the labeled frames, ascending. Frames outside
    // [start, end] and repeated frames in labeledList are ignored.
    void initFromLayer(int numFrames, int start, int end, const QList<double> &depthList,
                       const QList<int> &labeledList);

    // Adds `frame` to the labeled frames; nothing when it already is one or lies
    // outside [startFrame, endFrame].
    void markLabeled(int frame);

    // Labels `frame` and gives it `value`. Ignored outside [startFrame, endFrame].
    void setDepth(int frame, int value);

    // Rewrites the frames between the labeled frame `frame` and its labeled
    // neighbours as straight ramps; the first (last) labeled frame also fills the
    // range before (after) it with its own depth. Returns the number of frames
    // written; 0 when `frame` lies outside the range.
    int interpolateLinear(int frame);

    // Gives the unlabeled frames of the range the values that minimise curvature
    // plus slopeWeight times slope, with the labeled frames fixed: the exact
    // minimiser, by a banded factorisation linear in the range. Depths already at
    // the minimum (squared residual below 1e-6) are left untouched. Only when the
    // labeled frames leave the minimum open (none labeled) does it fall back to
    // at most maxIterations conjugate-gradient steps from the current depths.
    // The first form works in memory of its own for this one solve; callers
    // that solve again and again pass one `workspace` each time.
    void interpolateSmooth(int maxIterations);
    void interpolateSmooth(int maxIterations, SmoothingWorkspace &workspace);

    // The operator of the smoothing solve over a range of n frames,
    // S v = C^T (C v) + slopeWeight F^T (F v) with C the second and F the first
    // difference. `out` (n entries, separate from v) receives S v at the
    // unlabeled positions and zero at the `labeledCount` positions listed in
    // `labeled` (frame - startFrame, any order); with v zero at those positions
    // this is S restricted to the unlabeled frames, which the solve applies once
    // per step. Returns v . out.
    static double applySmoothingOperator(const double *v, double *out, int n, double slopeWeight,
                                         const int *labeled, int labeledCount);

    // Largest / smallest depth over [startFrame, endFrame]; 0 for an empty model.
    double maxDepth() const;
    double minDepth() const;

    // The data below may be read freely; write it only through the operations
    // above, which keep the labeled-frame bookkeeping consistent.

    QList<double> depth;           // depth per video frame, indexed by frame (0-based)
    QList<bool> labeledFlags;      // per video frame: depth set by the user
    QList<bool> rangeLabeledFlags; // the same for the range, indexed by frame - startFrame
    QList<int> labeledFrames;      // the labeled frames, ascending, no duplicates
    int startFrame = 0;            // first frame of the layer's range
    int endFrame = 0;              // last frame of the layer's range (inclusive)
    int rangeLength = 0;           // endFrame - startFrame + 1
    int unlabeledCount = 0;        // frames of the range that are not labeled
    double slopeWeight = 0.01;     // weight of the slope term of the smoothing energy

private:
    bool inRange(int frame) const;
    void solveIteratively(int maxIterations, SmoothingWorkspace &workspace);
};

Q_DECLARE_METATYPE(LayerDepth)
