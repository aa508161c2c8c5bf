#include "keyframetimeline.h"

#include "videolabeling.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int margin = 6;       // widget pixels left and right of the frames
constexpr int topRow = 14;      // height of the selected layer's row
constexpr int rowGap = 3;       // between the top row and the compact rows
constexpr int compactArea = 36; // height shared by the compact rows
constexpr int maxCompactRow = 6;

// The marks as runs of columns [x, x + width) at least `minWidth` wide;
// marks that touch or overlap merge, so a dense stretch costs one rectangle.
QList<QPair<int, int>> columns(const QList<int> &frames, const KeyFrameTimeline &timeline,
                               int minWidth)
{
    QList<QPair<int, int>> runs;
    for (int f : frames) {
        const int x0 = int(timeline.frameX(f));
        const int x1 = std::max(x0 + minWidth, int(timeline.frameX(f + 1)));
        if (!runs.isEmpty() && x0 <= runs.last().first + runs.last().second)
            runs.last().second = std::max(runs.last().second, x1 - runs.last().first);
        else
            runs.append({x0, x1 - x0});
    }
    return runs;
}

} // namespace

KeyFrameTimeline::KeyFrameTimeline(VideoLabeling *labeling, QWidget *parent)
    : QWidget(parent)
    , controller(labeling)
{
    setObjectName(QStringLiteral("keyFrameTimeline"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(tr("Key frames of the selected layer; click or drag to show a frame"));
    connect(controller, &VideoLabeling::layersChanged, this, &KeyFrameTimeline::layersChanged);
    connect(controller, &VideoLabeling::activeLayerChanged, this,
            &KeyFrameTimeline::selectionChanged);
    connect(controller, &VideoSequence::FrameIndexChanged, this, &KeyFrameTimeline::frameShown);
    connect(controller, &VideoSequence::NumFramesChanged, this, &KeyFrameTimeline::layersChanged);
}

QSize KeyFrameTimeline::sizeHint() const
{
    return {600, minimumSizeHint().height()};
}

QSize KeyFrameTimeline::minimumSizeHint() const
{
    return {100, 2 + topRow + rowGap + compactArea + 2};
}

int KeyFrameTimeline::shownLayer() const
{
    return lastSelected >= 0 && lastSelected < controller->layers().size() ? lastSelected : -1;
}

void KeyFrameTimeline::selectionChanged(int layer)
{
    if (layer < 0 || layer == lastSelected)
        return;
    lastSelected = layer;
    cache = Marks();
    update();
}

void KeyFrameTimeline::layersChanged()
{
    cache = Marks();
    update();
}

void KeyFrameTimeline::resizeEvent(QResizeEvent *)
{
    cache.columnsForWidth = -1;
}

const KeyFrameTimeline::Marks &KeyFrameTimeline::marks() const
{
    const int layerIndex = shownLayer();
    if (!cache.valid) {
        cache = Marks();
        cache.valid = true;
        if (layerIndex >= 0) {
            const LayerObject &layer = controller->layers().at(layerIndex);
            const int last = std::min(layer.endFrame, int(layer.numFrames) - 1);
            for (int f = std::max(layer.startFrame, 0); f <= last; ++f) {
                if (layer.globalLabel.at(f) || layer.localLabel.at(f))
                    cache.key.append(f);
                if (layer.tracked.at(f))
                    cache.tracked.append(f);
                if (layer.isLowConfidence(f))
                    cache.lowConfidence.append(f);
            }
        }
    }
    if (cache.columnsForWidth != width()) {
        cache.keyX = columns(cache.key, *this, 2);
        cache.trackedX = columns(cache.tracked, *this, 1);
        cache.lowConfidenceX = columns(cache.lowConfidence, *this, 1);
        cache.columnsForWidth = width();
    }
    return cache;
}

QList<int> KeyFrameTimeline::keyFrames() const
{
    return marks().key;
}

QList<int> KeyFrameTimeline::trackedFrames() const
{
    return marks().tracked;
}

QList<int> KeyFrameTimeline::lowConfidenceFrames() const
{
    return marks().lowConfidence;
}

double KeyFrameTimeline::frameX(int frame) const
{
    const int n = std::max(controller->numFrames, 1);
    return margin + double(frame) * (width() - 2 * margin) / n;
}

int KeyFrameTimeline::frameAt(int x) const
{
    const int n = controller->numFrames;
    if (n < 1)
        return -1;
    const double w = std::max(width() - 2 * margin, 1);
    return std::clamp(int((x - margin) * n / w), 0, n - 1);
}

void KeyFrameTimeline::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, palette().base());
    const int n = controller->numFrames;
    if (n < 1 || !controller->isLoaded)
        return;
    const double perFrame = double(width() - 2 * margin) / n;
    auto span = [&](int first, int last, int y, int h) {
        const double x0 = frameX(first);
        return QRectF(x0, y, std::max(frameX(last) + perFrame - x0, 1.0), h);
    };

    // Top row: the selected layer's range, tracked frames, key frames.
    const int y0 = 2;
    const int layerIndex = shownLayer();
    if (layerIndex >= 0 && area.top() < y0 + topRow) {
        const LayerObject &layer = controller->layers().at(layerIndex);
        const Marks &m = marks();
        painter.fillRect(span(layer.startFrame, layer.endFrame, y0 + 4, topRow - 8),
                         QColor(120, 150, 200));
        for (const auto &[x, w] : m.trackedX)
            painter.fillRect(QRect(x, y0 + 4, w, topRow - 8), QColor(70, 170, 90));
        for (const auto &[x, w] : m.lowConfidenceX)
            painter.fillRect(QRect(x, y0 + 2, w, topRow - 4), QColor(240, 140, 0));
        for (const auto &[x, w] : m.keyX)
            painter.fillRect(QRect(x, y0, w, topRow), QColor(30, 30, 30));
    }

    // Compact rows: every layer's range, the selected one highlighted.
    const int layerCount = int(controller->layers().size());
    const int yc = y0 + topRow + rowGap;
    if (layerCount > 0 && area.bottom() >= yc) {
        const double rowHeight = std::min(double(maxCompactRow), double(compactArea) / layerCount);
        const int firstRow = std::clamp(int((area.top() - yc) / rowHeight), 0, layerCount - 1);
        const int lastRow = std::clamp(int((area.bottom() - yc) / rowHeight), 0, layerCount - 1);
        for (int i = firstRow; i <= lastRow; ++i) {
            const LayerObject &layer = controller->layers().at(i);
            const QColor colour = i == layerIndex ? QColor(60, 100, 180)
                                  : layer.hidden  ? QColor(190, 190, 190)
                                                  : QColor(140, 160, 190);
            QRectF bar = span(layer.startFrame, layer.endFrame, 0, 0);
            bar.setTop(yc + i * rowHeight);
            bar.setHeight(std::max(1.0, rowHeight - (rowHeight >= 3 ? 1 : 0)));
            painter.fillRect(bar, colour);
        }
    }

    // The current frame.
    const double xc = frameX(controller->currentFrame) + perFrame / 2;
    painter.setPen(QPen(QColor(200, 30, 30), 1));
    painter.drawLine(QPointF(xc, 0), QPointF(xc, height()));
}

