// The state of a robust tracking run between steps, and the stages of one step
// (robusttracker.h gives the outline of a step). Used only by the robust tracker's sources.
#pragma once

#include "../colourmodel.h"
#include "../robusttracker.h"
#include "motionmodel.h"
#include "robustimage.h"

#include <QList>
#include <QPointF>
#include <QVector>

#include <opencv2/core.hpp>

#include <vector>

namespace RobustTracking {

// Outcome of aligning one vertex patch.
struct Alignment
{
    QPointF position;
    double correlation = 0; // normalised cross-correlation of the aligned patch, -1..1
    bool valid = false;
};

// Weighted sums of a patch sampled from the current frame, then their means.
struct PatchSums
{
    double used = 0, image = 0, templ = 0, gradientX = 0, gradientY = 0;
};

// What the stages of one step find and hand on.
struct StepEstimate
{
    int n = 0;
    // Stage 1: the motion from the previous frame and how many corners agree with it.
    Homography motion = Homography::eye();
    int motionInliers = 0;
    int cornerCount = 0;
    // Stage 2: the motion from the first frame, and whether the first frame confirmed it.
    Homography fromReference = Homography::eye();
    bool referenceHolds = false;
    // Stage 3: the share of the interior the global motion explains, and how rigidly the
    // vertices are held to it; the crop the vertices are refined in.
    double globalShare = 1;
    double rigidity = 0;
    cv::Rect refineCrop;
    // Sums for the confidence.
    double correlationSum = 0;
    double slideSum = 0, slideWeight = 0;
    int refined = 0;
    int visibleCount = 0;
    // Stage 5: vertices put back onto the outline, and whether it had crossed itself; the
    // outline's area against the area of the last outline carried by the motion; the mean
    // distance (pixels) of the vertices from where the motion from the first frame carries
    // them.
    int spikes = 0;
    bool crossed = false;
    // How closely a similarity explains the outline's motion across itself (rms, pixels), how
    // far the vertices moved along the outline beyond it (mean, pixels), and whether they
    // were put back onto it.
    double silhouetteResidual = 0;
    double silhouetteSlide = 0;
    int silhouetteFollowed = 0;
    double areaRatio = 1;
    double driftGap = 0;
};

} // namespace RobustTracking

struct RobustTrackerRun::State
{
    using Homography = RobustTracking::Homography;
    using ObjectMask = RobustTracking::ObjectMask;
    using Alignment = RobustTracking::Alignment;
    using StepEstimate = RobustTracking::StepEstimate;

    bool started = false;
    cv::Size frameSize;
    cv::Mat previousGrey;
    cv::Mat currentGrey;
    // The run's first frame, its contour and corners, and where its crop for Lucas-Kanade lies.
    cv::Mat referenceGrey;
    cv::Rect referenceBox;
    std::vector<cv::Point2f> referenceCorners; // crop pixels
    QList<QPointF> referenceContour;
    ObjectMask referenceMask;
    // The object's colours against its surroundings, from the first frame.
    ColourModel colours;
    ColourBins referenceBins, currentBins;

    QList<QPointF> previousContour;
    QList<QPointF> stored;
    QList<QPointF> guess;
    QList<bool> visible;
    QVector<QList<QPointF>> occluders;         // of the frame about to be tracked
    QVector<QList<QPointF>> previousOccluders; // of the frame tracked from
    Homography velocity = Homography::eye();   // motion of the last step
    Homography fromReference = Homography::eye();
    double lastConfidence = 1;
    bool lastUnsure = false;
    RobustTrackerRun::UnsureFrames unsureFrames = RobustTrackerRun::UnsureFrames::Stop;

    // Scratch kept between steps.
    cv::Mat mask, eroded;
    ObjectMask objectMask;
    cv::Mat gradientX, gradientY, currentFloat, warpedReference;
    std::vector<cv::Point> polygonScratch;
    std::vector<std::vector<cv::Point2f>> occluderPolygons;
    std::vector<cv::Point2f> corners, local, guessed, from, to, back, refFrom, refTo, keptFrom,
        keptTo, stillFrom, stillTo;
    std::vector<uchar> status, backStatus, inlierMask, stillMask;
    std::vector<float> errors;
    std::vector<float> templateValues, templateWeights, sampleValues, sampleX, sampleY,
        sampleWeights;
    std::vector<cv::Point2f> flowResidual;
    // Where the motion and the corners near each vertex carry it, where the motion alone does and
    // where the motion from the first frame does (frame pixels); how far the
    // outline's repairs moved each vertex (pixels).
    QList<QPointF> priors, moved, carried, normals;
    // Per vertex: where the motion of the first frame's corners around it carries it (frame
    // pixels) and their weight; where its patch aligned against the previous frame.
    QList<QPointF> anchors, aligned;
    std::vector<double> anchorSupport;
    // How sure each vertex of the last step is, 0..1.
    QList<double> vertexConfidence;

