// The viewer's zoom and layout arithmetic decide where the overlay lands on the
// image, and its mouse signals feed the whole editing state machine.
#include "../common/warnings.h"
#include "imageviewer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

// Drives an ImageViewer through its public calls and synthetic mouse events, then checks its
// state, its signals and the pixels it paints. Qt Test runs the private slots as tests; a slot
// ending in _data fills a table, and its namesake runs once per row, reading the columns with
// QFETCH. Tests build their own viewer, so zoom, image and available size never carry over between
// tests or rows. Expected values are worked out from zoom steps of 1.2 and 0.9 and from the margin
// sizes, so changing those numbers in the viewer means recalculating them here.
class TestImageViewer : public QObject
{
    Q_OBJECT

    static QImage picture(int w, int h)
    {
        // RGB32 has no transparency, and the fill differs from both the grey placeholder and the
        // black line, so a sampled pixel shows which of them was painted.
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        return image;
    }

private slots:
    // Qt Test calls init before each test function and each data row, so the warning check is set
    // up anew every time.
    void init() { failOnUnexpectedWarnings(); }

    // The placeholder's size matters elsewhere too: tenZoomInsPassTheLimitOnce loads no image and
    // computes its expected width from 320.
    void startsWithGreyPlaceholder()
    {
        ImageViewer v;
        QCOMPARE(v.image.size(), QSize(320, 240));
        QCOMPARE(v.image.pixel(5, 5), qRgb(200, 200, 200));
        QCOMPARE(v.zoom(), 1.0);
        // Without mouse tracking Qt delivers move events only while a button is held, and hovering
        // would go unnoticed.
        QVERIFY(v.hasMouseTracking());
    }

    // The zoom is not clamped at 6. The ninth step leaves it below the limit, so the flag stays
    // true; the tenth overshoots to 6.19 and turns it false.
    void tenZoomInsPassTheLimitOnce()
    {
        ImageViewer v;
        QSignalSpy zoomIn(&v, &ImageViewer::setZoomIn);
        QSignalSpy scroll(&v, &ImageViewer::adjustScrollBar);
        for (int i = 0; i < 9; ++i)
            v.zoomIn();
        QCOMPARE(zoomIn.last().at(0).toBool(), true); // 1.2^9 = 5.16 < 6
        v.zoomIn();
        QVERIFY(qAbs(v.zoom() - 6.1917364224) < 1e-9);
        QCOMPARE(zoomIn.last().at(0).toBool(), false);
        QCOMPARE(scroll.size(), 10);
        // The scroll signal carries the ratio of the latest step, not the accumulated zoom of
        // 6.19.
        QCOMPARE(scroll.last().at(0).toDouble(), 1.2);
        // The scaled size is truncated, not rounded: 320 * 6.1917 = 1981.36 gives 1981.
        QCOMPARE(v.displayWidth, int(320 * v.zoom()));
        QCOMPARE(v.shownImage.size(), QSize(v.displayWidth, v.displayHeight));
    }

    // The lower limit works the same way: step eleven ends at 0.31 with the flag still true, and
    // step twelve goes past 0.3 to 0.28 and clears it.
    void twelveZoomOutsPassTheLowerLimitOnce()
    {
        ImageViewer v;
        QSignalSpy zoomOut(&v, &ImageViewer::setZoomOut);
        for (int i = 0; i < 11; ++i)
            v.zoomOut();
        QCOMPARE(zoomOut.last().at(0).toBool(), true); // 0.9^11 = 0.31 > 0.3
        v.zoomOut();
        QVERIFY(qAbs(v.zoom() - 0.282429536481) < 1e-9);
        QCOMPARE(zoomOut.last().at(0).toBool(), false);
    }

    void zoomSignalsOutBeforeIn()
    {
        ImageViewer v;
        QStringList order;
        // These connections are direct, so the lambdas run inside zoomIn() and the list is
        // complete when it returns.
        connect(&v, &ImageViewer::setZoomOut, this, [&] { order << "out"; });
        connect(&v, &ImageViewer::setZoomIn, this, [&] { order << "in"; });
        connect(&v, &ImageViewer::adjustScrollBar, this, [&] { order << "scroll"; });
        v.zoomIn();
        QCOMPARE(order, QStringList({"out", "in", "scroll"}));
    }

