/*
 * Draws the video's frames as a strip and turns mouse input on it into frame changes. Painting and
 * hit-testing share one mapping, frameX() from frame to widget x and frameAt() back, based on
 * stripWidth() and `scroll`. The controller's signals ask for repaints, and paintEvent() then
 * reads the layers afresh. Clicks, drags and key-frame jumps call gotoFrame(), and the line
 * follows when FrameIndexChanged arrives. After a change of zoom or width the offset has to pass
 * through setScroll() again.
 */
#include "keyframetimeline.h"

#include "videolabeling.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr int margin = 6;       // widget pixels left and right of the frames
constexpr int tickArea = 16;    // frame numbers and ticks
constexpr int markRow = 6;      // height of each of the selected layer's rows
constexpr int rowGap = 1;       // between those rows
constexpr int compactGap = 3;   // before the compact rows
constexpr int compactArea = 30; // height shared by the compact rows
constexpr int maxCompactRow = 6;
constexpr int minMark = 2;        // narrowest mark, so one frame of a long clip shows
constexpr double maxFramePx = 40; // zoom limit: widget pixels per frame
constexpr double wheelStep = 1.25;

int rowTop(int row)
{
    return 2 + tickArea + row * (markRow + rowGap);
}

int compactTop()
{
    return rowTop(3) + compactGap;
}

// 1, 2, 5, 10, 20, 50, ...: the smallest at least `wanted`.
int niceStep(double wanted, int multipleOf)
{
    // Tries m * decade in rising order, so the first hit is the smallest. For wanted 4 and
    // multipleOf 2, 5 is no multiple and 10 is returned. The cutoff ends the search before decade
    // * 10 overflows int.
    for (int decade = 1;; decade *= 10) {
        for (int m : {1, 2, 5}) {
            const int step = m * decade;
            if (step >= wanted && step % multipleOf == 0)
                return step;
        }
        if (decade > 100000000)
            return decade;
    }
}

// The range checks come before at(f), which needs a valid index. A frame in range can still be
// empty: a polygon without points or a null box.
bool holdsContour(const LayerObject &layer, int f)
{
    if (f < layer.startFrame || f > layer.endFrame || f < 0 || f >= layer.contours.size())
        return false;
    const ContourLabel &contour = layer.contours.at(f);
    return contour.isPolygon ? !contour.points.isEmpty() : !contour.boundingBox.isNull();
}

} // namespace

