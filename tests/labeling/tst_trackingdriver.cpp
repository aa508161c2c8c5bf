// The tracking driver through the labeling controller: where a run refuses to
// start and where it stops, which layers hide the tracked points, what is
// shown while it runs, that nothing else may change the frames or the layers
// meanwhile (the main window's close included), and the tracking commands end
// to end on synthetic clips with known motion written as png frames.
#include "../common/filedialogchoice.h"
#include "../common/warnings.h"
#include "../tracking/syntheticsequence.h"
#include "labelingrig.h"
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Writes the frames of `sequence` as f000.png, f001.png, ... into `folder`.
void writeSequence(const QString &folder, const Synthetic::Sequence &sequence)
{
    QDir().mkpath(folder);
    for (int k = 0; k < sequence.frames.size(); ++k) {
        QVERIFY(sequence.frames[k].save(
            folder + QStringLiteral("/f%1.png").arg(k, 3, 10, QLatin1Char('0'))));
    }
}

// A bright shaded disc of radius `radius` on a dark background whose centre
// follows `xs` along y = 90 in 320 x 180 frames; the contour has 30 vertices.
Synthetic::Sequence discClip(const QList<double> &xs, double radius)
{
    Synthetic::Sequence clip;
    for (double x : xs) {
        QImage frame(320, 180, QImage::Format_RGB32);
        frame.fill(QColor(20, 30, 40));
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0.5, 0.5);
        QRadialGradient shade(QPointF(x - radius / 3, 90 - radius / 3), 1.4 * radius);
        shade.setColorAt(0, QColor(250, 240, 200));
        shade.setColorAt(1, QColor(120, 90, 60));
        painter.setPen(Qt::NoPen);
        painter.setBrush(shade);
        painter.drawEllipse(QPointF(x, 90), radius, radius);
        painter.end();
        clip.frames.append(frame);
        QList<QPointF> contour;
        for (int k = 0; k < 30; ++k) {
            const double t = 2 * M_PI * k / 30;
            contour.append(QPointF(x + radius * std::cos(t), 90 + radius * std::sin(t)));
        }
        clip.objectContours.append(contour);
    }
    return clip;
}

bool allFinite(const LayerObject &layer)
{
    for (const ContourLabel &c : layer.contours) {
        for (const QPointF &p : c.points) {
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
                return false;
        }
    }
    return true;
}

QList<int> framesWhere(const QList<bool> &flags)
{
    QList<int> frames;
    for (int g = 0; g < flags.size(); ++g) {
        if (flags[g])
            frames.append(g);
    }
    return frames;
}

// `frames` and `frame`, in order.
QList<int> with(QList<int> frames, int frame)
{
    if (!frames.contains(frame))
        frames.append(frame);
    std::sort(frames.begin(), frames.end());
    return frames;
}

// Counts the frame images the controller sends to the view.
int *countImages(VideoLabeling &labeling)
{
    auto *count = new int(0);
    QObject::connect(&labeling.sequence(), &VideoSequence::ImageChanged, &labeling,
                     [count](QImage &) { ++*count; });
    QObject::connect(&labeling, &QObject::destroyed, [count] { delete count; });
    return count;
}

QList<int> range(int first, int last)
{
    QList<int> frames;
    for (int g = first; g <= last; ++g)
        frames.append(g);
    return frames;
}

// Mean vertex error of the layer's contours against the truth over `frames`.
double meanError(const LayerObject &layer, const QList<QList<QPointF>> &truth,
                 const QList<int> &frames)
{
    double sum = 0;
    for (int g : frames)
        sum += Synthetic::meanError(layer.contours[g].points, truth[g]);
    return frames.isEmpty() ? 0 : sum / frames.size();
}

// Chooses "title>entry" (or a top-level "entry") in the next pop-up menu.
ModalAnswerer *chooseFromMenu(const QString &choice)
{
    return new ModalAnswerer([choice](QWidget *w) {
        auto *menu = qobject_cast<QMenu *>(w);
        QVERIFY(menu);
        const QStringList path = choice.split('>');
        QAction *entry = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->text() == path.first())
                entry = a;
        }
        QVERIFY(entry);
        if (path.size() == 2) {
            // Opens the submenu at once, as hovering its entry would after a delay.
            menu->setActiveAction(entry);
            menu = entry->menu();
            QVERIFY(menu && menu->isVisible());
            entry = nullptr;
            for (QAction *a : menu->actions()) {
                if (a->text() == path.last())
                    entry = a;
            }
            QVERIFY(entry);
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    });
}

// What a run does meanwhile, for the refusal tests.
enum class Attempt {
    NextFrame,
    PreviousFrame,
    FirstFrame,
    LastFrame,
    GotoFrame,
    OpenFolder,
    MousePress,
    ContextMenu,
    DeleteContour,
    RemoveTrackings,
    NestedRun,
    SaveProject,
    LoadProject,
    ExportLabels,
};

} // namespace

Q_DECLARE_METATYPE(Attempt)

Q_DECLARE_METATYPE(TrackingMode)

