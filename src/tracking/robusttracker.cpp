#include "robusttracker.h"

#include "robust/robuststate.h"
#include "robust/robustsettings.h"
#include "trackingrun.h"
#include "visibility.h"

#include <exception>

using namespace RobustTracking;

RobustTrackerRun::RobustTrackerRun()
    : d(std::make_unique<State>())
{}

RobustTrackerRun::~RobustTrackerRun() = default;

bool RobustTrackerRun::start(const Image<unsigned char> &frame, const QList<QPointF> &contour)
{
    State &s = *d;
    s.started = false;
    if (contour.isEmpty() || !allFinite(contour))
        return false;
    toGrey(frame, s.previousGrey);
    if (s.previousGrey.empty())
        return false;
    s.frameSize = s.previousGrey.size();
    s.referenceContour = contour;
    s.previousContour = contour;
    s.stored = contour;
    s.guess = contour;
    s.visible = QList<bool>(contour.size(), true);
    s.occluders.clear();
    s.previousOccluders.clear();
    s.velocity = Homography::eye();
    s.fromReference = Homography::eye();
    s.lastConfidence = 1;
    s.lastUnsure = false;
    s.vertexConfidence = QList<double>(contour.size(), 1.0);
    const size_t patchPixels = size_t(patchSide * patchSide);
    for (std::vector<float> *buffer : {&s.templateValues, &s.templateWeights, &s.sampleValues,
                                       &s.sampleX, &s.sampleY, &s.sampleWeights})
        buffer->assign(patchPixels, 0.0f);
    s.referenceCorners.clear();
    s.referenceGrey.release();
    s.colours.clear();
    s.referenceBins.assign(frame);
    s.started = true;
    return true;
}

bool RobustTrackerRun::resume(const Image<unsigned char> &frame, const QList<QPointF> &contour)
{
    State &s = *d;
    // Before the first step there is nothing learnt to keep; a contour of another vertex count
    // is another outline.
    if (!s.started || s.referenceGrey.empty() || contour.size() != s.referenceContour.size()
        || !allFinite(contour))
        return start(frame, contour);
    Homography fromReference;
    if (!s.fitFromReference(contour, fromReference))
        return start(frame, contour);
    toGrey(frame, s.currentGrey);
    if (s.currentGrey.empty() || s.currentGrey.size() != s.frameSize)
        return start(frame, contour);
    // The first frame's texture must still be where the contour puts the object (not so on
    // a body turning inside its outline): else the contour starts a run of its own.
    s.prepareOccluders();
    if (!s.anchorHolds(fromReference))
        return start(frame, contour);
    std::swap(s.previousGrey, s.currentGrey);
    s.fromReference = fromReference;
    s.previousContour = contour;
    s.stored = contour;
    s.guess = contour;
    s.visible = QList<bool>(contour.size(), true);
    s.previousOccluders = s.occluders;
    s.lastConfidence = 1;
    s.lastUnsure = false;
    s.vertexConfidence = QList<double>(contour.size(), 1.0);
    return true;
}

void RobustTrackerRun::updateVisibility(const QVector<QList<QPointF>> &occluders, int imageWidth,
                                        int imageHeight)
{
    State &s = *d;
    if (!s.started)
        return;
    s.occluders = occluders;
    // Anew in every frame, so that a vertex uncovered again is tracked again.
    s.visible = QList<bool>(s.guess.size(), true);
    computeVisibility(s.visible, s.guess, occluders, imageWidth, imageHeight,
                      TrackingSettings::visibilityRadius);
    if (s.referenceGrey.empty()) {
        // Before the first step: the layers in front in the starting frame hide part of what
        // the first frame's corners may come from.
        s.previousOccluders = occluders;
    }
}

TrackerRun::Step RobustTrackerRun::step(const Image<unsigned char> &frame)
{
    // OpenCV reports misuse and exhausted memory by exceptions; none may reach the event loop.
    try {
        return trackStep(frame);
    } catch (const std::exception &) {
        return Step::Failed;
    }
}

TrackerRun::Step RobustTrackerRun::trackStep(const Image<unsigned char> &frame)
{
    State &s = *d;
    if (!s.started)
        return Step::Failed;
    toGrey(frame, s.currentGrey);
    if (s.currentGrey.empty() || s.currentGrey.size() != s.frameSize)
        return Step::Failed;
    const int n = int(s.previousContour.size());
    if (s.visible.size() != n)
        s.visible = QList<bool>(n, true);
    s.prepareOccluders();
    s.prepareReference(frame);

    StepEstimate estimate;
    estimate.n = n;
    s.estimateMotion(estimate);
    s.correctDrift(estimate);
    QList<QPointF> result;
    s.refineVertices(estimate, result);
    s.snapToColours(result);
    s.followSilhouette(estimate, result);
    s.keepOutline(estimate, result);
    s.measureGaps(result);
    s.lastConfidence = s.scoreFrame(estimate);
    s.finishStep(estimate, result);

    s.lastUnsure = s.lastConfidence < RobustTrackingSettings::stopConfidence;
    if (!s.lastUnsure)
        return Step::Accepted;
    if (s.unsureFrames == UnsureFrames::Stop)
        return Step::LowConfidence;
    goOnFromHere(frame);
    return Step::Accepted;
}

void RobustTrackerRun::goOnFromHere(const Image<unsigned char> &frame)
{
    // As a run the user restarts from a frame it stopped at: what the first frame showed no
    // longer holds here (else the step would be sure), so this frame becomes the first; the
    // motion stays, and so does what the step reported.
    State &s = *d;
    const Homography velocity = s.velocity;
    const double confidence = s.lastConfidence;
    const QList<double> vertexConfidence = s.vertexConfidence;
    const QVector<QList<QPointF>> occluders = s.occluders;
    if (!start(frame, s.stored))
        return;
    s.velocity = velocity;
    s.guess.clear();
    for (const QPointF &p : s.stored)
        s.guess.append(apply(velocity, p));
    if (!allFinite(s.guess))
        s.guess = s.stored;
    s.occluders = occluders;
    s.previousOccluders = occluders;
    s.lastConfidence = confidence;
    s.lastUnsure = true;
    s.vertexConfidence = vertexConfidence;
}

const QList<QPointF> &RobustTrackerRun::contour() const
{
    return d->stored;
}

const QList<QPointF> &RobustTrackerRun::predicted() const
{
    return d->guess;
}

double RobustTrackerRun::confidence() const
{
    return d->started ? d->lastConfidence : -1;
}

const QList<bool> &RobustTrackerRun::visibility() const
{
    return d->visible;
}

void RobustTrackerRun::setUnsureFrames(UnsureFrames what)
{
    d->unsureFrames = what;
}

RobustTrackerRun::UnsureFrames RobustTrackerRun::unsureFrames() const
{
    return d->unsureFrames;
}

bool RobustTrackerRun::unsure() const
{
    return d->started && d->lastUnsure;
}

const QList<double> &RobustTrackerRun::vertexConfidence() const
{
    return d->vertexConfidence;
}
