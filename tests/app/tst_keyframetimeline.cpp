// The key-frame timeline in the real window: as wide as the window, its rows
// for key, tracked and unsure frames read from the layer, frame ticks, zoom
// with Ctrl+wheel about the cursor, scrolling, and clicks that show a frame.
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "keyframetimeline.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString clip; // 455 frames of 40 x 30

    static void wheel(QWidget *widget, QPoint at, int delta, Qt::KeyboardModifiers modifiers)
    {
        QWheelEvent event(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &event);
    }

    // A window on the clip with one layer over frames 10..400: key frames
    // 10, 200 and 400, frame 300 unsure, the rest tracked.
    std::unique_ptr<MainWindow> openWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()) || !w->openFolderPath(clip))
            return nullptr;
        VideoLabeling *c = w->videoLabeling;
        LayerObject layer = polygonLayer(455, square(5, 5, 20), 10, 400);
        layer.globalLabel.fill(false);
        layer.localLabel.fill(false);
        layer.globalLabel[10] = true;
        layer.localLabel[200] = true;
        layer.globalLabel[400] = true;
        for (int f = 11; f < 400; ++f)
            layer.tracked[f] = f != 200;
        layer.confidence[300] = 0.2;
        c->setLayers({layer});
        emit c->layersChanged();
        if (!c->selectLayer(0))
            return nullptr;
        return w;
    }

    static QColor at(const QImage &shot, double x, int y) { return shot.pixelColor(int(x) + 1, y); }

private slots:
    void initTestCase()
    {
        clip = dir.filePath(QStringLiteral("long"));
        QDir().mkpath(clip);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        for (int k = 0; k < 455; ++k)
            QVERIFY(image.save(clip + QStringLiteral("/f%1.png").arg(k, 3, 10, QLatin1Char('0'))));
    }

    void init() { failOnUnexpectedWarnings(); }

    void spansTheWindow()
    {
        auto w = openWindow();
        QVERIFY(w);
        KeyFrameTimeline *t = w->timeline;
        QTRY_VERIFY2(t->width() > w->width() * 9 / 10,
                     qPrintable(QStringLiteral("%1 of %2").arg(t->width()).arg(w->width())));
        w->resize(1400, 760);
        QTRY_VERIFY(t->width() > 1400 * 9 / 10);
    }

    // The three rows read the layer's flags; one unsure frame of 455 still shows.
    void rowsShowKeyTrackedAndUnsureFrames()
    {
        auto w = openWindow();
        QVERIFY(w);
        KeyFrameTimeline *t = w->timeline;
        QCOMPARE(t->keyFrames(), QList<int>({10, 200, 400}));
        QCOMPARE(t->trackedFrames().size(), 391 - 3);
        QVERIFY(!t->trackedFrames().contains(200));
        QCOMPARE(t->lowConfidenceFrames(), QList<int>{300});

        const QImage shot = t->grab().toImage();
        const int keyY = 2 + 16 + 3, trackedY = keyY + 7, unsureY = trackedY + 7;
        const QColor key = at(shot, t->frameX(200), keyY);
        const QColor tracked = at(shot, t->frameX(250), trackedY);
        const QColor unsure = at(shot, t->frameX(300), unsureY);
        QVERIFY(key != tracked && tracked != unsure && key != unsure);
        // Each row only where its frames are: no key mark at a tracked frame,
        // no tracked mark at a key frame's column when it is wide enough.
        QVERIFY(at(shot, t->frameX(250), keyY) != key);
        QVERIFY(at(shot, t->frameX(100), unsureY) != unsure);
        // The unsure mark is at least two pixels wide though a frame is ~2 px.
        QCOMPARE(shot.pixelColor(int(t->frameX(300)) + 1, unsureY), unsure);
        QCOMPARE(shot.pixelColor(int(t->frameX(300)), unsureY), unsure);

        // An edit shows at once.
        changeLayer(*w->videoLabeling, 0, [](LayerObject &l) { l.localLabel[250] = true; });
        emit w->videoLabeling->layersChanged();
        QCOMPARE(t->keyFrames(), QList<int>({10, 200, 250, 400}));
        QCOMPARE(at(t->grab().toImage(), t->frameX(250), keyY), key);
    }

    // Ctrl+wheel magnifies about the cursor: the frame under it stays, the
    // ticks get closer in frames; the plain wheel then scrolls; a click shows
    // the frame under the cursor at any zoom.
    void zoomsScrollsAndGoesToFrames()
    {
        auto w = openWindow();
        QVERIFY(w);
        KeyFrameTimeline *t = w->timeline;
        QVERIFY(t->tickStep() > 1);
        const int stepBefore = t->tickStep();
        const QPoint cursor(int(t->frameX(300)) + 1, t->height() / 2);
        QCOMPARE(t->frameAt(cursor.x()), 300);
        // Plain wheel at zoom 1 leaves the timeline as it is.
        wheel(t, cursor, 120, Qt::NoModifier);
        QCOMPARE(t->zoom(), 1.0);
        for (int i = 0; i < 8; ++i)
            wheel(t, cursor, 120, Qt::ControlModifier);
        QVERIFY(t->zoom() > 5);
        QVERIFY(t->zoom() <= t->maxZoom());
        QCOMPARE(t->frameAt(cursor.x()), 300);
        QVERIFY(t->tickStep() < stepBefore);
        QCOMPARE(t->tickStep(), 1);
        // Zoomed, a frame is many pixels wide and a click shows it.
        QVERIFY(t->frameX(301) - t->frameX(300) > 10);
        QTest::mouseClick(t, Qt::LeftButton, {}, QPoint(int(t->frameX(305)) + 3, cursor.y()));
        QCOMPARE(w->videoLabeling->currentFrame(), 305);
        // The plain wheel scrolls the magnified strip.
        const double x300 = t->frameX(300);
        wheel(t, cursor, -120, Qt::NoModifier);
        QVERIFY(t->frameX(300) < x300);
        QCOMPARE(t->zoom() > 5, true);
        // A frame shown out of view scrolls it into view.
        w->videoLabeling->gotoFrame(1);
        QVERIFY(t->frameX(0) >= 0 && t->frameX(0) < t->width());
        // Zooming out all the way shows the whole clip again.
        for (int i = 0; i < 20; ++i)
            wheel(t, cursor, -120, Qt::ControlModifier);
        QCOMPARE(t->zoom(), 1.0);
        QCOMPARE(t->tickStep(), stepBefore);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_keyframetimeline.moc"
