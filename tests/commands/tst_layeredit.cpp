// Tests of the undo steps' view of a layer: every field of the layer's state
// takes part in the equality and the cost (confidence included), a scope
// opens and closes one step, and the command table decodes the codes.
#include "../common/warnings.h"
#include "edithistory.h"
#include "layercommands.h"
#include "layeredit.h"

#include <QTest>

#include <functional>

namespace {

// A layer in a video of 6 frames: a triangle set in frame 2 and replicated up to frame 4. Frame 3,
// which the changes below edit, lies inside that range.
LayerObject layer()
{
    LayerObject l;
    l.initNew(6, 2, QPointF(1, 1), 0);
    l.contours[2].setPoints({QPointF(0, 0), QPointF(10, 0), QPointF(5, 8)});
    l.replicateTo(4);
    return l;
}

// The state of a list that holds just this layer, with layer 0 both active and the one touched.
LayerSnapshot snapshotOf(const LayerObject &l)
{
    return {1, 0, {0}, {l}};
}

// Logs the calls it receives as text and changes no layers, so a test can compare the order of
// calls. After an undo only the log shows what was asked for; the test's own list stays as it was.
struct Recorder : LayerEditor
{
    QStringList calls;
    void beginEdit(const QString &name, const QList<int> &touched) override
    {
        calls << QStringLiteral("begin %1 %2").arg(name).arg(touched.size());
    }
    void endEdit() override { calls << QStringLiteral("end"); }
    void restoreLayers(const LayerSnapshot &s) override
    {
        calls << QStringLiteral("restore %1").arg(s.layerCount);
    }
};

} // namespace

using Change = std::function<void(LayerObject &)>;
// Makes the function type known to Qt's meta-type system, through which the data table stores its
// cells and QFETCH reads them.
Q_DECLARE_METATYPE(Change)

