// The View menu's choice of contour colours: "Colour by depth" draws each
// layer in the hue of its depth, as the label images are; unchecked (the
// default), each layer is drawn in its own colour, which tells the objects
// apart whatever their depths. The choice is kept in the settings under
// "view/colourByDepth". Created by the main window.
#pragma once

class ImageViewer;
class LayersPanel;
class QAction;
class QObject;
class QSettings;
class VideoLabeling;

// The checkable action, set from `settings` (which may be null) and applied
// to `labeling`'s drawing options; each toggle applies itself, writes the
// settings and repaints `viewer` and the colours of `panel`.
QAction *createColourByDepthAction(VideoLabeling *labeling, ImageViewer *viewer,
                                   LayersPanel *panel, QSettings *settings, QObject *parent);
