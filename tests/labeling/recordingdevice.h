// A paint device that records what a QPainter draws on it, with the pen and
// brush of each primitive, so that drawing tests can check colours, widths and
// order without reading pixels. The engine claims every feature, so QPainter
// hands it the primitives as they were asked for instead of emulating them.
#pragma once

#include <QBrush>
#include <QFont>
#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTextItem>

// One recorded primitive with copies of the pen, brush and font in force when it was drawn, so
// later painter changes do not alter it. `kind` decides which geometry fields are filled; a Path
// entry has none of them.
struct DrawOp
{
    enum Kind { Line, Points, Rect, Polygon, Text, Path };
    Kind kind;
    QPen pen;
    QBrush brush;
    QList<QPointF> points; // line: its two ends; points and polygon: all of them
    QRectF rect;           // rectangle
    QString text;          // text: the string, at points[0], in `font`
    QFont font;

    QColor colour() const { return pen.color(); }
    double width() const { return pen.widthF(); }
};

// QPainter reports pen, brush and font changes through updateState() before the primitives they
// apply to, and add() joins the last reported state to the geometry. begin() does not clear `ops`,
// so a second painter on the same engine appends to the first one's list.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine()
        : QPaintEngine(AllFeatures)
    {}

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState &changed) override
    {
        // A getter of the state object is meaningful only when its dirty flag is set; without the
        // test, an unchanged pen would be overwritten.
        if (changed.state() & DirtyPen)
            m_pen = changed.pen();
        if (changed.state() & DirtyBrush)
            m_brush = changed.brush();
        if (changed.state() & DirtyFont)
            m_font = changed.font();
    }

    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            add(DrawOp::Line, {lines[i].p1(), lines[i].p2()});
    }
    void drawLines(const QLine *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            add(DrawOp::Line, {QPointF(lines[i].p1()), QPointF(lines[i].p2())});
    }
    void drawPoints(const QPointF *points, int count) override
    {
        // The whole batch becomes one entry, whereas lines and rectangles get an entry apiece.
        add(DrawOp::Points, QList<QPointF>(points, points + count));
    }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i) {
            add(DrawOp::Rect, {});
            // add() leaves `rect` empty, so it is filled in on the entry just appended.
            ops.last().rect = rects[i];
        }
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode) override
    {
        add(DrawOp::Polygon, QList<QPointF>(points, points + count));
    }
    void drawPath(const QPainterPath &) override { add(DrawOp::Path, {}); }
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        add(DrawOp::Text, {p});
        ops.last().text = item.text();
        // Replaces the painter font stored by add() with the font of the text item itself.
        ops.last().font = item.font();
    }
    // Pure virtual in QPaintEngine, so it needs a body; pixmaps leave no entry.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}

    QList<DrawOp> ops;

private:
    void add(DrawOp::Kind kind, QList<QPointF> points)
    {
        // The initialisers follow the order of DrawOp's fields; the two empty ones are `rect` and
        // `text`.
        ops.append(DrawOp{kind, m_pen, m_brush, std::move(points), {}, {}, m_font});
    }

    QPen m_pen;
    QBrush m_brush;
    QFont m_font;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(int width = 640, int height = 480)
        : m_width(width)
        , m_height(height)
    {}
    ~RecordingDevice() override = default;

    QPaintEngine *paintEngine() const override { return &m_engine; }
    QList<DrawOp> &ops() { return m_engine.ops; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_width;
        case PdmHeight:
            return m_height;
        case PdmWidthMM:
            // Millimetres at 96 dpi, 25.4 / 96 written in integers: 640 pixels give 169, 480 give
            // 127.
            return m_width * 254 / 960;
        case PdmHeightMM:
            return m_height * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    int m_width;
    int m_height;
    // Mutable because paintEngine() is const but must hand out an engine that QPainter can change.
    mutable RecordingEngine m_engine;
};