class TestTrackingDriver : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString still;      // 12 frames of 120 x 90, the blob standing still
    QString moving;     // 16 frames of 320 x 240, the blob moving and turning
    QString occluded;   // the same with a smaller blob passing in front
    QString unreadable; // the first 6 moving frames, the fourth not an image
    Synthetic::Sequence stillClip;
    Synthetic::Sequence movingClip;
    Synthetic::Sequence occludedClip;

    // The clip's truth in `frame` as the active layer's only frame, shown and selected.
    static void startAt(LabelingRig &rig, const QString &folder, const QList<QList<QPointF>> &truth,
                        int frame, double depth = 50)
    {
        rig.open(folder);
        const int n = rig.labeling.numFrames();
        rig.labeling.setLayers({polygonLayer(n, truth[frame], frame, frame, depth)});
        rig.selectAt(frame);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        Synthetic::Layer blob = Synthetic::movingObject(20, 120, 90);
        blob.velocity = QPointF(0, 0);
        blob.rotationRate = 0;
        stillClip = Synthetic::render(120, 90, 12, blob);
        still = dir.filePath("still");
        writeSequence(still, stillClip);

        const Synthetic::Layer object = Synthetic::movingObject(40, 320, 240);
        const Synthetic::Layer occluder = Synthetic::passingOccluder(320, 240);
        movingClip = Synthetic::render(320, 240, 16, object);
        moving = dir.filePath("moving");
        writeSequence(moving, movingClip);
        occludedClip = Synthetic::render(320, 240, 16, object, &occluder);
        occluded = dir.filePath("occluded");
        writeSequence(occluded, occludedClip);

        unreadable = dir.filePath("unreadable");
        Synthetic::Sequence six = movingClip;
        six.frames = six.frames.mid(0, 6);
        writeSequence(unreadable, six);
        QFile broken(unreadable + "/f003.png");
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not an image");
    }

    void init() { failOnUnexpectedWarnings(); }

    // --- Where a run starts and stops ---------------------------------------

    void stopsAtTheVideoEnds_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("trackedFrames");
        QTest::addColumn<int>("lastFrame");
        // 12 frames.
        QTest::newRow("5 forward from the third last frame")
            << 9 << true << 5 << QList<int>{10, 11} << 11;
        QTest::newRow("5 backward from frame 2") << 2 << false << 5 << QList<int>{0, 1} << 0;
        QTest::newRow("forward from the last frame") << 11 << true << 1 << QList<int>{} << 11;
        QTest::newRow("backward from frame 0") << 0 << false << 10 << QList<int>{} << 0;
        QTest::newRow("1 forward") << 4 << true << 1 << QList<int>{5} << 5;
        QTest::newRow("10 forward") << 1 << true << 10 << range(2, 11) << 11;
        QTest::newRow("no frame to track") << 4 << true << 0 << QList<int>{} << 4;
    }

    void stopsAtTheVideoEnds()
    {
        QFETCH(int, start);
        QFETCH(bool, forward);
        QFETCH(int, count);
        QFETCH(QList<int>, trackedFrames);
        QFETCH(int, lastFrame);
        LabelingRig rig;
        startAt(rig, still, stillClip.objectContours, start);
        QSignalSpy runs(&rig.labeling, &VideoLabeling::trackingStateChanged);
        const int *shown = countImages(rig.labeling);
        rig.labeling.trackFrames(forward, count);
        QVERIFY(waitForTracking(rig.labeling));

        QCOMPARE(rig.labeling.currentFrame(), lastFrame);
        const LayerObject &layer = rig.layer(0);
        // The frame the layer was created in carries every flag from the start.
        QCOMPARE(framesWhere(layer.tracked), with(trackedFrames, start));
        // Every frame of this still clip passes the motion check.
        const QList<int> keyFrames = with(trackedFrames, start);
        QCOMPARE(framesWhere(layer.globalLabel), keyFrames);
        QCOMPARE(layer.startFrame, keyFrames.first());
        QCOMPARE(layer.endFrame, keyFrames.last());
        QCOMPARE(*shown, trackedFrames.size());
        QCOMPARE(rig.updates->size(), trackedFrames.size());
        for (int g : trackedFrames)
            QVERIFY(Synthetic::meanError(layer.contours[g].points, stillClip.objectContours[g])
                    < 0.5);
        // A refused run shows no wait cursor at all.
        QCOMPARE(runs.size(), trackedFrames.isEmpty() ? 0 : 2);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(rig.labeling.interactionEnabled);
        QVERIFY(!rig.labeling.isTracking());
    }

    // With the robust tracker the key frames stay the user's: a run on from a
    // tracked frame makes that frame a key frame, the frames it tracks are
    // tracked frames only.
    void robustRunsKeepTheUsersKeyFrames()
    {
        LabelingRig rig;
        startAt(rig, still, stillClip.objectContours, 1);
        rig.labeling.trackingMode = TrackingMode::Robust;
        rig.labeling.trackFrames(true, 3);
        QVERIFY(waitForTracking(rig.labeling));
        QCOMPARE(framesWhere(rig.layer(0).tracked), range(1, 4));
        QCOMPARE(framesWhere(rig.layer(0).globalLabel), QList<int>{1});
        rig.labeling.gotoFrame(5);
        rig.labeling.trackFrames(true, 2);
        QVERIFY(waitForTracking(rig.labeling));
        QCOMPARE(framesWhere(rig.layer(0).tracked), range(1, 6));
        QCOMPARE(framesWhere(rig.layer(0).globalLabel), (QList<int>{1, 4}));
        const ContourLabel &start = rig.layer(0).contours[4];
        QCOMPARE(start.labeled, QList<bool>(start.points.size(), true));
    }

    // "Track between key frames" from a frame strictly between two key
    // frames: the frames between follow the object and become tracked
    // frames, the key frames stay, and one undo step takes it all back.
    void trackBetweenKeyFrames_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::newRow("classic") << TrackingMode::Classic;
        QTest::newRow("robust") << TrackingMode::Robust;
    }

    void trackBetweenKeyFrames()
    {
        QFETCH(TrackingMode, mode);
        LabelingRig rig;
        rig.open(moving);
        rig.labeling.trackingMode = mode;
        const QList<QList<QPointF>> &truth = movingClip.objectContours;
        // Key frames 2 and 8 hold the true outline; the frames between a stale copy.
        rig.labeling.setLayers({polygonLayer(16, truth[2], 2, 8, 50)});
        changeLayer(rig.labeling, 0, [&truth](LayerObject &l) {
            for (qsizetype k = 0; k < truth[8].size(); ++k)
                l.contours[8].setPoint(int(k), truth[8][k], true);
            l.globalLabel[8] = true;
        });
        rig.selectAt(5);
        const LayerObject before = rig.layer(0);
        const QList<LayerMenuEntry> menu = rig.labeling.contextMenuEntries(false);
        QVERIFY(std::any_of(menu.begin(), menu.end(), [](const LayerMenuEntry &e) {
            return e.code == VideoLabeling::TrackBetweenKeyFrames
                   && e.text == QStringLiteral("Track between key frames");
        }));
        QSignalSpy runs(&rig.labeling, &VideoLabeling::trackingStateChanged);
        const int steps = rig.labeling.undoStack()->count();
        rig.labeling.executeCommand(VideoLabeling::TrackBetweenKeyFrames);
        QVERIFY(waitForTracking(rig.labeling));
        QCOMPARE(runs.size(), 2);

        const LayerObject &layer = rig.layer(0);
        QCOMPARE(layer.startFrame, 2);
        QCOMPARE(layer.endFrame, 8);
        QCOMPARE(layer.contours[2].points, before.contours[2].points);
        QCOMPARE(layer.contours[8].points, before.contours[8].points);
        QCOMPARE(framesWhere(layer.globalLabel), (QList<int>{2, 8}));
        const QList<int> between = range(3, 7);
        for (int g : between)
            QVERIFY(layer.tracked[g]);
        const double error = meanError(layer, truth, between);
        QVERIFY2(error < 1.0, qPrintable(QString::number(error)));
        QCOMPARE(rig.labeling.currentFrame(), 5);
        QVERIFY(rig.labeling.interactionEnabled);
        QVERIFY(!QApplication::overrideCursor());

        QCOMPARE(rig.labeling.undoStack()->count(), steps + 1);
        QVERIFY(rig.labeling.undo());
        QVERIFY(rig.layer(0).sameState(before));
    }

    // Not offered, and refused, outside a stretch between two key frames.
    void trackBetweenNeedsTwoKeyFrames()
    {
        LabelingRig rig;
        rig.open(moving);
        rig.labeling.setLayers({polygonLayer(16, movingClip.objectContours[2], 2, 8, 50)});
        rig.selectAt(5);
        const QList<LayerMenuEntry> menu = rig.labeling.contextMenuEntries(false);
        QVERIFY(std::none_of(menu.begin(), menu.end(), [](const LayerMenuEntry &e) {
            return e.code == VideoLabeling::TrackBetweenKeyFrames;
        }));
        QVERIFY(!rig.labeling.trackBetweenKeyFrames());
        QVERIFY(!rig.labeling.isTracking());
    }

    void refusedInsideTheRange_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("newStart");
        QTest::addColumn<int>("newEnd");
        QTest::addColumn<bool>("refused");
        // A layer over frames 3 to 7.
        QTest::newRow("inside the range") << 5 << true << 3 << 7 << true;
        QTest::newRow("inside the range, backward") << 6 << false << 3 << 7 << true;
        QTest::newRow("just after the first frame") << 4 << false << 3 << 7 << true;
        QTest::newRow("first frame, backward") << 3 << false << 2 << 7 << false;
        QTest::newRow("first frame, forward into the range") << 3 << true << 3 << 7 << false;
        QTest::newRow("last frame, forward") << 7 << true << 3 << 8 << false;
    }

    void refusedInsideTheRange()
    {
        QFETCH(int, frame);
        QFETCH(bool, forward);
        QFETCH(int, newStart);
        QFETCH(int, newEnd);
        QFETCH(bool, refused);
        LabelingRig rig;
        rig.open(still);
        rig.labeling.setLayers({polygonLayer(12, stillClip.objectContours[0], 3, 7, 50)});
        rig.labeling.gotoFrame(frame + 1);
        rig.updates->clear();
        const LayerObject before = rig.layer(0);
        QSignalSpy runs(&rig.labeling, &VideoLabeling::trackingStateChanged);
        rig.labeling.trackFrames(forward, 1);
        QVERIFY(waitForTracking(rig.labeling));
        QCOMPARE(rig.layer(0).startFrame, newStart);
        QCOMPARE(rig.layer(0).endFrame, newEnd);
        QCOMPARE(runs.size(), refused ? 0 : 2);
        if (refused) {
            // Nothing changed, nothing shown.
            for (int g = 0; g < 12; ++g)
                QCOMPARE(rig.layer(0).contours[g].points, before.contours[g].points);
            QCOMPARE(rig.layer(0).tracked, before.tracked);
            QCOMPARE(rig.labeling.currentFrame(), frame);
            QCOMPARE(rig.updates->size(), 0);
            QCOMPARE(runs.size(), 0);
        }
    }

    // The motion check: the first step may move 40 pixels, later steps may
    // change the motion by 20. The offending frame keeps its contour and its
    // tracked flag but does not become a key frame. A large shaded disc, which
    // the tracker follows exactly even over a first step of 41 pixels.
    void motionJumpEndsTheRun_data()
    {
        QTest::addColumn<QList<double>>("path");
        QTest::addColumn<QList<int>>("trackedFrames");
        QTest::addColumn<QList<int>>("keyFrames");
        QTest::newRow("first step of 41 pixels")
            << QList<double>{60, 101, 105} << QList<int>{1} << QList<int>{0};
        QTest::newRow("first step of 30 pixels")
            << QList<double>{60, 90, 115} << QList<int>{1, 2} << QList<int>{0, 1, 2};
        QTest::newRow("steps of 10 and 25, then 46")
            << QList<double>{60, 70, 95, 141, 150} << QList<int>{1, 2, 3} << QList<int>{0, 1, 2};
    }

    void motionJumpEndsTheRun()
    {
        QFETCH(QList<double>, path);
        QFETCH(QList<int>, trackedFrames);
        QFETCH(QList<int>, keyFrames);
        const Synthetic::Sequence clip = discClip(path, 45);
        const QString folder = dir.filePath(QString("path-%1").arg(QTest::currentDataTag()));
        writeSequence(folder, clip);
        LabelingRig rig;
        startAt(rig, folder, clip.objectContours, 0);
        rig.labeling.trackFrames(true, int(path.size()) - 1);
        QVERIFY(waitForTracking(rig.labeling));

        const LayerObject &layer = rig.layer(0);
        QCOMPARE(framesWhere(layer.tracked), with(trackedFrames, 0));
        QCOMPARE(framesWhere(layer.globalLabel), keyFrames);
        QCOMPARE(layer.endFrame, trackedFrames.last());
        QCOMPARE(rig.labeling.currentFrame(), trackedFrames.last());
        QCOMPARE(rig.updates->size(), trackedFrames.size());
        // The stored contours are the real motion, the jump included.
        const double error = meanError(layer, clip.objectContours, trackedFrames);
        QVERIFY2(error < 1.0, qPrintable(QString::number(error)));
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(rig.labeling.interactionEnabled);
    }

    // No point can be tested in a frame the prediction lies wholly outside of:
    // that frame receives the prediction and the run ends untracked.
    void predictionOutsideTheFrame()
    {
        LabelingRig rig;
        const QList<QPointF> outside = square(130, 20, 20); // right of the 120 pixels
        rig.open(still);
        rig.labeling.setLayers({polygonLayer(12, outside, 2, 2, 50)});
        rig.labeling.gotoFrame(3);
        build(rig.labeling).activeLayer(0);
        rig.updates->clear();
        const int *shown = countImages(rig.labeling);
        rig.labeling.trackFrames(true, 5);
        QVERIFY(waitForTracking(rig.labeling));
        const LayerObject &layer = rig.layer(0);
        QCOMPARE(layer.contours[3].points, outside);
        QCOMPARE(framesWhere(layer.tracked), (QList<int>{2, 3}));
        QCOMPARE(framesWhere(layer.globalLabel), QList<int>{2});
        QCOMPARE(layer.endFrame, 3);
        QCOMPARE(rig.labeling.currentFrame(), 3);
        QCOMPARE(*shown, 1);
        QCOMPARE(rig.updates->size(), 1);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(rig.labeling.interactionEnabled);
    }

    // A frame that cannot be read ends the run with nothing stored for it; the
    // frame, the controls and the picture stay at the last frame tracked.
    void unreadableFrameEndsTheRun()
    {
        LabelingRig rig;
        startAt(rig, unreadable, movingClip.objectContours, 0);
        const int *shown = countImages(rig.labeling);
        QSignalSpy indices(&rig.labeling.sequence(), &VideoSequence::FrameIndexChanged);
        const QList<QPointF> untouched = rig.layer(0).contours[3].points;
        rig.labeling.trackFrames(true, 4);
        QVERIFY(waitForTracking(rig.labeling));

        const LayerObject &layer = rig.layer(0);
        QCOMPARE(framesWhere(layer.tracked), (QList<int>{0, 1, 2}));
        QCOMPARE(layer.endFrame, 2);
        QCOMPARE(layer.contours[3].points, untouched);
        QVERIFY(!layer.globalLabel[3]);
        QCOMPARE(*shown, 2);
        QCOMPARE(indices.size(), 2);
        QCOMPARE(indices.last().first().toInt(), 3);
        QCOMPARE(rig.labeling.currentFrame(), 2);
        QCOMPARE(rig.labeling.sequence().image, movingClip.frames[2]);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(rig.labeling.interactionEnabled);
        QVERIFY(!rig.labeling.isTracking());

        // The user goes on from the frame shown.
        rig.labeling.gotoNextFrame();
        QCOMPARE(rig.labeling.currentFrame(), 3);
    }

    // Contours without an outline to follow never crash a run and never put a
    // non-number into a layer; an empty one starts no run.
    void degenerateContours_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        QTest::addColumn<bool>("runs");
        const QPointF p(40, 40);
        QTest::newRow("no point") << QList<QPointF>{} << false;
        QTest::newRow("one point") << QList<QPointF>{p} << true;
        QTest::newRow("two coincident points") << QList<QPointF>{p, p} << true;
        QTest::newRow("four coincident points") << QList<QPointF>{p, p, p, p} << true;
        QTest::newRow("two points") << QList<QPointF>{p, QPointF(60, 50)} << true;
        QTest::newRow("a point in a flat corner") << QList<QPointF>{QPointF(0, 0)} << true;
        QTest::newRow("a point off the number line")
            << QList<QPointF>{p, QPointF(qQNaN(), 3), QPointF(50, 60)} << false;
    }

    void degenerateContours()
    {
        QFETCH(QList<QPointF>, points);
        QFETCH(bool, runs);
        LabelingRig rig;
        rig.open(still);
        LayerObject layer = polygonLayer(12, square(30, 30, 20), 2, 2, 50);
        layer.contours[2].setPoints(points);
        rig.labeling.setLayers({layer});
        rig.labeling.gotoFrame(3);
        build(rig.labeling).activeLayer(0);
        rig.updates->clear();
        QSignalSpy started(&rig.labeling, &VideoLabeling::trackingStateChanged);
        rig.labeling.trackFrames(true, 3);
        QVERIFY(waitForTracking(rig.labeling));
        QCOMPARE(started.size(), runs ? 2 : 0);
        if (!runs) {
            QCOMPARE(rig.layer(0).tracked, layer.tracked);
            QCOMPARE(rig.layer(0).endFrame, 2);
            QCOMPARE(rig.labeling.currentFrame(), 2);
            QCOMPARE(rig.updates->size(), 0);
            return;
        }
        QVERIFY(allFinite(rig.layer(0)));
        for (int g = rig.layer(0).startFrame; g <= rig.layer(0).endFrame; ++g)
            QCOMPARE(rig.layer(0).contours[g].points.size(), points.size());
        QVERIFY(rig.labeling.currentFrame() >= 2 && rig.labeling.currentFrame() <= 5);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(rig.labeling.interactionEnabled);
    }

    // A run needs the starting frame's picture: none when that frame's file
    // could not be read since the folder was opened (the frame shows a blank
    // and counts as missing). No run starts; the window is told why.
    void startingFrameUnreadable()
    {
        const QString folder = dir.filePath("first unreadable");
        writeSequence(folder, stillClip);
        QFile broken(folder + "/f000.png");
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not an image");
        broken.close();
        LabelingRig rig;
        startAt(rig, folder, stillClip.objectContours, 0);
        QVERIFY(rig.labeling.sequence().isFrameMissing());
        QCOMPARE(rig.labeling.sequence().image.pixelColor(0, 0), QColor(128, 128, 128));
        QSignalSpy runs(&rig.labeling, &VideoLabeling::trackingStateChanged);
        rig.labeling.trackFrames(true, 3);
        QVERIFY(!rig.labeling.isTracking());
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.at(0).at(0).toBool(), false);
        QVERIFY(!rig.labeling.lastTrackingResult().ok);
        QVERIFY2(rig.labeling.lastTrackingResult().stopReason.contains("Frame 1 is missing"),
                 qPrintable(rig.labeling.lastTrackingResult().stopReason));
        QCOMPARE(rig.layer(0).endFrame, 0);
        QCOMPARE(rig.labeling.currentFrame(), 0);
        QCOMPARE(rig.updates->size(), 0);
    }

    // A box is shaped by its rectangle, not by its two clicks: a run carries
    // the rectangle, and over a still clip it stays where it is.
    void boxIsTrackedAsItsRectangle()
    {
        LabelingRig rig;
        rig.open(still);
        const QRectF box(30, 30, 40, 30);
        rig.labeling.setLayers({boxLayer(12, box, 2, 2)});
        rig.labeling.gotoFrame(3);
        build(rig.labeling).activeLayer(0);
        rig.updates->clear();
        rig.labeling.trackFrames(true, 3);
        QVERIFY(waitForTracking(rig.labeling));
        QCOMPARE(rig.layer(0).endFrame, 5);
        for (int f = 3; f <= 5; ++f) {
            const ContourLabel &contour = rig.layer(0).contours[f];
            QVERIFY(!contour.isPolygon);
            const QRectF r = contour.boundingBox;
            QVERIFY2(std::abs(r.left() - box.left()) < 1 && std::abs(r.top() - box.top()) < 1
                         && std::abs(r.right() - box.right()) < 1
                         && std::abs(r.bottom() - box.bottom()) < 1,
                     qPrintable(QStringLiteral("frame %1").arg(f)));
        }
    }

    // --- Which layers hide the tracked points -------------------------------

    void occludingLayers_data()
    {
        QTest::addColumn<double>("activeDepth");
        QTest::addColumn<double>("otherDepth");
        QTest::addColumn<int>("otherStart");
        QTest::addColumn<int>("otherEnd");
        QTest::addColumn<bool>("occludes");
        // The frame is 5; the active layer covers 0 to 10.
        QTest::newRow("nearer layer") << 3.0 << 2.0 << 0 << 10 << true;
        QTest::newRow("3.1 in front of 3.9 truncates alike") << 3.9 << 3.1 << 0 << 10 << false;
        QTest::newRow("3.9 in front of 3.1 truncates alike") << 3.1 << 3.9 << 0 << 10 << false;
        QTest::newRow("2.9 in front of 3.1") << 3.1 << 2.9 << 0 << 10 << true;
        QTest::newRow("equal depths") << 40.0 << 40.0 << 0 << 10 << false;
        QTest::newRow("farther layer") << 3.0 << 10.0 << 0 << 10 << false;
        QTest::newRow("truncated toward zero, not down") << 0.9 << -0.9 << 0 << 10 << false;
        QTest::newRow("range ends before the frame") << 50.0 << 1.0 << 0 << 4 << false;
        QTest::newRow("range starts after the frame") << 50.0 << 1.0 << 6 << 10 << false;
        QTest::newRow("range ends at the frame") << 50.0 << 1.0 << 0 << 5 << true;
        QTest::newRow("range starts at the frame") << 50.0 << 1.0 << 5 << 10 << true;
    }

    void occludingLayers()
    {
        QFETCH(double, activeDepth);
        QFETCH(double, otherDepth);
        QFETCH(int, otherStart);
        QFETCH(int, otherEnd);
        QFETCH(bool, occludes);
        LabelingRig rig;
        rig.open(still);
        const QList<QPointF> shape = square(20, 20, 30);
        // The other layer sits on both sides of the active one; its contour is
        // stored in frame 5 even where its range excludes that frame.
        LayerObject other = polygonLayer(12, shape, otherStart, otherEnd, otherDepth);
        other.contours[5].setPoints(shape);
        rig.labeling.setLayers({other, polygonLayer(12, shape, 0, 10, activeDepth), other});
        build(rig.labeling).activeLayer(1);
        const QList<int> expected = occludes ? QList<int>{0, 2} : QList<int>{};
        QCOMPARE(rig.labeling.occludingLayers(5), expected);
    }

    // The visibility test in the current frame, with the frame's size: a point
    // under a layer in front is hidden, a point just inside the right border
    // is visible, one on the border's far side is not.
    void updateVisibility_data()
    {
        QTest::addColumn<double>("frontDepth");
        QTest::addColumn<int>("frontEnd");
        QTest::addColumn<bool>("frontIsBox");
        QTest::addColumn<QList<bool>>("expected");
        // The tracked layer is at depth 50; the frame is 4.
        QTest::newRow("layer in front")
            << 10.0 << 11 << false << QList<bool>{false, true, false, true};
        QTest::newRow("layer behind")
            << 60.0 << 11 << false << QList<bool>{true, true, false, true};
        QTest::newRow("layer in front, gone by this frame")
            << 10.0 << 3 << false << QList<bool>{true, true, false, true};
        // A box hides with its whole box, not with the two clicks that made it.
        QTest::newRow("box in front")
            << 10.0 << 11 << true << QList<bool>{false, true, false, true};
    }

    void updateVisibility()
    {
        QFETCH(double, frontDepth);
        QFETCH(int, frontEnd);
        QFETCH(bool, frontIsBox);
        QFETCH(QList<bool>, expected);
        LabelingRig rig;
        rig.open(still);
        LayerObject front = frontIsBox
                                ? boxLayer(12, QRectF(0, 0, 30, 30), 0, frontEnd, frontDepth)
                                : polygonLayer(12, square(0, 0, 30), 0, frontEnd, frontDepth);
        if (!frontIsBox)
            front.contours[4].setPoints(square(0, 0, 30));
        const QList<QPointF> points = {QPointF(10, 10), QPointF(119.5, 40), QPointF(120, 40),
                                       QPointF(40, 80)};
        rig.labeling.setLayers({front, polygonLayer(12, points, 0, 11, 50)});
        build(rig.labeling).activeLayer(1);
        rig.labeling.gotoFrame(5);
        QList<bool> flags;
        rig.labeling.updateVisibility(flags, points);
        QCOMPARE(flags, expected);
        // A hidden point stays hidden once the layer in front has gone.
        rig.labeling.setLayers(rig.labeling.layers().mid(1));
        build(rig.labeling).activeLayer(0);
        rig.labeling.updateVisibility(flags, points);
        QCOMPARE(flags, expected);
    }

    // --- Off the event loop ------------------------------------------------

    // The run tracks on a worker thread: the event loop serves a timer and a
    // repaint of the viewer between two frames, and Stop pressed from the
    // event loop ends the run within a frame, the layer exactly as a run
    // asked for the frames it stored.
    void stopFromTheEventLoop()
    {
        LabelingRig rig;
        startAt(rig, still, stillClip.objectContours, 0);
        VideoLabeling &c = rig.labeling;
        int framesShown = 0;
        int framesWhenStopped = -1;
        bool repainted = false;
        QObject::connect(&c, &VideoLabeling::trackingProgress, &c, [&](int done, int) {
            framesShown = done;
            if (done != 2)
                return;
            QTimer::singleShot(0, &c, [&] {
                rig.viewer->grab();
                repainted = c.isTracking();
                framesWhenStopped = framesShown;
                c.stopTracking();
            });
        });
        c.trackFrames(true, 10);
        QVERIFY(c.isTracking());
        QVERIFY(waitForTracking(c));
        QVERIFY(repainted);
        QVERIFY(framesWhenStopped >= 2);
        const LayerTrackingResult &stopped = c.lastTrackingResult();
        QVERIFY(stopped.stopped);
        QVERIFY2(stopped.framesTracked <= framesWhenStopped + 1,
                 qPrintable(QString::number(stopped.framesTracked)));
        QCOMPARE(stopped.framesTracked, framesShown);

        LabelingRig shorter;
        startAt(shorter, still, stillClip.objectContours, 0);
        shorter.labeling.trackFrames(true, stopped.framesTracked);
        QVERIFY(waitForTracking(shorter.labeling));
        const LayerObject &a = c.layer(0);
        const LayerObject &b = shorter.labeling.layer(0);
        QCOMPARE(a.endFrame, b.endFrame);
        QCOMPARE(a.globalLabel, b.globalLabel);
        QCOMPARE(a.tracked, b.tracked);
        QCOMPARE(a.confidence, b.confidence);
        for (int f = 0; f < a.numFrames; ++f) {
            QCOMPARE(a.contours[f].points, b.contours[f].points);
            QCOMPARE(a.contours[f].labeled, b.contours[f].labeled);
        }
        QVERIFY(a.sameState(b));
        QCOMPARE(c.currentFrame(), shorter.labeling.currentFrame());
    }

    // --- What a run shows ---------------------------------------------------

    // Every frame is shown as it is reached, its contour already stored, with
    // the controller busy: wait cursor, mouse off, and all restored after.
    void framesShownDuringTheRun()
    {
        LabelingRig rig;
        startAt(rig, still, stillClip.objectContours, 0);
        VideoLabeling &c = rig.labeling;
        QStringList log;
        QObject::connect(&c.sequence(), &VideoSequence::ImageChanged, [&](QImage &image) {
            log << QString("image %1 %2").arg(c.currentFrame()).arg(&image == &c.sequence().image);
        });
        QObject::connect(
            &c.sequence(), &VideoSequence::FrameControlChanged,
            [&](bool first, bool pre, bool next, bool last) {
                log << QString("controls %1%2%3%4").arg(first).arg(pre).arg(next).arg(last);
            });
        QObject::connect(&c.sequence(), &VideoSequence::FrameIndexChanged,
                         [&](int index) { log << QString("index %1").arg(index); });
        QObject::connect(&c, &VideoLabeling::Update, [&] {
            const QCursor *cursor = QApplication::overrideCursor();
            log << QString("update %1 tracked %2 busy %3 mouse %4 size %5x%6")
                       .arg(c.currentFrame())
                       .arg(c.layers()[0].tracked[c.currentFrame()])
                       .arg(cursor && cursor->shape() == Qt::WaitCursor && c.isTracking())
                       .arg(c.interactionEnabled)
                       .arg(c.frameSize().width())
                       .arg(c.frameSize().height());
        });
        QSignalSpy runs(&c, &VideoLabeling::trackingStateChanged);
        c.trackFrames(true, 3);
        QVERIFY(waitForTracking(c));

        QStringList expected;
        for (int k = 1; k <= 3; ++k) {
            expected << QString("image %1 1").arg(k) << "controls 1111"
                     << QString("index %1").arg(k + 1)
                     << QString("update %1 tracked 1 busy 1 mouse 0 size 120x90").arg(k);
        }
        QCOMPARE(log, expected);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs.at(0).first().toBool(), true);
        QCOMPARE(runs.at(1).first().toBool(), false);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(c.interactionEnabled);
        QVERIFY(!c.isTracking());
        QCOMPARE(rig.viewer->shownImage.size(), QSize(120, 90) * rig.viewer->zoom());
    }

    // --- Nothing else changes the frames or the layers during a run ----------

    void refusedDuringTheRun_data()
    {
        QTest::addColumn<Attempt>("attempt");
        QTest::addColumn<bool>("fromTimer");
        QTest::newRow("next frame") << Attempt::NextFrame << false;
        QTest::newRow("previous frame") << Attempt::PreviousFrame << false;
        QTest::newRow("first frame") << Attempt::FirstFrame << false;
        QTest::newRow("last frame") << Attempt::LastFrame << false;
        QTest::newRow("a frame from the slider") << Attempt::GotoFrame << false;
        QTest::newRow("a frame from a timer") << Attempt::GotoFrame << true;
        QTest::newRow("opening a folder") << Attempt::OpenFolder << false;
        QTest::newRow("opening a folder from a timer") << Attempt::OpenFolder << true;
        QTest::newRow("a click that would start a contour") << Attempt::MousePress << true;
        QTest::newRow("the context menu") << Attempt::ContextMenu << false;
        QTest::newRow("deleting the layer") << Attempt::DeleteContour << false;
        QTest::newRow("removing the trackings") << Attempt::RemoveTrackings << false;
        QTest::newRow("another run") << Attempt::NestedRun << false;
        QTest::newRow("saving the project") << Attempt::SaveProject << false;
        QTest::newRow("loading a project") << Attempt::LoadProject << true;
        QTest::newRow("exporting label images") << Attempt::ExportLabels << false;
    }

    void refusedDuringTheRun()
    {
        QFETCH(Attempt, attempt);
        QFETCH(bool, fromTimer);
        LabelingRig rig;
        startAt(rig, still, stillClip.objectContours, 0);
        VideoLabeling &c = rig.labeling;
        // A project of another video, saved before the run.
        const QString project = dir.filePath(QString("%1.xml").arg(QTest::currentDataTag()));
        const QString labels = dir.filePath(QString("labels %1").arg(QTest::currentDataTag()));
        QDir().mkpath(labels);
        if (attempt == Attempt::LoadProject) {
            LabelingRig other;
            other.open(unreadable);
            QVERIFY(other.labeling.saveProject(project));
        }
        // Answers any dialog or menu the attempt might open, so that a failure
        // shows up as a failed check instead of a hang.
        ModalAnswerer answerer([](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w))
                box->button(QMessageBox::Yes)->click();
            else
                w->close();
        });
        bool attempted = false;
        auto attemptNow = [&] {
            if (attempted)
                return;
            attempted = true;
            QVERIFY(c.isTracking());
            switch (attempt) {
            case Attempt::NextFrame:
                c.gotoNextFrame();
                break;
            case Attempt::PreviousFrame:
                c.gotoPreFrame();
                break;
            case Attempt::FirstFrame:
                c.gotoFirstFrame();
                break;
            case Attempt::LastFrame:
                c.gotoLastFrame();
                break;
            case Attempt::GotoFrame:
                c.gotoFrame(8);
                break;
            case Attempt::OpenFolder:
                c.setFrames(unreadable + '/', scanFrameFolder(unreadable));
                break;
            case Attempt::MousePress:
                rig.press(QPointF(100, 80));
                break;
            case Attempt::ContextMenu:
                QCOMPARE(c.contextMenu(false), int(VideoLabeling::NoCommand));
                break;
            case Attempt::DeleteContour:
                c.executeCommand(VideoLabeling::DeleteContour);
                break;
            case Attempt::RemoveTrackings:
                c.executeCommand(VideoLabeling::RemoveTrackings);
                break;
            case Attempt::NestedRun:
                c.trackFrames(false, 1);
                break;
            case Attempt::SaveProject:
                QVERIFY(!c.saveProject(project));
                QVERIFY(!c.errorString().isEmpty());
                break;
            case Attempt::LoadProject:
                QVERIFY(!c.loadProject(project));
                QVERIFY(!c.errorString().isEmpty());
                break;
            case Attempt::ExportLabels:
                QVERIFY(!c.exportLabels(labels));
                QVERIFY(!c.errorString().isEmpty());
                break;
            }
            // Mouse input stays off and the wait cursor stays up.
            QVERIFY(!c.interactionEnabled);
            QVERIFY(QApplication::overrideCursor());
        };
        if (fromTimer)
            QTimer::singleShot(0, &c, attemptNow);
        else
            QObject::connect(&c, &VideoLabeling::Update, &c, attemptNow);
        c.trackFrames(true, 3);
        QVERIFY(waitForTracking(c));

        QVERIFY(attempted);
        QVERIFY(!answerer.answered());
        if (attempt == Attempt::SaveProject)
            QVERIFY(!QFile::exists(project));
        QCOMPARE(QDir(labels).entryList(QDir::Files), QStringList());
        QCOMPARE(c.layers().size(), 1);
        QCOMPARE(c.numFrames(), 12);
        QCOMPARE(c.currentFrame(), 3);
        QCOMPARE(c.mode(), VideoLabeling::Active);
        QCOMPARE(c.layers()[0].startFrame, 0);
        QCOMPARE(c.layers()[0].endFrame, 3);
        QCOMPARE(framesWhere(c.layers()[0].globalLabel), range(0, 3));
        // Once the run has ended, the controller takes requests again.
        c.gotoFrame(2);
        QCOMPARE(c.currentFrame(), 1);
    }

    // The main window holds its file commands back while a run shows its
    // frames, and closes only once the run has ended.
    void windowClosesAfterTheRun()
    {
        MainWindow window;
        window.show();
        auto action = [&window](const QString &text) {
            for (QAction *a : window.findChildren<QAction *>()) {
                if (a->text() == text)
                    return a;
            }
            return static_cast<QAction *>(nullptr);
        };
        const QStringList fileCommands = {"&Open folder...", "&Load project...", "&Save project...",
                                          "Save &as project...", "Export labeling..."};
        for (const QString &text : fileCommands)
            QVERIFY2(action(text), qPrintable(text));
        auto enabledCommands = [&] {
            QStringList enabled;
            for (const QString &text : fileCommands) {
                if (action(text)->isEnabled())
                    enabled << text;
            }
            return enabled;
        };

        ModalAnswerer folderChooser([this](QWidget *w) {
            auto *dialog = qobject_cast<QFileDialog *>(w);
            QVERIFY(dialog);
            dialog->setDirectory(still);
            chooseInFileDialog(dialog, still);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        action("&Open folder...")->trigger();
        QVERIFY(folderChooser.answered());
        const QStringList enabledBefore = enabledCommands();
        QVERIFY(enabledBefore.contains("&Open folder..."));

        // A contour drawn with the mouse around the blob of frame 1.
        auto *viewer = window.findChild<ImageViewer *>();
        QVERIFY(viewer);
        auto send = [viewer](ImageViewer::MouseAction a, QPointF p) {
            QPoint pos(int(std::lround(viewer->origin().x() + viewer->zoom() * p.x())),
                       int(std::lround(viewer->origin().y() + viewer->zoom() * p.y())));
            emit viewer->viewerMouseEvent(*viewer, a, pos);
        };
        const QList<QPointF> outline = {QPointF(25, 25), QPointF(60, 25), QPointF(60, 56),
                                        QPointF(25, 56)};
        for (int k = 0; k < 3; ++k) {
            send(ImageViewer::MouseMove, outline[k]);
            send(ImageViewer::LeftButtonPress, outline[k]);
            send(ImageViewer::ButtonRelease, outline[k]);
        }
        // The last vertex follows the mouse; a right click ends the contour.
        send(ImageViewer::MouseMove, outline[3]);
        {
            NameDialogAnswer name("Blob");
            send(ImageViewer::RightButtonPress, outline[3]);
            QVERIFY(name.answered());
        }

        // The frame slider, the one that spans the 12 frames.
        QSlider *slider = nullptr;
        for (QSlider *s : window.findChildren<QSlider *>()) {
            if (s->maximum() == 12)
                slider = s;
        }
        QVERIFY(slider);
        QCOMPARE(slider->value(), 1);
        bool closeTried = false;
        bool visibleAfterClose = false;
        QStringList enabledDuringRun;
        QObject::connect(slider, &QSlider::valueChanged, &window, [&] {
            if (closeTried)
                return;
            closeTried = true;
            enabledDuringRun = enabledCommands();
            window.close();
            visibleAfterClose = window.isVisible();
        });
        QScopedPointer<ModalAnswerer> chooser(chooseFromMenu("Forward tracking>5 frames"));
        send(ImageViewer::RightButtonPress, outline[1]);
        QVERIFY(chooser->answered());

        // The run tracks on a worker thread. It left unsaved changes: once it
        // has ended, the deferred close asks about them first, with the window
        // still open on the run's last frame and its commands back.
        QString question;
        bool visibleAtQuestion = false;
        int frameAtQuestion = 0;
        QStringList enabledAtQuestion;
        ModalAnswerer discard([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                question = box->text();
                visibleAtQuestion = window.isVisible();
                frameAtQuestion = slider->value();
                enabledAtQuestion = enabledCommands();
                box->button(QMessageBox::Discard)->click();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 60000);
        QVERIFY(closeTried);
        QCOMPARE(enabledDuringRun, QStringList());
        QVERIFY(visibleAfterClose);
        QCOMPARE(frameAtQuestion, 6);
        QVERIFY(visibleAtQuestion);
        QCOMPARE(enabledAtQuestion, enabledBefore);
        QVERIFY(question.startsWith(QStringLiteral("Save changes to ")));
    }

    // --- The tracking commands end to end -----------------------------------

    void commands_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("newStart");
        QTest::addColumn<int>("newEnd");
        QTest::addColumn<int>("shown");
        // A layer over frames 4 to 6 of 12.
        QTest::newRow("forward 1") << 11 << 6 << 4 << 7 << 7;
        QTest::newRow("forward 5") << 12 << 6 << 4 << 11 << 11;
        QTest::newRow("forward 10 stops at the last frame") << 13 << 6 << 4 << 11 << 11;
        QTest::newRow("forward all, from inside the range") << 17 << 5 << 4 << 11 << 11;
        QTest::newRow("backward 1") << 21 << 4 << 3 << 6 << 3;
        QTest::newRow("backward 5 stops at frame 0") << 22 << 4 << 0 << 6 << 0;
        QTest::newRow("backward 10") << 23 << 4 << 0 << 6 << 0;
        QTest::newRow("backward all, from inside the range") << 27 << 5 << 0 << 6 << 0;
        QTest::newRow("track all the frames") << 100 << 5 << 0 << 11 << 0;
        QTest::newRow("forward 1 from inside the range is refused") << 11 << 5 << 4 << 6 << 5;
    }

    void commands()
    {
        QFETCH(int, code);
        QFETCH(int, frame);
        QFETCH(int, newStart);
        QFETCH(int, newEnd);
        QFETCH(int, shown);
        LabelingRig rig;
        rig.open(still);
        rig.labeling.setLayers({polygonLayer(12, stillClip.objectContours[0], 4, 6, 50)});
        rig.labeling.gotoFrame(frame + 1);
        build(rig.labeling).active(0, VideoLabeling::Active);
        rig.labeling.executeCommand(code);
        QVERIFY(waitForTracking(rig.labeling));

        const LayerObject &layer = rig.layer(0);
        QCOMPARE(layer.startFrame, newStart);
        QCOMPARE(layer.endFrame, newEnd);
        QCOMPARE(rig.labeling.currentFrame(), shown);
        const QList<int> tracked = range(newStart, 3) + range(7, newEnd);
        QCOMPARE(framesWhere(layer.tracked), with(tracked, 4));
        for (int g : tracked)
            QVERIFY(layer.globalLabel[g]);
        QVERIFY(meanError(layer, stillClip.objectContours, tracked) < 0.5);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        QVERIFY(rig.labeling.interactionEnabled);
        QVERIFY(!QApplication::overrideCursor());
    }

    // The whole path on a moving blob: right click on a vertex, a tracking
    // entry of the menu, contours stored for the frames the entry names.
    void menuCommandAccuracy_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<int>>("trackedFrames");
        QTest::addColumn<double>("tolerance");
        // Mean vertex error in pixels against the known motion (2.7 pixels and
        // 0.86 degrees per frame); it grows by about 0.1 pixel per frame.
        QTest::newRow("forward, 5 frames")
            << 0 << "Forward tracking>5 frames" << range(1, 5) << 1.0;
        QTest::newRow("backward, 10 frames")
            << 15 << "Backward tracking>10 frames" << range(5, 14) << 1.5;
        QTest::newRow("track all the frames, from the middle")
            << 8 << "Track all the frames" << (range(0, 7) + range(9, 15)) << 1.5;
    }

    void menuCommandAccuracy()
    {
        QFETCH(int, start);
        QFETCH(QString, choice);
        QFETCH(QList<int>, trackedFrames);
        QFETCH(double, tolerance);
        LabelingRig rig;
        startAt(rig, moving, movingClip.objectContours, start);
        QScopedPointer<ModalAnswerer> chooser(chooseFromMenu(choice));
        rig.rightPress(movingClip.objectContours[start][0]);
        QVERIFY(chooser->answered());
        QVERIFY(waitForTracking(rig.labeling));

        const LayerObject &layer = rig.layer(0);
        QCOMPARE(framesWhere(layer.tracked), with(trackedFrames, start));
        const double error = meanError(layer, movingClip.objectContours, trackedFrames);
        qInfo("mean vertex error %.3f px", error);
        QVERIFY2(error < tolerance, qPrintable(QString::number(error)));
    }

    // A second layer passes in front of the tracked blob at a smaller depth:
    // its contours hide the points it covers, and the run stays on the blob.
    void layerPassingInFront()
    {
        LabelingRig rig;
        rig.open(occluded);
        LayerObject front = polygonLayer(16, occludedClip.occluderContours[0], 0, 15, 10);
        for (int g = 0; g < 16; ++g)
            front.contours[g].setPoints(occludedClip.occluderContours[g]);
        rig.labeling.setLayers({polygonLayer(16, occludedClip.objectContours[0], 0, 0, 50), front});
        build(rig.labeling).active(0, VideoLabeling::Active);
        rig.labeling.trackFrames(true, 15);
        QVERIFY(waitForTracking(rig.labeling));

        const LayerObject &layer = rig.layer(0);
        QCOMPARE(framesWhere(layer.tracked), range(0, 15));
        const double error = meanError(layer, occludedClip.objectContours, range(1, 15));
        qInfo("mean vertex error %.3f px", error);
        QVERIFY2(error < 2.0, qPrintable(QString::number(error)));
        // The layer in front is left as it was.
        for (int g = 0; g < 16; ++g)
            QCOMPARE(rig.layer(1).contours[g].points, occludedClip.occluderContours[g]);
    }
};

QTEST_MAIN(TestTrackingDriver)
#include "tst_trackingdriver.moc"
