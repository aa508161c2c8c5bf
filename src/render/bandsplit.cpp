// RowWork: the rows' work of a drawing and bands of equal work.
#include "bandsplit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A contour's fixed cost (its pens, its vertices mapped to the view) in
// vertices, spread over the rows it reaches; a box contour costs about as
// much as a polygon of that many vertices.
constexpr double StrokeOverhead = 8;
constexpr double BoxWork = 24;

} // namespace

RowWork::RowWork(const QRect &r)
    : area(r)
    , rows(size_t(std::max(0, r.height())), 0.0)
{}

void RowWork::add(const ContourLabel &contour, QPointF origin, double zoom, const QRect &reach)
{
    const QRect rowsReached = reach & area;
    if (rowsReached.isEmpty())
        return;
    const int first = rowsReached.top() - area.top();
    const int last = rowsReached.bottom() - area.top();
    const double spread = (contour.isPolygon ? StrokeOverhead : BoxWork) / (last - first + 1);
    for (int r = first; r <= last; ++r)
        rows[size_t(r)] += spread;
    if (!contour.isPolygon)
        return;
    for (const QPointF &p : contour.points) {
        const double y = origin.y() + zoom * p.y();
        const int r = std::clamp(int(std::floor(y)) - area.top(), first, last);
        rows[size_t(r)] += 1;
    }
}

double RowWork::total() const
{
    return std::accumulate(rows.begin(), rows.end(), 0.0);
}

std::vector<QRect> RowWork::bands(int count, int minRows) const
{
    const int height = int(rows.size());
    minRows = std::max(1, minRows);
    count = std::clamp(height / minRows, 1, std::max(1, count));
    const double all = total();
    if (all <= 0 || count == 1)
        return rowBands(area, count);
    std::vector<QRect> out;
    int top = 0;
    double done = 0;
    for (int k = 1; k <= count && top < height; ++k) {
        // The band ends where the work up to it reaches its share, leaving
        // every later band its minimum height.
        const double share = all * k / count;
        const int lastBottom = height - (count - k) * minRows;
        int bottom = top;
        double sum = done;
        while (bottom < lastBottom && (bottom - top < minRows || sum < share))
            sum += rows[size_t(bottom++)];
        if (k == count)
            bottom = height;
        out.emplace_back(area.left(), area.top() + top, area.width(), bottom - top);
        done = sum;
        top = bottom;
    }
    return out;
}

std::vector<QRect> rowBands(const QRect &area, int count)
{
    std::vector<QRect> bands;
    for (int k = 0; k < count; ++k) {
        const int top = area.top() + int(qint64(area.height()) * k / count);
        const int bottom = area.top() + int(qint64(area.height()) * (k + 1) / count);
        if (bottom > top)
            bands.emplace_back(area.left(), top, area.width(), bottom - top);
    }
    return bands;
}
