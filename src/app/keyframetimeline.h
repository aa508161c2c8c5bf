// The key-frame timeline under the frame slider. The top row shows the
// selected layer's range as a bar with its key frames (globalLabel or
// localLabel), tracked frames and low-confidence frames as marks; below it a
// compact row per layer shows each range. A vertical line marks the current
// frame. A click or drag shows the frame under the cursor. A view of the
// controller, like the layers panel: it reads the layers when painting and
// caches only mark positions, dropped whenever the controller reports a change.
//
// Coordinates: frame f (0-based) occupies the widget's x range
// [left + f * w / n, left + (f + 1) * w / n) with w the width between the margins.
#pragma once

#include <QList>
#include <QWidget>

class VideoLabeling;

class KeyFrameTimeline : public QWidget
{
    Q_OBJECT
public:
    explicit KeyFrameTimeline(VideoLabeling *controller, QWidget *parent = nullptr);

    // The layer of the top row: the selected one, or the one selected last; -1 none.
    int shownLayer() const;
    // Frames (0-based) of the top row's marks, in increasing order.
    QList<int> keyFrames() const;
    QList<int> trackedFrames() const;
    QList<int> lowConfidenceFrames() const;
    // The frame (0-based) under widget x, clamped into the video; -1 without frames.
    int frameAt(int x) const;
    // The left edge (widget x) of frame `frame`.
    double frameX(int frame) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    // The nearest key frame of the shown layer before (after) the current frame.
    void gotoPreviousKeyFrame();
    void gotoNextKeyFrame();
    // Forget the cached marks (the layers changed).
    void layersChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Marks
    {
        bool valid = false;
        QList<int> key, tracked, lowConfidence;                // frames, increasing
        QList<QPair<int, int>> keyX, trackedX, lowConfidenceX; // runs of columns: x, width
        int columnsForWidth = -1; // width the columns were computed for
    };
    const Marks &marks() const;
    void selectionChanged(int layer);
    void showFrameAt(int x);
    void frameShown();

    VideoLabeling *controller;
    int lastSelected = -1;
    int shownLineX = 0;  // widget x of the frame line last drawn
    mutable Marks cache; // of lastSelected
};
