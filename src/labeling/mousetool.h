// What the labeling controller's mouse tools (drawingtool.h, editingtool.h)
// receive: the view's mouse events in image pixels, with the view's zoom
// (screen pixels per image pixel) for the tolerances that must look the same
// on screen. The controller hands each event to the one tool in charge.
#pragma once

#include <QPointF>
#include <Qt>

class MouseTool
{
public:
    virtual ~MouseTool() = default;
    virtual void leftPress(QPointF pos, double zoom) = 0;
    virtual void rightPress(QPointF pos, double zoom) = 0;
    // Every move, a button held or not; Shift may change what a drag does.
    virtual void move(QPointF pos, double zoom, Qt::KeyboardModifiers modifiers) = 0;
    virtual void doubleClick(QPointF pos, double zoom) = 0;
    virtual void release(QPointF pos, Qt::KeyboardModifiers modifiers) = 0;
};
