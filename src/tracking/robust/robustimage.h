// Image helpers of the robust tracking mode: a frame as a grey OpenCV image, bilinear samples,
// and the mask that says which pixels of a vertex patch belong to the object. Frame pixels;
// pixel i is sampled at coordinate i.
#pragma once

#include "image.h"

#include <QList>
#include <QPointF>
#include <QVector>

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace RobustTracking {

// Grey 8-bit view of a frame (blue, green, red interleaved, or grey); empty for an empty frame.
void toGrey(const Image<unsigned char> &frame, cv::Mat &grey);

template<typename T>
float bilinear(const cv::Mat &m, float x, float y)
{
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const float fx = x - float(x0);
    const float fy = y - float(y0);
    const T *r0 = m.ptr<T>(y0);
    const T *r1 = m.ptr<T>(y0 + 1);
    return (1 - fy) * ((1 - fx) * float(r0[x0]) + fx * float(r0[x0 + 1]))
           + fy * ((1 - fx) * float(r1[x0]) + fx * float(r1[x0 + 1]));
}

inline bool insideForBilinear(const cv::Mat &m, float x, float y)
{
    return x >= 0 && y >= 0 && x < float(m.cols - 1) && y < float(m.rows - 1);
}

// Which pixels of a vertex patch count: 255 the object, 128 a layer in front of it, 0 the
// background; `offset` is the frame pixel of the mask's first pixel.
struct ObjectMask
{
    cv::Mat mask;
    cv::Point offset;
    bool uniform = true; // a tiny or degenerate outline: every pixel counts

    // The outline's own pixels within `inset` count as background.
    void build(const QList<QPointF> &contour, const QVector<QList<QPointF>> &hidden,
               cv::Size frameSize, std::vector<cv::Point> &scratch, int inset = 0);
    float weight(float x, float y) const;
};

} // namespace RobustTracking
