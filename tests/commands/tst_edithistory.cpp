// The undo steps on a long video: a step holds what the edit changed (a
// vertex drag carried over 50 frames of a 10,000-frame layer costs a few
// KiB, not the layer's per-frame lists), and undo and redo give back the
// project exactly (the written files are the same bytes); merged steps,
// layers appended and removed, and values that compare equal without being
// the same bits (-0 and 0, NaN) come back exactly too.
#include "../common/warnings.h"
#include "edithistory.h"
#include "layerdelta.h"
#include "projectwriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr int Frames = 10000;
constexpr QSize FrameSize(1280, 720);

QList<QPointF> octagon(QPointF c, double shift)
{
    QList<QPointF> points;
    for (int k = 0; k < 8; ++k) {
        const double a = 2 * M_PI * k / 8;
        points.append(c + QPointF(30 * std::cos(a) + shift, 30 * std::sin(a)));
    }
    return points;
}

// An 8-vertex polygon over the whole video, every frame its own outline, every
// vertex placed by the user in every 50th frame.
LayerObject longLayer(int index)
{
    LayerObject layer;
    layer.initNew(Frames, 0, QPointF(0, 0), index);
    layer.name = QStringLiteral("layer %1").arg(index);
    const QPointF c(100 + 80 * index, 200);
    layer.contours[0].setPoints(octagon(c, 0));
    layer.replicateTo(Frames - 1);
    for (int f = 0; f < Frames; ++f) {
        layer.contours[f].setPoints(octagon(c, 0.01 * f));
        layer.contours[f].setAllLabeled(f % 50 == 0);
        layer.globalLabel[f] = f % 50 == 0;
        layer.depth[f] = 10.0 * index + 0.001 * f;
    }
    return layer;
}

// The owner of a list of layers, as the annotation document keeps it.
struct Owner : LayerEditor
{
    QList<LayerObject> layers;
    int active = 0;
    EditHistory history{*this, layers, active, 100};

    void beginEdit(const QString &name, const QList<int> &touched) override
    {
        history.begin(name, touched);
    }
    void endEdit() override { history.end(); }
    void restoreLayers(const LayerSnapshot &s) override
    {
        layers.resize(s.layerCount);
        for (qsizetype i = 0; i < s.indices.size(); ++i)
            layers[s.indices.at(i)] = s.layers.at(i);
        active = s.activeLayerIndex;
    }
    const LayerEditCommand *top()
    {
        return static_cast<const LayerEditCommand *>(
            history.stack().command(history.stack().count() - 1));
    }
};

// The project file of the layers, as written.
QByteArray projectBytes(const QList<LayerObject> &layers, const QString &path)
{
    ProjectData data;
    data.folder = QStringLiteral("/frames/");
    data.numFrames = layers.isEmpty() ? 0 : layers.first().numFrames;
    for (int f = 0; f < data.numFrames; ++f)
        data.fileList << QStringLiteral("f%1.png").arg(f, 5, 10, QLatin1Char('0'));
    data.layers = layers;
    QString reason;
    if (!writeProject(path, data, &reason))
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(reason));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Without the time of writing (the date element of every layer).
    static const QRegularExpression date(QStringLiteral("<date>[^<]*</date>"));
    return QString::fromUtf8(file.readAll()).remove(date).toUtf8();
}

// Whether two layers hold the same bits in every field of their state.
bool sameBits(const LayerObject &a, const LayerObject &b)
{
    return LayerDelta::between(a, b).changedEntries() == 0 && a.sameState(b);
}

} // namespace

using Edit = std::function<void(Owner &)>;
Q_DECLARE_METATYPE(Edit)

