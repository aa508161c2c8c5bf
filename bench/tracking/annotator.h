// The tracking evaluation's measures, apart from any scene: the simulated annotator (how many
// corrections a user must make to keep a tracked outline within a tolerance, and how many of
// them the tracker flagged), silhouette scores (intersection over union, the boundary
// F-measure of the DAVIS benchmark, the symmetric mean boundary distance), the polygon an
// annotator would draw around a silhouette, and the trackers compared: the two tracking modes
// as the labeling controller drives them, copying the outline on, and OpenCV baselines.
//
// Used by eval_tracking (bench/tracking) and by its smoke test. Header-only.
//
// Frame pixels throughout; pixel (x, y) is sampled at the coordinate (x, y) (integer
// coordinates are pixel centres). A silhouette is a CV_8U image of 0 and 1 of the frame's size.
#pragma once

#include "trackerrun.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace Evaluation {

// ---------------------------------------------------------------------------------------------
// Clips and their truth

struct FrameTruth
{
    QList<QPointF> contour;             // exact vertex positions; empty for silhouette truth
    cv::Mat silhouette;                 // CV_8U, 1 inside the object (silhouette truth)
    QVector<QList<QPointF>> occluders;  // outlines of the layers in front of the object
    // Derived from the silhouette by prepare():
    cv::Mat boundary;                   // CV_8U 0/1, the silhouette's inner boundary pixels
    cv::Mat distanceToBoundary;         // CV_32F, distance of every pixel to `boundary`
    QList<QPointF> polygon;             // the outline an annotator draws (vertexBudget points)
};

struct Clip
{
    QString name;
    bool held = false; // in the held part: reported, never tuned on
    QList<QImage> frames;
    QList<FrameTruth> truth;
    int vertexBudget = 40; // vertices of the polygons drawn around silhouettes

    bool vertexTruth() const { return !truth.isEmpty() && !truth.first().contour.isEmpty(); }
    int frameCount() const { return int(frames.size()); }
    // The outline the annotator gives in frame f.
    const QList<QPointF> &annotation(int f) const
    {
        return vertexTruth() ? truth[f].contour : truth[f].polygon;
    }
};

// The inner boundary of a 0/1 mask: its pixels with a 4-neighbour outside it (or at the
// frame's edge).
inline cv::Mat boundaryOf(const cv::Mat &mask)
{
    cv::Mat eroded;
    cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    return mask - eroded;
}

inline cv::Mat distanceTo(const cv::Mat &boundary)
{
    cv::Mat inverted = boundary == 0; // 255 away from the boundary
    cv::Mat distance;
    if (cv::countNonZero(boundary) == 0) {
        distance = cv::Mat(boundary.size(), CV_32F, cv::Scalar(float(boundary.cols + boundary.rows)));
        return distance;
    }
    cv::distanceTransform(inverted, distance, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    return distance;
}

// A polygon filled into a 0/1 mask of width x height; sub-pixel vertices (4 fraction bits).
inline cv::Mat polygonMask(const QList<QPointF> &contour, int width, int height)
{
    cv::Mat mask = cv::Mat::zeros(height, width, CV_8U);
    std::vector<cv::Point> points;
    points.reserve(size_t(contour.size()));
    for (const QPointF &p : contour) {
        const double x = std::isfinite(p.x()) ? std::clamp(p.x(), -1e4, 1e4) : 0.0;
        const double y = std::isfinite(p.y()) ? std::clamp(p.y(), -1e4, 1e4) : 0.0;
        points.emplace_back(int(std::lround(x * 16)), int(std::lround(y * 16)));
    }
    if (points.size() >= 3)
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(1),
                     cv::LINE_8, 4);
    return mask;
}

