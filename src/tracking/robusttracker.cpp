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
    return s.lastUnsure && s.unsureFrames == UnsureFrames::Stop ? Step::LowConfidence
                                                                : Step::Accepted;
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
