// The tool that draws a new layer's outline point by point: each left press
// fixes a vertex while one more vertex follows the mouse; a double click, a
// right click, Enter or a press on the first vertex finishes the outline as
// clicked (two vertices make a box) and asks for the layer's name; Backspace
// takes the last fixed vertex back and Escape cancels. The editing tool
// starts it with a press on no layer; from the first press to the naming it
// keeps one undo step open. Used by VideoLabeling, which routes the view's
// events to it while it draws.
//
//   Off --start--> Drawing --press: a vertex--> Drawing
//   Drawing --finish (named, the editing tool selects the layer)--> Off
//   Drawing --cancel, or the name dialog cancelled (no layer left)--> Off
#pragma once

#include "mousetool.h"

class VideoLabeling;

class DrawingTool : public MouseTool
{
public:
    enum class State {
        Off,     // nothing is being drawn
        Drawing, // the active layer's outline in the current frame is being drawn
    };

    explicit DrawingTool(VideoLabeling &labeling)
        : c(labeling)
    {}
    State state() const { return current; }
    bool isDrawing() const { return current == State::Drawing; }

    // A new layer started by a press at `pos` (image pixels), made active.
    void start(QPointF pos);
    // Ends the outline as clicked, without the vertex that follows the mouse,
    // and asks for the name; false, changing nothing, before a second vertex
    // is fixed or when not drawing.
    bool finish();
    // Takes the last fixed vertex back; the first one cancels the drawing.
    bool removeLastVertex();
    // Takes the new layer away, leaving no undo step.
    bool cancel();
    // Enter or Return, Backspace, Escape: true when the key was taken.
    bool key(int key);
    // Forgets the drawing without touching the layers (a new folder, a
    // fixture); no undo step is closed.
    void reset() { current = State::Off; }
    void setDrawing() { current = State::Drawing; }

    void leftPress(QPointF pos, double zoom) override;
    void rightPress(QPointF pos, double zoom) override;
    void move(QPointF pos, double zoom, Qt::KeyboardModifiers modifiers) override;
    void doubleClick(QPointF pos, double zoom) override;
    void release(QPointF pos, Qt::KeyboardModifiers modifiers) override;

private:
    VideoLabeling &c;
    State current = State::Off;

    // The outline is complete: two vertices make a box; the name is asked.
    void complete();
    void dropNewLayer();
};
