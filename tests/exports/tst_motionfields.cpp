// Motion fields read back from the .flo files byte by byte: a translation, a
// rotation, a nearer box hiding a farther polygon, unknown where no layer is
// seen or the layer ends, and the file's header and layout.
#include "exportfixtures.h"
#include "exports.h"
#include "../common/warnings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {

const QSize frameSize(100, 80);
// A whole pixel, so that the fixed point of the rotation can itself be probed; its flow is zero.
const QPointF hexCentre(70, 50);
const double turnDegrees = 10;

QList<QPointF> hexagon()
{
    QList<QPointF> points;
    for (int k = 0; k < 6; ++k) {
        const double a = k * M_PI / 3;
        points << hexCentre + 15 * QPointF(std::cos(a), std::sin(a));
    }
    return points;
}

// QTransform applies the step written last to a point first: the centre moves to the origin, the
// turn happens there, and the centre moves back. With y pointing down, a positive angle turns
// clockwise on the screen.
QTransform turn()
{
    return QTransform()
        .translate(hexCentre.x(), hexCentre.y())
        .rotate(turnDegrees)
        .translate(-hexCentre.x(), -hexCentre.y());
}

// Two frames give one flow field. The hexagon and "gone" stand apart from the rest, while "cover"
// at depth 0 lies over "moving" at depth 100, so a pixel in the box must report the box's motion.
ProjectData scene()
{
    LayerObject moving = shapeLayer("moving", 2, 0, 1, 100, [](int f) {
        return transformed(rectPolygon(20, 20, 40, 40), QTransform::fromTranslate(3 * f, -2 * f));
    });
    LayerObject turning = shapeLayer("turning", 2, 0, 1, 100, [](int f) {
        return f == 0 ? hexagon() : transformed(hexagon(), turn());
    });
    // The box moves by (2, 1) and also widens from 10 to 12, so its flow differs from place to
    // place: the left edge moves 2 to the right, the middle 3 and the right edge 4.
    LayerObject cover = boxShapeLayer("cover", 2, 0, 1, 0, [](int f) {
        return f == 0 ? QRectF(25, 25, 10, 10) : QRectF(27, 26, 12, 10);
    });
    LayerObject gone =
        shapeLayer("gone", 2, 0, 0, 0, [](int) { return rectPolygon(85, 5, 95, 15); });
    return projectOf(2, {moving, turning, cover, gone});
}

// Keeps the raw bytes next to the decoded size, so the tests can check the layout as well as the
// values.
struct Flo
{
    int width = 0;
    int height = 0;
    QByteArray bytes;
    float component(int x, int y, int c) const
    {
        // After a 12-byte header come the pixels row by row, 8 bytes each: the x component, then
        // the y component. For pixel (22, 38), component 1, the offset is 12 + 8 * 3822 + 4 =
        // 30592. Nothing is checked against the size here, so callers verify the width first.
        const char *p = bytes.constData() + 12 + 8 * (qsizetype(y) * width + x) + 4 * c;
        return qFromLittleEndian<float>(p);
    }
};

Flo readFlo(const QString &path)
{
    Flo flo;
    flo.bytes = fileBytes(path);
    // A missing or truncated file leaves width and height at 0, so the size comparisons in the
    // tests fail before a pixel is read.
    if (flo.bytes.size() < 12)
        return flo;
    flo.width = qFromLittleEndian<qint32>(flo.bytes.constData() + 4);
    flo.height = qFromLittleEndian<qint32>(flo.bytes.constData() + 8);
    return flo;
}

} // namespace

