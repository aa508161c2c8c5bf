#include "colourmodel.h"

#include "polygonmask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

void ColourBins::assign(const Image<unsigned char> &frame)
{
    if (frame.data == nullptr || frame.width <= 0 || frame.height <= 0 || frame.channels <= 0) {
        width = height = 0;
        bins.clear();
        return;
    }
    width = frame.width;
    height = frame.height;
    bins.resize(size_t(width) * size_t(height));
    const int channels = frame.channels;
    const unsigned char *p = frame.data;
    quint16 *out = bins.data();
    const size_t count = bins.size();
    if (channels >= 3) {
        for (size_t i = 0; i < count; ++i, p += channels)
            out[i] = quint16(((p[0] >> 4) << 8) | ((p[1] >> 4) << 4) | (p[2] >> 4));
    } else {
        for (size_t i = 0; i < count; ++i, p += channels)
            out[i] = quint16(p[0] >> 4);
    }
}

namespace {

// Fewest pixels a side of the outline must have for its histogram to mean anything.
constexpr int minimumPixels = 50;
// Probability given to every colour on top of what was counted, so that one never seen on
// either side is undecided rather than certain.
constexpr double unseenShare = 1e-4;
// The posterior is kept this far from 0 and 1: one odd pixel must not outweigh a window.
constexpr float posteriorLimit = 0.02f;
// A step from object to background counts when the window inside is mostly the object's
// colours, the one outside mostly not, and they differ by this much.
constexpr float insideLeast = 0.65f;
constexpr float outsideMost = 0.35f;
constexpr float contrastLeast = 0.5f;
// How much more, on average, the object's pixels must look like the object than the
// background's do, with the model learnt from the other half of the pixels.
constexpr double separationLeast = 0.4;
// The outline the colours show must agree with the tracked one (within deadZone) at this share
// of the vertices where the colours tell anything, or else the colours of this frame are not
// those learnt (the exposure changed, say) and nothing moves.
constexpr double agreementLeast = 0.5;
// A vertex moves only when a neighbour's outline lies within this many pixels, or half the
// move, of the same move.
constexpr double neighbourAgreement = 2;
// Where the colours put the outline farther than this (pixels) from the known one, they do not
// show that vertex's outline: its own colours or those beside it look like the other side's.
constexpr double biasMost = 3;

} // namespace

