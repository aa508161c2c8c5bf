// Contour and name drawing: one layer's contour in one frame, in one of the
// highlight states the overlay painter chooses, and the layer's name. Used by
// the labeling controller's Paint and by the label-image export; both hand in a
// painter, the device position of the image's top-left pixel and the zoom.
#include "contourdrawing.h"

#include "contourlabel.h"
#include "layerobject.h"
#include "layerstyle.h"

#include <QFont>
#include <QLineF>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

ContourColours contourColours(int depth, bool highlighted)
{
    return contourColoursOfHue(std::clamp(depth, 0, 255), highlighted);
}

ContourColours contourColoursOfHue(int hue, bool highlighted)
{
    hue = std::clamp(hue, 0, 359);
    ContourColours c;
    c.vertex = QColor::fromHsv(hue, highlighted ? 255 : 100, 255, 255);
    c.line = QColor::fromHsv(hue, highlighted ? 250 : 180, 230, 255);
    c.shadow = QColor::fromHsv(hue, 40, highlighted ? 60 : 40, 255);
    c.fill = QColor::fromHsv(hue, 255, 255, 128);
    return c;
}

ContourPenWidths contourPenWidths(bool highlighted)
{
    if (highlighted)
        return {4.0, 2.2, 6.0, 3.5};
    return {3.0, 1.2, 4.5, 2.5};
}

int truncatedDepth(double depth)
{
    if (std::isnan(depth))
        return 0;
    if (depth >= double(INT_MAX))
        return INT_MAX;
    if (depth <= double(INT_MIN))
        return INT_MIN;
    return int(depth);
}

namespace {

QPen solidPen(const QColor &colour, double width)
{
    return QPen(QBrush(colour), width, Qt::SolidLine);
}

// The handles of a contour's box R (device pixels): outer and inner frame,
// corner ticks, corner dots (box contours), corner points and the center cross.
void drawBox(QPainter &painter, const QRectF &r, QPointF screenCenter, double zoom, bool isPolygon,
             bool highlighted, bool isKey, const ContourColours &colours)
{
    // Outer frame.
    if (isPolygon)
        painter.setPen(solidPen(QColor(60, 60, 60), 3));
    else if (highlighted)
        painter.setPen(solidPen(isKey ? QColor(160, 160, 0) : QColor(Qt::black), 4));
    else
        painter.setPen(solidPen(isKey ? QColor(100, 100, 0) : colours.shadow, 3));
    painter.drawRect(r);

    // Inner frame.
    if (isPolygon)
        painter.setPen(solidPen(isKey ? QColor(255, 255, 50) : QColor(200, 200, 200), 1));
    else
        painter.setPen(solidPen(colours.line, highlighted ? 2 : 1));
    painter.drawRect(r);

    // Corner ticks: from each corner, t along both sides that meet there.
    QColor tickColour = Qt::green;
    if (!isPolygon)
        tickColour = highlighted ? QColor(Qt::white) : QColor(200, 200, 200);
    const double t = 4 * zoom;
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomRight(), r.bottomLeft()};
    const QLineF ticks[8] = {
        {corners[0], corners[0] + QPointF(t, 0)}, {corners[0], corners[0] + QPointF(0, t)},
        {corners[1], corners[1] - QPointF(t, 0)}, {corners[1], corners[1] + QPointF(0, t)},
        {corners[2], corners[2] - QPointF(t, 0)}, {corners[2], corners[2] - QPointF(0, t)},
        {corners[3], corners[3] + QPointF(t, 0)}, {corners[3], corners[3] - QPointF(0, t)},
    };
    painter.setPen(solidPen(tickColour, 1));
    painter.drawLines(ticks, 8);

    if (!isPolygon) {
        painter.setPen(highlighted ? solidPen(Qt::black, 6) : solidPen(colours.shadow, 5));
        painter.drawPoints(corners, 4);
    }

    painter.setPen(solidPen(tickColour, !isPolygon && highlighted ? 4 : 3));
    painter.drawPoints(corners, 4);

    const QLineF cross[2] = {{screenCenter - QPointF(5, 0), screenCenter + QPointF(5, 0)},
                             {screenCenter - QPointF(0, 5), screenCenter + QPointF(0, 5)}};
    painter.setPen(solidPen(QColor(40, 40, 40), 3));
    painter.drawLines(cross, 2);
    painter.setPen(solidPen(QColor(240, 240, 240), 1));
    painter.drawLines(cross, 2);
}

