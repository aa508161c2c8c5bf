// The halo of an outline that reaches far beyond the picture: cut to what can
// be seen before it is stroked, and drawn there as the whole outline is.
#include "contourdrawing.h"
#include "contourlabel.h"
#include "../common/warnings.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <algorithm>
#include <cstdlib>

namespace {

ContourLabel polygon(const QList<QPointF> &points)
{
    ContourLabel c;
    c.points = points;
    c.labeled = QList<bool>(points.size(), true);
    c.updateBoundingBox();
    return c;
}

// The contour drawn with its halo into a 200 x 120 picture. With `shifted`
// the painter carries a whole-pixel translation and the origin the opposite
// one: the same device pixels, drawn by stroking the whole outline.
QImage drawn(const ContourLabel &contour, bool shifted)
{
    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::darkGray);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPointF origin(0, 0);
    if (shifted) {
        painter.translate(16, 0);
        origin = QPointF(-16, 0);
    }
    ContourDrawingOptions options;
    options.halo = true;
    contour.draw(painter, origin, 1.0, 120, false, false, false, false, options);
    return image;
}

int largestChannelDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            largest = std::max({largest, std::abs(qRed(p[x]) - qRed(q[x])),
                                std::abs(qGreen(p[x]) - qGreen(q[x])),
                                std::abs(qBlue(p[x]) - qBlue(q[x])),
                                std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
        }
    }
    return largest;
}

} // namespace

class tst_ContourHalo : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void farOutlineLooksAsWhole_data()
    {
        QTest::addColumn<QList<QPointF>>("points");
        // An edge across the picture, the rest of the outline far away.
        QTest::newRow("triangle below") << QList<QPointF>{{-20000, 50}, {20000, 60}, {0, 30000}};
        // A corner inside the picture, its edges leaving it.
        QTest::newRow("corner inside")
            << QList<QPointF>{{90, 40}, {25000, 80}, {25000, 25000}, {-5000, 25000}};
        // Concave: the outline leaves the picture and comes back.
        QTest::newRow("concave") << QList<QPointF>{{-9000, 20}, {9000, 20}, {9000, 9000},
                                                   {100, 90},   {-9000, 9000}};
    }

    void farOutlineLooksAsWhole()
    {
        QFETCH(QList<QPointF>, points);
        const ContourLabel contour = polygon(points);
        const QImage cut = drawn(contour, false);
        const QImage whole = drawn(contour, true);
        QVERIFY(cut != drawn(polygon({{10, 10}, {20, 10}, {20, 20}}), false));
        // Qt rasterises an edge thousands of pixels long a little less
        // exactly than the cut one: two levels at its antialiased rim.
        QVERIFY2(largestChannelDifference(cut, whole) <= 2,
                 qPrintable(QString::number(largestChannelDifference(cut, whole))));
    }

    void outlineNearThePictureIsStrokedWhole()
    {
        // Within reach of the picture nothing is cut: the same pixels exactly.
        const ContourLabel contour = polygon({{-300, 20}, {500, 30}, {100, 400}});
        QCOMPARE(drawn(contour, false), drawn(contour, true));
    }
};

QTEST_MAIN(tst_ContourHalo)
#include "tst_contourhalo.moc"
