/*
 * Decides which contour points are still usable by measuring how much of the object's weight in a
 * patch around each one is covered by layers in front. Cheap tests come first: points already
 * hidden, points outside the frame, and occluders whose box misses the patch. Coverage adds up
 * over all occluders of a point, so two layers that each hide 4 % of it hide the point together.
 */
#include "visibility.h"

#include "contourtemplates.h"
#include "image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Covered share of a point's object weight at which the point is hidden.
constexpr double hiddenShare = 0.07;

} // namespace

void computeVisibility(QList<bool> &flags, const QList<QPointF> &points,
                       const QVector<QList<QPointF>> &occluders, int imageWidth, int imageHeight,
                       int radius)
{
    const int n = static_cast<int>(points.size());
    if (flags.size() != n)
        flags = QList<bool>(n, true);

    ObjectWeightMapper mapper(radius, 0.8 * radius);
    const int r = mapper.radius();
    const int side = 2 * r + 1;
    Image<double> weights;
    std::vector<double> xs;
    std::vector<double> ys;

    for (int k = 0; k < n; ++k) {
        if (!flags[k])
            continue;
        const double xk = points[k].x();
        const double yk = points[k].y();
        // Written as a negated range test so that a NaN coordinate, which fails every comparison,
        // also counts as outside.
        if (!(xk >= 0 && xk < imageWidth && yk >= 0 && yk < imageHeight)) {
            flags[k] = false;
            continue;
        }
        if (occluders.isEmpty())
            continue;
        const double total = mapper.build(points, k, imageWidth, imageHeight, weights);
        // A contour that encloses no pixel around the point has no weight to cover.
        if (!(total > 0))
            continue;
        double covered = 0;
        for (const QList<QPointF> &occluder : occluders) {
            if (!flags[k])
                break;
            const int m = static_cast<int>(occluder.size());
            // An empty outline must be skipped, as the minimum and maximum taken below would have
            // no element to point to.
            if (m == 0)
                continue;
            xs.resize(m);
            ys.resize(m);
            for (int j = 0; j < m; ++j) {
                // Moves the outline into patch coordinates, where the point sits at (r, r): with r
                // = 7, an occluder corner 3 pixels to its right gets x = 10.
                xs[j] = occluder[j].x() - xk + r;
                ys[j] = occluder[j].y() - yk + r;
            }
            // An occluder whose box misses the patch covers none of it.
            const auto [minX, maxX] = std::minmax_element(xs.begin(), xs.end());
            const auto [minY, maxY] = std::minmax_element(ys.begin(), ys.end());
            if (*maxX < 0 || *maxY < 0 || *minX > side - 1 || *minY > side - 1)
                continue;
            for (int row = 0; row < side && flags[k]; ++row) {
                for (int column = 0; column < side; ++column) {
                    double &w = weights.data[row * side + column];
                    if (w == 0 || !pointInPolygon(column, row, m, xs.data(), ys.data()))
                        continue;
                    // Zeroed once counted, so an overlap of two occluders counts once.
                    covered += w;
                    w = 0;
                    // With a total of 50, a covered weight of 3 (0.06) keeps the point and 4
                    // (0.08) hides it; the flag then also ends the row and occluder loops.
                    if (covered / total >= hiddenShare) {
                        flags[k] = false;
                        break;
                    }
                }
            }
        }
    }
}

bool occludesByDepth(double depth, double trackedDepth)
{
    // Depths 2.9 and 3.0 become 2 and 3, so the first occludes the second, while -0.5 and 0.5 both
    // become 0 and do not.
    return std::trunc(depth) < std::trunc(trackedDepth);
}
