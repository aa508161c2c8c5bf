/*
 * Wraps the classic tracker in the common run interface, builds the run for a mode and converts
 * modes to and from text. The classic wrapper passes its calls to the ContourTrackingRun it owns
 * and inherits resume(), which therefore starts anew and drops the motion history. Both robust
 * modes share one class and differ only in the unsure-frame setting.
 */
#include "trackerrun.h"

#include "robusttracker.h"
#include "trackingrun.h"
#include "visibility.h"

namespace {

// The classic mode: ContourTrackingRun as it is, behind the common interface.
class ClassicTrackerRun final : public TrackerRun
{
public:
    bool start(const Image<unsigned char> &frame, const QList<QPointF> &contour) override
    {
        return run.start(frame, contour);
    }

    void updateVisibility(const QVector<QList<QPointF>> &occluders, int imageWidth,
                          int imageHeight) override
    {
        run.updateVisibility(occluders, imageWidth, imageHeight);
    }

    Step step(const Image<unsigned char> &frame) override { return run.step(frame); }

    const QList<QPointF> &contour() const override { return run.contour(); }
    const QList<QPointF> &predicted() const override { return run.predicted(); }
    double confidence() const override { return -1; }

private:
    ContourTrackingRun run;
};

} // namespace

QString trackingModeName(TrackingMode mode)
{
    switch (mode) {
    case TrackingMode::Classic:
        return QStringLiteral("classic");
    case TrackingMode::Robust:
        break;
    case TrackingMode::RobustMarking:
        return QStringLiteral("robust-mark");
    }
    // Robust breaks out of the switch to here, so a value outside the enumerators is named
    // "robust" too.
    return QStringLiteral("robust");
}

// The match is exact and case-sensitive, so "Robust" gives nullopt. The strings must stay equal to
// those of trackingModeName, or a name no longer converts back.
std::optional<TrackingMode> trackingModeFromName(const QString &name)
{
    if (name == QLatin1String("classic"))
        return TrackingMode::Classic;
    if (name == QLatin1String("robust"))
        return TrackingMode::Robust;
    if (name == QLatin1String("robust-mark"))
        return TrackingMode::RobustMarking;
    return std::nullopt;
}

std::unique_ptr<TrackerRun> makeTrackerRun(TrackingMode mode)
{
    if (mode == TrackingMode::Classic)
        return std::make_unique<ClassicTrackerRun>();
    auto run = std::make_unique<RobustTrackerRun>();
    run->setUnsureFrames(mode == TrackingMode::RobustMarking ? TrackerRun::UnsureFrames::MarkAndGoOn
                                                             : TrackerRun::UnsureFrames::Stop);
    return run;
}
