// The rotate and scale handles of a selected polygon, driven through the real
// window: the knob above the selection box turns the outline about its
// centre, a side's middle scales it along that axis (both axes with Shift),
// each carried to the frames up to the neighbouring key frames and undone as
// one step.
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "contourtransform.h"
#include "imageviewer.h"
#include "mainwindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr int Frames = 12;
constexpr int Edited = 5; // the frame edited, between key frames 0 and 10

bool nearPoints(const QList<QPointF> &a, const QList<QPointF> &b, double tolerance = 1e-9)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k) {
        if (std::abs(a[k].x() - b[k].x()) > tolerance || std::abs(a[k].y() - b[k].y()) > tolerance)
            return false;
    }
    return true;
}

QString describe(const QList<QPointF> &points)
{
    QStringList parts;
    for (const QPointF &p : points)
        parts << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return parts.join(QLatin1Char(' '));
}

// Each vertex of `from` moved by `share` of its way to `to`.
QList<QPointF> blended(const QList<QPointF> &from, const QList<QPointF> &to, double share)
{
    QList<QPointF> out;
    for (qsizetype k = 0; k < from.size(); ++k)
        out << from[k] + share * (to[k] - from[k]);
    return out;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The square the layer holds in every frame: vertices 40..80 both ways,
    // so its selection box at zoom 1 spans 34..86 and the knob is at (60, 14).
    const QList<QPointF> original = square(40, 40, 40);

    // A window at zoom 1 with one polygon layer over frames 0..10, key frames
    // at 0 and 10, showing frame Edited with the layer selected and painted.
    std::unique_ptr<MainWindow> openWindow(TrackingMode mode, double zoom = 1.0)
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1000, 760);
        w->show();
        writeFrames(dir.filePath(QStringLiteral("clip")), Frames);
        if (!w->openFolderPath(dir.filePath(QStringLiteral("clip"))))
            return nullptr;
        w->normalSizeAct->trigger();
        w->imageViewer->setZoomFactor(zoom);
        VideoLabeling &c = *w->videoLabeling;
        c.trackingMode = mode;
        c.setLayers({polygonLayer(Frames, original, 0, 10)});
        changeLayer(c, 0, [](LayerObject &l) {
            l.enforceKeyFrame(0);
            l.enforceKeyFrame(10);
        });
        c.gotoFrame(Edited + 1);
        QTest::mouseClick(w->imageViewer, Qt::LeftButton, {}, device(*w, QPointF(40, 40)));
        // A paint shows the selection box that the handles sit on.
        w->imageViewer->grab();
        return w;
    }

    static QPoint device(const MainWindow &w, QPointF image)
    {
        const QPointF p = w.imageViewer->mapToView(image);
        return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    }
    // A move with the left button held and `modifiers`, as the window
    // system sends it (QTest's moves carry no modifiers).
    static void dragMove(MainWindow &w, QPointF image, Qt::KeyboardModifiers modifiers)
    {
        const QPointF at(device(w, image));
        QMouseEvent move(QEvent::MouseMove, at, w.imageViewer->mapToGlobal(at), Qt::NoButton,
                         Qt::LeftButton, modifiers);
        QApplication::sendEvent(w.imageViewer, &move);
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void handlesAreShown()
    {
        auto w = openWindow(TrackingMode::Classic);
        QVERIFY(w);
        QCOMPARE(w->videoLabeling->mode(), VideoLabeling::Active);
        const QRectF box = w->videoLabeling->handleBoxShown();
        QCOMPARE(box, QRectF(QPointF(34, 34), QPointF(86, 86)));
        const QImage shown = w->imageViewer->grab().toImage();
        const QColor handle(255, 255, 160);
        QCOMPARE(shown.pixelColor(device(*w, QPointF(60, 14))), handle); // the knob
        for (QPointF side : {QPointF(60, 34), QPointF(86, 60), QPointF(60, 86), QPointF(34, 60)})
            QCOMPARE(shown.pixelColor(device(*w, side)), handle);
    }

    void rotateByTheKnob_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("zoom");
        QTest::newRow("classic: each frame turned by its share")
            << int(TrackingMode::Classic) << 1.0;
        QTest::newRow("robust: the correction blended") << int(TrackingMode::Robust) << 1.0;
        // The box 3 image pixels beyond the vertices, the knob 10 above it.
        QTest::newRow("classic at zoom 2") << int(TrackingMode::Classic) << 2.0;
    }

    // The knob dragged from above the centre to its right turns the square
    // by a quarter turn (clockwise on screen) about its centre.
    void rotateByTheKnob()
    {
        QFETCH(int, mode);
        QFETCH(double, zoom);
        auto w = openWindow(TrackingMode(mode), zoom);
        QVERIFY(w);
        VideoLabeling &c = *w->videoLabeling;
        const QList<LayerObject> before = c.layers();
        const int steps = c.undoStack()->count();
        const QPointF knob(60, 40 - 26 / zoom);

        QTest::mousePress(w->imageViewer, Qt::LeftButton, {}, device(*w, knob));
        QCOMPARE(c.mode(), VideoLabeling::Rotating);
        QCOMPARE(c.handleIndex(), 9);
        dragMove(*w, QPointF(90, 30), {});
        dragMove(*w, QPointF(106, 60), {});
        QTest::mouseRelease(w->imageViewer, Qt::LeftButton, {}, device(*w, QPointF(106, 60)));
        QCOMPARE(c.mode(), VideoLabeling::Active);

        const double quarter = M_PI / 2;
        const QPointF centre(60, 60);
        const QList<QPointF> turned = rotatedPoints(original, centre, quarter);
        const LayerObject &layer = c.layer(0);
        QVERIFY2(nearPoints(layer.contours[Edited].points, turned),
                 qPrintable(describe(layer.contours[Edited].points)));
        QVERIFY(layer.globalLabel[Edited]);
        for (int g : {0, 10})
            QCOMPARE(layer.contours[g].points, original);
        // Frame 3 is 3/5 of the way from key frame 0, frame 8 2/5 from 10.
        for (const auto &[g, share] : {std::pair{3, 0.6}, std::pair{8, 0.4}}) {
            const QList<QPointF> expected = TrackingMode(mode) == TrackingMode::Classic
                                                ? rotatedPoints(original, centre, quarter * share)
                                                : blended(original, turned, share);
            QVERIFY2(nearPoints(layer.contours[g].points, expected),
                     qPrintable(QString::number(g) + QLatin1Char(' ')
                                + describe(layer.contours[g].points)));
        }

        QCOMPARE(c.undoStack()->count(), steps + 1);
        QVERIFY(c.undo());
        QCOMPARE(c.layers().size(), before.size());
        QVERIFY(c.layer(0).sameState(before[0]));
    }

    void scaleBySide_data()
    {
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPointF>("anchor");
        QTest::addColumn<double>("sx");
        QTest::addColumn<double>("sy");
        // Vertices 40..80: the right side dragged by 20 makes them 60 wide.
        QTest::newRow("right side: the width only")
            << QPointF(86, 60) << QPointF(106, 60) << false << QPointF(40, 60) << 1.5 << 1.0;
        QTest::newRow("right side with Shift: the aspect kept")
            << QPointF(86, 60) << QPointF(106, 60) << true << QPointF(40, 60) << 1.5 << 1.5;
        QTest::newRow("top side: the height only")
            << QPointF(60, 34) << QPointF(60, 54) << false << QPointF(60, 80) << 1.0 << 0.5;
        QTest::newRow("left side with Shift, off the vertical")
            << QPointF(34, 60) << QPointF(24, 75) << true << QPointF(80, 60) << 1.25 << 1.25;
    }

    void scaleBySide()
    {
        QFETCH(QPointF, grab);
        QFETCH(QPointF, to);
        QFETCH(bool, shift);
        QFETCH(QPointF, anchor);
        QFETCH(double, sx);
        QFETCH(double, sy);
        auto w = openWindow(TrackingMode::Classic);
        QVERIFY(w);
        VideoLabeling &c = *w->videoLabeling;
        const QList<LayerObject> before = c.layers();
        const int steps = c.undoStack()->count();
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;

        QTest::mousePress(w->imageViewer, Qt::LeftButton, modifiers, device(*w, grab));
        QCOMPARE(c.mode(), VideoLabeling::Scaling);
        dragMove(*w, (grab + to) / 2, modifiers);
        dragMove(*w, to, modifiers);
        QTest::mouseRelease(w->imageViewer, Qt::LeftButton, modifiers, device(*w, to));
        QCOMPARE(c.mode(), VideoLabeling::Active);

        const LayerObject &layer = c.layer(0);
        const QList<QPointF> scaled = scaledPoints(original, anchor, sx, sy);
        QVERIFY2(nearPoints(layer.contours[Edited].points, scaled),
                 qPrintable(describe(layer.contours[Edited].points)));
        // Frame 3 scaled about its own centre by 3/5 of the change.
        const QList<QPointF> third =
            scaledPoints(original, QPointF(60, 60), 1 + (sx - 1) * 0.6, 1 + (sy - 1) * 0.6);
        QVERIFY2(nearPoints(layer.contours[3].points, third),
                 qPrintable(describe(layer.contours[3].points)));
        QCOMPARE(layer.contours[10].points, original);

        QCOMPARE(c.undoStack()->count(), steps + 1);
        QVERIFY(c.undo());
        QVERIFY(c.layer(0).sameState(before[0]));
    }

    // The border away from the sides' middles still moves the contour, and
    // a box contour has no rotate or scale handles.
    void otherHandlesKept_data()
    {
        QTest::addColumn<bool>("box");
        QTest::addColumn<QPointF>("press");
        QTest::addColumn<int>("mode");
        QTest::newRow("polygon border near a corner")
            << false << QPointF(45, 34) << int(VideoLabeling::MovingContour);
        QTest::newRow("polygon corner") << false << QPointF(86, 86) << int(VideoLabeling::Resizing);
        QTest::newRow("box: the top's middle moves it")
            << true << QPointF(60, 34) << int(VideoLabeling::MovingContour);
        QTest::newRow("box: above the top is beside it")
            << true << QPointF(60, 14) << int(VideoLabeling::Creating);
    }

    void otherHandlesKept()
    {
        QFETCH(bool, box);
        QFETCH(QPointF, press);
        QFETCH(int, mode);
        auto w = openWindow(TrackingMode::Classic);
        QVERIFY(w);
        VideoLabeling &c = *w->videoLabeling;
        if (box) {
            c.setLayers({boxLayer(Frames, QRectF(QPointF(34, 34), QPointF(86, 86)), 0, 10)});
            QTest::mouseClick(w->imageViewer, Qt::LeftButton, {}, device(*w, QPointF(60, 60)));
            w->imageViewer->grab();
        }
        QCOMPARE(c.mode(), VideoLabeling::Active);
        QTest::mousePress(w->imageViewer, Qt::LeftButton, {}, device(*w, press));
        QCOMPARE(int(c.mode()), mode);
        if (c.mode() == VideoLabeling::Creating)
            QVERIFY(c.cancelDrawing());
        else
            QTest::mouseRelease(w->imageViewer, Qt::LeftButton, {}, device(*w, press));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_transformhandles.moc"
