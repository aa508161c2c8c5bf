// DepthPlot: scales, painting and the edit sequence run on each slider step.
#include "depthplot.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace {

constexpr double AxisMarginShare = 0.07; // of the depth span, added above and below
constexpr int MinimumSmoothedUnlabeled = 5;
// Drawing the other layers' curves takes more threads from this many layers a thread on.
constexpr int LayersPerThread = 16;
constexpr int MaxDrawingThreads = 8;

int clampedDepth(double depth)
{
    // Truncate first, as the slider's integer does; then keep to the slider's range.
    return depthHue(depth);
}

} // namespace

DepthPlot::DepthPlot(QWidget *parent, const QSize &size)
    : QWidget(parent)
{
    setFixedSize(size);
    plotWidth = int(size.width() - 1.5 * leftMargin);
    plotHeight = size.height() - 2 * topMargin;
    depthScale = plotHeight / (axisMaxDepth - axisMinDepth);
}

LayerDepth *DepthPlot::activeLayerDepth()
{
    if (activeLayerIndex < 0 || activeLayerIndex >= layerDepthList.size())
        return nullptr;
    return &layerDepthList[activeLayerIndex];
}

int DepthPlot::sliderDepth() const
{
    if (activeLayerIndex < 0 || activeLayerIndex >= layerDepthList.size())
        return 0;
    const LayerDepth &layer = layerDepthList.at(activeLayerIndex);
    if (frameIndex < 0 || frameIndex >= layer.depth.size())
        return 0;
    return clampedDepth(layer.depth.at(frameIndex));
}

void DepthPlot::setLayerDepthList(const QList<LayerDepth> &layers, int active, int frame)
{
    layerDepthList = layers;
    activeLayerIndex = active;
    frameIndex = frame;
    ++layersLoaded;
    othersMin = std::numeric_limits<double>::infinity();
    othersMax = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < layerDepthList.size(); ++k) {
        if (k == activeLayerIndex)
            continue;
        othersMax = std::max(othersMax, layerDepthList.at(k).maxDepth());
        othersMin = std::min(othersMin, layerDepthList.at(k).minDepth());
    }

    if (LayerDepth *edited = activeLayerDepth()) {
        edited->markLabeled(frameIndex);
        updateScales();
        // The slider takes this value; when it differs from the slider's current
        // one, the slider's change runs interpolateDepth before we continue.
        emit changeDepth(sliderDepth());
        // Read again: the emission above may have edited the layer.
        emit changeLabeledFrames(activeLayerDepth()->labeledFrames, frameIndex);
    } else {
        emit changeLabeledFrames({}, frameIndex);
    }
    update();
}

void DepthPlot::setFrameIndex(int findex)
{
    const LayerDepth *active = activeLayerDepth();
    if (!active || findex < 0 || findex >= active->labeledFrames.size())
        return;
    frameIndex = active->labeledFrames.at(findex);
    emit changeDepth(sliderDepth());
    update();
}

void DepthPlot::interpolateDepth(int depth)
{
    LayerDepth *active = activeLayerDepth();
    if (!active)
        return;
    active->setDepth(frameIndex, depth);
    const int written = active->interpolateLinear(frameIndex);
    // The smoothing solve needs two fixed ends and enough free frames to bend.
    if (active->labeledFrames.size() != 1 && active->unlabeledCount >= MinimumSmoothedUnlabeled)
        active->interpolateSmooth(written + int(active->depth.size()), smoothing);
    updateScales();
    update();
    emit LayerDepthInterpolated(*active);
}

void DepthPlot::updateScales()
{
    if (layerDepthList.isEmpty())
        return;
    // Every layer's own range counts: the others' as found on loading, the
    // active one's as it is now.
    axisMaxDepth = othersMax;
    axisMinDepth = othersMin;
    if (const LayerDepth *active = activeLayerDepth()) {
        axisMaxDepth = std::max(axisMaxDepth, active->maxDepth());
        axisMinDepth = std::min(axisMinDepth, active->minDepth());
    }
    axisMinDepth = std::min(axisMinDepth, 0.0);
    axisMaxDepth = std::max(axisMaxDepth, 255.0);
    const double margin = (axisMaxDepth - axisMinDepth) * AxisMarginShare;
    axisMinDepth -= margin;
    axisMaxDepth += margin;

    depthScale = plotHeight / (axisMaxDepth - axisMinDepth);
    // A project may name a single frame; it then stands at the left edge with
    // the scale of a two-frame video instead of dividing by zero.
    const qsizetype numFrames = layerDepthList.first().depth.size();
    frameScale = double(plotWidth) / double(std::max<qsizetype>(numFrames - 1, 1));
}

DepthPlotMapping DepthPlot::mapping() const
{
    DepthPlotMapping m;
    m.frameScale = frameScale;
    m.depthScale = depthScale;
    m.axisMinDepth = axisMinDepth;
    m.left = leftMargin;
    m.top = topMargin;
    m.plotHeight = plotHeight;
    return m;
}

