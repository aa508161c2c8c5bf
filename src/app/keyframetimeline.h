// The key-frame timeline, on a row of its own below the frame controls, as
// wide as the window. Above, frame ticks with 1-based frame numbers; then
// three rows for the selected layer: its key frames (globalLabel or
// localLabel), its tracked frames (frames of its range that hold a contour
// but are not key frames) and its unsure frames; below, a compact row per
// layer shows each range. A vertical line marks the current frame. A click or
// drag shows the frame under the cursor; Ctrl+wheel zooms about the cursor
// and the plain wheel then scrolls. A view of the controller, like the layers
// panel: it reads the layers' flags each time it paints or is asked, and keeps
// no copy of them.
//
// Coordinates: with w the width between the margins, z the zoom (1 = the
// whole video across w) and s the scroll offset (widget pixels of the zoomed
// strip hidden on the left), frame f (0-based) occupies the widget's x range
// [left + f * w * z / n - s, left + (f + 1) * w * z / n - s).
#pragma once

#include <QList>
#include <QWidget>

class LayerObject;
class VideoLabeling;

class KeyFrameTimeline : public QWidget
{
    Q_OBJECT
public:
    explicit KeyFrameTimeline(VideoLabeling *controller, QWidget *parent = nullptr);

    // The layer of the top rows: the selected one, or the one selected last; -1 none.
    int shownLayer() const;
    // Frames (0-based) of the shown layer's rows, in increasing order.
    QList<int> keyFrames() const;
    QList<int> trackedFrames() const;
    QList<int> lowConfidenceFrames() const;
    // The frame (0-based) under widget x, clamped into the video; -1 without frames.
    int frameAt(int x) const;
    // The left edge (widget x) of frame `frame`.
    double frameX(int frame) const;
    // 1 shows the whole video; larger values magnify about the cursor.
    double zoom() const { return zoomFactor; }
    double maxZoom() const;
    // Frames between two ticks.
    int tickStep() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // What the rows show of frame f of `layer` (0-based).
    static bool isKeyFrame(const LayerObject &layer, int f);
    static bool isTrackedFrame(const LayerObject &layer, int f);

public slots:
    // The nearest key frame of the shown layer before (after) the current frame.
    void gotoPreviousKeyFrame();
    void gotoNextKeyFrame();
    // Repaint: the layers changed.
    void layersChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum Row { KeyRow, TrackedRow, UnsureRow };
    QList<int> framesOf(Row row) const;
    void selectionChanged(int layer);
    void showFrameAt(int x);
    void frameShown();
    double stripWidth() const; // widget pixels of the whole video at the zoom
    void setScroll(double offset);
    void paintTicks(QPainter &painter, int first, int last);
    // The selected layer's key, tracked and unsure rows over frames first .. last, and the
    // compact rows of every layer that `area` exposes.
    void paintMarkRows(QPainter &painter, const LayerObject &layer, int first, int last);
    void paintCompactRows(QPainter &painter, QRect area, int layerIndex);
    // Frames from .. to as a rectangle at height y, h high, at least a pixel wide.
    QRectF frameSpan(int from, int to, int y, int h) const;

    VideoLabeling *controller;
    int lastSelected = -1;
    int shownLineX = 0; // widget x of the frame line last drawn
    double zoomFactor = 1;
    double scroll = 0;
};