KeyFrameTimeline::KeyFrameTimeline(VideoLabeling *labeling, QWidget *parent)
    : QWidget(parent)
    , controller(labeling)
{
    setObjectName(QStringLiteral("keyFrameTimeline"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(tr("Rows: key frames, tracked frames and unsure frames of the selected layer, "
                  "then every layer's range; click or drag to show a frame, Ctrl+wheel to "
                  "zoom"));
    connect(controller, &VideoLabeling::layersChanged, this, &KeyFrameTimeline::layersChanged);
    connect(controller, &VideoLabeling::activeLayerChanged, this,
            &KeyFrameTimeline::selectionChanged);
    connect(&controller->sequence(), &VideoSequence::FrameIndexChanged, this,
            &KeyFrameTimeline::frameShown);
    // Zoom and offset were measured against the old frame count, so a new count starts again with
    // the whole video in view.
    connect(&controller->sequence(), &VideoSequence::NumFramesChanged, this, [this] {
        zoomFactor = 1;
        scroll = 0;
        layersChanged();
    });
}

QSize KeyFrameTimeline::sizeHint() const
{
    return {600, minimumSizeHint().height()};
}

QSize KeyFrameTimeline::minimumSizeHint() const
{
    return {100, compactTop() + compactArea + 2};
}

bool KeyFrameTimeline::isKeyFrame(const LayerObject &layer, int f)
{
    // holdsContour() goes first because it rejects an f outside the contour list. The flag lists
    // must be as long as that list.
    return holdsContour(layer, f) && (layer.globalLabel.at(f) || layer.localLabel.at(f));
}

bool KeyFrameTimeline::isTrackedFrame(const LayerObject &layer, int f)
{
    return holdsContour(layer, f) && !layer.globalLabel.at(f) && !layer.localLabel.at(f);
}

int KeyFrameTimeline::shownLayer() const
{
    return lastSelected >= 0 && lastSelected < controller->layers().size() ? lastSelected : -1;
}

void KeyFrameTimeline::selectionChanged(int layer)
{
    // A negative index is ignored, so the rows go on showing the layer selected last.
    if (layer < 0 || layer == lastSelected)
        return;
    lastSelected = layer;
    update();
}

void KeyFrameTimeline::layersChanged()
{
    update();
}

void KeyFrameTimeline::resizeEvent(QResizeEvent *)
{
    // A new width changes how much of the strip is hidden, so the old offset may be too large and
    // is clamped again.
    setScroll(scroll);
}

QList<int> KeyFrameTimeline::framesOf(Row row) const
{
    QList<int> frames;
    const int index = shownLayer();
    if (index < 0)
        return frames;
    const LayerObject &layer = controller->layers().at(index);
    // Walks upwards, so the list comes out sorted, which the binary searches in
    // gotoPreviousKeyFrame() and gotoNextKeyFrame() rely on.
    for (int f = std::max(layer.startFrame, 0); f <= layer.endFrame && f < layer.numFrames; ++f) {
        const bool shown = row == KeyRow       ? isKeyFrame(layer, f)
                           : row == TrackedRow ? isTrackedFrame(layer, f)
                                               : holdsContour(layer, f) && layer.isLowConfidence(f);
        if (shown)
            frames.append(f);
    }
    return frames;
}

QList<int> KeyFrameTimeline::keyFrames() const
{
    return framesOf(KeyRow);
}

QList<int> KeyFrameTimeline::trackedFrames() const
{
    return framesOf(TrackedRow);
}

QList<int> KeyFrameTimeline::lowConfidenceFrames() const
{
    return framesOf(UnsureRow);
}

double KeyFrameTimeline::stripWidth() const
{
    return std::max(width() - 2 * margin, 1) * zoomFactor;
}

double KeyFrameTimeline::maxZoom() const
{
    // With 600 pixels between the margins, 100 frames get 6 pixels each at zoom 1, so the limit is
    // 40 / 6, about 6.7. Ten frames already get 60 each and the limit stays 1.0, the lowest upper
    // bound std::clamp in wheelEvent() can take.
    const double perFrameAtOne =
        double(std::max(width() - 2 * margin, 1)) / std::max(controller->numFrames(), 1);
    return std::max(1.0, maxFramePx / perFrameAtOne);
}

void KeyFrameTimeline::setScroll(double offset)
{
    // The largest offset is the part of the strip that does not fit: at zoom 2 over 600 pixels,
    // 1200 - 600 = 600. At zoom 1 it is 0.
    const double hidden = stripWidth() - std::max(width() - 2 * margin, 1);
    scroll = std::clamp(offset, 0.0, std::max(hidden, 0.0));
}

double KeyFrameTimeline::frameX(int frame) const
{
    const int n = std::max(controller->numFrames(), 1);
    return margin + double(frame) * stripWidth() / n - scroll;
}

int KeyFrameTimeline::frameAt(int x) const
{
    const int n = controller->numFrames();
    if (n < 1)
        return -1;
    // Inverse of frameX(): with 100 frames over 600 pixels and no scroll, x = 306 gives (306 - 6)
    // * 100 / 600 = 50. Positions outside the video clamp to its first or last frame.
    return std::clamp(int(std::floor((x - margin + scroll) * n / stripWidth())), 0, n - 1);
}

int KeyFrameTimeline::tickStep() const
{
    const double perFrame = stripWidth() / std::max(controller->numFrames(), 1);
    return niceStep(5 / perFrame, 1);
}

// Ticks at frame numbers (1-based) that are multiples of the step, longer
// ones with the number where the numbers have room.
void KeyFrameTimeline::paintTicks(QPainter &painter, int first, int last)
{
    const double perFrame = stripWidth() / std::max(controller->numFrames(), 1);
    const int step = tickStep();
    // Passing the tick step puts each labelled number on a tick. At 0.6 pixels per frame ticks
    // come every 10 frames and 48 / 0.6 = 80 gives a label every 100.
    const int labelStep = niceStep(48 / perFrame, step);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.75));
    painter.setFont(small);
    const int bottom = 2 + tickArea;
    painter.setPen(palette().color(QPalette::Text));
    // Starts at the multiple of step at or below the first exposed number: for first = 34 and step
    // 10, 35 / 10 * 10 = 30. Where that gives 0 the loop starts at 1, which has its own tick and
    // label.
    for (int number = std::max(1, (first + 1) / step * step); number <= last + 1; number += step) {
        if (number % step != 0 && number != 1)
            continue;
        const double x = frameX(number - 1) + perFrame / 2;
        const bool major = number % labelStep == 0 || number == 1;
        painter.drawLine(QPointF(x, bottom - (major ? 6 : 3)), QPointF(x, bottom));
        if (major)
            painter.drawText(QRectF(x + 2, 1, 60, tickArea - 4), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::number(number));
        if (number == 1 && step > 1)
            number = 0; // go on at the first multiple of the step
    }
}