    std::vector<double> stepMoved, driftMoved, crossMoved;
    // The first frame's corners found again in this frame: where they were in the first frame
    // and where they are now (frame pixels).
    std::vector<cv::Point2f> refPairFrom, refPairTo;

    // Stages of a step, in order (frame pixels).
    // The layers in front as OpenCV polygons; the first frame's corners, mask and colours once.
    void prepareOccluders();
    void prepareReference(const Image<unsigned char> &frame);
    // 1. The motion from the previous frame, from corners inside the object.
    void estimateMotion(StepEstimate &e);
    // 2. The motion checked and corrected against the run's first frame.
    void correctDrift(StepEstimate &e);
    // 3. Every vertex: its prior from the motion and the corners near it, refined where visible.
    void refineVertices(StepEstimate &e, QList<QPointF> &result);
    // 4. The visible vertices moved to the outline the object's colours show.
    void snapToColours(QList<QPointF> &result);
    // The vertices' slide along the outline that the silhouette does not show, undone.
    void followSilhouette(StepEstimate &e, QList<QPointF> &result);
    // 5. Vertices that left the outline put back onto it, crossings undone.
    void keepOutline(StepEstimate &e, QList<QPointF> &result);
    // 6. How sure each vertex is; how sure the step is, 0..1.
    void measureGaps(const QList<QPointF> &result);
    double scoreFrame(const StepEstimate &e) const;
    // Keeps the step's outcome for the next one.
    void finishStep(const StepEstimate &e, const QList<QPointF> &result);
    // The motion from the first frame's contour to `contour` (same vertex count), fitted to
    // the vertices; false where it explains them no better than resumeFitLimit.
    bool fitFromReference(const QList<QPointF> &contour, Homography &out) const;
    // Whether the first frame's corners, tracked into the current frame from where `placed`
    // carries them, agree with it (within anchorAgreement pixels on the first frame's outline).
    bool anchorHolds(const Homography &placed);

    // Corners inside `contour` in `grey` (frame pixels), away from its outline and from
    // `hidden`'s polygons. Falls back to a grid on an untextured object.
    void findCorners(const cv::Mat &grey, const QList<QPointF> &contour,
                     const QVector<QList<QPointF>> &hidden, std::vector<cv::Point2f> &out);
    // Tracks `pointsIn` from `a` to `b` (crops of one size) starting at `guessIn`, keeping only
    // the points that come back; fills the kept pairs.
    void trackPoints(const cv::Mat &a, const cv::Mat &b, const std::vector<cv::Point2f> &pointsIn,
                     std::vector<cv::Point2f> &guessIn, int levels,
                     std::vector<cv::Point2f> &outFrom, std::vector<cv::Point2f> &outTo);
    bool coveredNow(cv::Point2f p) const;
    // Samples the template: `grey` around `centre` (frame pixels), weighted by `weights`.
    // Returns the sum of the weights.
    double sampleTemplate(const cv::Mat &grey, const ObjectMask &weights, QPointF centre);
    // Aligns the sampled template with the current frame's crop (at searchOffset): the patch
    // offset (u, v) lands on position + localMotion (u, v). Starts at `start` and is pulled
    // towards `prior` with `lambda` per unit weight; gain and bias of the patch are free.
    Alignment align(QPointF start, QPointF prior, const cv::Matx22d &localMotion,
                    cv::Point searchOffset, double lambda);

private:
    // Samples the current frame and its gradients at the patch placed at prior + offset; the
    // sums over the usable pixels.
    RobustTracking::PatchSums samplePatch(QPointF prior, QPointF offset,
                                          const cv::Matx22d &localMotion,
                                          cv::Point searchOffset);
    // The prior of a vertex: where the motion and the corners near it carry it.
    QPointF vertexPrior(const StepEstimate &e, QPointF previousPoint) const;
    // Refines visible vertex i from its prior against the previous and the first frame.
    void refineVertex(StepEstimate &e, int i, QList<QPointF> &result);
    // The first frame's corners tracked into this frame from where `warp` puts them; returns
    // the motion from the first frame when enough of them agree.
    bool trackFromReference(const Homography &fromReference, Homography &corrected);
};
