// The controller's own state: construction, a new frame folder, what every
// frame change does (refusals, a selected box following the user, leaving the
// active layer's range, the current frame size), depth edits coming back from
// the depth dialog, the main window's wiring of the viewer to it, and the
// viewer's steps to a frame whose overlay was drawn ahead.
#include "../common/filedialogchoice.h"
#include "../common/warnings.h"
#include "labelingrig.h"
#include "mainwindow.h"
#include "overlaycache.h"

#include <QAction>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QThread>

class TestVideoLabeling : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString frames; // 12 frames of 160 x 120
    QString other;  // 3 frames of another size

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        frames = dir.filePath("frames");
        writeFrames(frames, 12);
        other = dir.filePath("other");
        writeFrames(other, 3, QSize(64, 48));
    }

    void init() { failOnUnexpectedWarnings(); }

    void construction()
    {
        QWidget window;
        VideoLabeling labeling(&window);
        QVERIFY(labeling.parent() == nullptr);
        QCOMPARE(labeling.mainWindow, &window);
        QVERIFY(labeling.layers().isEmpty());
        QCOMPARE(labeling.activeLayerIndex(), 0);
        QCOMPARE(labeling.mode(), VideoLabeling::Idle);
        QVERIFY(labeling.interactionEnabled);
        QVERIFY(!labeling.sequence().isLoaded);
    }

    void newFolderDropsTheAnnotation()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(12, square(20, 20, 30), 0, 5),
                                polygonLayer(12, square(80, 20, 30), 0, 5)});
        rig.labeling.gotoFrame(4);
        rig.click(QPointF(80, 20));
        QCOMPARE(rig.labeling.activeLayerIndex(), 1);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);

        rig.open(other);
        QVERIFY(rig.labeling.layers().isEmpty());
        QCOMPARE(rig.labeling.activeLayerIndex(), 0);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QCOMPARE(rig.labeling.currentFrame(), 0);
        QCOMPARE(rig.labeling.numFrames(), 3);
    }

    // Even a folder opened in the middle of drawing a contour starts afresh.
    void newFolderWhileCreating()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.press(QPointF(30, 30));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Creating);
        rig.open(other);
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Idle);
        QCOMPARE(rig.labeling.sequence().image.size(), QSize(64, 48));
    }

    // The outline being drawn cannot be hidden (the layers panel's check box):
    // hidden, the next mouse event dropped the drawing and left its step open,
    // refusing every undo from then on.
    void outlineBeingDrawnStaysShown()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.press(QPointF(30, 30));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Creating);
        rig.labeling.setLayerHidden(0, true);
        QVERIFY(!rig.labeling.layer(0).hidden);
        rig.move(QPointF(50, 40));
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Creating);
        QVERIFY(rig.labeling.cancelDrawing());
        QVERIFY(!rig.labeling.isEditOpen());
        QVERIFY(rig.labeling.layers().isEmpty());
    }

    void frameSizeFollowsTheImage()
    {
        QWidget window;
        VideoLabeling labeling(&window);
        const QString mixed = dir.filePath("mixed");
        QDir().mkpath(mixed);
        const QList<QSize> sizes = {QSize(40, 30), QSize(50, 20), QSize(60, 10)};
        for (int k = 0; k < sizes.size(); ++k) {
            QImage image(sizes[k], QImage::Format_RGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(mixed + QStringLiteral("/m%1.png").arg(k)));
        }
        labeling.setFrames(mixed + "/", scanFrameFolder(mixed));
        QCOMPARE(labeling.frameSize(), QSize(40, 30));
        for (int index : {3, 2, 1, 3}) {
            labeling.gotoFrame(index);
            QCOMPARE(labeling.frameSize(), sizes[index - 1]);
        }
    }

    // What a frame change does to the selected layer.
    void frameChangeWithSelection_data()
    {
        QTest::addColumn<bool>("box");
        QTest::addColumn<bool>("hoverOnly");
        QTest::addColumn<int>("target"); // 1-based
        QTest::addColumn<int>("endFrame");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("currentFrame");
        // Plain int copies, because QTest compares the type of each cell with that of its column
        // and an enumerator would not count as int.
        const int idle = VideoLabeling::Idle;
        const int active = VideoLabeling::Active;
        // Target 6 is frame 5, one past the box's end at 4, so the end becomes 5. In the next row
        // target 9 is frame 8 and the box has to fill 5 to 8 without gaps.
        QTest::newRow("selected box follows to the next frame")
            << true << false << 6 << 5 << active << 5;
        QTest::newRow("selected box follows a jump") << true << false << 9 << 8 << active << 8;
        QTest::newRow("selected polygon stays, selection dropped")
            << false << false << 6 << 4 << idle << 5;
        QTest::newRow("selection kept inside the range") << false << false << 3 << 4 << active << 2;
        QTest::newRow("hovered box does not follow") << true << true << 6 << 4 << idle << 5;
        // A refused request shows no other frame, so the box is copied nowhere;
        // the selection is dropped as for any frame outside the layer.
        QTest::newRow("refused frame 0 replicates nothing") << true << false << 0 << 4 << idle << 4;
        QTest::newRow("refused frame past the end replicates nothing")
            << true << false << 13 << 4 << idle << 4;
    }

    void frameChangeWithSelection()
    {
        QFETCH(bool, box);
        QFETCH(bool, hoverOnly);
        QFETCH(int, target);
        QFETCH(int, endFrame);
        QFETCH(int, mode);
        QFETCH(int, currentFrame);
        LabelingRig rig;
        rig.open(frames);
        const QRectF shape(40, 40, 40, 30);
        rig.labeling.setLayers(
            {box ? boxLayer(12, shape, 1, 4) : polygonLayer(12, square(40, 40, 30), 1, 4)});
        rig.labeling.gotoFrame(5); // the layer's last frame
        const QPointF onIt = box ? shape.center() : QPointF(40, 40);
        if (hoverOnly)
            rig.move(onIt);
        else
            rig.click(onIt);

        rig.labeling.gotoFrame(target);
        const LayerObject &layer = rig.layer(0);
        QCOMPARE(layer.startFrame, 1);
        QCOMPARE(layer.endFrame, endFrame);
        QCOMPARE(int(rig.labeling.mode()), mode);
        QCOMPARE(rig.labeling.currentFrame(), currentFrame);
        for (int g = 5; g <= endFrame; ++g) {
            QVERIFY(!layer.contours[g].isPolygon);
            QCOMPARE(layer.contours[g].boundingBox, shape);
        }
        for (int g = endFrame + 1; g < 12; ++g)
            QVERIFY(layer.contours[g].boundingBox.isNull());
    }

    void depthEditChangesOnlyTheActiveLayer()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({polygonLayer(12, square(20, 20, 30), 0, 11, 40),
                                polygonLayer(12, square(80, 20, 30), 2, 6, 60)});
        build(rig.labeling).activeLayer(1);
        LayerDepth edit;
        changeLayer(rig.labeling, 1, [&edit](LayerObject &l) { l.makeLayerDepth(2, edit); });
        edit.setDepth(4, 90);
        edit.interpolateLinear(4);

        rig.updates->clear();
        rig.labeling.setLayerDepth(edit);
        QCOMPARE(rig.updates->size(), 1);
        QCOMPARE(rig.layer(1).depth.mid(2, 5), edit.depth.mid(2, 5));
        QCOMPARE(rig.layer(1).depth.at(4), 90.0);
        QCOMPARE(rig.layer(1).depth.at(0), 60.0); // outside the range: untouched
        QCOMPARE(rig.layer(0).depth, QList<double>(12, 40.0));
    }

    void depthEditWithoutLayers()
    {
        // activeLayerIndex is 0 even when there are no layers, so the index alone does not tell
        // that a layer exists.
        LabelingRig rig;
        rig.open(frames);
        LayerDepth edit;
        rig.labeling.setLayerDepth(edit); // nothing to take it: no crash, no repaint
        QCOMPARE(rig.updates->size(), 0);
    }

    // The main window hands the viewer's mouse and paint signals to the
    // controller: a user drawing a contour on screen is asked for its name, and
    // the contour appears in the viewer.
    void mainWindowWiring()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QAction *openAct = nullptr;
        for (QAction *a : w.findChildren<QAction *>()) {
            if (a->text() == "&Open folder...")
                openAct = a;
        }
        QVERIFY(openAct);
        ModalAnswerer chooser([this](QWidget *widget) {
            auto *dialog = qobject_cast<QFileDialog *>(widget);
            QVERIFY(dialog);
            dialog->setDirectory(frames);
            chooseInFileDialog(dialog, frames);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        openAct->trigger();
        QVERIFY(chooser.answered());

        auto *viewer = w.findChild<ImageViewer *>();
        QVERIFY(viewer);
        QCOMPARE(viewer->image.size(), QSize(160, 120));
        auto at = [viewer](double x, double y) {
            return QPoint(viewer->origin().x() + int(x * viewer->zoom()),
                          viewer->origin().y() + int(y * viewer->zoom()));
        };
        QTest::mouseClick(viewer, Qt::LeftButton, {}, at(20, 60));
        QTest::mouseMove(viewer, at(140, 60));
        QTest::mouseClick(viewer, Qt::LeftButton, {}, at(140, 60));
        QTest::mouseMove(viewer, at(80, 100));
        QTest::mouseClick(viewer, Qt::LeftButton, {}, at(80, 100));
        NameDialogAnswer name("Road");
        QTest::mousePress(viewer, Qt::RightButton, {}, at(80, 100));
        QTest::mouseRelease(viewer, Qt::RightButton, {}, at(80, 100));
        QVERIFY(name.answered());
        QCOMPARE(name.preset, QStringLiteral("Unknown"));

        // The selected contour's edge is drawn over the grey frame.
        const QImage shot = viewer->grab().toImage();
        const QColor onEdge = shot.pixelColor(at(80, 60));
        QVERIFY2(onEdge != QColor(90, 90, 90), qPrintable(onEdge.name()));
        const QColor away = shot.pixelColor(at(80, 20));
        QCOMPARE(away, QColor(90, 90, 90));
    }
    // The viewer and the job that draws the next frame's overlay ahead lay
    // the frame out alike, at any zoom: a step to that frame takes what the
    // job drew, and shows what drawing every layer anew would.
    void viewerStepTakesTheFrameDrawnAhead_data()
    {
        QTest::addColumn<int>("zoomSteps"); // > 0 zoom in, < 0 zoom out, by the viewer's steps
        QTest::newRow("zoom 1") << 0;
        QTest::newRow("zoomed in (1.2)") << 1;
        QTest::newRow("zoomed in (1.44)") << 2;
        QTest::newRow("zoomed out (0.9)") << -1;
        QTest::newRow("zoomed out (0.81)") << -2;
    }

    void viewerStepTakesTheFrameDrawnAhead()
    {
        if (QThread::idealThreadCount() < 2)
            QSKIP("The next frame is drawn ahead only on machines of two or more cores");
        QFETCH(int, zoomSteps);
        // Frames that differ, so that a frame image mixed up would show.
        const QString folder = dir.filePath(QStringLiteral("shaded"));
        QDir().mkpath(folder);
        for (int k = 0; k < 3; ++k) {
            QImage image(160, 120, QImage::Format_RGB32);
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 160; ++x)
                    image.setPixel(x, y, qRgb((x * 7 + k * 40) % 256, (y * 5) % 256, 90 + k * 30));
            }
            QVERIFY(image.save(folder + QStringLiteral("/f%1.png").arg(k)));
        }
        LabelingRig rig;
        rig.open(folder);
        rig.labeling.setLayers(
            {polygonLayer(3, square(20, 20, 60), 0, 2, 40),
             polygonLayer(3, {QPointF(70, 30), QPointF(150, 50), QPointF(90, 110)}, 0, 2, 200)});
        for (int k = 0; k < std::abs(zoomSteps); ++k) {
            if (zoomSteps > 0)
                rig.viewer->zoomIn();
            else
                rig.viewer->zoomOut();
        }
        OverlayCache &cache = rig.labeling.paintCache();
        rig.viewer->grab();
        QCOMPARE(cache.prefetchFrame(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(cache.prefetchFinished(), 10000);

        rig.labeling.gotoNextFrame();
        const QImage stepped = rig.viewer->grab().toImage();
        QCOMPARE(cache.adoptionCount(), 1);
        QCOMPARE(cache.rebuildCount(), 1);
        cache.clear();
        const QImage drawn = rig.viewer->grab().toImage();
        QCOMPARE(cache.rebuildCount(), 1);
        QCOMPARE(cache.adoptionCount(), 0);
        QVERIFY(stepped == drawn);
    }
};

// Provides main() and the application object; the moc include below belongs to the Q_OBJECT class
// defined in this .cpp.
QTEST_MAIN(TestVideoLabeling)
#include "tst_videolabeling.moc"