// Points with a wide pen: all of them, or, when only `area` matters, the
// groups that reach into it. The raster engine strokes wide points in groups
// of 16 as one path; leaving out whole groups of that size keeps every other
// group, and so every pixel inside the area, exactly as drawn in one call.
void drawPointsIn(QPainter &painter, const QPen &pen, const QPointF *points, int count,
                  const QRectF *area)
{
    painter.setPen(pen);
    if (!area) {
        painter.drawPoints(points, count);
        return;
    }
    constexpr int Group = 16;
    for (int first = 0; first < count; first += Group) {
        const int size = std::min(Group, count - first);
        bool reaches = false;
        for (int i = first; i < first + size && !reaches; ++i)
            reaches = area->contains(points[i]);
        if (reaches)
            painter.drawPoints(points + first, size);
    }
}

enum OutlineKind { Open, Closed, Box };

// Under everything else: a wide light band edged in dark, which sets the
// outline off against light and dark pictures alike. `screen` holds the n
// device positions of the vertices, `deviceBox` a box contour's shape.
// Positions this far (device pixels) beyond the area drawn are cut away
// before a halo is stroked: Qt strokes a wide pen over the whole outline,
// which takes seconds for a layer a million pixels across.
constexpr double haloReach = 4096;

// The closed polygon cut to `rect` (Sutherland-Hodgman), one side of the rect
// at a time. Edges the cut adds run along the rect's border, which lies beyond
// what is seen.
QPolygonF clippedPolygon(const QPointF *screen, int n, const QRectF &rect)
{
    QPolygonF out;
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(screen[i]);
    // Each side: its bound, the coordinate it bounds, and whether what lies
    // at or above the bound is kept.
    struct Side
    {
        double bound;
        bool isX;
        bool keepsAbove;
    };
    const Side sides[] = {{rect.left(), true, true},
                          {rect.right(), true, false},
                          {rect.top(), false, true},
                          {rect.bottom(), false, false}};
    for (const Side &side : sides) {
        const auto coordinate = [&side](QPointF p) {
            return side.isX ? p.x() : p.y();
        };
        const auto inside = [&](QPointF p) {
            return side.keepsAbove ? coordinate(p) >= side.bound : coordinate(p) <= side.bound;
        };
        QPolygonF kept;
        for (qsizetype i = 0; i < out.size(); ++i) {
            const QPointF p = out.at(i);
            const QPointF q = out.at((i + 1) % out.size());
            if (inside(p))
                kept.append(p);
            if (inside(p) != inside(q))
                kept.append(
                    p + (q - p) * ((side.bound - coordinate(p)) / (coordinate(q) - coordinate(p))));
        }
        out = kept;
    }
    return out;
}

void strokeHalo(QPainter &painter, const QPointF *screen, int n, OutlineKind kind,
                const QRectF &deviceBox)
{
    if (kind == Box)
        painter.drawRect(deviceBox);
    else if (kind == Open)
        painter.drawPolyline(screen, n);
    else
        painter.drawPolygon(screen, n);
}

// The halo of an outline reaching far beyond `area`: the part within reach
// of it, stroked as the whole would be there. An open outline (being drawn)
// reaches that far only through a vertex the user placed, so it is stroked
// whole.
void strokeFarHalo(QPainter &painter, const QPointF *screen, int n, OutlineKind kind,
                   const QRectF &deviceBox, const QRectF &area, double width)
{
    const double m = 2 * width + 4;
    const QRectF rect = area.adjusted(-m, -m, m, m);
    if (kind == Box) {
        painter.drawRect(deviceBox.intersected(rect));
    } else if (kind == Closed) {
        const QPolygonF cut = clippedPolygon(screen, n, rect);
        if (!cut.isEmpty())
            painter.drawPolygon(cut);
    } else {
        painter.drawPolyline(screen, n);
    }
}

