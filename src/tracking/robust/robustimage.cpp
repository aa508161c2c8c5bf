/*
 * Turns frames into grey images and decides how much each pixel of a vertex patch counts. An
 * outline is rasterised into a small labelled mask around it, and weight later looks frame
 * positions up in that mask. The uniform flag links the two: while it is set, the mask is not
 * consulted.
 */
#include "robustimage.h"

#include "../polygonmask.h"
#include "robustsettings.h"

#include <opencv2/imgproc.hpp>

namespace RobustTracking {

void toGrey(const Image<unsigned char> &frame, cv::Mat &grey)
{
    if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0) {
        grey.release();
        return;
    }
    // Only a header over the frame's memory, rows taken as packed; the branches below write the
    // pixels into grey's own storage.
    const cv::Mat wrapped(frame.height, frame.width, CV_8UC(frame.channels), frame.data);
    switch (frame.channels) {
    case 1:
        wrapped.copyTo(grey);
        break;
    case 3:
        cv::cvtColor(wrapped, grey, cv::COLOR_BGR2GRAY);
        break;
    case 4:
        cv::cvtColor(wrapped, grey, cv::COLOR_BGRA2GRAY);
        break;
    default: {
        // Any other count: the first channel.
        std::vector<cv::Mat> planes;
        cv::split(wrapped, planes);
        planes.front().copyTo(grey);
    }
    }
}

void ObjectMask::build(const QList<QPointF> &contour, const QVector<QList<QPointF>> &hidden,
                       cv::Size frameSize, std::vector<cv::Point> &scratch, int inset)
{
    const cv::Rect box = boxAround(contour, patchRadius + 2, frameSize);
    uniform = std::abs(signedArea(contour)) < 16 || box.empty();
    offset = box.tl();
    if (uniform)
        return;
    // create keeps the old buffer when the size is unchanged, so it must be cleared.
    mask.create(box.height, box.width, CV_8U);
    mask.setTo(0);
    fillPolygon(mask, contour, offset, 255, scratch);
    if (inset > 0) {
        // The outline's own pixels mix the object with whatever lies behind it, which changes
        // as the object moves: they count as background.
        cv::Mat inside = mask == 255, core;
        // Each pass of the default 3x3 kernel peels one pixel per side: with inset 1, a strip 10
        // pixels wide keeps 8.
        cv::erode(inside, core, cv::Mat(), cv::Point(-1, -1), inset);
        mask.setTo(0, inside & ~core);
    }
    // Filled last so that 128 replaces object and background alike; the contour's fill would
    // otherwise overwrite it.
    for (const QList<QPointF> &polygon : hidden)
        fillPolygon(mask, polygon, offset, 128, scratch);
}

float ObjectMask::weight(float x, float y) const
{
    if (uniform)
        return 1;
    // Nearest mask pixel: x = 12.6 with offset.x = 10 reads column 3.
    const int cx = int(std::lround(x)) - offset.x;
    const int cy = int(std::lround(y)) - offset.y;
    if (cx < 0 || cy < 0 || cx >= mask.cols || cy >= mask.rows)
        return backgroundWeight;
    const uchar m = mask.at<uchar>(cy, cx);
    return m == 255 ? 1.0f : m == 128 ? 0.0f : backgroundWeight;
}

} // namespace RobustTracking
