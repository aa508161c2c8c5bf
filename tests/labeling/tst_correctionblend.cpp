// A correction of a tracked stretch, driven through the viewer's mouse signal:
// with the robust tracker a move, a resize or a vertex drag at one frame makes
// it a key frame and is blended into the tracked outlines on both sides,
// fading to nothing at the neighbouring key frames; one undo step puts back
// every layer, so that the saved project is the same file again. The classic
// tracker keeps each edit's own propagation rule.
#include "../common/warnings.h"
#include "../tracking/syntheticsequence.h"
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

// The saved project's bytes but for the line with the time of saving, which
// differs between two saves a second apart.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.trimmed().startsWith("<date>"))
            bytes += line;
    }
    return bytes;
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
        QCOMPARE(rig.labeling.mode(), VideoLabeling::Active);
        const LayerObject &layer = rig.layer(0);
        QVERIFY(layer.globalLabel[edited]);
        // A copy: the undo below replaces the layer's lists.
        const QList<QPointF> after = layer.contours[edited].points;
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

    // The whole loop as a user runs it: draw an outline by clicks, track it
    // with the robust tracker, move it at a tracked frame; the tracked frames
    // on both sides move by the blended amount, and undo restores the project
    // to the byte.
    void drawTrackCorrectUndo()
    {
        const Synthetic::Sequence clip =
            Synthetic::render(320, 240, 10, Synthetic::movingObject(12, 320, 240));
        const QString folder = dir.filePath(QStringLiteral("moving"));
        QDir().mkpath(folder);
        for (int k = 0; k < clip.frames.size(); ++k)
            QVERIFY(clip.frames[k].save(folder + QStringLiteral("/f%1.png").arg(k, 3, 10, QLatin1Char('0'))));
        LabelingRig rig;
        rig.open(folder);
        rig.labeling.trackingMode = TrackingMode::Robust;
        for (const QPointF &p : clip.objectContours.first()) {
            const QPointF clicked = QPointF(std::round(p.x()), std::round(p.y()));
            rig.move(clicked);
            rig.click(clicked);
        }
        NameDialogAnswer dialog(QStringLiteral("Blob"));
        QTest::keyClick(rig.viewer, Qt::Key_Return);
        QVERIFY(dialog.answered());
        QCOMPARE(rig.contour(0).points.size(), 12);

        rig.labeling.trackFrames(true, 9);
        QVERIFY(waitForTracking(rig.labeling));
        QCOMPARE(rig.layer(0).endFrame, 9);
        const LayerObject tracked = rig.layer(0);
        QCOMPARE(tracked.globalLabel.count(true), 1);

        rig.labeling.gotoFrame(edited + 1);
        // Select by a click inside, away from the outline and the centre.
        const QPointF centre = vertexBounds(rig.contour(0).points).center();
        const QPointF inside = (centre + rig.contour(0).points.first()) / 2;
        rig.move(inside);
        rig.click(inside);
        QCOMPARE(rig.labeling.selectedLayer(), 0);
        const QString project = dir.filePath(QStringLiteral("loop.xml"));
        QVERIFY(rig.labeling.saveProject(project));
        const QByteArray saved = fileBytes(project);

        const QList<QPointF> before = drag(rig, Edit::Move);
        const LayerObject &layer = rig.layer(0);
        QVERIFY(layer.globalLabel[edited]);
        for (int g = 1; g < 10; ++g) {
            // Key frame 0 before, none after: the whole move from frame 5 on.
            const double weight = g < edited ? double(g) / edited : 1.0;
            for (qsizetype k = 0; k < 12; ++k) {
                const QPointF expected =
                    tracked.contours[g].points[k] + weight * QPointF(10, -5);
                const QPointF got = layer.contours[g].points[k];
                QVERIFY2(QLineF(got, expected).length() < 1e-9,
                         qPrintable(QStringLiteral("frame %1: %2,%3 for %4,%5 (%6 key frames)")
                                        .arg(g)
                                        .arg(got.x())
                                        .arg(got.y())
                                        .arg(expected.x())
                                        .arg(expected.y())
                                        .arg(layer.globalLabel.count(true))));
            }
        }
        QCOMPARE(layer.contours[0].points, tracked.contours[0].points);
        QVERIFY(before == tracked.contours[edited].points);

        QVERIFY(rig.labeling.undo());
        QVERIFY(rig.labeling.saveProject(project));
        QCOMPARE(fileBytes(project), saved);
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