class TestMotionFields : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase() { QVERIFY(dir.isValid()); }

    // Writes the files that header() and flowAtPixel() read, so it must stay declared before them:
    // Qt Test runs the slots in order of declaration. The trailing underscore is needed because
    // export is a C++ keyword.
    void export_()
    {
        const ExportResult result = exportMotionFields(scene(), frameSize, dir.path());
        QVERIFY2(result.ok, qPrintable(result.errorString));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList({"flow.json", "flow_000001.flo", "flow_000001.png"}));
    }

    void header()
    {
        const Flo flo = readFlo(dir.filePath("flow_000001.flo"));
        QCOMPARE(flo.bytes.left(4), QByteArray("PIEH"));
        // The same four bytes seen as a little-endian float: the tag of the .flo format doubles as
        // a check of the byte order.
        QCOMPARE(qFromLittleEndian<float>(flo.bytes.constData()), 202021.25f);
        QCOMPARE(flo.width, 100);
        QCOMPARE(flo.height, 80);
        // A header of 12 bytes and 8000 pixels of 8 bytes make 64012, with nothing after the last
        // pixel.
        QCOMPARE(flo.bytes.size(), 12 + 100 * 80 * 8);
        QCOMPARE(QImage(dir.filePath("flow_000001.png")).size(), frameSize);
        const QJsonObject index =
            QJsonDocument::fromJson(fileBytes(dir.filePath("flow.json"))).object();
        const QJsonArray pairs = index.value("pairs").toArray();
        QCOMPARE(pairs.size(), 1);
        QCOMPARE(pairs.at(0).toObject().value("flow").toString(), QString("flow_000001.flo"));
        QCOMPARE(pairs.at(0).toObject().value("to_file").toString(), QString("f001.png"));
    }

    void flowAtPixel_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QPointF>("expected");
        QTest::addColumn<bool>("known");
        QTest::newRow("translation") << QPoint(22, 38) << QPointF(3, -2) << true;
        QTest::newRow("translation at the polygon's left edge")
            << QPoint(20, 30) << QPointF(3, -2) << true;
        const QTransform t = turn();
        // The expected flow is taken at the whole pixel coordinate, not half a pixel further in.
        // For (60, 45), offset (-10, -5) from the centre, it is about (1.02, -1.66).
        for (QPoint p : {QPoint(70, 50), QPoint(60, 45), QPoint(80, 53)})
            QTest::addRow("rotation at %d,%d", p.x(), p.y())
                << p << (t.map(QPointF(p)) - QPointF(p)) << true;
        // The centre goes from (30, 30) to (33, 31), the corner from (25, 25) to (27, 26). The
        // polygon behind would give (3, -2) at both.
        QTest::newRow("box in front, its centre") << QPoint(30, 30) << QPointF(3, 1) << true;
        QTest::newRow("box in front, its corner") << QPoint(25, 25) << QPointF(2, 1) << true;
        QTest::newRow("uncovered") << QPoint(5, 75) << QPointF() << false;
        // The pixel is inside "gone" in the first frame, but the layer has no second frame to move
        // to.
        QTest::newRow("layer ends in this frame") << QPoint(90, 10) << QPointF() << false;
    }

    void flowAtPixel()
    {
        QFETCH(QPoint, pixel);
        QFETCH(QPointF, expected);
        QFETCH(bool, known);
        const Flo flo = readFlo(dir.filePath("flow_000001.flo"));
        // Guards the reads below: with a file that could not be read, component() would index past
        // the end of the bytes.
        QCOMPARE(flo.width, 100);
        const float u = flo.component(pixel.x(), pixel.y(), 0);
        const float v = flo.component(pixel.x(), pixel.y(), 1);
        // The .flo format marks unknown flow by huge components, and both must be huge. The
        // expected point is not used in these rows.
        if (!known) {
            QVERIFY(u > 1e9f);
            QVERIFY(v > 1e9f);
            return;
        }
        // Mean-value coordinates reproduce affine motion exactly; float32 rounding remains.
        QVERIFY2(
            std::abs(u - expected.x()) < 1e-3 && std::abs(v - expected.y()) < 1e-3,
            qPrintable(
                QString("(%1, %2) != (%3, %4)").arg(u).arg(v).arg(expected.x()).arg(expected.y())));
    }

    void cancelledExportLeavesNothing()
    {
        // A folder of its own, because the shared one already holds the files of export_().
        QTemporaryDir out;
        ProjectData data = scene();
        const ExportResult result =
            exportMotionFields(data, frameSize, out.path(), [](int, int) { return false; });
        QVERIFY(result.cancelled);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
    }

private:
    // Shared by the test functions and removed together with the test object, after the last of
    // them.
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestMotionFields)
#include "tst_motionfields.moc"
