// The depth round trip as a user makes it: "Change depth" from the context
// menu opens the modal dialog over the window; every slider step and frame
// choice reaches the layer in the model and repaints the view behind the
// dialog; closing the dialog extends the depth beyond the layer's range.
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "depthcontrol.h"
#include "imageviewer.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QComboBox>
#include <QMenu>
#include <QSlider>
#include <QTemporaryDir>

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Right-clicks the hovered layer at `vertex` and chooses "&Change depth";
    // `inDialog` then runs inside the dialog's modal loop.
    static void changeDepth(MainWindow &w, QPointF vertex,
                            std::function<void(DepthControl &)> inDialog)
    {
        auto device = [&w](QPointF p) {
            const QPointF at = w.imageViewer->mapToView(p);
            return QPoint(int(std::lround(at.x())), int(std::lround(at.y())));
        };
        QPoint pos = device(vertex);
        ImageViewer::MouseAction move = ImageViewer::MouseMove;
        emit w.imageViewer->viewerMouseEvent(*w.imageViewer, move, pos);
        QCOMPARE(w.videoLabeling->mode(), VideoLabeling::CursorOver);

        bool dialogSeen = false;
        std::unique_ptr<ModalAnswerer> dialogAnswer;
        ModalAnswerer menuAnswer([&](QWidget *widget) {
            auto *menu = qobject_cast<QMenu *>(widget);
            QVERIFY(menu);
            QAction *entry = nullptr;
            for (QAction *a : menu->actions()) {
                if (a->text() == QStringLiteral("&Change depth"))
                    entry = a;
            }
            QVERIFY(entry);
            // The dialog opens inside the chosen command; answer it from there.
            dialogAnswer = std::make_unique<ModalAnswerer>([&](QWidget *d) {
                auto *dialog = qobject_cast<DepthControl *>(d);
                QVERIFY(dialog);
                QCOMPARE(dialog->windowTitle(), QStringLiteral("Change depth"));
                dialogSeen = true;
                inDialog(*dialog);
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        });
        ImageViewer::MouseAction right = ImageViewer::RightButtonPress;
        emit w.imageViewer->viewerMouseEvent(*w.imageViewer, right, pos);
        QVERIFY(menuAnswer.answered());
        QVERIFY(dialogSeen);
        QVERIFY(!w.depthControl->isVisible());
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void sliderAndFrameChoiceReachTheModel()
    {
        writeFrames(dir.filePath("clip"), 20);
        MainWindow w;
        w.videoLabeling->setFrames(dir.filePath("clip") + "/",
                                   scanFrameFolder(dir.filePath("clip")));
        // Layer 0 over frames 2..17 at depth 50, its depth set by hand at frame 2;
        // layer 1 elsewhere at depth 100.
        LayerObject near = polygonLayer(20, square(20, 20, 40), 2, 17, 50);
        near.depthLabel[2] = true;
        w.videoLabeling->setLayers(QList<LayerObject>(w.videoLabeling->layers())
                                   << near << polygonLayer(20, square(100, 60, 30), 0, 19, 100));
        w.videoLabeling->gotoFrame(11); // frame 10
        int repaints = 0;
        connect(w.videoLabeling, &VideoLabeling::Update, this, [&repaints] { ++repaints; });
        const QList<double> otherBefore = w.videoLabeling->layers()[1].depth;
        const QList<double> &depth = w.videoLabeling->layers()[0].depth;

        changeDepth(w, QPointF(20, 20), [&](DepthControl &dialog) {
            auto *slider = dialog.findChild<QSlider *>("depthSlider");
            auto *combo = dialog.findChild<QComboBox *>("frameComboBox");
            QVERIFY(slider && combo);
            // Opening took the frame's depth onto the slider.
            QCOMPARE(slider->value(), 50);
            QCOMPARE(depth.at(10), 50.0);
            QCOMPARE(combo->count(), 2);
            QCOMPARE(combo->itemText(0), QStringLiteral("3"));
            QCOMPARE(combo->itemText(1), QStringLiteral("11"));
            QCOMPARE(combo->currentIndex(), 1);

            // One slider step up: the model follows at once and the view repaints.
            const int repaintsBefore = repaints;
            QTest::keyClick(slider, Qt::Key_PageUp);
            QCOMPARE(slider->value(), 60);
            QCOMPARE(depth.at(10), 60.0);
            QCOMPARE(depth.at(2), 50.0);
            QVERIFY(depth.at(6) > 50.0 && depth.at(6) < 60.0);
            QVERIFY(repaints > repaintsBefore);

            // Back to the first labeled frame, then down two steps there.
            QTest::keyClick(combo, Qt::Key_Up);
            QCOMPARE(combo->currentIndex(), 0);
            QCOMPARE(slider->value(), 50);
            QTest::keyClick(slider, Qt::Key_PageDown);
            QTest::keyClick(slider, Qt::Key_PageDown);
            QCOMPARE(depth.at(2), 30.0);
            QCOMPARE(depth.at(10), 60.0);
            // Outside the range nothing changes while the dialog is open.
            QCOMPARE(depth.at(0), 50.0);
        });

        QCOMPARE(depth.at(2), 30.0);
        QCOMPARE(depth.at(10), 60.0);
        // Closing extends the range's end depths outside it.
        QCOMPARE(depth.at(0), 30.0);
        QCOMPARE(depth.at(1), 30.0);
        QCOMPARE(depth.at(19), depth.at(17));
        QCOMPARE(w.videoLabeling->layers()[1].depth, otherBefore);
        QVERIFY(w.videoLabeling->layers()[0].depthLabel[10]);
    }

    void closingUntouchedKeepsEveryDepth()
    {
        writeFrames(dir.filePath("clip2"), 10);
        MainWindow w;
        w.videoLabeling->setFrames(dir.filePath("clip2") + "/",
                                   scanFrameFolder(dir.filePath("clip2")));
        LayerObject layer = polygonLayer(10, square(20, 20, 40), 0, 9, 0);
        for (int f = 0; f < 10; ++f)
            layer.depth[f] = 10.5 * f;
        layer.depthLabel[0] = layer.depthLabel[9] = true;
        w.videoLabeling->setLayers(QList<LayerObject>(w.videoLabeling->layers()) << layer);
        w.videoLabeling->gotoFrame(10); // frame 9, depth 94.5
        const QList<double> before = w.videoLabeling->layers()[0].depth;
        // The dialog was left at slider 94 by nobody: a fresh dialog stands at 0,
        // so opening stores the integer 94 at frame 9. Open twice; the second
        // opening finds the slider at 94 and changes nothing.
        changeDepth(w, QPointF(20, 20), [](DepthControl &) {});
        QList<double> once = w.videoLabeling->layers()[0].depth;
        QCOMPARE(once.at(9), 94.0);
        build(*w.videoLabeling).mode(VideoLabeling::Idle);
        changeDepth(w, QPointF(20, 20), [](DepthControl &) {});
        QCOMPARE(w.videoLabeling->layers()[0].depth, once);
        QCOMPARE(before.at(0), once.at(0));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_depthroundtrip.moc"
