// Speed of the robust tracking mode's step where its outline has work to do, and of box
// tracking. BM_RobustStepInnerEdge times one step of a robust run (frame conversion,
// visibility, global motion, drift correction, vertex refinement, colours, the outline's
// repairs, confidence) going on over consecutive frames of a 40-vertex box with a dark band
// inside its outline, 640 x 480 and 1280 x 720: the target is at most 10 ms a frame at
// 640 x 480. BM_BoxStep times trackBox on the same frames. BM_LucasKanade, OpenCV's pyramidal
// Lucas-Kanade on the 40 vertices (21 x 21 window, 3 levels), is the reference the ratios are
// given against.
#include "../common/ratioreporter.h"
#include "boxtracking.h"
#include "robusttracker.h"
#include "trackingscenes.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <map>
#include <memory>

namespace {

constexpr int frameCount = 12;

struct Clip
{
    QList<Image<unsigned char>> frames;
    QList<QList<QPointF>> contours;
    QList<cv::Mat> grey;
};

// A textured box turning slowly with a dark band 6 px inside its outline, rendered once per
// size.
const Clip &clip(int width, int height)
{
    static std::map<std::pair<int, int>, std::shared_ptr<Clip>> cache;
    auto &made = cache[{width, height}];
    if (made)
        return *made;
    made = std::make_shared<Clip>();
    TrackingScenes::Scene scene;
    scene.name = QStringLiteral("bench");
    scene.width = width;
    scene.height = height;
    scene.frameCount = frameCount;
    scene.background = {7, 30, 225, 1};
    TrackingScenes::Body body;
    body.shape = TrackingScenes::rectangleShape(40, 160, 110);
    body.texture = {31, 90, 170, 1.5};
    const QPointF centre(width / 2.0, height / 2.0);
    body.pose = [centre](int f) {
        return TrackingScenes::similarity(centre + QPointF(3.0 * f, 2.0 * f), 0.012 * f, 1);
    };
    scene.bodies.append(body);
    TrackingScenes::Sequence sequence = TrackingScenes::render(scene);
    for (int f = 0; f < frameCount; ++f) {
        {
            QPainter painter(&sequence.frames[f]);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate(0.5, 0.5);
            painter.setTransform(body.pose(f), true);
            painter.setPen(QPen(QColor(10, 10, 10), 3));
            painter.drawRect(QRectF(-74, -49, 148, 98));
        }
        Image<unsigned char> frame;
        frame.fromQImage(sequence.frames[f]);
        made->frames.append(frame);
        made->contours.append(sequence.contours[f]);
        const QImage grey = sequence.frames[f].convertToFormat(QImage::Format_Grayscale8);
        made->grey.append(cv::Mat(grey.height(), grey.width(), CV_8U,
                                  const_cast<uchar *>(grey.constBits()), grey.bytesPerLine())
                              .clone());
    }
    return *made;
}

void BM_RobustStepInnerEdge(benchmark::State &state)
{
    const Clip &c = clip(int(state.range(0)), int(state.range(1)));
    const int w = c.frames[0].width, h = c.frames[0].height;
    auto run = std::make_unique<RobustTrackerRun>();
    int f = 0;
    const auto restart = [&] {
        run = std::make_unique<RobustTrackerRun>();
        run->start(c.frames[0], c.contours[0]);
        run->updateVisibility({}, w, h);
        f = 1;
    };
    restart();
    for (auto _ : state) {
        if (f == frameCount) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        run->updateVisibility({}, w, h);
        benchmark::DoNotOptimize(run->step(c.frames[f]));
        ++f;
    }
}
BENCHMARK(BM_RobustStepInnerEdge)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_BoxStep(benchmark::State &state)
{
    const Clip &c = clip(int(state.range(0)), int(state.range(1)));
    const QRectF box = QPolygonF(c.contours[0]).boundingRect();
    int f = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trackBox(c.frames[f - 1], c.frames[f], box));
        f = f + 1 == frameCount ? 1 : f + 1;
    }
}
BENCHMARK(BM_BoxStep)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_LucasKanade(benchmark::State &state)
{
    const Clip &c = clip(int(state.range(0)), int(state.range(1)));
    std::vector<cv::Point2f> points, tracked;
    for (const QPointF &p : c.contours[0])
        points.emplace_back(float(p.x()), float(p.y()));
    std::vector<uchar> status;
    std::vector<float> errors;
    int f = 1;
    for (auto _ : state) {
        cv::calcOpticalFlowPyrLK(c.grey[f - 1], c.grey[f], points, tracked, status, errors,
                                 cv::Size(21, 21), 3);
        benchmark::DoNotOptimize(tracked.data());
        f = f + 1 == frameCount ? 1 : f + 1;
    }
}
BENCHMARK(BM_LucasKanade)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWithRatios(argc, argv,
                         {{"BM_RobustStepInnerEdge/640/480", "BM_LucasKanade/640/480"},
                          {"BM_RobustStepInnerEdge/1280/720", "BM_LucasKanade/1280/720"},
                          {"BM_BoxStep/640/480", "BM_LucasKanade/640/480"},
                          {"BM_BoxStep/1280/720", "BM_LucasKanade/1280/720"}});
}