class tst_LayerEdit : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    // Each row changes one thing in the layer. The second column says whether that change raises
    // the snapshot's cost above the fixed size of one LayerObject; a new name makes the layers
    // differ but adds nothing to the cost.
    void everyFieldCounts_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("costs");
        QTest::newRow("confidence")
            << Change([](LayerObject &l) { l.setConfidence(3, 0.25); }) << true;
        QTest::newRow("name") << Change([](LayerObject &l) { l.name = QStringLiteral("car"); })
                              << false;
        QTest::newRow("depth") << Change([](LayerObject &l) { l.depth[3] = 7; }) << true;
        QTest::newRow("key frame")
            << Change([](LayerObject &l) { l.globalLabel[3] = true; }) << true;
        QTest::newRow("range") << Change([](LayerObject &l) { l.cutAt(3); }) << true;
        // Vertex 1 goes from (10, 0) to (9, 9) in frame 3 alone.
        QTest::newRow("a vertex") << Change([](LayerObject &l) {
            l.movePoint(3, 1, {9, 9});
        }) << true;
        QTest::newRow("a box's shape")
            << Change([](LayerObject &l) { l.contours[3].boundingBox = QRectF(1, 1, 2, 2); })
            << true;
    }

    void everyFieldCounts()
    {
        QFETCH(Change, change);
        QFETCH(bool, costs);
        const LayerObject before = layer();
        LayerObject after = before;
        // The untouched copy has to compare equal first; otherwise the inequality checked after
        // the change would prove nothing.
        QVERIFY(sameLayer(before, after));
        QVERIFY(sameSnapshot(snapshotOf(before), snapshotOf(after)));
        // With nothing changed, the cost against the earlier snapshot is exactly one LayerObject,
        // the base that the last check compares with.
        QCOMPARE(snapshotCost(snapshotOf(after), snapshotOf(before)),
                 qsizetype(sizeof(LayerObject)));
        change(after);
        QVERIFY(!sameLayer(before, after));
        QVERIFY(!sameSnapshot(snapshotOf(before), snapshotOf(after)));
        // Compares two truth values: whether the cost rose above the base, and whether the row
        // expects it to.
        QCOMPARE(snapshotCost(snapshotOf(after), snapshotOf(before))
                     > qsizetype(sizeof(LayerObject)),
                 costs);
    }

    // Hiding a layer leaves it equal to its former state under sameLayer, so the comparison does
    // not take the flag for an edit.
    void viewStateIsNotAnEdit()
    {
        LayerObject shown = layer();
        LayerObject hidden = shown;
        hidden.hidden = true;
        QVERIFY(sameLayer(shown, hidden));
    }

    void scopeMakesOneStep()
    {
        Recorder editor;
        {
            // The scope's destructor makes the closing call, so the inner block must end before
            // the log is checked. The 2 in the expected text is the number of touched layers, not
            // an index.
            EditScope scope(editor, QStringLiteral("Move"), {0, 2});
            editor.calls << QStringLiteral("edit");
        }
        QCOMPARE(editor.calls, QStringList({QStringLiteral("begin Move 2"), QStringLiteral("edit"),
                                            QStringLiteral("end")}));
    }

    // Nested calls make one step; a step that changed nothing is not pushed;
    // undo puts back the list's length and the touched layer.
    void historyMakesOneStepPerOutermostEdit()
    {
        QList<LayerObject> layers{layer()};
        int active = 0;
        Recorder editor;
        EditHistory history(editor, layers, active, 10);
        QVERIFY(history.begin(QStringLiteral("Outer"), {0}));
        // Only the outermost begin returns true. The nested one joins the open step, and its name
        // is dropped: the step is called "Outer".
        QVERIFY(!history.begin(QStringLiteral("Inner"), {0}));
        QVERIFY(history.isOpen());
        layers[0].name = QStringLiteral("car");
        // The appended layer was not named as touched in begin, yet the step's after state lists
        // indices 0 and 1, since the list grew from 1 to 2.
        layers.append(layer());
        // The first end closes the inner level and returns false; the second closes the outer one,
        // returns true and pushes the step.
        QVERIFY(!history.end());
        QVERIFY(history.end());
        QVERIFY(!history.isOpen());
        QCOMPARE(history.stack().count(), 1);
        QCOMPARE(history.stack().text(0), QStringLiteral("Outer"));
        const auto *step = static_cast<const LayerEditCommand *>(history.stack().command(0));
        QCOMPARE(step->beforeState().layerCount, 1);
        QCOMPARE(step->afterState().layerCount, 2);
        QCOMPARE(step->afterState().indices, QList<int>({0, 1}));

        QVERIFY(history.begin(QStringLiteral("Nothing"), {0, 1}));
        // Returns true because the outermost level closed, not because a step was pushed: the
        // count stays at 1.
        QVERIFY(history.end());
        QCOMPARE(history.stack().count(), 1);

        history.stack().undo();
        // The 1 is the list's length before the edit, so the appended layer would be dropped.
        QCOMPARE(editor.calls.last(), QStringLiteral("restore 1"));
        QVERIFY(!history.clear());
        QCOMPARE(history.stack().count(), 0);
    }

    void commandNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("forward 10") << int(LayerCommands::TrackForward10) << "Forward tracking";
        QTest::newRow("backward all")
            << int(LayerCommands::TrackBackwardAll) << "Backward tracking";
        QTest::newRow("replicate 5")
            << int(LayerCommands::ReplicateForward5) << "Forward replicate";
        QTest::newRow("rename") << int(LayerCommands::Rename) << "Rename layer";
        // A code outside the table gets the general name "Edit" instead of an empty one.
        QTest::newRow("unknown") << 99 << "Edit";
    }

    void commandNames()
    {
        QFETCH(int, code);
        QTEST(layerCommandName(code), "name");
    }

    void rangeCommands_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("isRange");
        QTest::addColumn<bool>("track");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<int>("frames");
        QTest::newRow("track forward 5") << 12 << true << true << true << 5;
        // A frame count of 0 stands for all frames in that direction.
        QTest::newRow("track backward all") << 27 << true << true << false << 0;
        QTest::newRow("replicate forward 10") << 53 << true << false << true << 10;
        QTest::newRow("replicate backward 1") << 61 << true << false << false << 1;
        // Rows that are no range command fill the last three columns only because the table needs
        // them; the test returns before reading them.
        QTest::newRow("no code between") << 14 << false << false << false << 0;
        QTest::newRow("track all is no range") << 100 << false << false << false << 0;
    }

    void rangeCommands()
    {
        QFETCH(int, code);
        QFETCH(bool, isRange);
        const std::optional<FrameRangeCommand> range = frameRangeCommand(code);
        QCOMPARE(range.has_value(), isRange);
        // An empty optional must not be dereferenced, so the fields are compared only for range
        // commands.
        if (!range)
            return;
        QTEST(range->track, "track");
        QTEST(range->forward, "forward");
        QTEST(range->frames, "frames");
    }
};

QTEST_GUILESS_MAIN(tst_LayerEdit)
#include "tst_layeredit.moc"
