// Index masks read back as images: the id at chosen pixels of overlapping
// layers at different depths, the edge rule, 16-bit masks, the legend, and
// what a cancelled or failed export leaves behind.
#include "exportfixtures.h"
#include "exports.h"
#include "../common/warnings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The pixel coordinates picked in the tests below are chosen for this size: x stays below 100 and
// y below 80.
const QSize frameSize(100, 80);

// Each step of 144 degrees skips one corner of a regular pentagon, so the five edges cross and
// enclose the middle twice. The even-odd rule leaves such a middle unfilled while the winding rule
// fills it, which is what tells the two apart. The start at -90 degrees points up, since y grows
// downward: centre (85, 15) and radius 12 put the first point at (85, 3).
QList<QPointF> pentagram(QPointF c, double radius)
{
    QList<QPointF> points;
    for (int k = 0; k < 5; ++k) {
        const double a = (-90 + 144 * k) * M_PI / 180;
        points << c + radius * QPointF(std::cos(a), std::sin(a));
    }
    return points;
}

// The tests rely on the order of the returned list, because a layer's id in the mask is its
// position plus one: far 1, near 2, box 3, star 4. A smaller depth is nearer, so "near" at 10
// hides "far" at 100 where they overlap, from (40, 30) to (60, 50).
ProjectData overlapping()
{
    LayerObject far =
        shapeLayer("far", 3, 0, 2, 100, [](int) { return rectPolygon(20, 20, 60, 50); });
    LayerObject near =
        shapeLayer("near", 3, 0, 2, 10, [](int) { return rectPolygon(40, 30, 80, 70); });
    near.depth[2] = 200; // behind "far" in the last frame
    LayerObject box = boxShapeLayer("box", 3, 1, 2, 50, [](int) { return QRectF(5, 5, 10, 10); });
    LayerObject star = shapeLayer("star", 3, 0, 2, 50, [](int) { return pentagram({85, 15}, 12); });
    return projectOf(3, {far, near, box, star});
}

// Mask names count frames from 1, padded to six digits, so frame index 0 is read from
// mask_000001.png.
QString maskPath(const QTemporaryDir &dir, int frameNumber)
{
    return dir.filePath(QStringLiteral("mask_%1.png").arg(frameNumber, 6, 10, QLatin1Char('0')));
}

} // namespace

