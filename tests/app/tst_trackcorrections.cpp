// Tracking after a correction, through the layer's menu in the window: "Track on from here"
// carries the corrected outline to the frames up to the next key frame as a run from there
// would (a box as a box), with progress, Stop and one undo step; "Track between key frames"
// shows its progress and stops, what it tracked until then blended as for runs that ended
// early.
#include "../annotation/blobclip.h"
#include "../common/modalanswerer.h"
#include "../common/movingboxclip.h"
#include "../common/warnings.h"
#include "imageviewer.h"
#include "layertracking.h"
#include "mainwindow.h"
#include "trackbetween.h"
#include "trackingprogress.h"
#include "videolabeling.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

namespace {

constexpr int frameCount = 30;
constexpr int corrected = 5; // the frame of the correction, a key frame
constexpr int nextKey = 9;   // the next key frame

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<QList<QPointF>> truth;
    // The blob tracked over the whole clip from frame 0, then corrected at
    // `corrected` (moved 3 px right) and set at `nextKey` (the true outline).
    QList<LayerObject> layers;

    std::unique_ptr<MainWindow> openWindow(int frame)
    {
        auto w = std::make_unique<MainWindow>();
        w->show();
        if (!w->openFolderPath(dir.path()))
            return nullptr;
        VideoLabeling *c = w->videoLabeling;
        c->setLayers(layers);
        emit c->layersChanged();
        c->gotoFrame(frame + 1);
        if (c->currentFrame() != frame || !c->selectLayer(0))
            return nullptr;
        return w;
    }

