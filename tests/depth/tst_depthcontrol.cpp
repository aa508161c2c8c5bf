// Tests of the "Change depth" dialog: the slider, spin box and plot chain, the
// labeled-frame combo box, what opening the dialog does to the depths, and a
// whole modal run driven by keys as the main window runs it.
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "depthcontrol.h"
#include "depthplot.h"
#include "layerfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

namespace {

struct Parts
{
    DepthPlot *plot;
    QSlider *slider;
    QSpinBox *spinBox;
    QComboBox *comboBox;
};

Parts partsOf(DepthControl &dialog)
{
    return {dialog.plot(), dialog.findChild<QSlider *>("depthSlider"),
            dialog.findChild<QSpinBox *>("depthSpinBox"),
            dialog.findChild<QComboBox *>("frameComboBox")};
}

LayerDepth sentAt(const QSignalSpy &spy, int k)
{
    return spy.at(k).at(0).value<LayerDepth>();
}

// 40 frames, labeled at 0 (depth 10), 9 (90.7) and 30 (200), straight ramps
// between them.
LayerDepth threeLabeledFrames()
{
    QList<double> depths(40, 200.0);
    for (int f = 0; f <= 9; ++f)
        depths[f] = 10 + (90.7 - 10) * f / 9;
    for (int f = 9; f <= 30; ++f)
        depths[f] = 90.7 + (200 - 90.7) * (f - 9) / 21;
    return layerWithDepths(depths, {0, 9, 30});
}

} // namespace

class tst_DepthControl : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void widgets();
    void sliderDrivesSpinBoxAndPlot();
    void spinBoxDrivesSliderAndPlot();
    void openingOnAFrame_data();
    void openingOnAFrame();
    void comboBoxListsLabeledFrames();
    void comboBoxPicksALabeledFrame();
    void modalRoundTrip();
};

void tst_DepthControl::widgets()
{
    DepthControl dialog;
    const Parts parts = partsOf(dialog);
    QVERIFY(parts.plot && parts.slider && parts.spinBox && parts.comboBox);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Change depth"));
    QCOMPARE(parts.plot->size(), QSize(480, 300));
    QCOMPARE(parts.slider->orientation(), Qt::Horizontal);
    QCOMPARE(parts.slider->minimum(), 0);
    QCOMPARE(parts.slider->maximum(), 255);
    QCOMPARE(parts.slider->width(), 200);
    QCOMPARE(parts.spinBox->minimum(), 0);
    QCOMPARE(parts.spinBox->maximum(), 255);
    QCOMPARE(parts.slider->value(), 0);
    QVERIFY(!parts.comboBox->isEditable());
    QStringList texts;
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        texts << label->text();
    texts.sort();
    QCOMPARE(texts, QStringList({" Set depth:", "Select frame:"}));
}

void tst_DepthControl::sliderDrivesSpinBoxAndPlot()
{
    DepthControl dialog;
    const Parts parts = partsOf(dialog);
    dialog.setLayerDepthList({constantLayer(30, 0, 29, 0, {0, 29})}, 0, 29);
    QSignalSpy edited(&dialog, &DepthControl::LayerDepthInterpolated);

    parts.slider->setFocus();
    QTest::keyClick(parts.slider, Qt::Key_PageUp);
    QCOMPARE(parts.slider->value(), 10);
    QCOMPARE(parts.spinBox->value(), 10);
    QCOMPARE(edited.count(), 1);
    QCOMPARE(sentAt(edited, 0).depth.at(29), 10.0);
    QCOMPARE(parts.plot->layerDepths().first().depth.at(29), 10.0);

    QTest::keyClick(parts.slider, Qt::Key_Right);
    QCOMPARE(parts.spinBox->value(), 11);
    QCOMPARE(edited.count(), 2);
    QCOMPARE(sentAt(edited, 1).depth.at(29), 11.0);
}

