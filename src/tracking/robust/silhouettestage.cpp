// Between stages 4 and 5 of a robust step: the silhouette, not the surface texture, decides
// how the outline moves along itself since the run's first frame. Where a texture slides over an outline that barely moves
// (a ball rolling or spinning, a can turning on its axis), the vertices aligned on the texture
// slide along the outline with it. Across the outline the silhouette shows how it moved; along
// it only where the outline's shape says so. So the outline's motion is fitted as a similarity
// to how far each vertex moved across it, with a slight hold on turning (a turn of a round
// outline shows nowhere across it). When that similarity explains the outline's motion across
// itself closely while the vertices moved along the outline well beyond it, they are put where
// the similarity carries them, keeping how far across the outline they moved.
#include "robuststate.h"

#include "../polygonmask.h"
#include "robustsettings.h"

#include <algorithm>
#include <cmath>

using namespace RobustTracking;

namespace {

// Normal equations of the similarity about `centre`, displacement t + a (p - c) + b perp(p - c)
// (perp(x, y) = (-y, x)), from the vertices' moves across the outline.
struct AcrossFit
{
    cv::Matx44d normal = cv::Matx44d::zeros();
    cv::Vec4d right;

    static cv::Vec4d row(QPointF n, QPointF q)
    {
        // n . (t + a q + b perp(q))
        return cv::Vec4d(n.x(), n.y(), n.x() * q.x() + n.y() * q.y(),
                         -n.x() * q.y() + n.y() * q.x());
    }
    static QPointF displacement(const cv::Vec4d &m, QPointF q)
    {
        return QPointF(m[0] + m[2] * q.x() - m[3] * q.y(), m[1] + m[2] * q.y() + m[3] * q.x());
    }
};

} // namespace

void RobustTrackerRun::State::followSilhouette(StepEstimate &e, QList<QPointF> &result)
{
    const int n = int(result.size());
    // Measured from the run's first frame, so that a slow slide adds up.
    const QList<QPointF> &p = referenceContour;
    if (n < 8 || p.size() != n)
        return;
    const double area = signedArea(p);
    if (!(std::abs(area) > 100))
        return;
    const double outward = area > 0 ? 1.0 : -1.0;
    QPointF centre;
    for (const QPointF &q : p)
        centre += q;
    centre /= n;
    normals.resize(n);
    AcrossFit fit;
    double radius2 = 0;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF tangent = p.at((i + 1) % n) - p.at((i + n - 1) % n);
        const double length = std::hypot(tangent.x(), tangent.y());
        normals[i] = length > 1e-9 ? outward * QPointF(tangent.y(), -tangent.x()) / length
                                   : QPointF();
        if (!visible.value(i, true) || !(length > 1e-9))
            continue;
        const QPointF q = p.at(i) - centre;
        const cv::Vec4d r = AcrossFit::row(normals[i], q);
        const QPointF step = result.at(i) - p.at(i);
        const double across = normals[i].x() * step.x() + normals[i].y() * step.y();
        fit.normal += r * r.t();
        fit.right += r * across;
        radius2 += q.x() * q.x() + q.y() * q.y();
        ++used;
    }
    if (used < 8)
        return;
    radius2 /= used;
    // The hold on turning, in the units of a move across the outline: a turn that moves the
    // outline across itself by less than about a tenth of a pixel per vertex is not seen.
    fit.normal(3, 3) += silhouetteTurnHold * radius2 * used;
    cv::Vec4d m;
    if (!cv::solve(fit.normal, fit.right, m, cv::DECOMP_CHOLESKY))
        return;
    double residual = 0, along = 0;
    for (int i = 0; i < n; ++i) {
        if (!visible.value(i, true))
            continue;
        const QPointF s = p.at(i) + AcrossFit::displacement(m, p.at(i) - centre);
        const QPointF off = result.at(i) - s;
        const QPointF nn = normals[i];
        const double across = nn.x() * off.x() + nn.y() * off.y();
        residual += across * across;
        along += std::abs(-nn.y() * off.x() + nn.x() * off.y());
    }
    residual = std::sqrt(residual / used);
    along /= used;
    e.silhouetteResidual = residual;
    e.silhouetteSlide = along;
    // A slide along the outline far beyond what the similarity leaves across it is the
    // texture's, even where the outline's own motion is a little off a similarity.
    const double limit = std::max(silhouetteFitLimit, along / silhouetteSlideShare);
    if (!(residual < limit && along > silhouetteSlideLeast))
        return;
    for (int i = 0; i < n; ++i) {
        if (!visible.value(i, true))
            continue;
        const QPointF s = p.at(i) + AcrossFit::displacement(m, p.at(i) - centre);
        const QPointF off = result.at(i) - s;
        const QPointF nn = normals[i];
        const QPointF placed = s + (nn.x() * off.x() + nn.y() * off.y()) * nn;
        if (std::isfinite(placed.x()) && std::isfinite(placed.y()))
            result[i] = placed;
    }
    ++e.silhouetteFollowed;
}