class tst_EditHistory : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    // A vertex drag in frame 5025, carried to the anchors at 5000 and 5050.
    void vertexDragStepHoldsTheChangedFramesOnly()
    {
        QTemporaryDir dir;
        Owner owner;
        owner.layers = {longLayer(0), longLayer(1)};
        const QByteArray before = projectBytes(owner.layers, dir.filePath("before.xml"));
        {
            EditScope scope(owner, QStringLiteral("Move vertex"), {1});
            LayerObject &layer = owner.layers[1];
            layer.movePoint(5025, 3, layer.contours[5025].points.at(3) + QPointF(4, -3));
            layer.propagatePoint(5025, 3, FrameSize);
        }
        QCOMPARE(owner.history.stack().count(), 1);
        const QByteArray after = projectBytes(owner.layers, dir.filePath("after.xml"));
        QVERIFY(after != before);

        const LayerEditCommand *step = owner.top();
        const LayerSnapshot done = step->snapshot(false);
        QVERIFY(sameBits(done.layers.first(), owner.layers[1]));
        // The contours of the 49 frames between the anchors and the flags of
        // frame 5025, a few hundred bytes each: nothing per frame of the video.
        QVERIFY2(step->bytes() <= 50 * 1024, qPrintable(QString::number(step->bytes())));
        QVERIFY2(step->bytes() < 512 * 50, qPrintable(QString::number(step->bytes())));

        owner.history.stack().undo();
        QCOMPARE(projectBytes(owner.layers, dir.filePath("undone.xml")), before);
        owner.history.stack().redo();
        QCOMPARE(projectBytes(owner.layers, dir.filePath("redone.xml")), after);
    }

    void undoRedoGiveBackTheBits_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::newRow("depth -0 becomes 0") << Edit([](Owner &o) { o.layers[0].depth[3] = 0.0; });
        QTest::newRow("depth NaN becomes a number")
            << Edit([](Owner &o) { o.layers[0].depth[4] = 1.0; });
        QTest::newRow("vertex moved by a rounding error") << Edit([](Owner &o) {
            QPointF p = o.layers[0].contours[2].points.at(1);
            p.rx() = std::nextafter(p.x(), 1e9);
            o.layers[0].contours[2].setPoint(1, p, true);
        });
        QTest::newRow("range and name") << Edit([](Owner &o) {
            o.layers[0].cutAt(5);
            o.layers[0].name = QStringLiteral("cut");
        });
        QTest::newRow("layer appended") << Edit([](Owner &o) {
            LayerObject l = o.layers[0];
            l.name = QStringLiteral("copy");
            o.layers.append(l);
            o.active = 2;
        });
        QTest::newRow("layer removed") << Edit([](Owner &o) {
            o.layers.removeAt(0);
            o.active = 0;
        });
    }

    // Steps on a short video with values that compare equal but are not the
    // same bits, and steps that change the list's length.
    void undoRedoGiveBackTheBits()
    {
        QFETCH(Edit, edit);
        Owner owner;
        LayerObject first;
        first.initNew(8, 0, QPointF(1, 1), 0);
        first.contours[0].setPoints(octagon(QPointF(50, 50), 0));
        first.replicateTo(7);
        first.depth[3] = -0.0;
        first.depth[4] = std::numeric_limits<double>::quiet_NaN();
        owner.layers = {first, first};
        owner.active = 1;
        const QList<LayerObject> before = owner.layers;
        {
            EditScope scope(owner, QStringLiteral("Edit"), {0, 1});
            edit(owner);
        }
        QCOMPARE(owner.history.stack().count(), 1);
        const QList<LayerObject> after = owner.layers;
        for (int round = 0; round < 2; ++round) {
            owner.history.stack().undo();
            QCOMPARE(owner.layers.size(), before.size());
            QCOMPARE(owner.active, 1);
            for (qsizetype i = 0; i < before.size(); ++i)
                QVERIFY(sameBits(owner.layers[i], before[i]));
            QVERIFY(std::signbit(owner.layers[0].depth[3]));
            owner.history.stack().redo();
            QCOMPARE(owner.layers.size(), after.size());
            for (qsizetype i = 0; i < after.size(); ++i)
                QVERIFY(sameBits(owner.layers[i], after[i]));
        }
    }

    // Merged steps (a box following the user over frames) undo as one.
    void mergedStepsUndoTogether()
    {
        Owner owner;
        owner.layers = {longLayer(0)};
        const LayerObject before = owner.layers[0];
        for (int f = 100; f < 103; ++f) {
            owner.history.begin(QStringLiteral("Move contour"), {0});
            owner.history.setMergeId(1);
            owner.layers[0].contours[f].setPoints(octagon(QPointF(7, 7), f));
            owner.history.end();
        }
        QCOMPARE(owner.history.stack().count(), 1);
        const LayerObject after = owner.layers[0];
        owner.history.stack().undo();
        QVERIFY(sameBits(owner.layers[0], before));
        owner.history.stack().redo();
        QVERIFY(sameBits(owner.layers[0], after));
        QVERIFY(owner.top()->bytes() < 4096);
    }
};

QTEST_GUILESS_MAIN(tst_EditHistory)
#include "tst_edithistory.moc"
