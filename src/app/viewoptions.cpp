/*
 * Builds the menu action in one pass: the stored choice is read once, then copied to both the
 * check mark and the drawing options, and later changes arrive through the toggled handler.
 */
#include "viewoptions.h"

#include "imageviewer.h"
#include "layerspanel.h"
#include "videolabeling.h"

#include <QAction>
#include <QSettings>

namespace {

const QString colourByDepthKey = QStringLiteral("view/colourByDepth");

} // namespace

QAction *createColourByDepthAction(VideoLabeling *labeling, ImageViewer *viewer,
                                   LayersPanel *panel, QSettings *settings, QObject *parent)
{
    auto *action = new QAction(QObject::tr("Colour by &depth"), parent);
    action->setObjectName(QStringLiteral("colourByDepthAction"));
    action->setCheckable(true);
    const bool byDepth = settings && settings->value(colourByDepthKey, false).toBool();
    action->setChecked(byDepth);
    labeling->drawingOptions.colourByDepth = byDepth;
    // Connected after setChecked, so restoring the stored choice does not fire the handler,
    // rewrite the setting or repaint.
    QObject::connect(action, &QAction::toggled, parent, [=](bool on) {
        labeling->drawingOptions.colourByDepth = on;
        if (settings)
            settings->setValue(colourByDepthKey, on);
        viewer->redraw();
        panel->model()->layersChanged();
    });
    return action;
}