void KeyFrameTimeline::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, palette().base());
    const int n = controller->numFrames();
    if (n < 1 || !controller->sequence().isLoaded)
        return;
    const double perFrame = stripWidth() / n;
    // Frames one beyond each side of the exposed columns (labels reach right).
    const int first = std::max(frameAt(area.left() - 60), 0);
    const int last = frameAt(area.right() + 1);

    if (area.top() < 2 + tickArea)
        paintTicks(painter, first, last);
    const int layerIndex = shownLayer();
    if (layerIndex >= 0 && area.top() < rowTop(3) && area.bottom() >= rowTop(0))
        paintMarkRows(painter, controller->layers().at(layerIndex), first, last);
    paintCompactRows(painter, area, layerIndex);

    // The current frame.
    const double xc = frameX(controller->currentFrame()) + perFrame / 2;
    painter.setPen(QPen(QColor(200, 30, 30), 1));
    painter.drawLine(QPointF(xc, 0), QPointF(xc, height()));
}

QRectF KeyFrameTimeline::frameSpan(int from, int to, int y, int h) const
{
    const double perFrame = stripWidth() / std::max(controller->numFrames(), 1);
    const double x0 = frameX(from);
    // `to` is included, so its width is added: unscrolled, frames 10 to 19 at 6 pixels each start
    // at x = 66 and are 60 wide.
    return QRectF(x0, y, std::max(frameX(to) + perFrame - x0, 1.0), h);
}

// The selected layer's rows: runs of marked frames, at least minMark wide.
void KeyFrameTimeline::paintMarkRows(QPainter &painter, const LayerObject &layer, int first,
                                     int last)
{
    const std::array<QColor, 3> colours = {QColor(30, 30, 30), QColor(70, 170, 90),
                                           QColor(240, 140, 0)};
    const std::array<QColor, 3> ranges = {QColor(225, 225, 225), QColor(225, 235, 225),
                                          QColor(245, 232, 215)};
    for (int row = KeyRow; row <= UnsureRow; ++row) {
        const int y = rowTop(row);
        painter.fillRect(frameSpan(std::max(layer.startFrame, 0), layer.endFrame, y, markRow),
                         ranges.at(size_t(row)));
        double runStart = -1, runEnd = -1;
        auto flush = [&] {
            if (runStart >= 0)
                painter.fillRect(QRectF(runStart, y, runEnd - runStart, markRow),
                                 colours.at(size_t(row)));
            runStart = -1;
        };
        const int from = std::max({first, layer.startFrame, 0});
        const int to = std::min({last, layer.endFrame, int(layer.numFrames) - 1});
        for (int f = from; f <= to; ++f) {
            const bool marked = row == KeyRow       ? isKeyFrame(layer, f)
                                : row == TrackedRow ? isTrackedFrame(layer, f)
                                                    : layer.isLowConfidence(f);
            if (!marked)
                continue;
            const double x0 = frameX(f);
            // Widened marks of a long clip overlap and are merged. At 0.1 pixels per frame,
            // unscrolled, frame 10 spans 7 to 9 and frame 15 starts at 7.5, so the run grows to
            // 9.5.
            const double x1 = std::max(x0 + minMark, frameX(f + 1));
            if (runStart >= 0 && x0 <= runEnd) {
                runEnd = std::max(runEnd, x1);
            } else {
                flush();
                runStart = x0;
                runEnd = x1;
            }
        }
        flush();
    }
}

