#include "motionfield.h"

#include <QVarLengthArray>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// mapByMeanValues over plain arrays of n >= 3 vertices, with scratch space
// for n points (s) and 2n numbers (rt) from the caller, so that one layer's
// motion maps every pixel without allocating.
bool mapByMeanValues(const QPointF *from, const QPointF *to, qsizetype n, QPointF p,
                     QPointF &mapped, QPointF *s, double *rt)
{
    // Hormann and Floater's form for arbitrary polygons: w_i = (t_{i-1} + t_i) / r_i
    // with t_i = tan(alpha_i / 2) = (r_i r_{i+1} - d_i) / (2 A_i), s_i = v_i - p,
    // r_i = |s_i|, A_i = det(s_i, s_{i+1}) / 2, d_i = s_i . s_{i+1}.
    constexpr double eps = 1e-12;
    double *r = rt;
    double *t = rt + n;
    for (qsizetype i = 0; i < n; ++i) {
        s[i] = from[i] - p;
        r[i] = std::sqrt(s[i].x() * s[i].x() + s[i].y() * s[i].y());
        if (r[i] < eps) {
            mapped = to[i];
            return true;
        }
    }
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype j = i + 1 < n ? i + 1 : 0;
        const QPointF si = s[i];
        const QPointF sj = s[j];
        const double area2 = si.x() * sj.y() - si.y() * sj.x();
        const double dot = si.x() * sj.x() + si.y() * sj.y();
        if (std::abs(area2) <= eps * r[i] * r[j]) {
            if (dot < 0) { // p lies on the edge i -> j
                const double a = r[i] / (r[i] + r[j]);
                mapped = (1 - a) * to[i] + a * to[j];
                return true;
            }
            t[i] = 0; // p lies on the edge's line beyond it: the edge subtends no angle
        } else {
            t[i] = (r[i] * r[j] - dot) / area2;
        }
    }
    double sum = 0;
    double x = 0;
    double y = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double w = (t[i > 0 ? i - 1 : n - 1] + t[i]) / r[i];
        sum += w;
        x += w * to[i].x();
        y += w * to[i].y();
    }
    if (!(std::abs(sum) > eps) || !std::isfinite(x / sum) || !std::isfinite(y / sum))
        return false;
    mapped = QPointF(x / sum, y / sum);
    return true;
}

} // namespace

bool mapByMeanValues(const QList<QPointF> &from, const QList<QPointF> &to, QPointF p,
                     QPointF &mapped)
{
    const qsizetype n = from.size();
    if (n < 3 || to.size() != n)
        return false;
    QVarLengthArray<QPointF, 64> s(n);
    QVarLengthArray<double, 128> rt(2 * n);
    return mapByMeanValues(from.constData(), to.constData(), n, p, mapped, s.data(), rt.data());
}

namespace {

// How one layer moves from one frame to the next.
struct LayerMotion
{
    bool valid = false;
    bool byMeanValues = false;
    QList<QPointF> from, to;
    QRectF fromBox, toBox;

    // Scratch space of the mean-value map, made once per frame pair.
    mutable std::vector<QPointF> s;
    mutable std::vector<double> rt;

    QPointF map(QPointF p, bool &ok) const
    {
        if (byMeanValues) {
            QPointF q;
            ok = mapByMeanValues(from.constData(), to.constData(), from.size(), p, q, s.data(),
                                 rt.data());
            return q;
        }
        // The affine map between the two boxes; a box of no width (height)
        // moves by the boxes' centres in that direction.
        ok = true;
        const double sx = fromBox.width() > 0 ? toBox.width() / fromBox.width() : 1.0;
        const double sy = fromBox.height() > 0 ? toBox.height() / fromBox.height() : 1.0;
        const QPointF c0 = fromBox.center();
        const QPointF c1 = toBox.center();
        return QPointF(c1.x() + (p.x() - c0.x()) * sx, c1.y() + (p.y() - c0.y()) * sy);
    }
};

LayerMotion layerMotion(const LayerObject &layer, int frame)
{
    LayerMotion m;
    if (!layer.isInRange(frame) || !layer.isInRange(frame + 1))
        return m;
    m.from = layerShape(layer, frame);
    m.to = layerShape(layer, frame + 1);
    if (m.from.isEmpty() || m.to.isEmpty())
        return m;
    m.valid = true;
    m.byMeanValues = layer.contourAt(frame).isPolygon && layer.contourAt(frame + 1).isPolygon
                     && m.from.size() == m.to.size();
    m.fromBox = vertexBounds(m.from);
    m.toBox = vertexBounds(m.to);
    if (m.byMeanValues) {
        m.s.resize(size_t(m.from.size()));
        m.rt.resize(2 * size_t(m.from.size()));
    }
    return m;
}

} // namespace

