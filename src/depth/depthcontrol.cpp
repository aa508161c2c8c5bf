// DepthControl: construction and wiring of the depth dialog.
#include "depthcontrol.h"

#include "depthplot.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

DepthControl::DepthControl(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Change depth"));
    depthPlot = new DepthPlot(this, QSize(480, 300));
    depthPlot->setObjectName(QStringLiteral("depthPlot"));

    depthSpinBox = new QSpinBox;
    depthSpinBox->setObjectName(QStringLiteral("depthSpinBox"));
    depthSlider = new QSlider(Qt::Horizontal);
    depthSlider->setObjectName(QStringLiteral("depthSlider"));
    // Both ranges match and are set before the connections, so neither widget clamps a value
    // received from the other.
    depthSpinBox->setRange(0, 255);
    depthSlider->setRange(0, 255);
    depthSlider->setFixedWidth(200);

    // The order matters: a new slider value reaches the spin box before the
    // plot, and the plot's changeDepth only edits through the slider, so a
    // depth equal to the slider's value interpolates nothing.
    connect(depthSpinBox, &QSpinBox::valueChanged, depthSlider, &QSlider::setValue);
    // The two-way link does not loop: setValue with the current value emits no valueChanged, so
    // the echo stops there.
    connect(depthSlider, &QSlider::valueChanged, depthSpinBox, &QSpinBox::setValue);
    connect(depthSlider, &QSlider::valueChanged, depthPlot, &DepthPlot::interpolateDepth);
    connect(depthPlot, &DepthPlot::changeDepth, depthSlider, &QSlider::setValue);
    // A new slider already stands at 0, so this emits nothing and starts no interpolation.
    depthSlider->setValue(0);

    frameComboBox = new QComboBox;
    frameComboBox->setObjectName(QStringLiteral("frameComboBox"));
    frameComboBox->setMinimumWidth(30);
    frameComboBox->setEditable(false);
    // activated fires only when the user picks an entry, so refilling the box in setLabeledFrame
    // does not call back into the plot. It passes the entry's position in the list, not a frame
    // number.
    connect(frameComboBox, &QComboBox::activated, depthPlot, &DepthPlot::setFrameIndex);
    connect(depthPlot, &DepthPlot::changeLabeledFrames, this, &DepthControl::setLabeledFrame);
    connect(depthPlot, &DepthPlot::LayerDepthInterpolated, this,
            &DepthControl::LayerDepthInterpolated);

    frameLabel = new QLabel(QStringLiteral("Select frame:"));
    depthLabel = new QLabel(QStringLiteral(" Set depth:"));

    topLayout = new QHBoxLayout;
    topLayout->setSpacing(0);
    topLayout->addWidget(frameLabel);
    topLayout->addWidget(frameComboBox);
    topLayout->addWidget(depthLabel);
    topLayout->addWidget(depthSpinBox);
    topLayout->addWidget(depthSlider);

    mainLayout = new QVBoxLayout;
    mainLayout->addLayout(topLayout);
    mainLayout->addWidget(depthPlot);
    // Makes the dialog the parent of the widgets created above without one, so they are deleted
    // with it.
    setLayout(mainLayout);
}

void DepthControl::setLayerDepthList(const QList<LayerDepth> &layerDepthList, int activeLayerIndex,
                                     int frameIndex)
{
    depthPlot->setLayerDepthList(layerDepthList, activeLayerIndex, frameIndex);
}

void DepthControl::setLabeledFrame(const QList<int> &frameIndexList, int frameIndex)
{
    frameComboBox->clear();
    for (int frame : frameIndexList)
        frameComboBox->addItem(QString::number(frame + 1));
    // For frames 0, 11 and 30 with frameIndex 11, the entries are "1", "12" and "31" and position
    // 1 is selected. If the frame is not listed, the selection stays on the first entry, which the
    // box chose itself when it was added.
    const int current = int(frameIndexList.indexOf(frameIndex));
    if (current >= 0)
        frameComboBox->setCurrentIndex(current);
}
