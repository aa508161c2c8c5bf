// COCO and MOT files read back independently: the COCO JSON through
// QJsonDocument with its RLE decoded here, the MOT text compared whole.
#include "exportfixtures.h"
#include "exports.h"
#include "../common/warnings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Exports one small scene whose numbers can be worked out by hand and checks the files against
// those numbers. The scene has three frames and three layers that overlap, move and share a name,
// so one COCO file shows categories, track ids, hiding and the pixel offsets at once. The COCO
// checks look up an annotation by image and track id, then compare its full outline with its
// visible region. Further tests cover a fully hidden layer, the MOT text, cancelling and a path
// that cannot be written.
const QSize frameSize(100, 80);

// "far" 20..60 x 20..50 at depth 100 over frames 0..1, moving 2 px right;
// "near" 40..80 x 30..70 at depth 10 over frame 1..2; "far" again as a box
// in frame 2 of a third layer with the same name.
ProjectData scene()
{
    LayerObject far = shapeLayer("person", 3, 0, 1, 100,
                                 [](int f) { return rectPolygon(20 + 2 * f, 20, 60 + 2 * f, 50); });
    LayerObject near =
        shapeLayer("car", 3, 1, 2, 10, [](int) { return rectPolygon(40, 30, 80, 70); });
    LayerObject box = boxShapeLayer("person", 3, 2, 2, 5, [](int) { return QRectF(1, 2, 3, 4); });
    // The order here fixes the track ids: 1 for the moving person, 2 for the car, 3 for the box.
    // Tracks 1 and 3 share the name "person" and so the category 1.
    return projectOf(3, {far, near, box});
}

// Column-major pixel set of an uncompressed COCO RLE.
QList<bool> decodeRle(const QJsonObject &segmentation, int width, int height)
{
    QList<bool> pixels(width * height, false);
    qsizetype position = 0;
    bool value = false;
    // Runs alternate between off and on and begin with off: counts 3, 2 leave pixels 0..2 off and
    // set 3..4. The value flips after a run of length 0 too, which is how a region starting at the
    // first pixel is encoded.
    for (const QJsonValue &count : segmentation.value("counts").toArray()) {
        for (int i = 0; i < count.toInt(); ++i)
            if (position < pixels.size())
                pixels[position++] = value;
        value = !value;
    }
    // Counts that end before the last pixel give an empty list, which the caller catches by
    // checking the size first.
    return position == pixels.size() ? pixels : QList<bool>();
}

// Both ids count from 1, so the second frame is image 2. If nothing matches, the empty object
// makes later number lookups read 0.
QJsonObject annotationOf(const QJsonArray &annotations, int imageId, int trackId)
{
    for (const QJsonValue &a : annotations)
        if (a.toObject().value("image_id").toInt() == imageId
            && a.toObject().value("track_id").toInt() == trackId)
            return a.toObject();
    return {};
}

QList<double> numbers(const QJsonValue &array)
{
    QList<double> out;
    for (const QJsonValue &v : array.toArray())
        out << v.toDouble();
    return out;
}

} // namespace

