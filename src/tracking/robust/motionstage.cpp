// Stage 1 of a robust step: the object's motion from the previous frame, from corners inside
// it tracked with Lucas-Kanade and fitted robustly; and what the step needs before it.
#include "robuststate.h"

#include "../polygonmask.h"
#include "robustsettings.h"

#include <algorithm>

using namespace RobustTracking;

void RobustTrackerRun::State::prepareOccluders()
{
    occluderPolygons.resize(size_t(occluders.size()));
    for (int k = 0; k < occluders.size(); ++k) {
        std::vector<cv::Point2f> &polygon = occluderPolygons[size_t(k)];
        polygon.clear();
        for (const QPointF &p : occluders[k])
            polygon.emplace_back(float(p.x()), float(p.y()));
        if (polygon.size() < 3)
            polygon.clear();
    }
    occluderPolygons.erase(std::remove_if(occluderPolygons.begin(), occluderPolygons.end(),
                                          [](const auto &p) { return p.empty(); }),
                           occluderPolygons.end());
}

void RobustTrackerRun::State::prepareReference(const Image<unsigned char> &frame)
{
    // The first frame, its corners and its object mask, once, with the layers in front of it
    // masked out.
    if (referenceGrey.empty()) {
        referenceGrey = previousGrey.clone();
        referenceBox = boxAround(referenceContour, roiMargin, frameSize);
        findCorners(referenceGrey, referenceContour, previousOccluders, referenceCorners);
        for (cv::Point2f &p : referenceCorners)
            p -= cv::Point2f(float(referenceBox.x), float(referenceBox.y));
        referenceMask.build(referenceContour, previousOccluders, frameSize, polygonScratch,
                            maskInset);
        if (colours.learn(referenceBins, referenceContour, previousOccluders))
            colours.calibrate(referenceBins, referenceContour);
        referenceBins = {};
    }
    if (colours.isReady())
        currentBins.assign(frame);
}

void RobustTrackerRun::State::estimateMotion(StepEstimate &e)
{
    findCorners(previousGrey, previousContour, previousOccluders, corners);
    QList<QPointF> both = previousContour;
    for (const QPointF &p : previousContour)
        both.append(apply(velocity, p));
    const cv::Rect crop = boxAround(both, roiMargin, frameSize);
    e.motion = velocity;
    e.motionInliers = 0;
    from.clear();
    to.clear();
    e.cornerCount = int(corners.size());
    if (crop.empty() || corners.empty())
        return;
    const cv::Point2f o(float(crop.x), float(crop.y));
    local.resize(corners.size());
    guessed.resize(corners.size());
    for (size_t i = 0; i < corners.size(); ++i) {
        local[i] = corners[i] - o;
        guessed[i] = apply(velocity, corners[i]) - o;
    }
    const cv::Mat a = previousGrey(crop), b = currentGrey(crop);
    trackPoints(a, b, local, guessed, lkLevels, keptFrom, keptTo);
    // A sudden stop or start: the guess from the last motion can be worse than none.
    if (int(keptFrom.size()) < std::max(8, int(local.size()) / 2)) {
        guessed = local;
        trackPoints(a, b, local, guessed, lkLevels, stillFrom, stillTo);
        if (stillFrom.size() > keptFrom.size()) {
            std::swap(stillFrom, keptFrom);
            std::swap(stillTo, keptTo);
        }
    }
    // Back to frame pixels; what lands on a layer in front now is not the object.
    for (size_t i = 0; i < keptFrom.size(); ++i) {
        const cv::Point2f p = keptFrom[i] + o, q = keptTo[i] + o;
        if (coveredNow(q))
            continue;
        from.push_back(p);
        to.push_back(q);
    }
    int inliers = 0;
    const Homography fitted = fitMotion(from, to, inlierMask, inliers);
    e.motionInliers = inliers;
    if (inliers >= 3 || (inliers > 0 && from.size() <= 2))
        e.motion = fitted;
}
