#include "outlineshape.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>

namespace RobustTracking {

namespace {

double distance(QPointF a, QPointF b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

double cross(QPointF o, QPointF a, QPointF b)
{
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

// Whether the segments pq and rs cross at a point inside both (touching ends count too).
bool segmentsCross(QPointF p, QPointF q, QPointF r, QPointF s)
{
    const double d1 = cross(r, s, p), d2 = cross(r, s, q);
    const double d3 = cross(p, q, r), d4 = cross(p, q, s);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    const auto onSegment = [](QPointF a, QPointF b, QPointF c) {
        return std::min(a.x(), b.x()) <= c.x() && c.x() <= std::max(a.x(), b.x())
               && std::min(a.y(), b.y()) <= c.y() && c.y() <= std::max(a.y(), b.y());
    };
    return (d1 == 0 && onSegment(r, s, p)) || (d2 == 0 && onSegment(r, s, q))
           || (d3 == 0 && onSegment(p, q, r)) || (d4 == 0 && onSegment(p, q, s));
}

// The affine field of deviations (points - base) that the vertices beside a run follow:
// fitted to `side` vertices on each side of the run [start, start + run), and how far the
// worst of them lies from it.
struct SideField
{
    cv::Matx33d normal = cv::Matx33d::zeros();
    cv::Vec3d rx, ry;
    QPointF centre;
    cv::Vec3d mx, my;

    bool fit(const QList<QPointF> &base, const QList<QPointF> &points, int start, int run,
             int side, double *worst)
    {
        const int n = int(points.size());
        normal = cv::Matx33d::zeros();
        rx = ry = cv::Vec3d();
        centre = base.at(((start + run / 2) % n + n) % n);
        double scale = 0;
        for (int k = 1; k <= side; ++k) {
            for (const int i : {start - k, start + run - 1 + k}) {
                const int j = (i % n + n) % n;
                const QPointF q = base.at(j) - centre;
                const QPointF dv = points.at(j) - base.at(j);
                const cv::Vec3d x(q.x(), q.y(), 1);
                normal += x * x.t();
                rx += x * dv.x();
                ry += x * dv.y();
                scale += q.x() * q.x() + q.y() * q.y();
            }
        }
        // A light hold on the field's slopes: beside a straight stretch the slope across it is
        // not seen and is taken as none.
        const double ridge = 1e-3 * scale / (2 * side) + 1e-9;
        normal(0, 0) += ridge;
        normal(1, 1) += ridge;
        if (!cv::solve(normal, rx, mx, cv::DECOMP_CHOLESKY)
            || !cv::solve(normal, ry, my, cv::DECOMP_CHOLESKY))
            return false;
        *worst = 0;
        for (int k = 1; k <= side; ++k) {
            for (const int i : {start - k, start + run - 1 + k}) {
                const int j = (i % n + n) % n;
                *worst = std::max(*worst, distance(points.at(j) - base.at(j), at(base.at(j))));
            }
        }
        return std::isfinite(*worst);
    }
    QPointF at(QPointF p) const
    {
        const QPointF q = p - centre;
        return QPointF(mx[0] * q.x() + mx[1] * q.y() + mx[2], my[0] * q.x() + my[1] * q.y() + my[2]);
    }
};

} // namespace

int pullBackSpikes(const QList<QPointF> &base, QList<QPointF> &points, double limit, int maxRun,
                   std::vector<double> &moved)
{
    const int n = int(points.size());
    moved.assign(size_t(std::max(n, 0)), 0.0);
    constexpr int side = 3;
    constexpr double sideAgreement = 1.5;
    if (base.size() != n || !(limit > 0))
        return 0;
    int count = 0;
    SideField field;
    // Shorter runs first: a single vertex off its outline is the common case, and putting it
    // back may settle a longer run around it.
    for (int run = 1; run <= std::min(maxRun, n - 2 * side); ++run) {
        for (int start = 0; start < n; ++start) {
            double worst = 0;
            // The sides must follow one smooth field; the less closely they do (the ends of a
            // wide bulge, a sharp bend), the farther the run must lie from it.
            if (!field.fit(base, points, start, run, side, &worst) || worst > limit)
                continue;
            bool away = true;
            for (int k = 0; k < run && away; ++k) {
                const int i = (start + k) % n;
                away = distance(points.at(i) - base.at(i), field.at(base.at(i)))
                       > limit + sideAgreement * worst;
            }
            if (!away)
                continue;
            for (int k = 0; k < run; ++k) {
                const int i = (start + k) % n;
                const QPointF target = base.at(i) + field.at(base.at(i));
                moved[size_t(i)] = std::max(moved[size_t(i)], distance(points.at(i), target));
                points[i] = target;
                ++count;
            }
        }
    }
    return count;
}

bool findCrossing(const QList<QPointF> &points, int *a, int *b)
{
    const int n = int(points.size());
    if (n < 4)
        return false;
    for (int i = 0; i < n; ++i) {
        const QPointF p = points.at(i), q = points.at((i + 1) % n);
        const double minX = std::min(p.x(), q.x()), maxX = std::max(p.x(), q.x());
        const double minY = std::min(p.y(), q.y()), maxY = std::max(p.y(), q.y());
        for (int j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1)
                continue; // neighbours through the closing edge
            const QPointF r = points.at(j), s = points.at((j + 1) % n);
            if (std::max(r.x(), s.x()) < minX || std::min(r.x(), s.x()) > maxX
                || std::max(r.y(), s.y()) < minY || std::min(r.y(), s.y()) > maxY)
                continue;
            if (segmentsCross(p, q, r, s)) {
                if (a != nullptr)
                    *a = i;
                if (b != nullptr)
                    *b = j;
                return true;
            }
        }
    }
    return false;
}

bool untangle(const QList<QPointF> &base, QList<QPointF> &points, std::vector<double> &moved)
{
    const int n = int(points.size());
    if (base.size() != n)
        return false;
    moved.resize(size_t(n), 0.0);
    int a = 0, b = 0;
    if (!findCrossing(points, &a, &b))
        return false;
    const auto restore = [&](int i) {
        const int k = i % n;
        moved[size_t(k)] = std::max(moved[size_t(k)], distance(points.at(k), base.at(k)));
        points[k] = base.at(k);
    };
    for (int round = 0; round < 2 * n; ++round) {
        restore(a);
        restore(a + 1);
        restore(b);
        restore(b + 1);
        if (!findCrossing(points, &a, &b))
            return true;
    }
    for (int i = 0; i < n; ++i)
        restore(i);
    return true;
}

} // namespace RobustTracking