void MotionField::compute(const QList<LayerObject> &layers, int frame, QSize size)
{
    raster.render(layers, frame, size);
    const int w = raster.width();
    const int h = raster.height();
    uv.assign(2 * size_t(w) * size_t(h), unknownFlow);
    std::vector<LayerMotion> motions(size_t(layers.size()));
    std::vector<bool> prepared(size_t(layers.size()), false);
    for (int y = 0; y < h; ++y) {
        const quint16 *ids = raster.row(y);
        float *out = uv.data() + 2 * size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const quint16 id = ids[x];
            if (id == 0)
                continue;
            const size_t g = id - 1;
            if (!prepared[g]) {
                motions[g] = layerMotion(layers.at(qsizetype(g)), frame);
                prepared[g] = true;
            }
            const LayerMotion &m = motions[g];
            if (!m.valid)
                continue;
            bool ok = false;
            const QPointF q = m.map(QPointF(x, y), ok);
            if (!ok)
                continue;
            // Contours far beyond the frame can map a pixel to no number or
            // past what .flo can tell from its unknown mark: unknown then.
            const double u = q.x() - x;
            const double v = q.y() - y;
            if (!(std::abs(u) < 1e9 && std::abs(v) < 1e9))
                continue;
            out[2 * x] = float(u);
            out[2 * x + 1] = float(v);
        }
    }
}

QByteArray floBytes(const MotionField &field)
{
    const std::vector<float> &uv = field.data();
    // The header and the float copy together fill the whole uninitialised buffer. A 2 x 3 field
    // has 12 floats, hence 12 + 48 = 60 bytes.
    QByteArray bytes(12 + qsizetype(uv.size()) * 4, Qt::Uninitialized);
    char *p = bytes.data();
    std::memcpy(p, "PIEH", 4); // 202021.25 as a little-endian float32
    qToLittleEndian<qint32>(field.width(), p + 4);
    qToLittleEndian<qint32>(field.height(), p + 8);
    qToLittleEndian<float>(uv.data(), qsizetype(uv.size()), p + 12);
    return bytes;
}

namespace {

bool isKnownFlow(float u, float v)
{
    return std::abs(u) < 1e9f && std::abs(v) < 1e9f;
}

// The Middlebury colour wheel: 55 hues through red, yellow, green, cyan, blue
// and magenta, with the segment lengths of the reference code.
struct ColourWheel
{
    std::vector<std::array<double, 3>> colours;
    ColourWheel()
    {
        const int RY = 15, YG = 6, GC = 4, CB = 11, BM = 13, MR = 6;
        // Each segment stops one step short of the next one's first colour, so no hue appears
        // twice: this one ends at green 238, the next starts at 255.
        for (int i = 0; i < RY; ++i)
            colours.push_back({255, 255.0 * i / RY, 0});
        for (int i = 0; i < YG; ++i)
            colours.push_back({255 - 255.0 * i / YG, 255, 0});
        for (int i = 0; i < GC; ++i)
            colours.push_back({0, 255, 255.0 * i / GC});
        for (int i = 0; i < CB; ++i)
            colours.push_back({0, 255 - 255.0 * i / CB, 255});
        for (int i = 0; i < BM; ++i)
            colours.push_back({255.0 * i / BM, 0, 255});
        for (int i = 0; i < MR; ++i)
            colours.push_back({255, 0, 255 - 255.0 * i / MR});
    }

    // fx, fy: the motion divided by the largest length, so length <= 1.
    QRgb colour(double fx, double fy) const
    {
        const int ncols = int(colours.size());
        const double rad = std::sqrt(fx * fx + fy * fy);
        const double a = std::atan2(-fy, -fx) / 3.14159265358979323846;
        const double fk = (a + 1.0) / 2.0 * (ncols - 1);
        if (!(fk >= 0 && fk <= ncols - 1)) // no direction: not a known motion
            return qRgb(0, 0, 0);
        const int k0 = int(fk);
        const int k1 = (k0 + 1) % ncols;
        const double f = fk - k0;
        int rgb[3];
        for (int b = 0; b < 3; ++b) {
            const double col0 = colours[size_t(k0)][size_t(b)] / 255.0;
            const double col1 = colours[size_t(k1)][size_t(b)] / 255.0;
            double col = (1 - f) * col0 + f * col1;
            if (rad <= 1)
                col = 1 - rad * (1 - col); // less saturated towards the centre
            else
                col *= 0.75; // beyond the range
            rgb[b] = int(255.0 * col);
        }
        return qRgb(rgb[0], rgb[1], rgb[2]);
    }
};

} // namespace

QImage flowColourImage(const MotionField &field)
{
    static const ColourWheel wheel;
    const int w = field.width();
    const int h = field.height();
    double largest = 0;
    const std::vector<float> &uv = field.data();
    for (size_t i = 0; i + 1 < uv.size(); i += 2)
        if (isKnownFlow(uv[i], uv[i + 1]))
            largest = std::max(largest, double(uv[i]) * uv[i] + double(uv[i + 1]) * uv[i + 1]);
    largest = std::sqrt(largest);
    if (largest <= 0)
        largest = 1;
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const float *row = uv.data() + 2 * size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const float u = row[2 * x];
            const float v = row[2 * x + 1];
            line[x] = isKnownFlow(u, v) ? wheel.colour(u / largest, v / largest) : qRgb(0, 0, 0);
        }
    }
    return image;
}