    void normalSizeUndoesTheZoom()
    {
        ImageViewer v;
        QImage image = picture(200, 100);
        v.loadImage(image);
        v.zoomIn();
        QSignalSpy scroll(&v, &ImageViewer::adjustScrollBar);
        v.normalSize();
        QCOMPARE(v.zoom(), 1.0);
        QCOMPARE(scroll.size(), 1);
        // The ratio is new zoom over old zoom, here 1.0 / 1.2, because one zoomIn() came before.
        // The spy is created after that step, so it holds only the signal from normalSize().
        QVERIFY(qAbs(scroll.at(0).at(0).toDouble() - 1 / 1.2) < 1e-12);
        QCOMPARE(v.shownImage, image);
        QCOMPARE(v.displayWidth, 200);
    }

    void nearOneSnapsToOne_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("snapped");
        QTest::newRow("0.0009 above") << 1.0009 << true;
        QTest::newRow("0.0009 below") << 0.9991 << true;
        QTest::newRow("0.002 above") << 1.002 << false;
    }

    void nearOneSnapsToOne()
    {
        QFETCH(double, factor);
        QFETCH(bool, snapped);
        ImageViewer v;
        v.setZoomFactor(factor);
        QImage image = picture(1000, 500);
        v.loadImage(image); // keeps the factor
        QCOMPARE(v.zoom() == 1.0, snapped);
        // An unsnapped factor could still leave the truncated width at 1000, which the second
        // condition allows for. With 1.002 the width does change, so the sizes must differ.
        QCOMPARE(v.shownImage.size() == image.size(), snapped || int(1000 * factor) == 1000);
    }

    void newImageKeepsTheZoom()
    {
        ImageViewer v;
        v.zoomIn();
        QImage image = picture(100, 50);
        v.loadImage(image);
        QCOMPARE(v.zoom(), 1.2);
        QCOMPARE(v.shownImage.size(), QSize(120, 60));
    }

    // Each side of the image gets a margin of 40 times the zoom plus a one-pixel line, and each
    // axis is centred on its own when the needed size is smaller than the visible area. In the
    // first row the origin is 309 + 40 + 1 = 350 by 234 + 40 + 1 = 275. In the last row 1082
    // exceeds 800, so x stays at 41, while 182 fits into 600 and y becomes 40 + 209 + 1 = 250.
    void layout_data()
    {
        QTest::addColumn<QSize>("imageSize");
        QTest::addColumn<int>("zoomIns");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QSize>("widgetSize");

        // Visible area 800 x 600 (the scroll area's frame is 810 x 610).
        // Needed: 100 + 2 + 80 = 182 by 132; centred: (800 - 182) / 2 = 309, (600 - 132) / 2 = 234.
        QTest::newRow("small image centred")
            << QSize(100, 50) << 0 << QPoint(350, 275) << QSize(800, 600);
        QTest::newRow("large image with margins")
            << QSize(1000, 800) << 0 << QPoint(41, 41) << QSize(1082, 882);
        // Zoom 1.2: 1200 + 2 + 96 = 1298, 960 + 2 + 96 = 1058; origin trunc(48 + 1).
        QTest::newRow("large image zoomed")
            << QSize(1000, 800) << 1 << QPoint(49, 49) << QSize(1298, 1058);
        // Wide but short: no vertical centring beyond the needed height.
        QTest::newRow("wide image centred vertically")
            << QSize(1000, 100) << 0 << QPoint(41, 40 + (600 - 182) / 2 + 1) << QSize(1082, 600);
    }

    void layout()
    {
        QFETCH(QSize, imageSize);
        QFETCH(int, zoomIns);
        QFETCH(QPoint, origin);
        QFETCH(QSize, widgetSize);
        ImageViewer v;
        v.setAvailableSize(810, 610);
        QImage image = picture(imageSize.width(), imageSize.height());
        v.loadImage(image);
        for (int i = 0; i < zoomIns; ++i)
            v.zoomIn();
        QCOMPARE(QPoint(v.origin().x(), v.origin().y()), origin);
        QCOMPARE(v.size(), widgetSize);
    }

    // The visible area is 400 by 300 here, which puts the image origin at (150, 125): (400 - 182)
    // / 2 + 41 and (300 - 132) / 2 + 41.
    void paintsFrameLineImageAndOverlay()
    {
        ImageViewer v;
        v.setAvailableSize(410, 310);
        QImage image = picture(100, 50);
        v.loadImage(image);
        int overlayCalls = 0;
        connect(&v, &ImageViewer::paintingImageViewer, this,
                [&](ImageViewer &viewer, QPainter &painter) {
                    // A failing check in this lambda returns only from the lambda, so the count is
                    // raised first and compared outside.
                    ++overlayCalls;
                    QCOMPARE(&viewer, &v);
                    QVERIFY(painter.testRenderHint(QPainter::Antialiasing));
                });
        // Grabbing renders the widget without showing it and triggers the paint that emits the
        // overlay signal.
        const QImage shot = v.grab().toImage();
        QCOMPARE(overlayCalls, 1);
        const int x0 = v.origin().x(), y0 = v.origin().y();
        QCOMPARE(shot.pixel(x0, y0), qRgb(10, 200, 30));
        QCOMPARE(shot.pixel(x0 + 99, y0 + 49), qRgb(10, 200, 30));
        // The black line touches the image on all four sides.
        QCOMPARE(shot.pixel(x0 - 1, y0 - 1), qRgb(0, 0, 0));
        QCOMPARE(shot.pixel(x0 + 100, y0 + 50), qRgb(0, 0, 0));
        QCOMPARE(shot.pixel(x0 + 50, y0 + 50), qRgb(0, 0, 0));
        // Two pixels out is already margin, which proves the line is one pixel thick.
        QVERIFY(shot.pixel(x0 - 2, y0 + 10) != qRgb(0, 0, 0));
    }

    void mouseSignals_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QList<int>>("actions");
        QTest::newRow("left press") << "pressLeft" << QList<int>{ImageViewer::LeftButtonPress};
        QTest::newRow("right press") << "pressRight" << QList<int>{ImageViewer::RightButtonPress};
        QTest::newRow("middle press emits nothing") << "pressMiddle" << QList<int>{};
        QTest::newRow("middle release")
            << "releaseMiddle" << QList<int>{ImageViewer::ButtonRelease};
        QTest::newRow("move without button") << "move" << QList<int>{ImageViewer::MouseMove};
        QTest::newRow("double click with right button")
            << "doubleRight" << QList<int>{ImageViewer::DoubleClick};
        QTest::newRow("left double click sequence")
            << "leftDoubleClick"
            << QList<int>{ImageViewer::LeftButtonPress, ImageViewer::ButtonRelease,
                          ImageViewer::DoubleClick, ImageViewer::ButtonRelease};
    }

    void mouseSignals()
    {
        QFETCH(QString, gesture);
        QFETCH(QList<int>, actions);
        ImageViewer v;
        QList<int> seen;
        QList<QPoint> positions;
        connect(&v, &ImageViewer::viewerMouseEvent, this,
                [&](ImageViewer &, ImageViewer::MouseAction &action, QPoint &pos) {
                    seen << action;
                    positions << pos;
                });
        // Unequal coordinates make swapped x and y show up.
        const QPoint p(37, 52);
        auto send = [&](QEvent::Type type, Qt::MouseButton button) {
            // The buttons argument is the state after the event, so a release reports no button
            // held.
            QMouseEvent e(type, QPointF(p), v.mapToGlobal(QPointF(p)), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
            // sendEvent delivers synchronously, so the event can live on the stack and the lists
            // are filled before they are compared.
            QApplication::sendEvent(&v, &e);
        };
        if (gesture == "pressLeft")
            send(QEvent::MouseButtonPress, Qt::LeftButton);
        else if (gesture == "pressRight")
            send(QEvent::MouseButtonPress, Qt::RightButton);
        else if (gesture == "pressMiddle")
            send(QEvent::MouseButtonPress, Qt::MiddleButton);
        else if (gesture == "releaseMiddle")
            send(QEvent::MouseButtonRelease, Qt::MiddleButton);
        else if (gesture == "move")
            send(QEvent::MouseMove, Qt::NoButton);
        else if (gesture == "doubleRight")
            send(QEvent::MouseButtonDblClick, Qt::RightButton);
        else if (gesture == "leftDoubleClick") {
            // Qt replaces the second press of a double click with the double-click event, so only
            // one press appears among four events.
            send(QEvent::MouseButtonPress, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::LeftButton);
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::LeftButton);
        }
        QCOMPARE(seen, actions);
        for (const QPoint &pos : positions)
            QCOMPARE(pos, p);
    }
};

// Widgets need a QApplication, which this macro creates. The moc include has to follow because the
// Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestImageViewer)
#include "tst_imageviewer.moc"
