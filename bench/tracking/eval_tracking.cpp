// Tracking evaluation: the classic and robust tracking modes and OpenCV's pyramidal
// Lucas-Kanade, side by side, over synthetic scenes with exact ground truth
// (tests/tracking/trackingscenes.h: textured bodies over textured backgrounds; translation,
// rotation, scaling, perspective; bursts of fast motion; layers crossing in front; a small
// object in noise with exposure steps; a panning camera; a shaking hand-held camera with motion
// blur, flicker, noise and JPEG compression; pale on pale; deforming and articulated bodies;
// 640 x 480 and 1280 x 720).
//
// Every run starts from the true first contour and goes through the whole scene:
//  - the modes are driven through makeTrackerRun as the labeling controller drives them, with
//    the true contours of the layers in front passed to updateVisibility in every frame;
//  - a LowConfidence or MotionJump step would end a run in the program for the user to check;
//    here the run goes on as if the user had accepted the contour, and the frame is counted as
//    flagged;
//  - a NoVisiblePoint or Failed step ends a run; here the run is restarted from its last
//    contour (the stored prediction, or the previous frame's contour after Failed) in that
//    frame, which is scored with that contour, and the restart is counted;
//  - Lucas-Kanade tracks the contour's own vertices frame to frame (21 x 21 window, 3 pyramid
//    levels); a point it loses keeps its last position;
//  - LK+sim, the simple baseline a robust mode has to beat: Lucas-Kanade on corners inside the
//    object and a similarity fitted to them with RANSAC, which carries the whole contour.
//
// Per scene and overall: mean vertex error (pixels, over frames 1..n-1), share of frames whose
// mean vertex error is under 2 px, first frame whose mean error exceeds 10 px, centroid error,
// outline error (distance of each vertex to the true outline, which tells "lost the object"
// from "vertices slid along it"), and milliseconds per frame of tracking alone (frame
// conversion and decoding excluded). For the robust mode, how its confidence goes with the
// error, and its confidence on a blank and on an unrelated frame.
//
// Usage: eval_tracking [--scene NAME]... [--frames]   (--frames prints the robust mode's
// per-frame errors and confidences).
#include "trackerrun.h"
#include "trackingscenes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Score
{
    QVector<double> vertexError, centroidError, outlineError, confidence;
    int flagged = 0;
    int restarts = 0;
    double milliseconds = 0;

    int frames() const { return int(vertexError.size()); }
    double mean(const QVector<double> &values) const
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.isEmpty() ? 0 : sum / values.size();
    }
    int under(double limit) const
    {
        int count = 0;
        for (double e : vertexError)
            count += e < limit ? 1 : 0;
        return count;
    }
    // 1-based frame index into the scene; 0 when never.
    int firstAbove(double limit) const
    {
        for (int i = 0; i < vertexError.size(); ++i) {
            if (vertexError[i] > limit)
                return i + 1;
        }
        return 0;
    }
    void add(const QList<QPointF> &found, const TrackingScenes::Sequence &sequence, int frame)
    {
        const QList<QPointF> &truth = sequence.contours[frame];
        vertexError.append(Synthetic::meanError(found, truth));
        const QPointF c = TrackingScenes::centroid(found) - TrackingScenes::centroid(truth);
        centroidError.append(std::hypot(c.x(), c.y()));
        outlineError.append(TrackingScenes::meanOutlineDistance(found, sequence.outlines[frame]));
    }
};

