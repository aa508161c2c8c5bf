// The robust tracking mode: carries a closed contour from frame to frame as one moving body
// whose outline may still deform.
//
// Each step
//  1. estimates the object's global motion from the previous frame to the new one: corners
//     inside the object (away from its outline and from the layers in front) tracked with
//     pyramidal Lucas-Kanade, checked forward and backward, and fitted robustly (RANSAC) with
//     a homography, or a similarity when too few points agree;
//  2. corrects drift against the run's first frame (the template-update problem): the first
//     frame's corners are tracked straight into the new frame from where the accumulated
//     motion puts them; when enough of them agree, the motion from the first frame replaces
//     the accumulated one;
//  3. refines every visible vertex by aligning a patch around it, weighted towards the
//     object's side of the outline (the outline's own pixels, which mix in the background,
//     left out) so the background behind a trailing edge does not pull it, with a prior that
//     pulls it to where the global motion carries it; then anchors it to its first-frame patch,
//     warped by the motion of the object around the vertex (an affine fitted to the first
//     frame's corners found again near it), so that a vertex on a deforming or articulated
//     body that the previous frames carried off its spot finds it again; hidden vertices (the
//     visibility is computed anew in every frame from the layers in front) follow the global
//     motion alone, and lock on again once uncovered;
//  4. moves the visible vertices to the outline that the object's colours show, where it lies
//     apart from the tracked one (a face turning into view; see colourmodel.h);
//     Where the outline's motion across itself is a similarity while the vertices slid along
//     it beyond that (a texture sliding over a silhouette that barely moves: a ball rolling,
//     a can turning), the silhouette decides: the vertices go where the similarity carries
//     them, keeping how far across the outline they moved;
//  5. keeps the outline an outline: a vertex that left where its neighbours went, against this
//     step's motion or against the motion from the first frame (a spike onto an inner face
//     boundary, a texture edge or an object passing behind), goes back between them, and an
//     outline crossing itself has the crossing edges' vertices put back where the motion
//     carries them (robust/outlineshape.h);
//  6. scores the frame: the share of corners that agree with the motion, the share of visible
//     vertices, the patches' correlation, how far the vertices lie from where the corners
//     around them carry them; and is unsure where what the failures of an outline show adds
//     up (the outline far from where the motion from the first frame carries it, patches that
//     no longer match). Each vertex gets a confidence of its own.
//
// All positions in frame pixels; pixel i is sampled at coordinate i. Uses OpenCV's imgproc,
// video (Lucas-Kanade) and calib3d (robust fits). The stages live in robust/.
#pragma once

#include "trackerrun.h"

#include <memory>

namespace RobustTrackingSettings {
// A step whose confidence falls below this is unsure (the layer's threshold).
inline constexpr double stopConfidence = 0.5;
} // namespace RobustTrackingSettings

class RobustTrackerRun final : public TrackerRun
{
public:
    RobustTrackerRun();
    ~RobustTrackerRun() override;

    bool start(const Image<unsigned char> &frame, const QList<QPointF> &contour) override;
    void updateVisibility(const QVector<QList<QPointF>> &occluders, int imageWidth,
                          int imageHeight) override;
    Step step(const Image<unsigned char> &frame) override;

    const QList<QPointF> &contour() const override;
    const QList<QPointF> &predicted() const override;
    double confidence() const override;

    // One flag per vertex for the frame about to be tracked: false where a layer in front
    // covers the vertex or it lies outside the frame.
    const QList<bool> &visibility() const;

    // Keeps the first frame's corners, patches and colours and the motion from it (fitted
    // anew to `contour`); the next step tracks from `contour` in `frame`.
    bool resume(const Image<unsigned char> &frame, const QList<QPointF> &contour) override;

    // What an unsure step does: end the run (LowConfidence, the default), or mark the frame
    // unsure and go on (the step is Accepted and unsure() tells) from that frame's contour as
    // a run the user restarted there would.
    void setUnsureFrames(UnsureFrames what) override;
    UnsureFrames unsureFrames() const;
    // Whether the last step was unsure: its confidence below stopConfidence.
    bool unsure() const override;
    // How sure the last step is of each vertex, 0..1 (1 for every vertex before the first
    // step): low where a vertex lies far from where the object's corners around it carry it,
    // or where the outline's repairs had to move it.
    const QList<double> &vertexConfidence() const;

private:
    Step trackStep(const Image<unsigned char> &frame);
    // After a step marked unsure: the run goes on from its contour in `frame` as from a new
    // first frame, keeping its motion.
    void goOnFromHere(const Image<unsigned char> &frame);

    struct State;
    std::unique_ptr<State> d;
};
