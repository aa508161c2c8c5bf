// How the viewer lays a frame into its back buffer before the overlay is
// drawn over it: the buffer filled with the background colour, a one-pixel
// black frame line around the image, and the image scaled to the zoom. The
// viewer paints every frame through paintFrameCanvas, and so does anything
// that must reproduce its pixels without the viewer (the overlay drawn ahead
// for the next frame), so both give the same pixels by construction.
//
// Coordinates: widget pixels; the buffer's top-left pixel shows widget pixel
// `exposedTopLeft` (the part of the viewer being repainted).
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QSize>

struct FrameCanvas
{
    QSize pixels;          // the back buffer's size in device pixels; empty: no canvas
    qreal ratio = 1;       // device pixels per widget pixel
    QPoint exposedTopLeft; // widget position of the buffer's top-left pixel
    QColor background;
    QPoint imageOrigin; // widget position of the image's top-left pixel
    QSize display;      // the area the frame line surrounds, widget pixels
    double zoom = 1;    // widget pixels per image pixel
    QSize imageSize;    // size of the unscaled frame image the layout is for

    bool isValid() const { return !pixels.isEmpty(); }
    friend bool operator==(const FrameCanvas &a, const FrameCanvas &b)
    {
        return a.pixels == b.pixels && a.ratio == b.ratio && a.exposedTopLeft == b.exposedTopLeft
               && a.background == b.background && a.imageOrigin == b.imageOrigin
               && a.display == b.display && a.zoom == b.zoom && a.imageSize == b.imageSize;
    }
    friend bool operator!=(const FrameCanvas &a, const FrameCanvas &b) { return !(a == b); }
};

// The frame image as the viewer shows it at `zoom`: unchanged at zoom 1,
// otherwise scaled to `display`, filtered when reduced, in sharp blocks when
// magnified.
QImage scaledFrame(const QImage &image, double zoom, QSize display);

// Makes `buffer` a 32-bit premultiplied image of canvas.pixels (kept when it
// is one already) and paints the background, the frame line and `shown` (the
// scaled frame) into it.
void paintFrameCanvas(QImage &buffer, const FrameCanvas &canvas, const QImage &shown);
