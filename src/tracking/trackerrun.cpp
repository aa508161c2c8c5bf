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
    return mode == TrackingMode::Classic ? QStringLiteral("classic") : QStringLiteral("robust");
}

std::optional<TrackingMode> trackingModeFromName(const QString &name)
{
    if (name == QLatin1String("classic"))
        return TrackingMode::Classic;
    if (name == QLatin1String("robust"))
        return TrackingMode::Robust;
    return std::nullopt;
}

std::unique_ptr<TrackerRun> makeTrackerRun(TrackingMode mode)
{
    if (mode == TrackingMode::Classic)
        return std::make_unique<ClassicTrackerRun>();
    return std::make_unique<RobustTrackerRun>();
}
