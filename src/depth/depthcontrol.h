// DepthControl: the modal "Change depth" dialog. It holds the depth plot, a
// combo box listing the active layer's labeled frames (1-based) and a spin box
// and slider for the depth 0 ... 255, wires them to the plot and relays the
// plot's edits as LayerDepthInterpolated. It has no edit logic of its own.
//
// The main window creates it once as its child; for each "Change depth" command
// it calls setLayerDepthList, then exec(), and routes LayerDepthInterpolated to
// the labeling controller.
#pragma once

#include "layerdepth.h"

#include <QDialog>
#include <QList>

class DepthPlot;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;

class DepthControl : public QDialog
{
    Q_OBJECT

public:
    explicit DepthControl(QWidget *parent = nullptr);

    // Loads the layers into the plot (see DepthPlot::setLayerDepthList). When
    // the depth at `frameIndex` differs from the slider's value, the slider takes
    // it and that integer depth is stored and interpolated at once, emitting
    // LayerDepthInterpolated before this returns.
    void setLayerDepthList(const QList<LayerDepth> &layerDepthList, int activeLayerIndex,
                           int frameIndex);

    DepthPlot *plot() const { return depthPlot; }

public slots:
    // Lists `frameIndexList` (0-based frames) as 1-based entries and selects
    // `frameIndex`.
    void setLabeledFrame(const QList<int> &frameIndexList, int frameIndex);

signals:
    void LayerDepthInterpolated(const LayerDepth &layerDepth);

private:
    DepthPlot *depthPlot = nullptr;
    QSpinBox *depthSpinBox = nullptr;
    QSlider *depthSlider = nullptr;
    QComboBox *frameComboBox = nullptr;
    QLabel *frameLabel = nullptr;
    QLabel *depthLabel = nullptr;
    QHBoxLayout *topLayout = nullptr;
    QVBoxLayout *mainLayout = nullptr;
};