// The closed polygon an annotator draws around a silhouette: the outer contour of its largest
// region, `budget` vertices spaced evenly along it, the first at its top-most (then left-most)
// pixel, clockwise on screen. Empty for an empty silhouette.
inline QList<QPointF> polygonOf(const cv::Mat &silhouette, int budget)
{
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(silhouette.clone(), contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    if (contours.empty())
        return {};
    size_t largest = 0;
    for (size_t i = 1; i < contours.size(); ++i) {
        if (cv::contourArea(contours[i]) > cv::contourArea(contours[largest]))
            largest = i;
    }
    std::vector<cv::Point> c = contours[largest];
    if (c.size() < 3)
        return {};
    const size_t first = size_t(std::min_element(c.begin(), c.end(),
                                                 [](const cv::Point &a, const cv::Point &b) {
                                                     return a.y < b.y || (a.y == b.y && a.x < b.x);
                                                 })
                                - c.begin());
    std::rotate(c.begin(), c.begin() + long(first), c.end());
    if (cv::contourArea(c, true) < 0) // counter-clockwise in image coordinates
        std::reverse(c.begin() + 1, c.end());
    std::vector<double> along(c.size() + 1, 0.0);
    for (size_t i = 0; i < c.size(); ++i) {
        const cv::Point d = c[(i + 1) % c.size()] - c[i];
        along[i + 1] = along[i] + std::hypot(d.x, d.y);
    }
    const double perimeter = along.back();
    QList<QPointF> polygon;
    size_t segment = 0;
    for (int k = 0; k < budget; ++k) {
        const double s = perimeter * k / budget;
        while (segment + 1 < c.size() && along[segment + 1] <= s)
            ++segment;
        const cv::Point a = c[segment], b = c[(segment + 1) % c.size()];
        const double length = along[segment + 1] - along[segment];
        const double t = length > 0 ? (s - along[segment]) / length : 0;
        polygon.append(QPointF(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
    }
    return polygon;
}

inline void prepare(Clip &clip)
{
    for (FrameTruth &t : clip.truth) {
        if (t.silhouette.empty())
            continue;
        t.boundary = boundaryOf(t.silhouette);
        t.distanceToBoundary = distanceTo(t.boundary);
        t.polygon = polygonOf(t.silhouette, clip.vertexBudget);
    }
}

inline double meanVertexError(const QList<QPointF> &a, const QList<QPointF> &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return 1e9;
    double sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::hypot(a[i].x() - b[i].x(), a[i].y() - b[i].y());
    return std::isfinite(sum) ? sum / a.size() : 1e9;
}

struct SilhouetteScore
{
    double iou = 0;       // intersection over union
    double fMeasure = 0;  // boundary F-measure at 2 px
    double distance = 0;  // symmetric mean boundary distance, pixels
};

// The DAVIS boundary measure with a tolerance of `tolerance` pixels: precision is the share of
// the outline's boundary pixels within the tolerance of the true boundary, recall the share of
// the true boundary within the tolerance of the outline's, F their harmonic mean (1 when both
// are empty, 0 when only one is).
inline SilhouetteScore silhouetteScore(const QList<QPointF> &contour, const FrameTruth &truth,
                                       double tolerance = 2)
{
    SilhouetteScore score;
    const cv::Mat mask = polygonMask(contour, truth.silhouette.cols, truth.silhouette.rows);
    const int both = cv::countNonZero(mask & truth.silhouette);
    const int either = cv::countNonZero(mask | truth.silhouette);
    score.iou = either > 0 ? double(both) / either : 1;
    const cv::Mat boundary = boundaryOf(mask);
    const int found = cv::countNonZero(boundary), wanted = cv::countNonZero(truth.boundary);
    if (found == 0 || wanted == 0) {
        score.fMeasure = found == wanted ? 1 : 0;
        score.distance = found == wanted ? 0 : truth.silhouette.cols + truth.silhouette.rows;
        return score;
    }
    const cv::Mat toFound = distanceTo(boundary);
    const cv::Mat near = truth.distanceToBoundary <= tolerance;
    const cv::Mat nearFound = toFound <= tolerance;
    const double precision = double(cv::countNonZero(boundary & near)) / found;
    const double recall = double(cv::countNonZero(truth.boundary & nearFound)) / wanted;
    score.fMeasure =
        precision + recall > 0 ? 2 * precision * recall / (precision + recall) : 0;
    score.distance = 0.5 * (cv::mean(truth.distanceToBoundary, boundary)[0]
                            + cv::mean(toFound, truth.boundary)[0]);
    return score;
}

// The annotator's error of an outline in frame f: the mean vertex error for vertex truth, the
// symmetric mean boundary distance to the true silhouette otherwise.
inline double frameError(const Clip &clip, int f, const QList<QPointF> &contour)
{
    if (clip.vertexTruth())
        return meanVertexError(contour, clip.truth[f].contour);
    return silhouetteScore(contour, clip.truth[f]).distance;
}

// ---------------------------------------------------------------------------------------------
// Trackers

struct FrameImages
{
    Image<unsigned char> image; // as the tracking modes take it
    cv::Mat grey;               // as the OpenCV baselines take it
};

inline cv::Mat greyOf(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC4,
                          const_cast<uchar *>(rgb.constBits()), size_t(rgb.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(wrapped, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

inline std::vector<FrameImages> convertFrames(const Clip &clip)
{
    std::vector<FrameImages> frames(size_t(clip.frames.size()));
    for (int f = 0; f < clip.frames.size(); ++f) {
        frames[size_t(f)].image.fromQImage(clip.frames[f]);
        frames[size_t(f)].grey = greyOf(clip.frames[f]);
    }
    return frames;
}

struct Outcome
{
    QList<QPointF> contour; // stored for the frame (same vertex count as the start)
    bool stopped = false;   // the run ended here for the user to check
    bool ended = false;     // ... and stored nothing of its own (the last contour is kept)
    bool unsure = false;    // the frame is marked unsure and the run goes on
    double confidence = -1; // 0..1; -1 when the tracker computes none
    TrackerRun::Step step = TrackerRun::Step::Accepted;
};

class Tracker
{
public:
    virtual ~Tracker() = default;
    virtual void start(const FrameImages &frame, const QList<QPointF> &contour,
                       const QVector<QList<QPointF>> &occluders) = 0;
    virtual Outcome step(const FrameImages &frame, const QVector<QList<QPointF>> &occluders) = 0;
    // Goes on from `contour` in `frame` (the frame of the last step), which the annotator put
    // there or accepted; a tracker that keeps nothing across it starts anew.
    virtual void resume(const FrameImages &frame, const QList<QPointF> &contour,
                        const QVector<QList<QPointF>> &occluders)
    {
        start(frame, contour, occluders);
    }
};

// Whether a run marks a frame unsure and goes on: a run with `bool unsure() const` reports it
// there; a run without it marks nothing (it stops instead).
template <typename T, typename = void>
struct HasUnsure : std::false_type
{
};
template <typename T>
struct HasUnsure<T, std::void_t<decltype(std::declval<const T &>().unsure())>> : std::true_type
{
};
template <typename T>
bool markedUnsure(const T &run)
{
    if constexpr (HasUnsure<T>::value)
        return bool(run.unsure());
    else
        return false;
}
// ... or when its step says so: a step `Unsure` (tracked, marked, the run goes on).
template <typename Step, typename = void>
struct HasUnsureStep : std::false_type
{
};
template <typename Step>
struct HasUnsureStep<Step, std::void_t<decltype(Step::Unsure)>> : std::true_type
{
};
template <typename Step>
bool isUnsureStep(Step step)
{
    if constexpr (HasUnsureStep<Step>::value)
        return step == Step::Unsure;
    else
        return false;
}

// A tracking mode driven as the labeling controller drives it. Any step other than Accepted
// ends the run in the program; here the caller decides how to go on: start() begins a new
// run, resume() goes on from a contour the annotator gave or accepted, a new run unless
// `keepAnchor` (then the run's resume(), which keeps what it learnt from its first frame).
class ModeTracker final : public Tracker
{
public:
    explicit ModeTracker(TrackingMode trackingMode, bool keepAnchor = false)
        : mode(trackingMode), keep(keepAnchor)
    {}
    void start(const FrameImages &frame, const QList<QPointF> &contour,
               const QVector<QList<QPointF>> &occluders) override
    {
        run = makeTrackerRun(mode);
        run->start(frame.image, contour);
        run->updateVisibility(occluders, frame.image.width, frame.image.height);
        last = contour;
    }
    void resume(const FrameImages &frame, const QList<QPointF> &contour,
                const QVector<QList<QPointF>> &occluders) override
    {
        if (!keep || !run) {
            start(frame, contour, occluders);
            return;
        }
        run->resume(frame.image, contour);
        run->updateVisibility(occluders, frame.image.width, frame.image.height);
        last = contour;
    }
    Outcome step(const FrameImages &frame, const QVector<QList<QPointF>> &occluders) override
    {
        Outcome outcome;
        run->updateVisibility(occluders, frame.image.width, frame.image.height);
        outcome.step = run->step(frame.image);
        outcome.confidence = run->confidence();
        outcome.unsure = markedUnsure(*run);
        if (outcome.step == TrackerRun::Step::Failed) {
            outcome.contour = last;
            outcome.stopped = outcome.ended = true;
        } else if (outcome.step == TrackerRun::Step::Accepted || isUnsureStep(outcome.step)) {
            outcome.contour = run->contour();
            outcome.unsure = outcome.unsure || isUnsureStep(outcome.step);
        } else {
            // MotionJump, LowConfidence, NoVisiblePoint and any other step end the run.
            outcome.contour = run->contour();
            outcome.stopped = true;
        }
        if (outcome.contour.size() != last.size())
            outcome.contour = last;
        last = outcome.contour;
        return outcome;
    }

private:
    TrackingMode mode;
    bool keep = false;
    std::unique_ptr<TrackerRun> run;
    QList<QPointF> last;
};

// Copies the outline on: what a user has without tracking.
class CopyTracker final : public Tracker
{
public:
    void start(const FrameImages &, const QList<QPointF> &contour,
               const QVector<QList<QPointF>> &) override
    {
        last = contour;
    }
    Outcome step(const FrameImages &, const QVector<QList<QPointF>> &) override
    {
        Outcome outcome;
        outcome.contour = last;
        return outcome;
    }

private:
    QList<QPointF> last;
};

inline std::vector<cv::Point2f> toCv(const QList<QPointF> &contour)
{
    std::vector<cv::Point2f> points;
    points.reserve(size_t(contour.size()));
    for (const QPointF &p : contour)
        points.emplace_back(float(p.x()), float(p.y()));
    return points;
}

// OpenCV baselines: pyramidal Lucas-Kanade (21 x 21 window, 3 levels) frame to frame, then
//  - Vertices: each vertex where Lucas-Kanade puts it (a lost one stays);
//  - VertexSimilarity / VertexHomography: on the outline's vertices, a similarity
//    (estimateAffinePartial2D) or a homography (findHomography) fitted to them with RANSAC
//    (2 px) and applied to the whole outline;
//  - CornerSimilarity: on Shi-Tomasi corners inside the outline (shrunk by 3 px so that the
//    background stays out), a similarity fitted with RANSAC (1 px).
// Too few points or no fit leave the outline where it was.
class LucasKanadeTracker final : public Tracker
{
public:
    enum class Fit { Vertices, VertexSimilarity, VertexHomography, CornerSimilarity };
    explicit LucasKanadeTracker(Fit chosen) : fit(chosen) {}

    void start(const FrameImages &frame, const QList<QPointF> &contour,
               const QVector<QList<QPointF>> &) override
    {
        previous = frame.grey;
        last = contour;
    }
    Outcome step(const FrameImages &frame, const QVector<QList<QPointF>> &) override
    {
        Outcome outcome;
        std::vector<cv::Point2f> from;
        if (fit == Fit::CornerSimilarity) {
            cv::Mat mask = polygonMask(last, previous.cols, previous.rows);
            cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
            cv::goodFeaturesToTrack(previous, from, 200, 0.01, 5, mask);
        } else {
            from = toCv(last);
        }
        std::vector<cv::Point2f> to;
        std::vector<uchar> status;
        std::vector<float> errors;
        if (!from.empty())
            cv::calcOpticalFlowPyrLK(previous, frame.grey, from, to, status, errors,
                                     cv::Size(21, 21), 3);
        std::vector<cv::Point2f> a, b;
        for (size_t i = 0; i < to.size(); ++i) {
            if (status[i] && std::isfinite(to[i].x) && std::isfinite(to[i].y)) {
                a.push_back(from[i]);
                b.push_back(to[i]);
            }
        }
        QList<QPointF> next = last;
        if (fit == Fit::Vertices) {
            for (size_t i = 0; i < to.size(); ++i) {
                if (status[i] && std::isfinite(to[i].x) && std::isfinite(to[i].y))
                    next[int(i)] = QPointF(to[i].x, to[i].y);
            }
        } else if (fit == Fit::VertexHomography) {
            if (a.size() >= 4) {
                const cv::Mat h = cv::findHomography(a, b, cv::RANSAC, 2.0);
                if (!h.empty()) {
                    for (QPointF &p : next) {
                        const double x = p.x(), y = p.y();
                        const double w = h.at<double>(2, 0) * x + h.at<double>(2, 1) * y
                                         + h.at<double>(2, 2);
                        if (std::abs(w) < 1e-9)
                            continue;
                        p = QPointF((h.at<double>(0, 0) * x + h.at<double>(0, 1) * y
                                     + h.at<double>(0, 2)) / w,
                                    (h.at<double>(1, 0) * x + h.at<double>(1, 1) * y
                                     + h.at<double>(1, 2)) / w);
                    }
                }
            }
        } else if (a.size() >= 3) {
            const cv::Mat m = cv::estimateAffinePartial2D(
                a, b, cv::noArray(), cv::RANSAC, fit == Fit::CornerSimilarity ? 1.0 : 2.0);
            if (!m.empty()) {
                for (QPointF &p : next) {
                    const double x = p.x(), y = p.y();
                    p = QPointF(m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2),
                                m.at<double>(1, 0) * x + m.at<double>(1, 1) * y
                                    + m.at<double>(1, 2));
                }
            }
        }
        previous = frame.grey;
        last = next;
        outcome.contour = next;
        return outcome;
    }

private:
    Fit fit;
    cv::Mat previous;
    QList<QPointF> last;
};

// ---------------------------------------------------------------------------------------------
// The simulated annotator

inline constexpr int confidenceBins = 10;

struct AnnotatorResult
{
    int frames = 0;          // frames tracked (1 .. n-1)
    int flagged = 0;         // corrections at frames the tracker stopped at or marked unsure
    int silent = 0;          // corrections at frames it accepted without a mark
    int looks = 0;           // stops at frames that were within the tolerance
    int falseAlarms = 0;     // stops or unsure marks at frames within the tolerance
    QVector<double> error;   // per tracked frame, the error of what the user ends up with
    QVector<double> iou, fMeasure, distance; // silhouette truth only, per tracked frame
    // Per confidence decile (confidence c in [k/10, (k+1)/10), 1 in the last): frames
    // tracked, and how many of them were within the tolerance. Trackers without a
    // confidence leave them empty.
    std::array<int, confidenceBins> binFrames{}, binWithin{};

    int corrections() const { return flagged + silent; }
    double per100(int count) const { return frames > 0 ? 100.0 * count / frames : 0; }
};

// Gives the true outline in frame 0, runs the tracker forward, accepts frames while the error
// stays within `tolerance` and puts the true outline as a key frame at the first frame beyond
// it (a correction), from where a new run starts. A run that stops at a frame within the
// tolerance costs a look: the user accepts the contour and starts a new run from it there.
inline AnnotatorResult annotate(Tracker &tracker, const Clip &clip,
                                const std::vector<FrameImages> &frames, double tolerance)
{
    AnnotatorResult result;
    tracker.start(frames[0], clip.annotation(0), clip.truth[0].occluders);
    for (int f = 1; f < clip.frameCount(); ++f) {
        const Outcome outcome = tracker.step(frames[size_t(f)], clip.truth[f].occluders);
        const double error = frameError(clip, f, outcome.contour);
        const bool within = error <= tolerance;
        ++result.frames;
        if (outcome.confidence >= 0) {
            const int bin = std::clamp(int(outcome.confidence * confidenceBins), 0,
                                       confidenceBins - 1);
            ++result.binFrames[size_t(bin)];
            result.binWithin[size_t(bin)] += within ? 1 : 0;
        }
        const QList<QPointF> *kept = &outcome.contour;
        if (within) {
            if (outcome.stopped)
                ++result.looks;
            if (outcome.stopped || outcome.unsure)
                ++result.falseAlarms;
            if (outcome.stopped)
                tracker.resume(frames[size_t(f)], outcome.contour, clip.truth[f].occluders);
            result.error.append(error);
        } else {
            if (outcome.stopped || outcome.unsure)
                ++result.flagged;
            else
                ++result.silent;
            kept = &clip.annotation(f);
            tracker.resume(frames[size_t(f)], *kept, clip.truth[f].occluders);
            result.error.append(frameError(clip, f, *kept));
        }
        if (!clip.vertexTruth()) {
            const SilhouetteScore s = silhouetteScore(*kept, clip.truth[f]);
            result.iou.append(s.iou);
            result.fMeasure.append(s.fMeasure);
            result.distance.append(s.distance);
        }
    }
    return result;
}

// One run through the whole clip without corrections: per tracked frame the outline the
// tracker stored. A stop is passed over (the run goes on from its contour, as if the user had
// accepted it); a run that ended restarts from its last contour in that frame.
struct FreeRun
{
    QList<QList<QPointF>> contours; // frames 1 .. n-1
    QVector<double> confidence;
    int stops = 0;
};

inline FreeRun runFree(Tracker &tracker, const Clip &clip, const std::vector<FrameImages> &frames)
{
    FreeRun run;
    tracker.start(frames[0], clip.annotation(0), clip.truth[0].occluders);
    for (int f = 1; f < clip.frameCount(); ++f) {
        const Outcome outcome = tracker.step(frames[size_t(f)], clip.truth[f].occluders);
        run.contours.append(outcome.contour);
        run.confidence.append(outcome.confidence);
        run.stops += outcome.stopped ? 1 : 0;
        if (outcome.step == TrackerRun::Step::NoVisiblePoint
            || outcome.step == TrackerRun::Step::Failed)
            tracker.start(frames[size_t(f)], outcome.contour, clip.truth[f].occluders);
    }
    return run;
}

} // namespace Evaluation
