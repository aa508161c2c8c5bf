// The split of a drawing into bands of equal work: the bands cover the area
// exactly, top to bottom, at least the minimum height each, and share the
// work about evenly; and the overlay cache drawing in such bands on several
// threads gives the pixels of drawing every layer directly (the screen may
// differ by one grey level at antialiased edges; the bands give none).
#include "../common/warnings.h"
#include "bandsplit.h"
#include "layerpainter.h"
#include "overlaycache.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// A polygon of `n` vertices on an ellipse around `c`.
ContourLabel ellipse(QPointF c, double rx, double ry, int n)
{
    QList<QPointF> points;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        points.append(c + QPointF(rx * std::cos(a), ry * std::sin(a)));
    }
    ContourLabel contour;
    contour.setPoints(points);
    return contour;
}

// Layers crowded into the top quarter of a 400 x 300 view, a few below:
// smooth outlines, sharp triangles, boxes, key frames, overlapping and
// crossing any band's edge.
QList<LayerObject> unevenScene()
{
    QRandomGenerator rng(7);
    QList<LayerObject> layers;
    for (int i = 0; i < 40; ++i) {
        LayerObject layer;
        layer.initNew(1, 0, QPointF(0, 0), i);
        const bool crowded = i < 32;
        const QPointF c(rng.bounded(400.0), crowded ? rng.bounded(75.0) : 75 + rng.bounded(225.0));
        ContourLabel &contour = layer.contours[0];
        if (i % 5 == 4) {
            contour.isPolygon = false;
            contour.boundingBox = QRectF(c - QPointF(30, 12), QSizeF(60, 24));
            contour.center = c;
        } else {
            contour = ellipse(c, 10 + rng.bounded(50.0), 5 + rng.bounded(40.0),
                              i % 3 == 0 ? 3 : 20 + int(rng.bounded(150)));
            contour.setAllLabeled(i % 2 == 0);
        }
        layer.globalLabel[0] = i % 4 == 0;
        layer.depth[0] = rng.bounded(256.0);
        layers.append(layer);
    }
    return layers;
}

QImage background()
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 3 + y) % 256, (x * 7) % 256, (y * 5) % 256);
    }
    return image;
}

// The largest difference of one colour channel between two images of a size.
int maxChannelDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return most;
}

} // namespace

class tst_BandSplit : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void bandsCoverTheAreaAndShareTheWork_data()
    {
        QTest::addColumn<QList<int>>("rowsWithWork"); // one vertex on each
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("minRows");
        QTest::addColumn<int>("expectedBands");
        QList<int> everyRow(300);
        std::iota(everyRow.begin(), everyRow.end(), 0);
        QList<int> topRows(40);
        std::iota(topRows.begin(), topRows.end(), 5);
        QTest::newRow("even work") << everyRow << 4 << 24 << 4;
        QTest::newRow("work in the top rows") << topRows << 4 << 5 << 4;
        QTest::newRow("no work") << QList<int>() << 3 << 24 << 3;
        QTest::newRow("one band") << everyRow << 1 << 24 << 1;
        QTest::newRow("fewer bands than asked, by height") << everyRow << 8 << 100 << 3;
    }

    void bandsCoverTheAreaAndShareTheWork()
    {
        QFETCH(QList<int>, rowsWithWork);
        QFETCH(int, count);
        QFETCH(int, minRows);
        QFETCH(int, expectedBands);
        const QRect area(10, 20, 400, 300);
        RowWork work(area);
        // One contour of a vertex per listed row, reaching only that row.
        for (int r : rowsWithWork) {
            ContourLabel contour;
            contour.setPoints({QPointF(5, r)});
            work.add(contour, QPointF(10, 20), 1.0, QRect(10, 20 + r, 400, 1));
        }
        const std::vector<QRect> bands = work.bands(count, minRows);
        QCOMPARE(int(bands.size()), expectedBands);
        int top = area.top();
        for (const QRect &band : bands) {
            QCOMPARE(band.left(), area.left());
            QCOMPARE(band.width(), area.width());
            QCOMPARE(band.top(), top);
            QVERIFY(band.height() >= minRows);
            top = band.bottom() + 1;
        }
        QCOMPARE(top, area.bottom() + 1);
        if (rowsWithWork.isEmpty() || bands.size() < 2)
            return;
        // Each band holds its share of the work, give or take a row's and
        // the minimum height's.
        const double share = work.total() / double(bands.size());
        const double perRow = work.total() / double(rowsWithWork.size());
        for (const QRect &band : bands) {
            double inBand = 0;
            for (int r : rowsWithWork)
                inBand += band.contains(QPoint(area.left(), area.top() + r)) ? perRow : 0;
            QVERIFY2(std::abs(inBand - share) <= perRow * (minRows + 1),
                     qPrintable(QStringLiteral("%1 of %2").arg(inBand).arg(share)));
        }
    }

    void bandsOnThreadsGiveTheDirectPixels_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("hovered");
        QTest::newRow("one thread") << 1 << -1;
        QTest::newRow("two threads") << 2 << -1;
        QTest::newRow("three threads, one layer hovered") << 3 << 7;
        QTest::newRow("eight threads") << 8 << -1;
    }

    void bandsOnThreadsGiveTheDirectPixels()
    {
        QFETCH(int, threads);
        QFETCH(int, hovered);
        const QList<LayerObject> layers = unevenScene();
        QList<int> order(layers.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return layers[a].depth[0] > layers[b].depth[0]; });
        LayerHighlight highlight;
        highlight.layer = hovered;
        highlight.isCursorOver = hovered >= 0;
        const ViewGeometry view{QPointF(0.25, 0.5), 1.0};

        QImage direct = background();
        {
            QPainter painter(&direct);
            painter.setRenderHint(QPainter::Antialiasing);
            paintLayers(painter, layers, order, 0, view, highlight, {});
        }
        OverlayCache cache;
        cache.setThreadCount(threads);
        QImage cached = background();
        {
            QPainter painter(&cached);
            painter.setRenderHint(QPainter::Antialiasing);
            QVERIFY(cache.paint(layers, order, 0, view.origin, view.zoom, highlight, painter));
        }
        QCOMPARE(cache.rebuildCount(), 1);
        QCOMPARE(maxChannelDifference(cached, direct), 0);
    }
};

QTEST_MAIN(tst_BandSplit)
#include "tst_bandsplit.moc"
