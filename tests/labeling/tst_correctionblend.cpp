// A correction of a tracked stretch, driven through the viewer's mouse signal:
// with the robust tracker a move, a resize or a vertex drag at one frame makes
// it a key frame and is blended into the tracked outlines on both sides,
// fading to nothing at the neighbouring key frames; one undo step puts back
// every layer, so that the saved project is the same file again. The classic
// tracker keeps each edit's own propagation rule.
#include "../common/warnings.h"
#include "labelingrig.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int frameCount = 11;
constexpr int edited = 5;

// The outline the tracker found in frame g: a 20-pixel square moving 3 pixels a
// frame to the right and 1 down, its vertex 1 wobbling, so that no two
// frames share an outline.
QList<QPointF> trackedOutline(int g)
{
    QList<QPointF> points = square(40 + 3 * g, 40 + g, 20);
    points[1] += QPointF(0, (g % 3) * 0.5);
    return points;
}

// A layer drawn in frame 0 and tracked through frame 10; frame 10 is also a
// key frame when `keyAtEnd`.
LayerObject trackedLayer(bool keyAtEnd)
{
    LayerObject layer = polygonLayer(frameCount, trackedOutline(0), 0, frameCount - 1, 0, 0);
    for (int g = 1; g < frameCount; ++g) {
        layer.contours[g].setPoints(trackedOutline(g));
        layer.tracked[g] = true;
        layer.globalLabel[g] = false;
        layer.localLabel[g] = false;
    }
    layer.globalLabel[frameCount - 1] = keyAtEnd;
    return layer;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool near(QPointF a, QPointF b)
{
    return QLineF(a, b).length() < 1e-9;
}

enum class Edit { Move, Resize, Vertex };

} // namespace

Q_DECLARE_METATYPE(Edit)

class TestCorrectionBlend : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString frames;

    // Drags the selected layer's outline at frame `edited` as `edit` says and
    // returns its vertices as they were at the press.
    static QList<QPointF> drag(LabelingRig &rig, Edit edit)
    {
        const QList<QPointF> before = rig.contour(0).points;
        const QRectF box = vertexBounds(before);
        rig.viewer->grab(); // a paint shows the handle box a resize grabs
        QPointF from;
        QPointF to;
        switch (edit) {
        case Edit::Move:
            from = box.center();
            to = from + QPointF(10, -5);
            break;
        case Edit::Resize:
            // The bottom-right corner of the handle box shown.
            from = rig.labeling.handleBoxShown().bottomRight();
            to = from + QPointF(8, 8);
            break;
        case Edit::Vertex:
            from = before.at(2);
            to = from + QPointF(5, 6);
            break;
        }
        rig.press(from);
        rig.move((from + to) / 2);
        rig.release(to);
        return before;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        frames = dir.filePath("frames");
        writeFrames(frames, frameCount);
    }

    void init() { failOnUnexpectedWarnings(); }

    void blendsIntoTheTrackedFrames_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("keyAtEnd");
        QTest::newRow("move, key frames on both sides") << Edit::Move << true;
        QTest::newRow("move, no key frame after") << Edit::Move << false;
        QTest::newRow("resize, key frames on both sides") << Edit::Resize << true;
        QTest::newRow("resize, no key frame after") << Edit::Resize << false;
        QTest::newRow("vertex, key frames on both sides") << Edit::Vertex << true;
        QTest::newRow("vertex, no key frame after") << Edit::Vertex << false;
    }

    void blendsIntoTheTrackedFrames()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, keyAtEnd);
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.trackingMode = TrackingMode::Robust;
        rig.labeling.setLayers({trackedLayer(keyAtEnd)});
        rig.selectAt(edited);
        const QString project = dir.filePath(QStringLiteral("%1.xml").arg(QTest::currentDataTag()));
        QVERIFY(rig.labeling.saveProject(project));
        const QByteArray saved = fileBytes(project);
        const int steps = rig.labeling.undoStack()->count();

        const QList<QPointF> before = drag(rig, edit);
        QCOMPARE(rig.labeling.mode, int(VideoLabeling::Active));
        const LayerObject &layer = rig.layer(0);
        QVERIFY(layer.globalLabel[edited]);
        const QList<QPointF> &after = layer.contours[edited].points;
        QVERIFY(after != before);
        if (edit == Edit::Move) {
            for (int k = 0; k < 4; ++k)
                QVERIFY(near(after.at(k), before.at(k) + QPointF(10, -5)));
        }

        // Frame g's own outline plus the correction, whole at the edited
        // frame, nothing at the key frames 0 (and 10).
        for (int g = 0; g < frameCount; ++g) {
            double weight = 1.0;
            if (g < edited)
                weight = double(g) / edited;
            else if (keyAtEnd)
                weight = double(frameCount - 1 - g) / (frameCount - 1 - edited);
            const ContourLabel &c = layer.contours[g];
            QCOMPARE(c.points.size(), 4);
            for (int k = 0; k < 4; ++k) {
                const QPointF expected =
                    trackedOutline(g).at(k) + weight * (after.at(k) - before.at(k));
                QVERIFY2(near(c.points.at(k), expected),
                         qPrintable(QStringLiteral("frame %1 vertex %2").arg(g).arg(k)));
            }
            if (g != edited) {
                QCOMPARE(c.boundingBox, vertexBounds(c.points));
                // The frames around keep what they were: tracked, not key frames.
                QCOMPARE(layer.globalLabel[g], g == 0 || (keyAtEnd && g == frameCount - 1));
                QVERIFY(g == 0 || layer.tracked[g]);
            }
        }

        // One undo step restores everything, to the byte in the saved file.
        QCOMPARE(rig.labeling.undoStack()->count(), steps + 1);
        QVERIFY(rig.labeling.undo());
        QVERIFY(rig.labeling.saveProject(project));
        QCOMPARE(fileBytes(project), saved);
        QVERIFY(rig.labeling.redo());
        for (int k = 0; k < 4; ++k)
            QVERIFY(near(rig.layer(0).contours[edited].points.at(k), after.at(k)));
    }

    // The classic tracker keeps the propagation of its own rules: beyond the
    // last key frame a moved outline is copied into the following frames.
    void classicMoveCopiesBeyondTheLastKeyFrame()
    {
        LabelingRig rig;
        rig.open(frames);
        rig.labeling.setLayers({trackedLayer(false)});
        rig.selectAt(edited);
        drag(rig, Edit::Move);
        const LayerObject &layer = rig.layer(0);
        for (int g = edited + 1; g < frameCount; ++g)
            QCOMPARE(layer.contours[g].points, layer.contours[edited].points);
    }
};

QTEST_MAIN(TestCorrectionBlend)
#include "tst_correctionblend.moc"
