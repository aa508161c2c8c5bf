// VideoLabeling's painting: the current frame's layers far to near through the
// overlay cache (or directly), the unsure contours on top, the hovered
// layer's name, and the frame drawn ahead.
#include "videolabeling.h"

#include "overlaycache.h"

#include <QPainter>

void VideoLabeling::Paint(const ViewGeometry &view, QPainter &painter, const FrameCanvas &canvas)
{
    if (layerList().isEmpty())
        return;
    const int f = currentFrame();
    // The layers drawn, far to near; hidden layers are left out.
    const QList<int> order = shownDrawingOrder(f);

    LayerHighlight highlight;
    if (hasActiveLayer()) {
        highlight.layer = activeIndex;
        highlight.isActive = mode() >= Active;
        highlight.isCreating = mode() == Creating;
        highlight.isCursorOver = mode() == CursorOver;
        if (!highlight.isActive && !highlight.isCreating && !highlight.isCursorOver)
            highlight.layer = -1;
    }

    // The cache keeps the plain look; the halo option is drawn directly.
    overlayCache->setColourByDepth(drawingOptions.colourByDepth);
    if (!drawingOptions.halo
        && overlayCache->paint(layerList(), order, f, view.origin, view.zoom, highlight, painter)) {
        if (canvas.isValid())
            prefetchNextFrame(view, canvas);
    } else {
        paintLayers(painter, layerList(), order, f, view, highlight, drawingOptions);
    }
    keepHandleBox(highlight.layer, order, view.zoom);
    paintUnsureContours(painter, layerList(), f, view);
    editing.paint(painter, view);
    if (mode() == CursorOver && hasActiveLayer() && !layerList()[activeIndex].hidden)
        layerList()[activeIndex].drawName(f, painter, view.origin, view.zoom);
}

// The handle box of the highlighted polygon as this paint showed it: what the
// next press on it grabs (pickByCenter, pickByHandle) and what its drag
// starts from. View state, kept here; the layer is not written.
void VideoLabeling::keepHandleBox(int highlighted, const QList<int> &order, double zoom)
{
    const int f = currentFrame();
    if (highlighted < 0 || !order.contains(highlighted) || !layerList()[highlighted].isInRange(f))
        return;
    const ContourLabel &contour = layerList()[highlighted].contourAt(f);
    if (contour.isPolygon && !contour.points.isEmpty())
        shownBox = {highlighted, f, contour.handleBox(zoom)};
}

QRectF VideoLabeling::handleBoxShown() const
{
    const bool current =
        shownBox.layer == activeIndex && shownBox.frame == currentFrame() && hasActiveLayer();
    return current ? shownBox.box : QRectF();
}

ContourLabel VideoLabeling::activeContourAsShown() const
{
    ContourLabel contour = layerList().at(activeIndex).contourAt(currentFrame());
    const QRectF box = handleBoxShown();
    if (contour.isPolygon && !contour.points.isEmpty() && !box.isNull()) {
        contour.boundingBox = box;
        contour.center = box.center();
    }
    return contour;
}

QList<int> VideoLabeling::shownDrawingOrder(int frame) const
{
    QList<int> order = drawingOrder(frame);
    order.removeIf([this](int g) { return layerList()[g].hidden; });
    return order;
}

void VideoLabeling::prefetchNextFrame(const ViewGeometry &view, const FrameCanvas &canvas)
{
    // The way the user went last, or the other way at the video's end.
    const int f = currentFrame();
    int next = lastStepBackward ? f - 1 : f + 1;
    if (next < 0 || next >= numFrames())
        next = lastStepBackward ? f + 1 : f - 1;
    if (isTracking() || next < 0 || next >= numFrames() || next >= video.fileList.size()) {
        overlayCache->cancelPrefetch();
        return;
    }
    overlayCache->prefetch(layerList(), shownDrawingOrder(next), next, view.origin, view.zoom,
                           canvas, video.folder + video.fileList.at(next));
}