void drawHalo(QPainter &painter, const QPointF *screen, int n, OutlineKind kind,
              const QRectF &deviceBox, double width, const QRectF &needed)
{
    QRectF area = needed;
    if (area.isNull() && painter.device())
        area = QRectF(0, 0, painter.device()->width(), painter.device()->height());
    QRectF extent = deviceBox;
    for (int i = 0; i < n; ++i)
        extent |= QRectF(screen[i], QSizeF(0, 0));
    const bool far = !area.isNull() && painter.transform().isIdentity()
                     && !area.adjusted(-haloReach, -haloReach, haloReach, haloReach)
                             .contains(extent.normalized());
    painter.save();
    painter.setBrush(Qt::NoBrush);
    for (const QPen &pen :
         {solidPen(QColor(0, 0, 0, 160), width + 2), solidPen(QColor(255, 255, 255, 200), width)}) {
        painter.setPen(pen);
        if (far)
            strokeFarHalo(painter, screen, n, kind, deviceBox, area, width + 2);
        else
            strokeHalo(painter, screen, n, kind, deviceBox);
    }
    painter.restore();
}

// Each edge between the n device positions (and the closing one when
// `closed`): the wide shadow stroke, then the thin line over it; edges that
// cannot reach `area` (when given) are left out.
void drawEdges(QPainter &painter, const QPointF *screen, int n, bool closed, const QPen &shadowPen,
               const QPen &linePen, const QRectF *area)
{
    auto drawEdge = [&](int a, int b) {
        const QLineF edge(screen[a], screen[b]);
        if (area
            && (std::max(edge.x1(), edge.x2()) < area->left()
                || std::min(edge.x1(), edge.x2()) > area->right()
                || std::max(edge.y1(), edge.y2()) < area->top()
                || std::min(edge.y1(), edge.y2()) > area->bottom()))
            return;
        painter.setPen(shadowPen);
        painter.drawLine(edge);
        painter.setPen(linePen);
        painter.drawLine(edge);
    };
    for (int i = 0; i + 1 < n; ++i)
        drawEdge(i, i + 1);
    if (closed)
        drawEdge(n - 1, 0);
}

// The vertices at device positions `screen`: each a shadow dot under a dot of
// the vertex colour; user-placed ones (`labeled`) get a white (light gray)
// core. Only the dots reaching into `needed` are drawn, all when it is null.
void drawVertices(QPainter &painter, const QPointF *screen, int n, const QList<bool> &labeled,
                  bool highlighted, const ContourColours &colours, const ContourPenWidths &widths,
                  const QRectF &needed)
{
    QVarLengthArray<QPointF, 256> placed;
    for (int i = 0; i < n; ++i) {
        if (labeled.value(i, false))
            placed.append(screen[i]);
    }
    const double pointReach = widths.vertexShadow / 2 + 2;
    const QRectF pointArea = needed.adjusted(-pointReach, -pointReach, pointReach, pointReach);
    const QRectF *area = needed.isNull() ? nullptr : &pointArea;
    drawPointsIn(painter, solidPen(colours.shadow, widths.vertexShadow), screen, n, area);
    drawPointsIn(painter, solidPen(colours.vertex, widths.vertex), screen, n, area);
    drawPointsIn(painter,
                 solidPen(highlighted ? QColor(Qt::white) : QColor(Qt::lightGray), widths.vertex),
                 placed.constData(), int(placed.size()), area);
}

// The drawing's complaint about a caller that asks for more than one highlight.
void reportSeveralHighlights(bool IsActive, bool IsCreating, bool IsCursorOver)
{
    if (int(IsActive) + int(IsCreating) + int(IsCursorOver) <= 1)
        return;
    std::printf("Error: IsActive=%d IsCreating=%d IsCursorOver=%d only one of them can be "
                "true\n",
                int(IsActive), int(IsCreating), int(IsCursorOver));
    std::fflush(stdout);
}

} // namespace