bool ColourModel::learn(const ColourBins &frame, const QList<QPointF> &contour,
                        const QVector<QList<QPointF>> &hidden)
{
    ready = false;
    separation = 0;
    if (frame.isEmpty() || contour.size() < 3)
        return false;
    const cv::Rect box = boxAround(contour, learningBand + 2, cv::Size(frame.width, frame.height));
    if (box.width < 3 || box.height < 3)
        return false;
    std::vector<cv::Point> scratch;
    cv::Mat inside(box.size(), CV_8U, cv::Scalar(0));
    fillPolygon(inside, contour, box.tl(), 255, scratch);
    cv::Mat core, around;
    const cv::Mat disc = cv::getStructuringElement(
        cv::MORPH_ELLIPSE, cv::Size(2 * learningBand + 1, 2 * learningBand + 1));
    cv::erode(inside, core, disc, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::dilate(inside, around, disc);
    // The outline's own pixels mix both sides: neither learns them.
    cv::Mat excluded;
    cv::morphologyEx(inside, excluded, cv::MORPH_GRADIENT, cv::Mat());
    for (const QList<QPointF> &polygon : hidden)
        fillPolygon(excluded, polygon, box.tl(), 255, scratch);

    // Counted apart for the pixels of even and odd parity (x + y), so that the model learnt
    // from one half can be tried on the other: colours that only seem to differ because few
    // pixels of each were seen (two textures of the same palette) do not count.
    std::array<std::vector<double>, 2> object{std::vector<double>(binCount, 0.0),
                                              std::vector<double>(binCount, 0.0)};
    std::array<std::vector<double>, 2> background = object;
    std::array<double, 2> objectCount{}, backgroundCount{};
    for (int y = 0; y < box.height; ++y) {
        const uchar *in = inside.ptr<uchar>(y);
        const uchar *c = core.ptr<uchar>(y);
        const uchar *a = around.ptr<uchar>(y);
        const uchar *x = excluded.ptr<uchar>(y);
        const quint16 *bins = frame.bins.data() + size_t(box.y + y) * size_t(frame.width) + box.x;
        for (int i = 0; i < box.width; ++i) {
            if (x[i])
                continue;
            const size_t half = size_t((box.x + i + box.y + y) & 1);
            if (in[i] && !c[i]) {
                object[half][bins[i]] += 1;
                objectCount[half] += 1;
            } else if (!in[i] && a[i]) {
                background[half][bins[i]] += 1;
                backgroundCount[half] += 1;
            }
        }
    }
    if (std::min(objectCount[0], objectCount[1]) < minimumPixels
        || std::min(backgroundCount[0], backgroundCount[1]) < minimumPixels)
        return false;
    const auto fill = [this](const std::vector<double> &o, double on, const std::vector<double> &b,
                             double bn) {
        for (int k = 0; k < binCount; ++k) {
            const double f = o[size_t(k)] / on + unseenShare;
            const double g = b[size_t(k)] / bn + unseenShare;
            posterior[size_t(k)] = float(f / (f + g));
        }
    };
    // Learnt from the even half, tried on the odd one.
    fill(object[0], objectCount[0], background[0], backgroundCount[0]);
    double objectMean = 0, backgroundMean = 0;
    for (int k = 0; k < binCount; ++k) {
        objectMean += object[1][size_t(k)] * posterior[size_t(k)];
        backgroundMean += background[1][size_t(k)] * posterior[size_t(k)];
    }
    separation = objectMean / objectCount[1] - backgroundMean / backgroundCount[1];
    if (!(separation >= separationLeast))
        return false;
    for (int k = 0; k < binCount; ++k) {
        object[0][size_t(k)] += object[1][size_t(k)];
        background[0][size_t(k)] += background[1][size_t(k)];
    }
    fill(object[0], objectCount[0] + objectCount[1], background[0],
         backgroundCount[0] + backgroundCount[1]);
    ready = true;
    return true;
}

void ColourModel::findOutline(const ColourBins &frame, const QList<QPointF> &contour,
                              const QList<bool> &movable, std::vector<double> &found,
                              std::vector<QPointF> &normals) const
{
    const int n = int(contour.size());
    found.assign(size_t(n), std::nan(""));
    normals.assign(size_t(n), QPointF());
    if (!ready || n < 3 || frame.isEmpty())
        return;
    const double area = signedArea(contour);
    if (!(std::abs(area) > 16))
        return;
    const double outward = area > 0 ? 1.0 : -1.0;
    // Samples at half-pixel steps s = k + 0.5 along the normal, k = -reach .. reach - 1; an
    // outline at integer t has the samples k < t inside.
    std::array<float, samples> profile{};

    std::array<double, samples + 1> sumP{}, sumIn{}, sumOut{};
    for (int i = 0; i < n; ++i) {
        if (!movable.value(i, false))
            continue;
        const QPointF &p = contour.at(i);
        const QPointF tangent = contour.at((i + 1) % n) - contour.at((i + n - 1) % n);
        const double length = std::hypot(tangent.x(), tangent.y());
        if (!(length > 1e-6) || !std::isfinite(length) || !std::isfinite(p.x())
            || !std::isfinite(p.y()))
            continue;
        const QPointF along = tangent / length;
        const QPointF normal = outward * QPointF(along.y(), -along.x());
        normals[size_t(i)] = normal;
        bool complete = true;
        for (int k = 0; k < samples && complete; ++k) {
            const double s = k - reach + 0.5;
            float sum = 0;
            // Three lines side by side, against single odd pixels.
            for (int side = -1; side <= 1; ++side) {
                const QPointF q = p + s * normal + double(side) * along;
                const int x = int(std::lround(q.x()));
                const int y = int(std::lround(q.y()));
                if (x < 0 || y < 0 || x >= frame.width || y >= frame.height) {
                    complete = false;
                    break;
                }
                sum += posterior[frame.bins[size_t(y) * size_t(frame.width) + size_t(x)]];
            }
            profile[size_t(k)] = std::clamp(sum / 3, posteriorLimit, 1 - posteriorLimit);
        }
        // Near the frame's border the background side is unknown: the vertex stays.
        if (!complete)
            continue;
        for (int k = 0; k < samples; ++k) {
            const double v = profile[size_t(k)];
            sumP[size_t(k + 1)] = sumP[size_t(k)] + v;
            sumIn[size_t(k + 1)] = sumIn[size_t(k)] + std::log(v);
            sumOut[size_t(k + 1)] = sumOut[size_t(k)] + std::log(1 - v);
        }
        int best = 0;
        double bestScore = -1e300;
        for (int t = -searchRange; t <= searchRange; ++t) {
            const int split = t + reach; // first sample outside
            const double score = (sumIn[size_t(split)] - sumIn[size_t(split - profileWindow)])
                                 + (sumOut[size_t(split + profileWindow)] - sumOut[size_t(split)]);
            // Ties go to the smaller move.
            if (score > bestScore + 1e-9
                || (std::abs(score - bestScore) <= 1e-9 && std::abs(t) < std::abs(best))) {
                bestScore = score;
                best = t;
            }
        }
        const int split = best + reach;
        const double inside =
            (sumP[size_t(split)] - sumP[size_t(split - profileWindow)]) / profileWindow;
        const double outside =
            (sumP[size_t(split + profileWindow)] - sumP[size_t(split)]) / profileWindow;
        if (inside < insideLeast || outside > outsideMost || inside - outside < contrastLeast)
            continue;
        found[size_t(i)] = best;
    }
}

void ColourModel::calibrate(const ColourBins &frame, const QList<QPointF> &contour)
{
    std::vector<QPointF> normals;
    findOutline(frame, contour, QList<bool>(contour.size(), true), bias, normals);
    for (double &b : bias) {
        // Where the colours showed no clear step, nothing says they mislead: they may once
        // the vertex has a background of other colours.
        if (std::isnan(b))
            b = 0;
        else if (std::abs(b) > biasMost)
            b = std::nan("");
    }
}

int ColourModel::snapToOutline(const ColourBins &frame, QList<QPointF> &contour,
                               const QList<bool> &movable, int *toldOut,
                               int *agreeingOut) const
{
    if (toldOut != nullptr)
        *toldOut = 0;
    if (agreeingOut != nullptr)
        *agreeingOut = 0;
    const int n = int(contour.size());
    if (!ready || n < 3 || frame.isEmpty() || bias.size() != size_t(n))
        return 0;
    std::vector<double> found;
    std::vector<QPointF> normals;
    findOutline(frame, contour, movable, found, normals);
    // Measured from where the colours put the outline at the known one.
    for (int i = 0; i < n; ++i)
        found[size_t(i)] -= bias[size_t(i)];
    int told = 0, agreeing = 0;
    for (const double offset : found) {
        if (std::isnan(offset))
            continue;
        ++told;
        agreeing += std::abs(offset) < deadZone ? 1 : 0;
    }
    if (toldOut != nullptr)
        *toldOut = told;
    if (agreeingOut != nullptr)
        *agreeingOut = agreeing;
    if (told == 0 || agreeing < agreementLeast * told)
        return 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        const double offset = found[size_t(i)];
        if (std::isnan(offset) || std::abs(offset) < deadZone)
            continue;
        // An outline moves as a stretch of it: a vertex whose neighbours the colours do not move
        // alike stays (a single odd pixel run, another edge of similar colours beside it).
        const double before = found[size_t((i + n - 1) % n)];
        const double after = found[size_t((i + 1) % n)];
        const double agreement = std::max(neighbourAgreement, 0.5 * std::abs(offset));
        if (!(std::abs(before - offset) <= agreement) && !(std::abs(after - offset) <= agreement))
            continue;
        contour[i] += offset * normals[size_t(i)];
        ++count;
    }
    return count;
}
