// Classes and colours of layers in the exports: COCO categories come from the
// classes (a layer without one keeps its name's category), legend.json names
// each layer's class, and the label images keep the depth colours whatever
// colour a layer has on screen.
#include "../common/warnings.h"
#include "exportfixtures.h"
#include "exports.h"
#include "labelimages.h"
#include "layerstyle.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Builds two-frame projects from rectangle layers, runs the COCO and index mask exporters into
// temporary folders and parses what they wrote; the label image test renders straight into
// pictures instead. The COCO test is table driven: a row holds a whole project, which the metatype
// declaration allows, with the category names expected and the category of each layer. One helper
// makes the layers and varies name, class and x position, so a difference in the output comes from
// those.
Q_DECLARE_METATYPE(ProjectData)

namespace {

const QSize frameSize(60, 40);

LayerObject layerOf(const QString &name, const QString &layerClass, int x)
{
    // The rectangle is 8 wide and the same in both frames, at depth 50. Callers place layers at x
    // = 1, 11 and 21, which gives 1..9, 11..19 and 21..29, so no layer hides another.
    LayerObject layer =
        shapeLayer(name, 2, 0, 1, 50, [x](int) { return rectPolygon(x, 5, x + 8, 20); });
    layer.layerClass = layerClass;
    return layer;
}

// name -> id of the "categories" section, in file order.
QList<std::pair<QString, int>> categoriesOf(const QJsonObject &coco)
{
    QList<std::pair<QString, int>> out;
    // A missing id reads as 0 and a missing name as an empty string. Neither is an expected value,
    // as expected ids start at 1, so a malformed entry fails the comparison.
    for (const QJsonValue &c : coco.value("categories").toArray())
        out.append({c.toObject().value("name").toString(), c.toObject().value("id").toInt()});
    return out;
}

QJsonObject exportedCoco(const ProjectData &data, QTemporaryDir &dir)
{
    // A failed export is logged with its reason and the function goes on. Text that does not parse
    // as JSON gives an empty object, on which the caller's category check fails as well.
    const ExportResult result = exportCoco(data, frameSize, dir.filePath("coco.json"));
    if (!result.ok)
        qWarning("%s", qPrintable(result.errorString));
    return QJsonDocument::fromJson(fileBytes(dir.filePath("coco.json"))).object();
}

} // namespace