void ContourLabel::draw(QPainter &painter, QPointF origin, double zoom, int hue, bool IsActive,
                        bool IsCreating, bool IsCursorOver, bool isKey,
                        const ContourDrawingOptions &options, const QRectF &needed) const
{
    if (isPolygon && points.isEmpty())
        return;

    reportSeveralHighlights(IsActive, IsCreating, IsCursorOver);

    const bool highlighted = IsActive || IsCreating || IsCursorOver;
    // The box drawn: a highlighted polygon's handle box, else the stored box.
    const QRectF box = highlighted && isPolygon ? handleBox(zoom) : boundingBox;
    const QPointF boxCenter = highlighted && isPolygon ? box.center() : center;

    const ContourColours colours = contourColoursOfHue(hue, highlighted);
    const ContourPenWidths widths = contourPenWidths(highlighted);

    // Device positions of the vertices.
    const int n = int(points.size());
    QVarLengthArray<QPointF, 256> screen(n);
    for (int i = 0; i < n; ++i)
        screen[i] = origin + zoom * points.at(i);

    if (options.halo) {
        const QRectF deviceBox(origin + zoom * boundingBox.topLeft(),
                               origin + zoom * boundingBox.bottomRight());
        drawHalo(painter, screen.constData(), n, isPolygon ? (IsCreating ? Open : Closed) : Box,
                 deviceBox, widths.shadow + 6, needed);
    }

    if (IsCursorOver) {
        painter.setBrush(QBrush(colours.fill));
        // The fill has no outline of its own (the edges below draw it), so the
        // fill does not depend on the pen an earlier drawing left behind.
        if (isPolygon) {
            painter.setPen(Qt::NoPen);
            painter.drawPolygon(screen.constData(), n, Qt::OddEvenFill);
        }
    }

    if (IsActive || (IsCreating && isPolygon) || !isPolygon) {
        const QRectF r(origin.x() + zoom * box.x(), origin.y() + zoom * box.y(), zoom * box.width(),
                       zoom * box.height());
        drawBox(painter, r, origin + zoom * boxCenter, zoom, isPolygon, highlighted, isKey,
                colours);
    }

    if (IsCursorOver)
        painter.setBrush(Qt::NoBrush);

    if (!isPolygon)
        return;

    // Each edge: the wide shadow stroke, then the thin line over it. A contour
    // being created is an open polyline.
    const double thicker = options.halo ? 1.5 : 0;
    const QPen shadowPen = solidPen(colours.shadow, widths.shadow + thicker);
    const QPen linePen = solidPen(colours.line, widths.line + thicker);
    // An edge's strokes stay within half the shadow pen's width (and its square
    // cap) of the edge, plus a pixel of antialiasing. Each edge is stroked on
    // its own, so leaving one out changes no other pixel.
    const double edgeReach = (widths.shadow + thicker) / 2 + 2;
    const QRectF edgeArea = needed.adjusted(-edgeReach, -edgeReach, edgeReach, edgeReach);
    drawEdges(painter, screen.constData(), n, !IsCreating, shadowPen, linePen,
              needed.isNull() ? nullptr : &edgeArea);

    drawVertices(painter, screen.constData(), n, labeled, highlighted, colours, widths, needed);
}

void ContourLabel::drawName(QPainter &painter, QPointF origin, double zoom,
                            const QString &name) const
{
    const double x = origin.x() + zoom * boundingBox.x();
    const double y = origin.y() + zoom * boundingBox.y();
    const double w = zoom * boundingBox.width();
    const double h = zoom * boundingBox.height();

    QFont font;
    font.setPixelSize(std::max(1, int(20 * (1 + 0.5 * (zoom - 1)))));
    painter.setFont(font);

    // A light name over a dark copy shifted by 2d: a drop shadow that grows
    // with the zoom. The box is 50 device pixels wider on each side so that a
    // name longer than the contour stays centred on it.
    const double d = 1 + 0.2 * (zoom - 1);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(QRectF(x - 50 + d, y + d, w + 100, h), Qt::AlignCenter, name);
    painter.setPen(QColor(Qt::white));
    painter.drawText(QRectF(x - 50 - d, y - d, w + 100, h), Qt::AlignCenter, name);
}

void LayerObject::draw(int frame, QPainter &painter, QPointF origin, double zoom, bool IsActive,
                       bool IsCreating, bool IsCursorOver, const ContourDrawingOptions &options,
                       const QRectF &needed) const
{
    if (!isInRange(frame))
        return;
    contours[frame].draw(painter, origin, zoom, contourHue(*this, frame, options.colourByDepth),
                         IsActive, IsCreating, IsCursorOver, globalLabel.value(frame, false),
                         options, needed);
}

void LayerObject::drawName(int frame, QPainter &painter, QPointF origin, double zoom) const
{
    if (!isInRange(frame))
        return;
    contours[frame].drawName(painter, origin, zoom, labelText(*this));
}
