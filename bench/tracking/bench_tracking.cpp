// Speed and accuracy of one tracking step.
//
// BM_TrackingStep times what a classic tracking run does per frame (frame conversion,
// visibility test, coarse-to-fine tracking, new template patches, template blend) for contours
// of 40 and 150 vertices on 640 x 480 and 1280 x 720 frames, always as the first step after the
// start (its wider crop) from the same templates. BM_ClassicStep times the same work as the
// ordinary steps of a run going on over consecutive frames. BM_RobustStep times one step of the
// robust mode (frame conversion, visibility, global motion, drift correction, vertex refinement,
// confidence) through a run going on over consecutive frames, 40 vertices on 640 x 480.
// BM_DecodeJpeg / BM_DecodePng time QImage::load of the same frame, the reference for the
// steps' cost. BM_LucasKanade times cv::calcOpticalFlowPyrLK (5 levels, 23 x 23 window) on the
// same points. Before the timings, the mean vertex error of whole runs over synthetic sequences
// (with and without a layer passing in front) is printed for the tracker and for Lucas-Kanade;
// eval_tracking compares the modes in depth.
#include "../common/ratioreporter.h"
#include "contourtracker.h"
#include "robusttracker.h"
#include "syntheticsequence.h"
#include "trackingrun.h"
#include "visibility.h"

#include <QCoreApplication>
#include <QMap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

constexpr int sequenceLength = 16;

struct Fixture
{
    Synthetic::Sequence sequence;
    QString jpegPath;
    QString pngPath;
};

QTemporaryDir &scratchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

// Sequences are rendered once per size, vertex count and occlusion.
const Fixture &fixture(int width, int height, int vertices, bool occluded)
{
    static QMap<QString, std::shared_ptr<Fixture>> cache;
    const QString key =
        QStringLiteral("%1x%2-%3-%4").arg(width).arg(height).arg(vertices).arg(occluded);
    if (!cache.contains(key)) {
        auto made = std::make_shared<Fixture>();
        const Synthetic::Layer object = Synthetic::movingObject(vertices, width, height);
        const Synthetic::Layer occluder = Synthetic::passingOccluder(width, height);
        made->sequence = Synthetic::render(width, height, sequenceLength, object,
                                           occluded ? &occluder : nullptr);
        made->jpegPath = scratchFolder().filePath(key + QStringLiteral(".jpg"));
        made->pngPath = scratchFolder().filePath(key + QStringLiteral(".png"));
        made->sequence.frames[1].save(made->jpegPath, nullptr, 95);
        made->sequence.frames[1].save(made->pngPath);
        cache.insert(key, made);
    }
    return *cache.value(key);
}

QVector<QList<QPointF>> occludersAt(const Synthetic::Sequence &sequence, int frame)
{
    QVector<QList<QPointF>> list;
    if (!sequence.occluderContours.isEmpty())
        list.append(sequence.occluderContours[frame]);
    return list;
}

// Mean vertex error over a forward run through the whole sequence.
double trackerError(const Synthetic::Sequence &sequence)
{
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    ContourTrackingRun run;
    run.start(frame, sequence.objectContours[0]);
    run.updateVisibility(occludersAt(sequence, 0), frame.width, frame.height);
    double sum = 0;
    int count = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        run.updateVisibility(occludersAt(sequence, f), frame.width, frame.height);
        const ContourTrackingRun::Step outcome = run.step(frame);
        if (outcome == ContourTrackingRun::Step::Failed)
            break;
        sum += Synthetic::meanError(run.contour(), sequence.objectContours[f]);
        ++count;
        if (outcome != ContourTrackingRun::Step::Accepted)
            break;
    }
    // A run that stopped early is reported as such rather than hidden in the mean.
    if (count != sequence.frames.size() - 1)
        std::printf("  (tracker run stopped after %d of %d frames)\n", count,
                    int(sequence.frames.size()) - 1);
    return count ? sum / count : 0;
}