void DepthPlot::updateOtherCurves()
{
    const OtherCurvesKey key{layersLoaded, activeLayerIndex, frameScale, depthScale, axisMinDepth};
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (key == otherCurvesKey && otherCurves.size() == pixels
        && otherCurves.devicePixelRatio() == ratio)
        return;
    otherCurvesKey = key;
    const auto blank = [&] {
        QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        return image;
    };
    const DepthPlotMapping m = mapping();
    // Draws the layers first ... last - 1 but the active one into `image`.
    const auto drawLayers = [&](QImage &image, int first, int last) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int k = first; k < last; ++k) {
            if (k != activeLayerIndex)
                drawDepthCurve(painter, layerDepthList.at(k), false, m);
        }
    };
    otherCurves = blank();
    // Many layers are drawn in consecutive groups, each on a thread of its own into an image of
    // its own (QPainter on a QImage may run on any thread), and the images are then laid over
    // each other in layer order, as drawing them one after another would.
    const int count = int(layerDepthList.size());
    const int groups = std::clamp(std::min(QThread::idealThreadCount(), count / LayersPerThread), 1,
                                  MaxDrawingThreads);
    if (groups == 1) {
        drawLayers(otherCurves, 0, count);
        return;
    }
    std::vector<QImage> parts(static_cast<size_t>(groups));
    std::vector<std::thread> threads;
    threads.reserve(size_t(groups));
    for (int g = 0; g < groups; ++g) {
        QImage &part = parts[size_t(g)];
        part = blank();
        const int first = g * count / groups;
        const int last = (g + 1) * count / groups;
        try {
            threads.emplace_back(drawLayers, std::ref(part), first, last);
        } catch (const std::system_error &) {
            // No thread to be had: this one draws the group.
            drawLayers(part, first, last);
        }
    }
    for (std::thread &thread : threads)
        thread.join();
    QPainter painter(&otherCurves);
    for (const QImage &part : parts)
        painter.drawImage(QPointF(0, 0), part);
}

QPointF DepthPlot::plotPoint(double frame, double depth) const
{
    return mapping().point(frame, depth);
}

void DepthPlot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(QRect(leftMargin, topMargin, plotWidth - 1, plotHeight - 1),
                     QBrush(QColor(128, 128, 128)));
    painter.setPen(Qt::black);
    // A stroked QRect covers its size plus the pen: this border lies just
    // outside the grey area on all four sides.
    painter.drawRect(QRect(QPoint(leftMargin - 1, topMargin - 1),
                           QPoint(leftMargin + plotWidth - 2, topMargin + plotHeight - 2)));
    if (layerDepthList.isEmpty())
        return;

    QFont font;
    font.setPixelSize(11);
    painter.setFont(font);

    // Frame labels below the area, 1-based as the user counts frames.
    const int lastFrame = std::max(int(layerDepthList.first().depth.size()) - 1, 0);
    const int labelTop = topMargin + plotHeight + 2;
    auto drawFrameLabel = [&](int frame) {
        const int x1 = int(frame * frameScale + leftMargin - 20);
        painter.drawText(QRect(QPoint(x1, labelTop), QPoint(x1 + 39, labelTop + 10)),
                         Qt::AlignHCenter | Qt::AlignVCenter, QString::number(frame + 1));
    };
    for (int frame :
         {0, int(lastFrame * 0.25), int(lastFrame * 0.75), int(lastFrame * 0.5), lastFrame})
        drawFrameLabel(frame);
    // The current frame gets its own label unless it would crowd one of the five.
    bool nearMark = false;
    for (int k = 0; k <= 4; ++k)
        nearMark = nearMark || std::abs(frameIndex - (k * lastFrame) / 4) < 4;
    if (!nearMark)
        drawFrameLabel(frameIndex);

    // Depth ticks and their values on the left; the ticks sit one pixel higher
    // than plotPoint() would put them.
    for (int value : {0, 63, 127, 191, 255}) {
        const double offset = (value - axisMinDepth) * depthScale;
        const int y = int(topMargin + plotHeight - 1 - offset);
        painter.drawLine(leftMargin, y, leftMargin + 7, y);
        const int y1 = int(topMargin + plotHeight - 2 - offset - 5);
        painter.drawText(QRect(QPoint(leftMargin - 43, y1), QPoint(leftMargin - 4, y1 + 10)),
                         Qt::AlignRight, QString::number(value));
    }

    painter.setPen(Qt::lightGray);
    const int frameX = int(frameIndex * frameScale + leftMargin);
    painter.drawLine(frameX, topMargin + plotHeight - 1, frameX, topMargin);

    painter.setRenderHint(QPainter::Antialiasing);
    // The other layers in list order, then the active one on top.
    updateOtherCurves();
    painter.drawImage(QPointF(0, 0), otherCurves);
    if (activeLayerIndex < 0 || activeLayerIndex >= layerDepthList.size())
        return;
    const LayerDepth &active = layerDepthList.at(activeLayerIndex);
    drawDepthCurve(painter, active, true, mapping());
    for (int frame : active.labeledFrames) {
        const QPointF point = plotPoint(frame, active.depth.at(frame));
        painter.setPen(QPen(QColor(50, 50, 50), 6));
        painter.drawPoint(point);
        painter.setPen(QPen(frame == frameIndex ? Qt::white : Qt::lightGray, 4.5));
        painter.drawPoint(point);
    }
}