Score trackWithMode(TrackingMode mode, const TrackingScenes::Sequence &sequence)
{
    Score score;
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    const int w = frame.width, h = frame.height;
    std::unique_ptr<TrackerRun> run = makeTrackerRun(mode);
    run->start(frame, sequence.contours[0]);
    run->updateVisibility(sequence.occluders[0], w, h);
    QList<QPointF> last = sequence.contours[0];
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        timer.start();
        run->updateVisibility(sequence.occluders[f], w, h);
        const TrackerRun::Step step = run->step(frame);
        nanoseconds += timer.nsecsElapsed();
        QList<QPointF> found;
        bool restart = false;
        switch (step) {
        case TrackerRun::Step::Accepted:
            found = run->contour();
            break;
        case TrackerRun::Step::MotionJump:
        case TrackerRun::Step::LowConfidence:
            found = run->contour();
            ++score.flagged;
            break;
        case TrackerRun::Step::NoVisiblePoint:
            found = run->contour();
            restart = true;
            break;
        case TrackerRun::Step::Failed:
            found = last;
            restart = true;
            break;
        }
        if (found.size() != last.size())
            found = last;
        score.add(found, sequence, f);
        score.confidence.append(run->confidence());
        if (restart) {
            ++score.restarts;
            run = makeTrackerRun(mode);
            run->start(frame, found);
            run->updateVisibility(sequence.occluders[f], w, h);
        }
        last = found;
    }
    score.milliseconds = nanoseconds / 1e6 / std::max(1, score.frames());
    return score;
}