class TestCocoMot : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }

    void cocoReadsBack()
    {
        QTemporaryDir dir;
        const ExportResult result = exportCoco(scene(), frameSize, dir.filePath("a.json"));
        QVERIFY2(result.ok, qPrintable(result.errorString));
        QJsonParseError error;
        const QJsonObject coco =
            QJsonDocument::fromJson(fileBytes(dir.filePath("a.json")), &error).object();
        // object() on a document that failed to parse is just empty, so the parse error is checked
        // first to give the real reason.
        QCOMPARE(error.error, QJsonParseError::NoError);

        const QJsonArray images = coco.value("images").toArray();
        QCOMPARE(images.size(), 3);
        QCOMPARE(images.at(1).toObject().value("id").toInt(), 2);
        QCOMPARE(images.at(1).toObject().value("file_name").toString(), QString("f001.png"));
        QCOMPARE(images.at(1).toObject().value("width").toInt(), 100);
        QCOMPARE(images.at(1).toObject().value("height").toInt(), 80);

        const QJsonArray categories = coco.value("categories").toArray();
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories.at(0).toObject().value("name").toString(), QString("person"));
        QCOMPARE(categories.at(1).toObject().value("name").toString(), QString("car"));

        const QJsonArray annotations = coco.value("annotations").toArray();
        QCOMPARE(annotations.size(), 5); // person 2 frames, car 2, box 1
        // Duplicate ids collapse in the set, so a size of 5 means the five annotations have five
        // different ids.
        QSet<int> ids;
        for (const QJsonValue &a : annotations)
            ids.insert(a.toObject().value("id").toInt());
        QCOMPARE(ids.size(), 5);

        // Frame 2: "person" moved 2 px, partly hidden by the nearer "car".
        const QJsonObject person = annotationOf(annotations, 2, 1);
        QCOMPARE(person.value("category_id").toInt(), 1);
        QCOMPARE(person.value("iscrowd").toInt(), 0);
        // The outline is shifted by half a pixel: the left edge is 20 + 2 = 22 in this frame and
        // is written as 22.5. Width and height stay 40 and 30, hence the full area of 1200.
        QCOMPARE(numbers(person.value("full_polygon").toArray().at(0)),
                 QList<double>({22.5, 20.5, 62.5, 20.5, 62.5, 50.5, 22.5, 50.5}));
        QCOMPARE(numbers(person.value("full_bbox")), QList<double>({22.5, 20.5, 40, 30}));
        QCOMPARE(person.value("full_area").toDouble(), 1200.0);
        // Visible: columns 22..61, rows 20..49, minus the car's 40..61 x 30..49.
        QCOMPARE(person.value("area").toInt(), 1200 - 22 * 20);
        // The visible box is as large as the full one, because the car hides only the lower right
        // corner: column 61 still shows above row 30, and row 49 still shows left of column 40.
        QCOMPARE(numbers(person.value("bbox")), QList<double>({22, 20, 40, 30}));
        const QJsonObject segmentation = person.value("segmentation").toObject();
        // The size is height first, then width.
        QCOMPARE(numbers(segmentation.value("size")), QList<double>({80, 100}));
        const QList<bool> pixels = decodeRle(segmentation, 100, 80);
        QCOMPARE(pixels.size(), 8000);
        const auto at = [&pixels](int x, int y) {
            // Pixels run down each column, so a step in x skips 80 entries: (22, 20) is at 22 * 80
            // + 20 = 1780.
            return pixels.at(x * 80 + y);
        };
        // The points lie right at the borders: 22 and 61 are the first and last columns of the
        // region, 29 is the last row above the car, and 21 and 62 are just outside.
        QVERIFY(at(22, 20));
        QVERIFY(at(61, 29));
        QVERIFY(!at(50, 40)); // under the car
        QVERIFY(!at(21, 25));
        QVERIFY(!at(62, 25));

        const QJsonObject car = annotationOf(annotations, 2, 2);
        QCOMPARE(car.value("category_id").toInt(), 2);
        // The car is nearer than the person, so all 40 x 40 pixels of it are visible.
        QCOMPARE(car.value("area").toInt(), 1600);

        const QJsonObject box = annotationOf(annotations, 3, 3);
        QCOMPARE(box.value("category_id").toInt(), 1);
        // QRectF(1, 2, 3, 4) is position and size, so the corners are 1..4 by 2..6 before the half
        // pixel shift.
        QCOMPARE(numbers(box.value("full_polygon").toArray().at(0)),
                 QList<double>({1.5, 2.5, 4.5, 2.5, 4.5, 6.5, 1.5, 6.5}));
        QCOMPARE(numbers(box.value("bbox")), QList<double>({1, 2, 3, 4}));
        QCOMPARE(box.value("area").toInt(), 12);
    }

    // A layer hidden completely still gets its annotation, with no pixels.
    void hiddenLayerHasAnEmptyRegion()
    {
        LayerObject back =
            shapeLayer("back", 1, 0, 0, 200, [](int) { return rectPolygon(10, 10, 20, 20); });
        LayerObject front =
            shapeLayer("front", 1, 0, 0, 0, [](int) { return rectPolygon(0, 0, 50, 50); });
        QTemporaryDir dir;
        QVERIFY(exportCoco(projectOf(1, {back, front}), frameSize, dir.filePath("a.json")).ok);
        const QJsonObject coco =
            QJsonDocument::fromJson(fileBytes(dir.filePath("a.json"))).object();
        const QJsonObject hidden = annotationOf(coco.value("annotations").toArray(), 1, 1);
        QCOMPARE(hidden.value("area").toInt(), 0);
        // A region without pixels is one run of off pixels over the whole picture, 100 * 80 =
        // 8000, not an empty list of counts.
        QCOMPARE(numbers(hidden.value("segmentation").toObject().value("counts")),
                 QList<double>({8000}));
        QCOMPARE(hidden.value("full_area").toDouble(), 100.0);
    }

    void motLines()
    {
        QTemporaryDir dir;
        const ExportResult result = exportMot(scene(), frameSize, dir.filePath("gt.txt"));
        QVERIFY2(result.ok, qPrintable(result.errorString));
        // Lines are ordered by frame, then track, and both count from 1. Positions count from 1 as
        // well: the person's left edge 20 is written as 21, and as 23 after moving 2 px, while
        // width and height are unchanged.
        QCOMPARE(fileBytes(dir.filePath("gt.txt")), QByteArray("1,1,21,21,40,30,1,-1,-1,-1\n"
                                                               "2,1,23,21,40,30,1,-1,-1,-1\n"
                                                               "2,2,41,31,40,40,1,-1,-1,-1\n"
                                                               "3,2,41,31,40,40,1,-1,-1,-1\n"
                                                               "3,3,2,3,3,4,1,-1,-1,-1\n"));
    }

    void cancelledSingleFileExportsLeaveNoFile_data()
    {
        QTest::addColumn<bool>("coco");
        QTest::newRow("coco") << true;
        QTest::newRow("mot") << false;
    }

    void cancelledSingleFileExportsLeaveNoFile()
    {
        QFETCH(bool, coco);
        QTemporaryDir dir;
        const auto cancel = [](int done, int) {
            // Returning false cancels. The first frame is accepted and the second refused, so the
            // export is stopped when it is already under way.
            return done < 2;
        };
        const ExportResult result =
            coco ? exportCoco(scene(), frameSize, dir.filePath("out"), cancel)
                 : exportMot(scene(), frameSize, dir.filePath("out"), cancel);
        QVERIFY(result.cancelled);
        QVERIFY(!result.ok);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would also
        // fail the test.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void unwritableFileIsReported()
    {
        QTemporaryDir dir;
        // A folder in the file's place cannot be opened for writing whatever the user's rights, so
        // the failure also happens when the tests run as root.
        QVERIFY(QDir(dir.path()).mkdir("taken"));
        const ExportResult result = exportMot(scene(), frameSize, dir.filePath("taken"));
        QVERIFY(!result.ok);
        QVERIFY(result.errorString.contains("taken"));
    }
};

QTEST_GUILESS_MAIN(TestCocoMot)
#include "tst_cocomot.moc"