void tst_DepthControl::spinBoxDrivesSliderAndPlot()
{
    DepthControl dialog;
    const Parts parts = partsOf(dialog);
    dialog.setLayerDepthList({constantLayer(30, 0, 29, 0, {0, 29})}, 0, 0);
    QSignalSpy edited(&dialog, &DepthControl::LayerDepthInterpolated);

    parts.spinBox->setFocus();
    QTest::keyClick(parts.spinBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(parts.spinBox, "42");
    QTest::keyClick(parts.spinBox, Qt::Key_Enter);
    QCOMPARE(parts.slider->value(), 42);
    // Typing "4" then "42" edits twice, once per value; the slider's echo back
    // to the spin box must not add a third.
    QCOMPARE(edited.count(), 2);
    QCOMPARE(sentAt(edited, 0).depth.at(0), 4.0);
    QCOMPARE(sentAt(edited, 1).depth.at(0), 42.0);
    // The far end keeps its depth and the line between stays straight.
    QCOMPARE(sentAt(edited, 1).depth.at(29), 0.0);
    QVERIFY(qAbs(sentAt(edited, 1).depth.at(15) - 42 * 14 / 29.0) < 1e-3);
}

void tst_DepthControl::openingOnAFrame_data()
{
    QTest::addColumn<double>("sliderBefore");
    QTest::addColumn<double>("depth");
    QTest::addColumn<int>("slider");
    QTest::addColumn<bool>("interpolated");
    QTest::addColumn<double>("storedDepth");

    QTest::newRow("127.6 with the slider at 127") << 127.0 << 127.6 << 127 << false << 127.6;
    QTest::newRow("80.4 with the slider at 0") << 0.0 << 80.4 << 80 << true << 80.0;
    QTest::newRow("equal integer depth") << 200.0 << 200.0 << 200 << false << 200.0;
    QTest::newRow("-20 with the slider at 0") << 0.0 << -20.0 << 0 << false << -20.0;
    QTest::newRow("255.9 with the slider at 0") << 0.0 << 255.9 << 255 << true << 255.0;
}

void tst_DepthControl::openingOnAFrame()
{
    QFETCH(double, sliderBefore);
    QFETCH(double, depth);
    QFETCH(int, slider);
    QFETCH(bool, interpolated);
    QFETCH(double, storedDepth);

    DepthControl dialog;
    const Parts parts = partsOf(dialog);
    // A first run leaves the slider at sliderBefore.
    dialog.setLayerDepthList({constantLayer(20, 0, 19, sliderBefore, {5})}, 0, 5);
    QCOMPARE(parts.slider->value(), int(sliderBefore));

    // Frame 10 lies between the labeled frames 4 and 16 and is labeled by the
    // opening itself.
    QList<double> depths(20, 50.0);
    depths[10] = depth;
    const LayerDepth layer = layerWithDepths(depths, {4, 16});
    QSignalSpy edited(&dialog, &DepthControl::LayerDepthInterpolated);
    dialog.setLayerDepthList({constantLayer(20, 0, 19, 30, {0}), layer}, 1, 10);

    QCOMPARE(parts.slider->value(), slider);
    QCOMPARE(parts.spinBox->value(), slider);
    const LayerDepth &kept = parts.plot->layerDepths().at(1);
    QCOMPARE(kept.depth.at(10), storedDepth);
    QCOMPARE(kept.labeledFrames, QList<int>({4, 10, 16}));
    QCOMPARE(edited.count(), interpolated ? 1 : 0);
    if (interpolated) {
        const LayerDepth sent = sentAt(edited, 0);
        QCOMPARE(sent.depth, kept.depth);
        QCOMPARE(sent.depth.at(10), storedDepth);
        // Re-interpolated exactly as an edit of that frame to that value.
        LayerDepth expected = layer;
        expected.setDepth(10, slider);
        const int written = expected.interpolateLinear(10);
        expected.interpolateSmooth(written + 20);
        QCOMPARE(sent.depth, expected.depth);
    } else {
        // Nothing but the new labeled frame changed.
        QCOMPARE(kept.depth, layer.depth);
    }
    // The combo box was filled after the edit, from the same labeled frames.
    QCOMPARE(parts.comboBox->count(), 3);
    QCOMPARE(parts.comboBox->currentText(), QStringLiteral("11"));
}

void tst_DepthControl::comboBoxListsLabeledFrames()
{
    DepthControl dialog;
    const Parts parts = partsOf(dialog);
    dialog.setLayerDepthList({threeLabeledFrames()}, 0, 30);
    QStringList items;
    for (int k = 0; k < parts.comboBox->count(); ++k)
        items << parts.comboBox->itemText(k);
    QCOMPARE(items, QStringList({"1", "10", "31"}));
    QCOMPARE(parts.comboBox->currentIndex(), 2);

    // A second run replaces the entries.
    dialog.setLayerDepthList({constantLayer(40, 5, 20, 60, {})}, 0, 12);
    items.clear();
    for (int k = 0; k < parts.comboBox->count(); ++k)
        items << parts.comboBox->itemText(k);
    QCOMPARE(items, QStringList({"13"}));
    QCOMPARE(parts.comboBox->currentIndex(), 0);
}

void tst_DepthControl::comboBoxPicksALabeledFrame()
{
    DepthControl dialog;
    const Parts parts = partsOf(dialog);
    dialog.setLayerDepthList({threeLabeledFrames()}, 0, 30);
    QCOMPARE(parts.slider->value(), 200);
    QSignalSpy edited(&dialog, &DepthControl::LayerDepthInterpolated);

    // Choosing the entry "10" (frame 9, depth 90.7) stores the slider's 90 there.
    parts.comboBox->setFocus();
    QTest::keyClick(parts.comboBox, Qt::Key_Up);
    QCOMPARE(parts.comboBox->currentText(), QStringLiteral("10"));
    QCOMPARE(parts.plot->currentFrame(), 9);
    QCOMPARE(parts.slider->value(), 90);
    QCOMPARE(edited.count(), 1);
    QCOMPARE(sentAt(edited, 0).depth.at(9), 90.0);

    // Further slider steps edit frame 9.
    QTest::keyClick(parts.slider, Qt::Key_Right);
    QCOMPARE(edited.count(), 2);
    QCOMPARE(sentAt(edited, 1).depth.at(9), 91.0);
    QCOMPARE(sentAt(edited, 1).depth.at(30), 200.0);
    QCOMPARE(sentAt(edited, 1).depth.at(0), 10.0);
}

void tst_DepthControl::modalRoundTrip()
{
    // As the main window runs it: load, exec(), edits sent while open.
    QWidget window;
    auto *dialog = new DepthControl(&window);
    QSignalSpy edited(dialog, &DepthControl::LayerDepthInterpolated);
    dialog->setLayerDepthList({constantLayer(40, 0, 39, 0, {}), threeLabeledFrames()}, 1, 30);
    QCOMPARE(edited.count(), 1); // the slider moved from 0 to 200: stored at once
    QCOMPARE(sentAt(edited, 0).depth.at(30), 200.0);

    bool closedByEscape = false;
    auto steps = [&] {
        const Parts parts = partsOf(*dialog);

        QTest::keyClick(parts.slider, Qt::Key_Left);
        QCOMPARE(edited.count(), 2);
        const LayerDepth moved = sentAt(edited, 1);
        QCOMPARE(moved.depth.at(30), 199.0);
        QCOMPARE(moved.labeledFrames, QList<int>({0, 9, 30}));

        QTest::keyClick(parts.comboBox, Qt::Key_Home);
        QCOMPARE(parts.plot->currentFrame(), 0);
        QCOMPARE(edited.count(), 3);
        const LayerDepth picked = sentAt(edited, 2);
        QCOMPARE(picked.depth.at(0), 10.0);
        QCOMPARE(picked.depth.at(30), 199.0);

        QTest::keyClick(parts.slider, Qt::Key_Escape);
        closedByEscape = !dialog->isVisible();
    };
    ModalAnswerer answerer([&](QWidget *shown) {
        QCOMPARE(shown, dialog);
        steps();
        // A failed step must not leave the test waiting in exec().
        if (dialog->isVisible())
            dialog->reject();
    });
    const int result = dialog->exec();
    QVERIFY(answerer.answered());
    QVERIFY(closedByEscape);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
    // Closing sends nothing more.
    QCOMPARE(edited.count(), 3);
}

QTEST_MAIN(tst_DepthControl)
#include "tst_depthcontrol.moc"
