// OverlayCache: the view's pixels with every drawn layer in its plain (not
// highlighted) state, kept between paints by the labeling controller's Paint.
// A paint then copies the cached pixels wherever nothing changed and redraws,
// from the viewer's own pixels, only the area the highlighted layer can reach,
// so that hovering, selecting or dragging one contour costs that contour and
// its neighbours instead of every layer. The result is the same pixels as
// drawing every layer in order directly.
//
// The cache works on a painter whose device is a 32-bit image drawn without
// clipping and with at most a shift by whole pixels (the viewer's back buffer,
// a test image); on any other painter it declines and the caller draws
// directly.
//
// Coordinates: layers in image pixels, the cache in device pixels of the view
// (device = origin + zoom * image).
#pragma once

#include "contourlabel.h"

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <QRect>

class LayerObject;

class OverlayCache
{
public:
    // The highlighted layer of a paint and its drawing flags; layer -1 when no
    // layer is highlighted.
    struct Highlight
    {
        int layer = -1;
        bool isActive = false;
        bool isCreating = false;
        bool isCursorOver = false;
    };

    // Draws the layers listed in `order` (far to near; layers not listed are
    // not drawn) of `frame` over what the painter's image holds, `highlight`
    // with its flags and every other layer plainly. False, with nothing drawn,
    // when the painter does not qualify.
    bool paint(QList<LayerObject> &layers, const QList<int> &order, int frame, QPointF origin,
               double zoom, const Highlight &highlight, QPainter &painter);

    // Forgets the cached pixels; the next paint draws every layer.
    void clear();

    // Paints that drew every layer since the last clear (for tests and the benchmark).
    int rebuildCount() const { return rebuilds; }

private:
    // What one layer's plain drawing at the cached frame depends on.
    struct LayerState
    {
        bool drawn = false;
        int depth = 0;
        bool isKey = false;
        ContourLabel contour; // shares the layer's lists; a later edit detaches them
        QRect reach;          // device pixels the plain drawing can touch
    };

    static LayerState stateOf(LayerObject &layer, int frame, bool drawn, QPointF origin,
                              double zoom);
    static bool sameDrawing(const LayerState &a, const LayerState &b);
    static void drawHighlighted(QList<LayerObject> &layers, int frame, QPointF origin, double zoom,
                                const Highlight &highlight, QPainter &painter);
    bool holdsBase(const QImage &target) const;
    void paintUnshifted(QList<LayerObject> &layers, const QList<int> &order, int frame,
                        QPointF origin, double zoom, const Highlight &highlight, QPainter &painter,
                        const QImage &target);
    void rebuild(QList<LayerObject> &layers, const QList<int> &order, int frame, QPointF origin,
                 double zoom, const QImage &target, QPainter &painter);

    QImage base;    // the target's pixels before any layer was drawn
    QImage full;    // base with every drawn layer in its plain state
    QImage scratch; // where the area around the highlighted layer is redrawn
    QList<LayerState> states;
    QPointF cachedOrigin;
    double cachedZoom = 0;
    QPainter::RenderHints cachedHints;
    int rebuilds = 0;
};
