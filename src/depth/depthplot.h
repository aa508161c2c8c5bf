// DepthPlot: the fixed-size plot inside the depth dialog. It draws the depth
// curves of all layers over the whole video (frame across, depth up, depth also
// as hue), the active layer on top with its labeled frames marked, and a line at
// the current frame. It also owns the dialog's edit logic: interpolateDepth puts
// a new depth at the current frame of the active layer and re-interpolates it.
//
// Used by DepthControl, which feeds it from its slider, spin box and combo box;
// the main window loads it through DepthControl::setLayerDepthList. It takes no
// mouse or keyboard input of its own.
//
// A slider step edits the active layer only, so the other layers' curves are
// kept drawn in an image and redrawn only when the layers, the axes or the
// active layer change; their depth range is kept too. A step then costs the
// active layer's edit and curve, whatever the number of layers. Many layers
// are drawn in groups on several threads, each into an image of its own.
#pragma once

#include "depthcurve.h"
#include "layerdepth.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QWidget>

class DepthPlot : public QWidget
{
    Q_OBJECT

public:
    DepthPlot(QWidget *parent, const QSize &size);

    // Replaces the layers (one LayerDepth per layer, in layer order), makes
    // `frameIndex` (0-based) a labeled frame of the active layer and announces
    // its depth (changeDepth) and the labeled frames (changeLabeledFrames).
    void setLayerDepthList(const QList<LayerDepth> &layerDepthList, int activeLayerIndex,
                           int frameIndex);

    const QList<LayerDepth> &layerDepths() const { return layerDepthList; }
    int activeLayer() const { return activeLayerIndex; }
    int currentFrame() const { return frameIndex; }

    // Depth range of the vertical axis: every layer's depths over its own range,
    // at least 0 ... 255, plus 7 % of the span on each side.
    double axisMinimum() const { return axisMinDepth; }
    double axisMaximum() const { return axisMaxDepth; }

    // Widget position of (frame, depth), as the curves and markers are drawn.
    QPointF plotPoint(double frame, double depth) const;

signals:
    void changeLabeledFrames(const QList<int> &frameIndexList, int frame_index);
    void changeDepth(int depth);
    void LayerDepthInterpolated(const LayerDepth &layerDepth);

public slots:
    // Gives the current frame of the active layer the depth `depth`, fills the
    // frames around it and emits the edited layer.
    void interpolateDepth(int depth);
    // Makes the active layer's labeled frame number `findex` (an index into its
    // labeledFrames, as listed by the dialog's combo box) current.
    void setFrameIndex(int findex);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LayerDepth *activeLayerDepth();
    // Depth of the active layer at the current frame as the slider shows it.
    int sliderDepth() const;
    void updateScales();
    DepthPlotMapping mapping() const;
    // Draws the curves of the layers other than the active one into otherCurves
    // unless it already holds them for the present layers, axes and size.
    void updateOtherCurves();

    QList<LayerDepth> layerDepthList;
    SmoothingWorkspace smoothing; // reused by every solve of the dialog
    int activeLayerIndex = 0;
    int frameIndex = 0; // absolute, 0-based

    // Plotting area in widget pixels.
    int leftMargin = 30;
    int topMargin = 20;
    int plotWidth = 0;
    int plotHeight = 0;

    double frameScale = 1.0; // pixels per frame
    double depthScale = 1.0; // pixels per depth unit
    double axisMinDepth = 0.0;
    double axisMaxDepth = 255.0;

    // The depth range of the layers other than the active one (empty when
    // othersMin > othersMax), found when the layers are loaded.
    double othersMin = 0.0;
    double othersMax = -1.0;

    // The other layers' curves on a transparent image of the widget's size, and
    // what they were drawn for; layersLoaded counts setLayerDepthList calls.
    QImage otherCurves;
    struct OtherCurvesKey
    {
        int layersLoaded = -1;
        int activeLayerIndex = 0;
        double frameScale = 0.0;
        double depthScale = 0.0;
        double axisMinDepth = 0.0;
        bool operator==(const OtherCurvesKey &other) const
        {
            return layersLoaded == other.layersLoaded && activeLayerIndex == other.activeLayerIndex
                   && frameScale == other.frameScale && depthScale == other.depthScale
                   && axisMinDepth == other.axisMinDepth;
        }
    };
    OtherCurvesKey otherCurvesKey;
    int layersLoaded = 0;
};