class TestIndexMasks : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row, so the check on warnings
    // is set up anew for each of them.
    void init() { failOnUnexpectedWarnings(); }

    void idAtPixel_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<int>("id");
        QTest::newRow("far layer alone") << 0 << QPoint(25, 25) << 1;
        QTest::newRow("overlap: the nearer layer") << 0 << QPoint(50, 40) << 2;
        QTest::newRow("overlap after the depths swapped") << 2 << QPoint(50, 40) << 1;
        QTest::newRow("near layer alone") << 0 << QPoint(70, 60) << 2;
        QTest::newRow("background") << 0 << QPoint(95, 75) << 0;
        // The edge rows pin a half-open rule: "far" spans x 20 to 60 and y 20 to 50, and owns
        // columns 20 to 59 and rows 20 to 49. The probes sit at x 25 or y 25, outside "near", so a
        // wrong rule shows as background against 1.
        QTest::newRow("left edge is inside") << 0 << QPoint(20, 25) << 1;
        QTest::newRow("right edge is outside") << 0 << QPoint(60, 25) << 0;
        QTest::newRow("top edge is inside") << 0 << QPoint(25, 20) << 1;
        QTest::newRow("bottom edge is outside") << 0 << QPoint(25, 50) << 0;
        QTest::newRow("box before its range") << 0 << QPoint(7, 7) << 0;
        QTest::newRow("box in its range") << 1 << QPoint(7, 7) << 3;
        QTest::newRow("box's last column") << 1 << QPoint(14, 7) << 3;
        QTest::newRow("box's right edge") << 1 << QPoint(15, 7) << 0;
        // The middle pentagon reaches up to about y 11.3, so (85, 15) lies in the part enclosed
        // twice and (85, 7) in the top arm, which is enclosed once.
        QTest::newRow("star's centre, even-odd") << 0 << QPoint(85, 15) << 0;
        QTest::newRow("star's arm") << 0 << QPoint(85, 7) << 4;
    }

    void idAtPixel()
    {
        QFETCH(int, frame);
        QFETCH(QPoint, pixel);
        QFETCH(int, id);
        QTemporaryDir dir;
        const ExportResult result = exportIndexMasks(overlapping(), frameSize, dir.path());
        QVERIFY2(result.ok, qPrintable(result.errorString));
        // Three masks, one for each frame, plus legend.json.
        QCOMPARE(result.filesWritten, 4);
        const QImage mask(maskPath(dir, frame + 1));
        QCOMPARE(mask.size(), frameSize);
        QCOMPARE(mask.format(), QImage::Format_Grayscale8);
        // In an 8-bit grayscale image red, green and blue are equal, so qGray() returns the stored
        // byte, which is the id itself.
        QCOMPARE(qGray(mask.pixel(pixel)), id);
    }

    // A box from 5 to 15 covers ten columns: the mask's pixel count of a
    // shape equals its area for integer corners.
    void pixelCountOfABoxIsItsArea()
    {
        QTemporaryDir dir;
        ProjectData data = projectOf(1, {boxShapeLayer("b", 1, 0, 0, 0, [](int) {
                                         return QRectF(10.0, 12.0, 30.0, 20.0);
                                     })});
        QVERIFY(exportIndexMasks(data, frameSize, dir.path()).ok);
        const QImage mask(maskPath(dir, 1));
        int count = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                count += qGray(mask.pixel(x, y)) == 1;
        // The box fills columns 10 to 39 and rows 12 to 31: 30 times 20 pixels. An edge rule that
        // took in both borders would give 31 times 21, or 651.
        QCOMPARE(count, 600);
    }

    void legendNamesTheIds()
    {
        QTemporaryDir dir;
        QVERIFY(exportIndexMasks(overlapping(), frameSize, dir.path()).ok);
        const QJsonObject legend =
            QJsonDocument::fromJson(fileBytes(dir.filePath("legend.json"))).object();
        // The default of -1 makes a missing key fail; with the usual default of 0 it would pass
        // for the expected id.
        QCOMPARE(legend.value("background_id").toInt(-1), 0);
        QCOMPARE(legend.value("bits_per_pixel").toInt(), 8);
        const QJsonArray layers = legend.value("layers").toArray();
        QCOMPARE(layers.size(), 4);
        QCOMPARE(layers.at(1).toObject().value("id").toInt(), 2);
        QCOMPARE(layers.at(1).toObject().value("name").toString(), QString("near"));
        // The box starts at frame index 1, and the legend counts frames from 1, hence 2.
        QCOMPARE(layers.at(2).toObject().value("first_frame").toInt(), 2);
        const QJsonArray frames = legend.value("frames").toArray();
        QCOMPARE(frames.size(), 3);
        // Mask names and image names count differently: the third frame has mask 000003 but image
        // f002.png.
        QCOMPARE(frames.at(2).toObject().value("mask").toString(), QString("mask_000003.png"));
        QCOMPARE(frames.at(2).toObject().value("file").toString(), QString("f002.png"));
    }

    // 256 layers and more need 16-bit pixels.
    void manyLayersGiveSixteenBitMasks()
    {
        // A grid of 20 columns and 15 rows with a pitch of 5 pixels takes 100 by 75 and so fits
        // the frame. The squares are 3 pixels wide, so no two overlap and their equal depth never
        // has to decide.
        QList<LayerObject> layers;
        for (int i = 0; i < 300; ++i) {
            const double x = (i % 20) * 5;
            const double y = (i / 20) * 5;
            layers << shapeLayer(QString::number(i), 1, 0, 0, 0,
                                 [=](int) { return rectPolygon(x, y, x + 3, y + 3); });
        }
        QTemporaryDir dir;
        QVERIFY(exportIndexMasks(projectOf(1, layers), frameSize, dir.path()).ok);
        const QImage mask(maskPath(dir, 1));
        QCOMPARE(mask.format(), QImage::Format_Grayscale16);
        // The picks lie around the limit of a byte: layer 255 has id 256, the first that 8 bits
        // cannot hold. Its square starts at column 15 and row 12 of the grid, so pixel (76, 61) is
        // read.
        for (int i : {0, 255, 256, 299}) {
            const int x = (i % 20) * 5 + 1;
            const int y = (i / 20) * 5 + 1;
            // The scan line is read directly because QImage::pixel() returns 8 bits per channel
            // and would lose the low part of a 16-bit id.
            QCOMPARE(int(reinterpret_cast<const quint16 *>(mask.constScanLine(y))[x]), i + 1);
        }
        // Pixel (4, 4) lies in the gap between squares, which cover 0 to 2 and then 5 to 7.
        QCOMPARE(int(reinterpret_cast<const quint16 *>(mask.constScanLine(4))[4]), 0);
    }

    // A cancelled run removes its masks and an earlier run's legend: nothing
    // in the folder claims to be a complete export.
    void cancelledExportLeavesNothing()
    {
        QTemporaryDir dir;
        QFile stale(dir.filePath("legend.json"));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        // The progress callback cancels by returning false, here as soon as the reported count
        // reaches 2 of the 3 frames, so the run stops after it has begun.
        const ExportResult result = exportIndexMasks(overlapping(), frameSize, dir.path(),
                                                     [](int done, int) { return done < 2; });
        QVERIFY(!result.ok);
        QVERIFY(result.cancelled);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    // A frame that cannot be written fails the export with the reason; the
    // masks already written are removed and no legend is written.
    void failedExportLeavesNothing()
    {
        QTemporaryDir dir;
        // A folder with the second mask's name makes that file impossible to open for writing,
        // while the first mask can still be written and has to be removed again.
        QVERIFY(QDir(dir.path()).mkdir("mask_000002.png"));
        const ExportResult result = exportIndexMasks(overlapping(), frameSize, dir.path());
        QVERIFY(!result.ok);
        QVERIFY(!result.cancelled);
        QVERIFY2(result.errorString.contains("mask_000002.png"), qPrintable(result.errorString));
        // The filter lists files only, so the blocking folder does not count.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void missingFolderIsReported()
    {
        // The exporter is expected to report a missing target folder and not to create it.
        QTemporaryDir dir;
        const ExportResult result =
            exportIndexMasks(overlapping(), frameSize, dir.filePath("no/such"));
        QVERIFY(!result.ok);
        QVERIFY(result.errorString.contains("does not exist"));
    }
};

// No GUI application is needed, since QImage reads and writes files without one.
QTEST_GUILESS_MAIN(TestIndexMasks)
#include "tst_indexmasks.moc"