class TestClassExports : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }

    void cocoCategoriesFollowTheClasses_data()
    {
        QTest::addColumn<ProjectData>("project");
        QTest::addColumn<QStringList>("categories"); // names, ids 1, 2, ... in this order
        // Expected category_id of each layer, indexed by the layer's position in the project.
        QTest::addColumn<QList<int>>("layerCategories");

        QTest::newRow("no classes: one category per name")
            << projectOf(2, {layerOf("a", {}, 1), layerOf("b", {}, 11), layerOf("a", {}, 21)})
            << QStringList{"a", "b"} << QList<int>{1, 2, 1};
        QTest::newRow("a class gathers layers of different names")
            << projectOf(2, {layerOf("car 1", "car", 1), layerOf("car 2", "car", 11)})
            << QStringList{"car"} << QList<int>{1, 1};
        QTest::newRow("a layer without a class keeps its name")
            << projectOf(2, {layerOf("tree", {}, 1), layerOf("Bob", "person", 11)})
            << QStringList{"tree", "person"} << QList<int>{1, 2};
        // The listed classes take ids 1 and 2 although no layer uses "car". "Bob" therefore gets 2
        // through its class "person", and "tree", which is not in the list, gets the next free id,
        // 3.
        ProjectData listed =
            projectOf(2, {layerOf("Bob", "person", 1), layerOf("tree", {}, 11)});
        listed.classes = QStringList{"car", "person"};
        QTest::newRow("the project's classes first, in their order")
            << listed << QStringList{"car", "person", "tree"} << QList<int>{2, 3};
        ProjectData shared = projectOf(2, {layerOf("car", {}, 1), layerOf("mine", "car", 11)});
        QTest::newRow("a class and a name alike share the category")
            << shared << QStringList{"car"} << QList<int>{1, 1};
    }

    void cocoCategoriesFollowTheClasses()
    {
        QFETCH(ProjectData, project);
        QFETCH(QStringList, categories);
        QFETCH(QList<int>, layerCategories);
        QTemporaryDir dir;
        const QJsonObject coco = exportedCoco(project, dir);
        QList<std::pair<QString, int>> expected;
        for (int i = 0; i < categories.size(); ++i)
            expected.append({categories.at(i), i + 1});
        QCOMPARE(categoriesOf(coco), expected);
        // Every annotation carries its layer's category.
        const QJsonArray annotations = coco.value("annotations").toArray();
        // Each layer of the table exists in both frames, so three layers must give six
        // annotations.
        QCOMPARE(annotations.size(), 2 * project.layers.size());
        for (const QJsonValue &a : annotations) {
            // Track ids count layers from 1 in project order, so track 2 is checked against
            // layerCategories.at(1).
            const int layer = a.toObject().value("track_id").toInt() - 1;
            QCOMPARE(a.toObject().value("category_id").toInt(), layerCategories.at(layer));
        }
    }

    void legendNamesEachLayersClass()
    {
        QTemporaryDir dir;
        const ProjectData data = projectOf(2, {layerOf("Bob", "person", 1), layerOf("tree", {}, 11)});
        const ExportResult result = exportIndexMasks(data, frameSize, dir.path());
        QVERIFY2(result.ok, qPrintable(result.errorString));
        const QJsonArray layers = QJsonDocument::fromJson(fileBytes(dir.filePath("legend.json")))
                                      .object()
                                      .value("layers")
                                      .toArray();
        QCOMPARE(layers.size(), 2);
        QCOMPARE(layers.at(0).toObject().value("class").toString(), QStringLiteral("person"));
        // A layer without a class has no entry for it, as legends always had.
        QVERIFY(!layers.at(1).toObject().contains("class"));
        // QJsonObject::keys() returns the keys sorted, so the expected list is alphabetical and
        // says nothing about their order in the file.
        QCOMPARE(layers.at(1).toObject().keys(),
                 (QStringList{"first_frame", "id", "last_frame", "name"}));
    }

    // The label images show the depth colours: a layer's own colour changes
    // nothing in them.
    void labelImagesKeepTheDepthColours()
    {
        LayerObject plain = layerOf("a", {}, 10);
        plain.depth.fill(200);
        LayerObject coloured = plain;
        coloured.colour = layerPaletteColour(3);
        // Guards the comparison below: if both layers had the same hue on screen, equal label
        // images would prove nothing about the colour being ignored.
        QVERIFY(contourHue(coloured, 0, false) != contourHue(plain, 0, false));

        QImage withoutColour(frameSize, QImage::Format_RGB32);
        // A new QImage has undefined pixels. Filling it before it is copied gives both renderings
        // the same background, so any difference comes from the layers.
        withoutColour.fill(Qt::black);
        QImage withColour = withoutColour;
        renderLabelImage(withoutColour, {plain}, 0);
        renderLabelImage(withColour, {coloured}, 0);
        QCOMPARE(withColour, withoutColour);
        // The depth decides: the same layer at another depth looks otherwise.
        LayerObject nearer = coloured;
        // Only the depth changes, from 200 to 20, while the own colour stays. This also shows that
        // something was drawn: two pictures left black would have passed the equality check above.
        nearer.depth.fill(20);
        QImage atOtherDepth(frameSize, QImage::Format_RGB32);
        atOtherDepth.fill(Qt::black);
        renderLabelImage(atOtherDepth, {nearer}, 0);
        QVERIFY(atOtherDepth != withColour);
    }
};

QTEST_MAIN(TestClassExports)
#include "tst_classexports.moc"