// Compact rows: every layer's range, the selected one (`layerIndex`) highlighted.
void KeyFrameTimeline::paintCompactRows(QPainter &painter, QRect area, int layerIndex)
{
    const int layerCount = int(controller->layers().size());
    const int yc = compactTop();
    if (layerCount <= 0 || area.bottom() < yc)
        return;
    // Up to 5 layers get 6 pixels each, and 10 layers get 30 / 10 = 3. The return above keeps the
    // count from being zero here.
    const double rowHeight = std::min(double(maxCompactRow), double(compactArea) / layerCount);
    const int firstRow = std::clamp(int((area.top() - yc) / rowHeight), 0, layerCount - 1);
    const int lastRow = std::clamp(int((area.bottom() - yc) / rowHeight), 0, layerCount - 1);
    for (int i = firstRow; i <= lastRow; ++i) {
        const LayerObject &layer = controller->layers().at(i);
        const QColor colour = i == layerIndex ? QColor(60, 100, 180)
                              : layer.hidden  ? QColor(190, 190, 190)
                                              : QColor(140, 160, 190);
        QRectF bar = frameSpan(layer.startFrame, layer.endFrame, 0, 0);
        // setTop() leaves the bottom edge where it is, so the height has to be set after it. Rows
        // thinner than a pixel are still drawn 1 high and then overlap.
        bar.setTop(yc + i * rowHeight);
        bar.setHeight(std::max(1.0, rowHeight - (rowHeight >= 3 ? 1 : 0)));
        painter.fillRect(bar, colour);
    }
}

// Only the old and the new frame line are repainted, unless the new frame
// is out of view: then the strip scrolls to centre it.
void KeyFrameTimeline::frameShown()
{
    const double perFrame = stripWidth() / std::max(controller->numFrames(), 1);
    const double xc = frameX(controller->currentFrame()) + perFrame / 2;
    if (xc < margin || xc > width() - margin) {
        // With a width of 612 and xc = 700 the offset grows by 394, unless setScroll() clamps it.
        // The line's x is computed afterwards because frameX() depends on `scroll`.
        setScroll(scroll + xc - width() / 2.0);
        shownLineX = int(frameX(controller->currentFrame()) + perFrame / 2);
        update();
        return;
    }
    const int x = int(xc);
    // Repainting its columns erases the old line, so shownLineX must keep the old x until this
    // update is asked for. Three columns allow for rounding.
    update(QRect(shownLineX - 1, 0, 3, height()));
    update(QRect(x - 1, 0, 3, height()));
    shownLineX = x;
}

void KeyFrameTimeline::showFrameAt(int x)
{
    const int frame = frameAt(x);
    // frameAt() counts from 0 and gotoFrame() from 1. A drag that stays inside the current frame
    // asks for nothing.
    if (frame >= 0 && frame != controller->currentFrame())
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

// Ctrl+wheel zooms keeping the point of the strip under the cursor there:
// the strip position p = x - left + s scales with the zoom, so the new
// offset is p * z' / z - (x - left). The plain wheel scrolls a zoomed strip.
void KeyFrameTimeline::wheelEvent(QWheelEvent *event)
{
    const int delta =
        event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0 || controller->numFrames() < 1) {
        event->ignore();
        return;
    }
    const double x = event->position().x() - margin;
    if (event->modifiers() & Qt::ControlModifier) {
        const double target =
            std::clamp(zoomFactor * std::pow(wheelStep, delta / 120.0), 1.0, maxZoom());
        const double stripPoint = x + scroll;
        const double ratio = target / zoomFactor;
        zoomFactor = target;
        // zoomFactor is set first because setScroll() clamps against the zoomed width. One notch
        // in from zoom 1 at x = 300 gives 300 * 1.25 - 300 = 75.
        setScroll(stripPoint * ratio - x);
    } else if (zoomFactor > 1) {
        setScroll(scroll - delta / 120.0 * 0.1 * (width() - 2 * margin));
    } else {
        event->ignore();
        return;
    }
    shownLineX = int(frameX(controller->currentFrame()));
    update();
    event->accept();
}

void KeyFrameTimeline::gotoPreviousKeyFrame()
{
    const QList<int> key = keyFrames();
    // lower_bound finds the first key frame at or after the current one, so the entry before it is
    // strictly earlier. With keys 4, 10 and 20 and frame 10 shown, it goes to 4. Without an
    // earlier key frame nothing happens.
    auto it = std::lower_bound(key.begin(), key.end(), controller->currentFrame());
    if (it != key.begin())
        controller->gotoFrame(*(it - 1) + 1);
}

void KeyFrameTimeline::gotoNextKeyFrame()
{
    const QList<int> key = keyFrames();
    // upper_bound skips the current frame itself: from 10 in keys 4, 10 and 20 it finds 20. Past
    // the last key frame it gives end() and nothing happens.
    auto it = std::upper_bound(key.begin(), key.end(), controller->currentFrame());
    if (it != key.end())
        controller->gotoFrame(*it + 1);
}