cv::Mat greyOf(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const cv::Mat wrapped(rgb.height(), rgb.width(), CV_8UC4, const_cast<uchar *>(rgb.constBits()),
                          size_t(rgb.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(wrapped, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

Score trackWithLucasKanade(const TrackingScenes::Sequence &sequence)
{
    Score score;
    std::vector<cv::Point2f> points;
    for (const QPointF &p : sequence.contours[0])
        points.emplace_back(float(p.x()), float(p.y()));
    cv::Mat previous = greyOf(sequence.frames[0]);
    std::vector<cv::Point2f> tracked;
    std::vector<uchar> status;
    std::vector<float> errors;
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        const cv::Mat next = greyOf(sequence.frames[f]);
        timer.start();
        cv::calcOpticalFlowPyrLK(previous, next, points, tracked, status, errors, cv::Size(21, 21),
                                 3);
        nanoseconds += timer.nsecsElapsed();
        QList<QPointF> found;
        for (size_t i = 0; i < points.size(); ++i) {
            if (status[i] && std::isfinite(tracked[i].x) && std::isfinite(tracked[i].y))
                points[i] = tracked[i];
            found.append(QPointF(points[i].x, points[i].y));
        }
        score.add(found, sequence, f);
        previous = next;
    }
    score.milliseconds = nanoseconds / 1e6 / std::max(1, score.frames());
    return score;
}

// The simple baseline: corners inside the object (Shi-Tomasi, in the contour's polygon shrunk by
// a few pixels so that the background at the outline stays out) tracked frame to frame with
// pyramidal Lucas-Kanade, a similarity fitted to them with RANSAC and applied to the contour.
// Corners are found again in every frame inside the contour carried so far. Fewer than three
// tracked corners, or no fit, leave the contour where it was.
Score trackWithCornerSimilarity(const TrackingScenes::Sequence &sequence)
{
    Score score;
    QList<QPointF> contour = sequence.contours[0];
    cv::Mat previous = greyOf(sequence.frames[0]);
    QElapsedTimer timer;
    qint64 nanoseconds = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        const cv::Mat next = greyOf(sequence.frames[f]);
        timer.start();
        cv::Mat mask = cv::Mat::zeros(previous.size(), CV_8U);
        std::vector<cv::Point> polygon;
        for (const QPointF &p : contour)
            polygon.emplace_back(int(std::lround(p.x())), int(std::lround(p.y())));
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{polygon}, cv::Scalar(255));
        cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
        std::vector<cv::Point2f> corners, tracked;
        cv::goodFeaturesToTrack(previous, corners, 200, 0.01, 5, mask);
        if (corners.size() >= 3) {
            std::vector<uchar> status;
            std::vector<float> errors;
            cv::calcOpticalFlowPyrLK(previous, next, corners, tracked, status, errors,
                                     cv::Size(21, 21), 3);
            std::vector<cv::Point2f> from, to;
            for (size_t i = 0; i < corners.size(); ++i) {
                if (status[i]) {
                    from.push_back(corners[i]);
                    to.push_back(tracked[i]);
                }
            }
            if (from.size() >= 3) {
                const cv::Mat m = cv::estimateAffinePartial2D(from, to, cv::noArray(),
                                                              cv::RANSAC, 1.0);
                if (!m.empty()) {
                    for (QPointF &p : contour) {
                        const double x = p.x(), y = p.y();
                        p = QPointF(m.at<double>(0, 0) * x + m.at<double>(0, 1) * y
                                        + m.at<double>(0, 2),
                                    m.at<double>(1, 0) * x + m.at<double>(1, 1) * y
                                        + m.at<double>(1, 2));
                    }
                }
            }
        }
        nanoseconds += timer.nsecsElapsed();
        score.add(contour, sequence, f);
        previous = next;
    }
    score.milliseconds = nanoseconds / 1e6 / std::max(1, score.frames());
    return score;
}

struct Totals
{
    double errorSum = 0, centroidSum = 0, outlineSum = 0, milliseconds = 0;
    int frames = 0, under2 = 0, scenes = 0, scenesNeverAbove10 = 0, flagged = 0, restarts = 0;

    void add(const Score &s)
    {
        for (int i = 0; i < s.frames(); ++i) {
            errorSum += s.vertexError[i];
            centroidSum += s.centroidError[i];
            outlineSum += s.outlineError[i];
        }
        frames += s.frames();
        under2 += s.under(2);
        ++scenes;
        scenesNeverAbove10 += s.firstAbove(10) == 0 ? 1 : 0;
        flagged += s.flagged;
        restarts += s.restarts;
        milliseconds += s.milliseconds;
    }
};

void printRow(const char *scene, const char *tracker, const Score &s)
{
    const int first = s.firstAbove(10);
    std::printf("%-26s %-8s %8.2f %6.0f%% %8s %9.2f %8.2f %8.2f %5d %5d\n", scene, tracker,
                s.mean(s.vertexError), 100.0 * s.under(2) / std::max(1, s.frames()),
                first ? qPrintable(QString::number(first)) : "-", s.mean(s.centroidError),
                s.mean(s.outlineError), s.milliseconds, s.flagged, s.restarts);
}

void printTotals(const char *tracker, const Totals &t)
{
    const int n = std::max(1, t.frames);
    std::printf("%-26s %-8s %8.2f %6.0f%% %5d/%-2d %9.2f %8.2f %8.2f %5d %5d\n", "overall", tracker,
                t.errorSum / n, 100.0 * t.under2 / n, t.scenesNeverAbove10, t.scenes,
                t.centroidSum / n, t.outlineSum / n, t.milliseconds / std::max(1, t.scenes),
                t.flagged, t.restarts);
}

double pearson(const QVector<double> &a, const QVector<double> &b)
{
    const int n = int(std::min(a.size(), b.size()));
    if (n < 2)
        return 0;
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// The robust mode's confidence after one step from a scene's first frame into `next`.
double confidenceInto(const TrackingScenes::Sequence &sequence, const QImage &next)
{
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    std::unique_ptr<TrackerRun> run = makeTrackerRun(TrackingMode::Robust);
    run->start(frame, sequence.contours[0]);
    run->updateVisibility({}, frame.width, frame.height);
    frame.fromQImage(next);
    run->updateVisibility({}, frame.width, frame.height);
    run->step(frame);
    return run->confidence();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList only;
    bool perFrame = false;
    const QStringList arguments = app.arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--scene") && i + 1 < arguments.size())
            only.append(arguments[++i]);
        else if (arguments[i] == QLatin1String("--frames"))
            perFrame = true;
    }

    std::printf("Vertex errors in pixels; <2px: share of frames with mean vertex error under 2 px; "
                ">10px: first frame whose mean error exceeds 10 px (overall: scenes never above "
                "10 px); ms: per frame, tracking only; flag: LowConfidence/MotionJump steps "
                "continued; rest: restarts after NoVisiblePoint/Failed.\n\n");
    std::printf("%-26s %-8s %8s %7s %8s %9s %8s %8s %5s %5s\n", "scene", "tracker", "vertex",
                "<2px", ">10px", "centroid", "outline", "ms", "flag", "rest");

    Totals classicTotals, robustTotals, lkTotals, baselineTotals;
    QVector<double> allConfidence, allError;
    QVector<double> confidenceGood, confidenceBad;
    QList<double> blankConfidence, unrelatedConfidence;
    const QList<TrackingScenes::Scene> scenes = TrackingScenes::evaluationScenes();
    QImage unrelated;
    for (const TrackingScenes::Scene &scene : scenes) {
        if (!only.isEmpty() && !only.contains(scene.name))
            continue;
        const TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
        const QByteArray name = scene.name.toUtf8();
        const Score classic = trackWithMode(TrackingMode::Classic, sequence);
        const Score robust = trackWithMode(TrackingMode::Robust, sequence);
        const Score lk = trackWithLucasKanade(sequence);
        const Score baseline = trackWithCornerSimilarity(sequence);
        printRow(name.constData(), "classic", classic);
        printRow(name.constData(), "robust", robust);
        printRow(name.constData(), "LK", lk);
        printRow(name.constData(), "LK+sim", baseline);
        std::fflush(stdout);
        classicTotals.add(classic);
        robustTotals.add(robust);
        lkTotals.add(lk);
        baselineTotals.add(baseline);
        for (int i = 0; i < robust.frames(); ++i) {
            allConfidence.append(robust.confidence[i]);
            allError.append(robust.vertexError[i]);
            if (robust.vertexError[i] < 2)
                confidenceGood.append(robust.confidence[i]);
            else if (robust.vertexError[i] > 5)
                confidenceBad.append(robust.confidence[i]);
        }
        if (perFrame) {
            for (int i = 0; i < robust.frames(); ++i)
                std::printf(
                    "    frame %2d  robust %6.2f (outline %5.2f) conf %.2f   classic %6.2f\n",
                    i + 1, robust.vertexError[i], robust.outlineError[i], robust.confidence[i],
                    classic.vertexError[i]);
        }
        QImage blank(sequence.frames[0].size(), QImage::Format_RGB32);
        blank.fill(Qt::black);
        blankConfidence.append(confidenceInto(sequence, blank));
        // A frame of the previous scene of the same size, or the background moved away.
        if (unrelated.size() != sequence.frames[0].size())
            unrelated = TrackingScenes::renderBackground(scene, QPointF(517, 389));
        unrelatedConfidence.append(confidenceInto(sequence, unrelated));
        unrelated = sequence.frames.last();
    }
    std::printf("\n");
    printTotals("classic", classicTotals);
    printTotals("robust", robustTotals);
    printTotals("LK", lkTotals);
    printTotals("LK+sim", baselineTotals);

    const auto average = [](const auto &values) {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.isEmpty() ? 0.0 : sum / values.size();
    };
    const auto lowest = [](const auto &values) {
        double m = 1;
        for (double v : values)
            m = std::min(m, v);
        return m;
    };
    const auto highest = [](const auto &values) {
        double m = 0;
        for (double v : values)
            m = std::max(m, v);
        return m;
    };
    std::printf("\nRobust confidence: correlation with the frame's mean vertex error %.2f; "
                "mean %.2f (lowest %.2f) on %d frames under 2 px, mean %.2f (highest %.2f) on "
                "%d frames over 5 px\n",
                pearson(allConfidence, allError), average(confidenceGood), lowest(confidenceGood),
                int(confidenceGood.size()), average(confidenceBad), highest(confidenceBad),
                int(confidenceBad.size()));
    std::printf("Robust confidence on a blank frame: mean %.2f, highest %.2f; on an unrelated "
                "frame: mean %.2f, highest %.2f\n",
                average(blankConfidence), highest(blankConfidence), average(unrelatedConfidence),
                highest(unrelatedConfidence));
    return 0;
}