// Only the old and the new frame line are repainted.
void KeyFrameTimeline::frameShown()
{
    const double perFrame = double(width() - 2 * margin) / std::max(controller->numFrames, 1);
    const int x = int(frameX(controller->currentFrame) + perFrame / 2);
    update(QRect(shownLineX - 1, 0, 3, height()));
    update(QRect(x - 1, 0, 3, height()));
    shownLineX = x;
}

void KeyFrameTimeline::showFrameAt(int x)
{
    const int frame = frameAt(x);
    if (frame >= 0 && frame != controller->currentFrame)
        controller->gotoFrame(frame + 1);
}

void KeyFrameTimeline::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        showFrameAt(event->position().toPoint().x());
}

void KeyFrameTimeline::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        showFrameAt(event->position().toPoint().x());
}

void KeyFrameTimeline::gotoPreviousKeyFrame()
{
    const QList<int> &key = marks().key;
    auto it = std::lower_bound(key.begin(), key.end(), controller->currentFrame);
    if (it != key.begin())
        controller->gotoFrame(*(it - 1) + 1);
}

void KeyFrameTimeline::gotoNextKeyFrame()
{
    const QList<int> &key = marks().key;
    auto it = std::upper_bound(key.begin(), key.end(), controller->currentFrame);
    if (it != key.end())
        controller->gotoFrame(*it + 1);
}
