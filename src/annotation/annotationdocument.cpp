#include "annotationdocument.h"

#include "trackingjob.h"

AnnotationDocument::AnnotationDocument(const int &activeLayer, int undoLimit)
    : edits(*this, layerList, activeLayer, undoLimit)
    , trackingJob(std::make_unique<TrackingJob>())
{
    connect(trackingJob.get(), &TrackingJob::frameTracked, this,
            [this](const TrackedFrame &frame) {
                storeTrackedFrame(layerList[trackedLayer], frame);
                emit frameTracked(frame);
            });
    connect(trackingJob.get(), &TrackingJob::finished, this,
            &AnnotationDocument::trackingFinished);
}

AnnotationDocument::~AnnotationDocument() = default;

void AnnotationDocument::beginEdit(const QString &name, const QList<int> &touched)
{
    if (edits.begin(name, touched))
        emit editOpenChanged(true);
}

void AnnotationDocument::endEdit()
{
    if (edits.end())
        emit editOpenChanged(false);
}

void AnnotationDocument::clearHistory()
{
    if (edits.clear())
        emit editOpenChanged(false);
}

void AnnotationDocument::restoreLayers(const LayerSnapshot &s)
{
    layerList.resize(s.layerCount);
    for (qsizetype i = 0; i < s.indices.size(); ++i)
        layerList[s.indices.at(i)] = s.layers.at(i);
    emit layersRestored(s);
}

bool AnnotationDocument::startTracking(int layerIndex, int startFrame, const QImage &startImage,
                                       bool forward, int count, TrackingMode mode,
                                       const QStringList &framePaths)
{
    if (!trackingJob->start(layerList, layerIndex, startFrame, startImage, forward, count, mode,
                            framePaths))
        return false;
    trackedLayer = layerIndex;
    markRunStart(layerList[layerIndex], startFrame, mode);
    return true;
}

bool AnnotationDocument::isTracking() const
{
    return trackingJob->isRunning();
}

void AnnotationDocument::stopTracking()
{
    trackingJob->stop();
}

const LayerTrackingResult &AnnotationDocument::trackingResult() const
{
    return trackingJob->result();
}
