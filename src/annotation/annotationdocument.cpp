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

AnnotationDocument::~AnnotationDocument()
{
    if (betweenWorker)
        betweenWorker->wait();
}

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

bool AnnotationDocument::startTrackingBetween(int layerIndex, int first, int last,
                                              TrackingMode mode, const QStringList &framePaths)
{
    if (isTracking() || layerIndex < 0 || layerIndex >= layerList.size())
        return false;
    trackedLayer = layerIndex;
    betweenResult = std::make_shared<BetweenKeyFrames>();
    // The worker reads its own copies; the layers may be repainted meanwhile
    // but are not changed (the owner refuses edits while tracking).
    betweenWorker.reset(QThread::create(
        [result = betweenResult, layers = layerList, layerIndex, first, last, mode,
         reader = frameFileReader(framePaths)] {
            *result = trackBetweenKeyFrames(layers, layerIndex, first, last, mode, reader);
        }));
    connect(betweenWorker.get(), &QThread::finished, this, &AnnotationDocument::storeBetween);
    betweenWorker->start();
    return true;
}

void AnnotationDocument::storeBetween()
{
    betweenWorker->wait();
    betweenWorker.reset();
    const BetweenKeyFrames result = *betweenResult;
    betweenResult.reset();
    LayerTrackingResult betweenOutcome;
    betweenOutcome.ok = result.ok;
    betweenOutcome.stopReason = result.reason;
    if (result.ok && trackedLayer < layerList.size()) {
        LayerObject &layer = layerList[trackedLayer];
        for (int i = result.first + 1; i < result.last; ++i) {
            const QList<QPointF> &outline = result.contours.at(i - result.first - 1);
            if (outline.isEmpty())
                continue;
            layer.setTrackedContour(i, outline);
            ++betweenOutcome.framesTracked;
            betweenOutcome.lastFrame = i;
        }
    }
    emit betweenStored();
    emit trackingFinished(betweenOutcome);
}

bool AnnotationDocument::isTracking() const
{
    return trackingJob->isRunning() || betweenWorker != nullptr;
}

void AnnotationDocument::stopTracking()
{
    trackingJob->stop();
}

const LayerTrackingResult &AnnotationDocument::trackingResult() const
{
    return trackingJob->result();
}