void BM_TrackingStep(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int vertices = static_cast<int>(state.range(2));
    const Synthetic::Sequence &sequence = fixture(width, height, vertices, false).sequence;
    const QList<QPointF> &start = sequence.objectContours[0];

    Image<unsigned char> first;
    first.fromQImage(sequence.frames[0]);
    ImPyramid pyramid;
    const QPointF offset =
        buildPyramidAroundContour(pyramid, first, start, TrackingSettings::pyramidLevelCount, 0);
    QList<QPointF> local = start;
    for (QPointF &p : local)
        p -= offset;
    ContourPatchPyramid templates;
    templates.build(pyramid, local);

    Image<unsigned char> frame;
    // Kept across steps, as a tracking run keeps it.
    ImPyramid framePyramid;
    ContourPatchPyramid newTemplates;
    QList<QPointF> result(start.size());
    const QVector<QList<QPointF>> occluders;
    for (auto _ : state) {
        frame.fromQImage(sequence.frames[1]);
        QList<bool> visible(start.size(), true);
        computeVisibility(visible, start, occluders, frame.width, frame.height,
                          TrackingSettings::visibilityRadius);
        trackContour(result, newTemplates, start, start, visible, templates, frame,
                     TrackingSettings::smoothness, TrackingSettings::maxIterations,
                     TrackingSettings::firstStepMargin, framePyramid, NewTemplates::PatchesOnly);
        templates.blend(newTemplates, TrackingSettings::templateBlendRate);
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["err_px"] = Synthetic::meanError(result, sequence.objectContours[1]);
}

// A run steps through the sequence frame after frame; at its end it starts again from the first
// frame (outside the timing), so every timed step is an ordinary one: frame conversion,
// visibility, the step with its later-step crop margin, on templates blended over the run.
template<typename Run>
void runSteps(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int vertices = static_cast<int>(state.range(2));
    const Synthetic::Sequence &sequence = fixture(width, height, vertices, false).sequence;
    const QVector<QList<QPointF>> occluders;
    Image<unsigned char> frame;
    Run run;
    int next = 0;
    const auto restart = [&] {
        frame.fromQImage(sequence.frames[0]);
        run.start(frame, sequence.objectContours[0]);
        run.updateVisibility(occluders, frame.width, frame.height);
        // The first step also prepares the run's first frame: not an ordinary step.
        frame.fromQImage(sequence.frames[1]);
        run.updateVisibility(occluders, frame.width, frame.height);
        run.step(frame);
        next = 2;
    };
    restart();
    double error = 0;
    int steps = 0;
    for (auto _ : state) {
        if (next == sequence.frames.size()) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        frame.fromQImage(sequence.frames[next]);
        run.updateVisibility(occluders, frame.width, frame.height);
        run.step(frame);
        benchmark::DoNotOptimize(run.contour().constData());
        error += Synthetic::meanError(run.contour(), sequence.objectContours[next]);
        ++steps;
        ++next;
    }
    state.counters["err_px"] = steps ? error / steps : 0;
}

void BM_ClassicStep(benchmark::State &state)
{
    runSteps<ContourTrackingRun>(state);
}

void BM_RobustStep(benchmark::State &state)
{
    runSteps<RobustTrackerRun>(state);
}

void decode(benchmark::State &state, bool jpeg)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const Fixture &f = fixture(width, height, 40, false);
    const QString path = jpeg ? f.jpegPath : f.pngPath;
    QImage image;
    for (auto _ : state) {
        image.load(path);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_DecodeJpeg(benchmark::State &state)
{
    decode(state, true);
}

void BM_DecodePng(benchmark::State &state)
{
    decode(state, false);
}

cv::Mat greyOf(const QImage &image)
{
    const cv::Mat wrapped(image.height(), image.width(), CV_8UC4,
                          const_cast<uchar *>(image.constBits()),
                          static_cast<size_t>(image.bytesPerLine()));
    cv::Mat grey;
    cv::cvtColor(wrapped, grey, cv::COLOR_BGRA2GRAY);
    return grey;
}

std::vector<cv::Point2f> toCv(const QList<QPointF> &points)
{
    std::vector<cv::Point2f> out;
    for (const QPointF &p : points)
        out.emplace_back(static_cast<float>(p.x()), static_cast<float>(p.y()));
    return out;
}

void lucasKanade(const cv::Mat &from, const cv::Mat &to, const std::vector<cv::Point2f> &points,
                 std::vector<cv::Point2f> &tracked)
{
    std::vector<uchar> status;
    std::vector<float> error;
    cv::calcOpticalFlowPyrLK(from, to, points, tracked, status, error, cv::Size(23, 23), 4);
    // Lost points keep their last position.
    for (size_t i = 0; i < points.size(); ++i)
        if (!status[i])
            tracked[i] = points[i];
}

double lucasKanadeError(const Synthetic::Sequence &sequence)
{
    std::vector<cv::Point2f> points = toCv(sequence.objectContours[0]);
    cv::Mat previous = greyOf(sequence.frames[0]);
    double sum = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        const cv::Mat next = greyOf(sequence.frames[f]);
        std::vector<cv::Point2f> tracked;
        lucasKanade(previous, next, points, tracked);
        points = tracked;
        previous = next;
        QList<QPointF> asQt;
        for (const cv::Point2f &p : points)
            asQt.append(QPointF(p.x, p.y));
        sum += Synthetic::meanError(asQt, sequence.objectContours[f]);
    }
    return sum / (sequence.frames.size() - 1);
}

void BM_LucasKanade(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int vertices = static_cast<int>(state.range(2));
    const Synthetic::Sequence &sequence = fixture(width, height, vertices, false).sequence;
    const std::vector<cv::Point2f> points = toCv(sequence.objectContours[0]);
    const cv::Mat previous = greyOf(sequence.frames[0]);
    std::vector<cv::Point2f> tracked;
    for (auto _ : state) {
        const cv::Mat next = greyOf(sequence.frames[1]);
        lucasKanade(previous, next, points, tracked);
        benchmark::DoNotOptimize(tracked.data());
    }
    QList<QPointF> asQt;
    for (const cv::Point2f &p : tracked)
        asQt.append(QPointF(p.x, p.y));
    state.counters["err_px"] = Synthetic::meanError(asQt, sequence.objectContours[1]);
}

void printAccuracy()
{
    std::printf("Mean vertex error over %d-frame runs (pixels):\n", sequenceLength - 1);
    for (const bool occluded : {false, true}) {
        for (const int vertices : {40, 150}) {
            const Synthetic::Sequence &sequence = fixture(640, 480, vertices, occluded).sequence;
            std::printf("  640x480, %3d vertices, %-22s tracker %.3f", vertices,
                        occluded ? "layer passing in front" : "no occlusion",
                        trackerError(sequence));
            std::printf("  Lucas-Kanade %.3f", lucasKanadeError(sequence));
            std::printf("\n");
        }
    }
    std::fflush(stdout);
}

void stepSizes(benchmark::internal::Benchmark *b)
{
    for (const auto &size : {std::pair{640, 480}, std::pair{1280, 720}})
        for (const int vertices : {40, 150})
            b->Args({size.first, size.second, vertices});
    b->Unit(benchmark::kMillisecond);
}

void frameSizes(benchmark::internal::Benchmark *b)
{
    b->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_TrackingStep)->Apply(stepSizes);
BENCHMARK(BM_DecodeJpeg)->Apply(frameSizes);
BENCHMARK(BM_DecodePng)->Apply(frameSizes);
BENCHMARK(BM_LucasKanade)->Apply(stepSizes);
BENCHMARK(BM_ClassicStep)->Apply(stepSizes);
BENCHMARK(BM_RobustStep)->Args({640, 480, 40})->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Image-format plug-ins (JPEG) are found through the application object.
    QCoreApplication app(argc, argv);
    printAccuracy();
    return runWithRatios(argc, argv,
                         {{"BM_TrackingStep/640/480/40", "BM_DecodeJpeg/640/480"},
                          {"BM_ClassicStep/640/480/40", "BM_DecodeJpeg/640/480"},
                          {"BM_ClassicStep/640/480/150", "BM_DecodeJpeg/640/480"},
                          {"BM_ClassicStep/1280/720/40", "BM_DecodeJpeg/1280/720"},
                          {"BM_ClassicStep/1280/720/150", "BM_DecodeJpeg/1280/720"},
                          {"BM_RobustStep/640/480/40", "BM_DecodeJpeg/640/480"},
                          {"BM_RobustStep/640/480/40", "BM_ClassicStep/640/480/40"}});
}
