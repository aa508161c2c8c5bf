// Drawing one layer's depth curve: every segment, or one stroke per pixel column.
#include "depthcurve.h"

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

namespace {

QPen curvePen(bool active)
{
    QPen pen(Qt::SolidLine);
    pen.setWidthF(active ? 3 : 2);
    return pen;
}

int curveSaturation(bool active)
{
    return active ? 255 : 120;
}

// The frames of the least and of the greatest depth among first ... last (the first such
// frame of each; first when the depths there are not numbers). The extremes are found in four
// independent lanes, which the compiler keeps in vector registers, then their frames.
std::pair<int, int> extremeFrames(const double *depth, int first, int last)
{
    double least[4], greatest[4];
    std::fill(std::begin(least), std::end(least), depth[first]);
    std::fill(std::begin(greatest), std::end(greatest), depth[first]);
    int i = first + 1;
    for (; i + 4 <= last + 1; i += 4) {
        for (int l = 0; l < 4; ++l) {
            least[l] = depth[i + l] < least[l] ? depth[i + l] : least[l];
            greatest[l] = depth[i + l] > greatest[l] ? depth[i + l] : greatest[l];
        }
    }
    for (; i <= last; ++i) {
        least[0] = depth[i] < least[0] ? depth[i] : least[0];
        greatest[0] = depth[i] > greatest[0] ? depth[i] : greatest[0];
    }
    for (int l = 1; l < 4; ++l) {
        least[0] = least[l] < least[0] ? least[l] : least[0];
        greatest[0] = greatest[l] > greatest[0] ? greatest[l] : greatest[0];
    }
    int leastFrame = -1;
    int greatestFrame = -1;
    for (int f = first; f <= last && (leastFrame < 0 || greatestFrame < 0); ++f) {
        if (leastFrame < 0 && depth[f] == least[0])
            leastFrame = f;
        if (greatestFrame < 0 && depth[f] == greatest[0])
            greatestFrame = f;
    }
    return {leastFrame < 0 ? first : leastFrame, greatestFrame < 0 ? first : greatestFrame};
}

} // namespace

int depthHue(double depth)
{
    // Truncated first, as the slider's integer is; then kept to the hue range.
    return std::clamp(int(depth), 0, 255);
}

void drawDepthSegments(QPainter &painter, const LayerDepth &layer, bool active,
                       const DepthPlotMapping &mapping)
{
    QPen pen = curvePen(active);
    const int saturation = curveSaturation(active);
    for (int i = layer.startFrame + 1; i <= layer.endFrame; ++i) {
        pen.setColor(QColor::fromHsv(depthHue(layer.depth.at(i)), saturation, 255, 255));
        painter.setPen(pen);
        painter.drawLine(QLineF(mapping.point(i - 1, layer.depth.at(i - 1)),
                                mapping.point(i, layer.depth.at(i))));
    }
}

void drawDepthColumns(QPainter &painter, const LayerDepth &layer, bool active,
                      const DepthPlotMapping &mapping)
{
    if (layer.endFrame <= layer.startFrame)
        return;
    const double *depth = layer.depth.constData();
    // The segments by hue, each segment in the hue of its right end as the segment from frame
    // i - 1 to frame i takes the hue of frame i; one painter call per hue. (Segments of other
    // hues meet only at their ends, so the order among hues shows at most in a join's pixel.)
    std::array<QVarLengthArray<QLineF, 16>, 256> byHue;
    int previous = layer.startFrame;
    const auto lineTo = [&](int frame) {
        if (frame == previous)
            return;
        byHue[size_t(depthHue(depth[frame]))].append(
            QLineF(mapping.point(previous, depth[previous]), mapping.point(frame, depth[frame])));
        previous = frame;
    };

    // Of the frames in one pixel column, the first, the last and those of the least and the
    // greatest depth, in frame order: the polyline through them covers the column's pixels
    // from the least to the greatest depth and joins the neighbouring columns as the curve
    // does.
    const auto columnOf = [&](int frame) {
        return int(std::floor(frame * mapping.frameScale + mapping.left));
    };
    int first = layer.startFrame;
    while (first <= layer.endFrame) {
        const int column = columnOf(first);
        // The column's last frame: estimated from the scale, then moved onto the boundary.
        int last = std::min(layer.endFrame, int((column + 1 - mapping.left) / mapping.frameScale));
        last = std::max(last, first);
        while (last > first && columnOf(last) != column)
            --last;
        while (last < layer.endFrame && columnOf(last + 1) == column)
            ++last;
        const auto [least, greatest] = extremeFrames(depth, first, last);
        int kept[4] = {first, least, greatest, last};
        std::sort(std::begin(kept), std::end(kept));
        for (const int frame : kept)
            lineTo(frame);
        first = last + 1;
    }

    QPen pen = curvePen(active);
    const int saturation = curveSaturation(active);
    for (int hue = 0; hue < 256; ++hue) {
        const auto &lines = byHue[size_t(hue)];
        if (lines.isEmpty())
            continue;
        pen.setColor(QColor::fromHsv(hue, saturation, 255, 255));
        painter.setPen(pen);
        painter.drawLines(lines.constData(), int(lines.size()));
    }
}

void drawDepthCurve(QPainter &painter, const LayerDepth &layer, bool active,
                    const DepthPlotMapping &mapping)
{
    if (mapping.frameScale >= 1.0)
        drawDepthSegments(painter, layer, active, mapping);
    else
        drawDepthColumns(painter, layer, active, mapping);
}
