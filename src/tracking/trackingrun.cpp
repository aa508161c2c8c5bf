/*
 * Runs the classic tracker over successive frames and decides whether each step lets the run go
 * on. start() takes templates from the first frame; step() then tracks from the previous contour
 * and the guess, extrapolates the next guess and blends new patches into the templates.
 * updateVisibility() tests that guess, so it belongs before the step that uses it.
 */
#include "trackingrun.h"

#include "contourtracker.h"
#include "filters.h"
#include "finitepoints.h"
#include "visibility.h"

#include <cmath>

namespace {

double length(const QPointF &v)
{
    return std::sqrt(v.x() * v.x() + v.y() * v.y());
}

} // namespace

bool canTrackFurther(int currentFrame, int numFrames, bool forward)
{
    return forward ? currentFrame < numFrames - 1 : currentFrame > 0;
}

bool canStartTracking(int currentFrame, int startFrame, int endFrame)
{
    return !(startFrame < currentFrame && currentFrame < endFrame);
}

bool isMotionJump(const QList<QPointF> &history, const QPointF &meanDisplacement)
{
    if (history.isEmpty())
        return length(meanDisplacement) > TrackingSettings::firstStepMotionLimit;
    // The difference is a vector, so a reversal counts: (15, 0) followed by (-10, 0) is a change
    // of 25 and ends the run, though the step itself is shorter.
    return length(meanDisplacement - history.last()) > TrackingSettings::motionChangeLimit;
}

bool ContourTrackingRun::start(const Image<unsigned char> &frame, const QList<QPointF> &contour)
{
    // Reset before the empty check, so a refused start also ends an earlier run and step() returns
    // Failed.
    started = false;
    tracked = 0;
    motionHistory.clear();
    stored.clear();
    if (contour.isEmpty())
        return false;

    const QPointF offset =
        buildPyramidAroundContour(pyramid, frame, contour, TrackingSettings::pyramidLevelCount,
                                  TrackingSettings::startMargin);
    QList<QPointF> local = contour;
    for (QPointF &p : local)
        p -= offset;
    templates.build(pyramid, local);

    const int n = static_cast<int>(contour.size());
    previous = contour;
    guess = contour;
    result = QList<QPointF>(n, QPointF(0, 0));
    visible = QList<bool>(n, true);
    started = true;
    return true;
}

void ContourTrackingRun::updateVisibility(const QVector<QList<QPointF>> &occluders, int imageWidth,
                                          int imageHeight)
{
    if (!started)
        return;
    computeVisibility(visible, guess, occluders, imageWidth, imageHeight,
                      TrackingSettings::visibilityRadius);
}

ContourTrackingRun::Step ContourTrackingRun::step(const Image<unsigned char> &frame)
{
    if (!started)
        return Step::Failed;
    if (!visible.contains(true)) {
        stored = guess;
        return Step::NoVisiblePoint;
    }

    // Only successful steps raise `tracked`, so the first-step margin stays in use until one
    // succeeds.
    const int margin =
        tracked == 0 ? TrackingSettings::firstStepMargin : TrackingSettings::laterStepMargin;
    if (!trackContour(result, newTemplates, previous, guess, visible, templates, frame,
                      TrackingSettings::smoothness, TrackingSettings::maxIterations, margin,
                      pyramid, NewTemplates::PatchesOnly)
        || !allFinite(result)) {
        stored.clear();
        return Step::Failed;
    }
    ++tracked;

    const int n = static_cast<int>(result.size());
    QPointF meanDisplacement(0, 0);
    for (int i = 0; i < n; ++i)
        meanDisplacement += result[i] - previous[i];
    meanDisplacement /= n;

    // Must run before `previous` is overwritten: x going from 100 to 103 predicts 106, while the
    // other order would predict 103 again.
    for (int i = 0; i < n; ++i)
        guess[i] = 2 * result[i] - previous[i];
    previous = result;
    stored = result;
    templates.blend(newTemplates, TrackingSettings::templateBlendRate);

    // By now the contour, guess and templates have taken in the jump; only the history leaves it
    // out, so a further step would be compared with the last accepted motion.
    if (isMotionJump(motionHistory, meanDisplacement))
        return Step::MotionJump;
    motionHistory.append(meanDisplacement);
    return Step::Accepted;
}
