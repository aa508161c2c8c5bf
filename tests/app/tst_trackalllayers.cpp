// "Track all layers" in the window, driven through the Tracking menu and the layers panel:
// the layers come out as tracking them one at a time, nearest first, would leave them; the
// frames are shown as the layers pass them, in order; Stop ends every layer's run before its
// next frame; the whole command is one undo step.
#include "../annotation/blobclip.h"
#include "../common/warnings.h"
#include "layerspanel.h"
#include "layertracking.h"
#include "mainwindow.h"
#include "trackingmenu.h"
#include "trackingprogress.h"
#include "videolabeling.h"

#include <QAction>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUndoStack>

namespace {

constexpr int frameCount = 10;
constexpr int startFrame = 4; // every layer starts here, so both directions are tracked

enum class Trigger { TrackingMenuAll, TrackingMenuSelected, PanelSelected, PanelAll };

} // namespace

Q_DECLARE_METATYPE(Trigger)

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<LayerObject> layers; // back to front: the object, a copy of it, the bar in front

    // The layers tracked one at a time, nearest first, each to the video's end then its start.
    QList<LayerObject> oneAtATime(const QList<int> &chosen) const
    {
        QList<LayerObject> result = layers;
        for (int i : nearestFirst(result, chosen, true))
            for (const bool forward : {true, false}) {
                const RunSpan span = spanToVideoEnd(result.at(i), forward);
                trackLayer(result, i, paths, span.start, forward, span.count, TrackingMode::Robust,
                           {});
            }
        return result;
    }

    std::unique_ptr<MainWindow> openWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->show();
        if (!w->openFolderPath(dir.path()))
            return nullptr;
        VideoLabeling *c = w->videoLabeling;
        c->setLayers(layers);
        emit c->layersChanged();
        return w;
    }

    // Selects rows `rows` of the layers panel with clicks, Ctrl held after the first.
    static void selectRows(MainWindow &w, const QList<int> &rows)
    {
        QTreeView *list = w.layersPanel->view();
        for (int k = 0; k < rows.size(); ++k) {
            const QRect r = list->visualRect(w.layersPanel->model()->index(rows.at(k), 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton,
                              k == 0 ? Qt::NoModifier : Qt::ControlModifier, r.center());
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("MovarinTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_trackalllayers"));
        QSettings().clear();
        QVERIFY(dir.isValid());
        // A blob drifting right and a bar crossing it from the right, in front.
        Synthetic::Layer object;
        object.shape = Synthetic::blobShape(24, 30);
        object.start = QPointF(62, 88);
        object.velocity = QPointF(2, 0.5);
        Synthetic::Layer bar;
        bar.shape = {QPointF(-12, -40), QPointF(12, -40), QPointF(12, 40), QPointF(-12, 40)};
        bar.start = QPointF(145, 90);
        bar.velocity = QPointF(-5, 0);
        bar.textureSeed = 5;
        const Synthetic::Sequence clip = Synthetic::render(220, 180, frameCount, object, &bar);
        for (int f = 0; f < frameCount; ++f) {
            paths << dir.filePath(QStringLiteral("frame%1.png").arg(f));
            QVERIFY(clip.frames.at(f).save(paths.last()));
        }
        LayerObject front =
            startingLayer(frameCount, clip.occluderContours.at(startFrame), startFrame);
        front.depth.fill(0);
        front.name = QStringLiteral("bar");
        LayerObject middle =
            startingLayer(frameCount, clip.objectContours.at(startFrame), startFrame);
        middle.depth.fill(1);
        middle.name = QStringLiteral("copy");
        LayerObject back =
            startingLayer(frameCount, clip.objectContours.at(startFrame), startFrame);
        back.depth.fill(2);
        back.name = QStringLiteral("object");
        layers = {back, middle, front};
    }

    void init() { failOnUnexpectedWarnings(); }

    void sameAsOneAtATimeNearestFirst_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("tracked");
        QTest::newRow("Tracking menu, all layers")
            << Trigger::TrackingMenuAll << QList<int>{} << QList<int>{0, 1, 2};
        QTest::newRow("Tracking menu, the panel's selection")
            << Trigger::TrackingMenuSelected << QList<int>{0, 2} << QList<int>{0, 2};
        QTest::newRow("panel's menu, its selection")
            << Trigger::PanelSelected << QList<int>{1, 2} << QList<int>{1, 2};
        QTest::newRow("panel's menu, all layers")
            << Trigger::PanelAll << QList<int>{1} << QList<int>{0, 1, 2};
    }

    void sameAsOneAtATimeNearestFirst()
    {
        QFETCH(Trigger, trigger);
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, tracked);
        const auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        selectRows(*w, rows);
        QCOMPARE(w->layersPanel->selectedLayers(), rows);

        // The frames shown, run by run: each run's frames in its direction.
        QList<QList<int>> shown;
        QList<QList<int>> storedThere;
        // The frames tracked as each half ends: the second counts both halves.
        QList<int> trackedAtEnd;
        connect(c, &VideoLabeling::trackingStateChanged, this, [&](bool running) {
            if (running)
                shown.append(QList<int>());
            else
                trackedAtEnd.append(c->lastTrackingResult().framesTracked);
        });
        connect(c, &VideoLabeling::trackingProgress, this, [&](int, int) {
            QVERIFY(w->trackingProgress->isVisible());
            QVERIFY(w->trackingMenu->stopAction()->isEnabled());
            QVERIFY(!w->trackingMenu->trackAllLayersAction()->isEnabled());
            shown.last().append(c->currentFrame());
            // The layers that have their outline in the frame shown, forward.
            if (shown.size() == 1) {
                QList<int> there;
                for (int i : tracked)
                    if (c->layers().at(i).endFrame >= c->currentFrame())
                        there << i;
                storedThere.append(there);
            }
        });
        const int stepsBefore = int(c->undoStack()->count());
        switch (trigger) {
        case Trigger::TrackingMenuAll:
            w->trackingMenu->trackAllLayersAction()->trigger();
            break;
        case Trigger::TrackingMenuSelected:
            w->trackingMenu->trackChosenLayersAction()->trigger();
            break;
        case Trigger::PanelSelected:
            w->layersPanel->trackSelectedAction()->trigger();
            break;
        case Trigger::PanelAll:
            w->layersPanel->trackAllAction()->trigger();
            break;
        }
        QVERIFY(c->isTracking());
        QTRY_VERIFY_WITH_TIMEOUT(!c->isTracking(), 120000);

        const QList<LayerObject> expected = oneAtATime(tracked);
        for (int i = 0; i < layers.size(); ++i)
            compareLayers(c->layers().at(i), expected.at(i));
        // Forward, then backward; each shows frames as they come, never going back.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(trackedAtEnd.size(), 2);
        QVERIFY(trackedAtEnd.last() > trackedAtEnd.first());
        for (int run = 0; run < 2; ++run) {
            QVERIFY(!shown.at(run).isEmpty());
            for (int k = 1; k < shown.at(run).size(); ++k)
                QVERIFY(run == 0 ? shown.at(run).at(k) >= shown.at(run).at(k - 1)
                                 : shown.at(run).at(k) <= shown.at(run).at(k - 1));
        }
        QVERIFY(shown.first().first() > startFrame);
        // A frame is shown once every layer still running has stored it: a layer
        // missing there then never reaches it.
        for (int k = 0; k < storedThere.size(); ++k)
            for (int i : tracked)
                if (!storedThere.at(k).contains(i))
                    QVERIFY(expected.at(i).endFrame < shown.first().at(k));
        QVERIFY(shown.last().first() < startFrame);

        // One undo step takes the whole command back.
        QCOMPARE(int(c->undoStack()->count()), stepsBefore + 1);
        QVERIFY(c->undo());
        for (int i = 0; i < layers.size(); ++i)
            compareLayers(c->layers().at(i), layers.at(i));
    }

    // Stop ends each layer's run before its next frame: the layers are what
    // tracking each of them one at a time, nearest first, for as many frames
    // as it kept gives, and the backward half never starts.
    void stopEndsEveryLayersRun()
    {
        const auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        // Stopped as soon as it starts: the stop reaches the runs before they
        // have tracked a frame or while they track their first.
        connect(c, &VideoLabeling::trackingStateChanged, this, [&](bool running) {
            if (running) {
                QVERIFY(w->trackingProgress->stopButton->isVisible());
                w->trackingProgress->stopButton->click();
            }
        });
        w->trackingMenu->trackAllLayersAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!c->isTracking(), 120000);
        QVERIFY(c->lastTrackingResult().stopped);

        QList<LayerObject> expected = layers;
        int kept = 0;
        for (int i : nearestFirst(expected, {0, 1, 2}, true)) {
            const LayerObject &layer = c->layers().at(i);
            QCOMPARE(layer.startFrame, startFrame);
            const int frames = layer.endFrame - startFrame;
            kept += frames;
            if (frames > 0)
                trackLayer(expected, i, paths, startFrame, true, frames, TrackingMode::Robust, {});
            else
                markRunStart(expected[i], startFrame, TrackingMode::Robust);
        }
        QVERIFY(kept >= 1);
        QVERIFY(kept <= 3);
        for (int i = 0; i < layers.size(); ++i)
            compareLayers(c->layers().at(i), expected.at(i));
    }

    void nothingToTrackIsSaid()
    {
        const auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        // The panel has no selection: the Tracking menu asks for one.
        w->layersPanel->view()->selectionModel()->clear();
        QSignalSpy messages(w->trackingMenu, &TrackingMenu::message);
        w->trackingMenu->trackChosenLayersAction()->trigger();
        QVERIFY(!c->isTracking());
        QCOMPARE(messages.size(), 1);
        // No layer at all: nothing starts, no undo step.
        c->setLayers({});
        emit c->layersChanged();
        w->trackingMenu->trackAllLayersAction()->trigger();
        QVERIFY(!c->isTracking());
        QCOMPARE(messages.size(), 2);
        QCOMPARE(int(c->undoStack()->count()), 0);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_trackalllayers.moc"