    // Right-clicks inside the layer and chooses `entry` from its menu.
    static bool chooseFromLayerMenu(MainWindow &w, const QString &entry)
    {
        VideoLabeling *c = w.videoLabeling;
        const QPointF centre = c->layers().at(0).contourAt(c->currentFrame()).boundingBox.center();
        const QPointF at = w.imageViewer->mapToView(centre);
        bool chosen = false;
        ModalAnswerer answer([&](QWidget *widget) {
            auto *menu = qobject_cast<QMenu *>(widget);
            if (!menu)
                return;
            for (QAction *a : menu->actions())
                if (a->text() == entry) {
                    chosen = true;
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                    return;
                }
            menu->close();
        });
        ImageViewer::MouseAction right = ImageViewer::RightButtonPress;
        QPoint pos = at.toPoint();
        emit w.imageViewer->viewerMouseEvent(*w.imageViewer, right, pos);
        return chosen;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("MovarinTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_trackcorrections"));
        QSettings().clear();
        QVERIFY(dir.isValid());
        QVERIFY(writeBlobClip(QDir(dir.path()), frameCount, paths, truth));
        // Numbered so that their names sort in frame order, as the window takes them.
        for (int f = 0; f < frameCount; ++f) {
            const QString sorted =
                dir.filePath(QStringLiteral("f%1.png").arg(f, 3, 10, QLatin1Char('0')));
            QVERIFY(QFile::rename(paths.at(f), sorted));
            paths[f] = sorted;
        }
        layers = {startingLayer(frameCount, truth.first())};
        const LayerTrackingResult run =
            trackLayer(layers, 0, paths, 0, true, frameCount - 1, TrackingMode::Robust, {});
        QCOMPARE(run.framesTracked, frameCount - 1);
        LayerObject &layer = layers[0];
        layer.contours[corrected].translate(QPointF(3, 0));
        layer.contours[corrected].updateBoundingBox();
        layer.enforceKeyFrame(corrected);
        for (qsizetype k = 0; k < truth.at(nextKey).size(); ++k)
            layer.contours[nextKey].setPoint(int(k), truth.at(nextKey).at(k), true);
        layer.enforceKeyFrame(nextKey);
    }

    void init() { failOnUnexpectedWarnings(); }

    void trackOnFromHere_data()
    {
        QTest::addColumn<int>("stopAfter");
        QTest::newRow("up to the next key frame") << 0;
        QTest::newRow("stopped after 1 frame") << 1;
    }

    void trackOnFromHere()
    {
        QFETCH(int, stopAfter);
        const auto w = openWindow(corrected);
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        const int frames = nextKey - corrected - 1;
        QString progress;
        connect(c, &VideoLabeling::trackingProgress, this, [&](int done, int total) {
            QCOMPARE(total, frames);
            progress = w->trackingProgress->label->text();
            if (done == stopAfter)
                w->trackingProgress->stopButton->click();
        });
        const int stepsBefore = int(c->undoStack()->count());
        QVERIFY(chooseFromLayerMenu(*w, QStringLiteral("Track on from here")));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isTracking(), 60000);
        const int kept = stopAfter > 0 ? stopAfter : frames;
        QVERIFY(
            progress.startsWith(QStringLiteral("Tracking: %1 / %2 frames").arg(kept).arg(frames)));
        QCOMPARE(c->currentFrame(), corrected + kept);

        // As a run from the corrected frame over those frames; the rest as it was.
        QList<LayerObject> scratch = layers;
        scratch[0].endFrame = corrected;
        trackLayer(scratch, 0, paths, corrected, true, kept, TrackingMode::Robust, {});
        const LayerObject &layer = c->layers().at(0);
        for (int f = 0; f < frameCount; ++f) {
            const bool retracked = f > corrected && f <= corrected + kept;
            QCOMPARE(layer.contours[f].points,
                     (retracked ? scratch : layers).at(0).contours[f].points);
            QCOMPARE(layer.tracked[f], layers.at(0).tracked[f]);
            QCOMPARE(layer.globalLabel[f], layers.at(0).globalLabel[f]);
        }
        QCOMPARE(layer.endFrame, frameCount - 1);
        QVERIFY(layer.contours[corrected + 1].points
                != layers.at(0).contours[corrected + 1].points);

        QCOMPARE(int(c->undoStack()->count()), stepsBefore + 1);
        QVERIFY(c->undo());
        compareLayers(c->layers().at(0), layers.at(0));
    }

    // A box is carried on as a box, the same way.
    void boxTracksOnFromHere()
    {
        constexpr int frames = 12;
        const MovingBoxClip clip = movingBoxClip(frames);
        QTemporaryDir boxDir;
        QStringList boxPaths;
        for (int f = 0; f < frames; ++f) {
            boxPaths << boxDir.filePath(QStringLiteral("f%1.png").arg(f, 3, 10, QLatin1Char('0')));
            QVERIFY(clip.frames.at(f).save(boxPaths.last()));
        }
        LayerObject box;
        box.initEmpty(frames);
        box.startFrame = box.endFrame = box.createdFrame = 0;
        box.contours[0].appendPoint(clip.boxes.first().topLeft(), true);
        box.contours[0].appendPoint(clip.boxes.first().bottomRight(), true);
        box.contours[0].updateBoundingBox();
        box.contours[0].isPolygon = false;
        box.globalLabel[0] = true;
        QList<LayerObject> boxes{box};
        QCOMPARE(trackLayer(boxes, 0, boxPaths, 0, true, frames - 1, TrackingMode::Robust, {})
                     .framesTracked,
                 frames - 1);
        boxes[0].contours[4].translate(QPointF(3, 0));
        boxes[0].enforceKeyFrame(4);
        boxes[0].enforceKeyFrame(8);

        MainWindow w;
        w.show();
        QVERIFY(w.openFolderPath(boxDir.path()));
        VideoLabeling *c = w.videoLabeling;
        c->setLayers(boxes);
        emit c->layersChanged();
        c->gotoFrame(5);
        QVERIFY(c->selectLayer(0));
        QVERIFY(chooseFromLayerMenu(w, QStringLiteral("Track on from here")));
        QTRY_VERIFY_WITH_TIMEOUT(!c->isTracking(), 60000);

        QList<LayerObject> scratch = boxes;
        scratch[0].endFrame = 4;
        trackLayer(scratch, 0, boxPaths, 4, true, 3, TrackingMode::Robust, {});
        for (int f = 0; f < frames; ++f) {
            const ContourLabel &got = c->layers().at(0).contours[f];
            const ContourLabel &want = (f > 4 && f < 8 ? scratch : boxes).at(0).contours[f];
            QVERIFY(!got.isPolygon);
            QCOMPARE(got.boundingBox, want.boundingBox);
        }
        QVERIFY(c->layers().at(0).contours[5].boundingBox != boxes.at(0).contours[5].boundingBox);
    }

    void offeredOnlyInATrackedStretch()
    {
        const auto w = openWindow(nextKey - 1);
        QVERIFY(w);
        const auto offered = [&] {
            for (const LayerMenuEntry &e : w->videoLabeling->contextMenuEntries(false))
                if (e.code == LayerCommands::TrackOnFromHere)
                    return true;
            return false;
        };
        // The next frame is a key frame: nothing to track on to.
        QVERIFY(!offered());
        w->videoLabeling->gotoFrame(nextKey + 1);
        QVERIFY(offered());
        // The layer's last frame goes on with forward tracking instead.
        w->videoLabeling->gotoFrame(frameCount);
        QVERIFY(!offered());
    }

    // Between the key frame at nextKey and one at the last frame: the
    // progress counts both runs' frames, and Stop ends it where it is,
    // blended as runs that ended early are.
    void trackBetweenShowsProgressAndStops_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("whole") << false;
        QTest::newRow("stopped") << true;
    }

    void trackBetweenShowsProgressAndStops()
    {
        QFETCH(bool, stop);
        // Key frames at nextKey and at the last frame: a long stretch between.
        QList<LayerObject> keyed = layers;
        keyed[0].enforceKeyFrame(frameCount - 1);
        layers.swap(keyed);
        const auto w = openWindow(nextKey + 3);
        layers.swap(keyed);
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        const int total = 2 * (frameCount - 1 - nextKey - 1);
        int lastDone = 0;
        bool progressShown = false;
        connect(c, &VideoLabeling::trackingProgress, this, [&](int done, int t) {
            QCOMPARE(t, total);
            lastDone = done;
            progressShown = progressShown || w->trackingProgress->isVisible();
        });
        // Stopped as soon as it starts (Escape), so that it cannot have ended by itself.
        connect(c, &VideoLabeling::trackingStateChanged, this, [&](bool running) {
            if (running && stop)
                w->trackingProgress->stopAction()->trigger();
        });
        QVERIFY(chooseFromLayerMenu(*w, QStringLiteral("Track between key frames")));
        QVERIFY(c->isTracking());
        QTRY_VERIFY_WITH_TIMEOUT(!c->isTracking(), 60000);
        QVERIFY(progressShown);
        QCOMPARE(c->lastTrackingResult().stopped, stop);
        QVERIFY(stop ? lastDone < total : lastDone == total);

        // What the same stretch gives when stopped at the same frame.
        const BetweenKeyFrames expected = trackBetweenKeyFrames(
            keyed, 0, nextKey, frameCount - 1, TrackingMode::Robust, frameFileReader(paths),
            [&](int done, int) { return !stop || done < lastDone; });
        const LayerObject &layer = c->layers().at(0);
        for (int f = nextKey + 1; f < frameCount - 1; ++f) {
            const QList<QPointF> &outline = expected.contours.at(f - nextKey - 1);
            QCOMPARE(layer.contours[f].points,
                     outline.isEmpty() ? keyed.at(0).contours[f].points : outline);
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_trackcorrections.moc"
