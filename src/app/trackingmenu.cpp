/*
 * Turns menu choices into calls on the labeling controller and reports results through message().
 * The tracker choice and the "mark unsure" switch together make up one TrackingMode, which
 * chooseMode() writes to the controller and to QSettings and the constructor reads back. The
 * controller's trackingStateChanged drives setRunning(), which locks the menu during a run and
 * sums up the result when it ends.
 */
#include "trackingmenu.h"

#include "videolabeling.h"

#include <QAction>
#include <QActionGroup>
#include <QSettings>

TrackingMenu::TrackingMenu(VideoLabeling *labeling_, QWidget *parent)
    : QMenu(tr("&Tracking"), parent)
    , labeling(labeling_)
{
    // The group is exclusive by default, so checking one tracker unchecks the other. markUnsureAct
    // stays outside it because it combines with the robust tracker.
    auto *modes = new QActionGroup(this);
    robustAct = addAction(tr("&Robust tracking"));
    robustAct->setToolTip(tr("Follows the object as one moving body, corrects drift against the "
                             "starting frame and stops where it is unsure"));
    classicAct = addAction(tr("&Classic tracking"));
    classicAct->setToolTip(tr("Each vertex follows its own patch, as in earlier versions"));
    for (QAction *action : {robustAct, classicAct}) {
        action->setCheckable(true);
        modes->addAction(action);
    }
    markUnsureAct = addAction(tr("&Mark unsure frames and go on"));
    markUnsureAct->setToolTip(tr("The robust tracker marks a frame it is unsure of and tracks "
                                 "on, instead of stopping there"));
    markUnsureAct->setCheckable(true);
    // A stored text that trackingModeFromName() does not turn into a mode falls back to Robust.
    const auto remembered = trackingModeFromName(QSettings().value(modeKey()).toString());
    labeling->trackingMode = remembered.value_or(TrackingMode::Robust);
    (isRobust(labeling->trackingMode) ? robustAct : classicAct)->setChecked(true);
    // setChecked() emits toggled, not triggered, so restoring the state does not run chooseMode()
    // or write the setting again.
    markUnsureAct->setChecked(labeling->trackingMode == TrackingMode::RobustMarking);
    markUnsureAct->setEnabled(isRobust(labeling->trackingMode));
    connect(robustAct, &QAction::triggered, this, [this] { chooseMode(true); });
    connect(classicAct, &QAction::triggered, this, [this] { chooseMode(false); });
    // Passing on the current tracker means that switching the mark changes only how the robust
    // tracker goes on, not which tracker is chosen.
    connect(markUnsureAct, &QAction::triggered, this, [this] { chooseMode(robustAct->isChecked()); });

    addSeparator();
    trackAllAct = addAction(tr("Track all &layers"));
    trackAllAct->setToolTip(tr("Tracks every layer to the video's end and then to its start, "
                               "the layers together on all cores"));
    trackAllAct->setShortcut(QKeySequence(tr("Ctrl+Shift+T")));
    connect(trackAllAct, &QAction::triggered, this, [this] { trackLayers(false); });
    trackChosenAct = addAction(tr("Track &selected layers"));
    trackChosenAct->setToolTip(tr("Tracks the layers selected in the layers panel together"));
    connect(trackChosenAct, &QAction::triggered, this, [this] { trackLayers(true); });

    addSeparator();
    // Escape is the status bar's stop (trackingprogress.h); one key, one action.
    stopAct = addAction(tr("&Stop tracking"));
    stopAct->setEnabled(false);
    connect(stopAct, &QAction::triggered, labeling, &VideoLabeling::stopTracking);

    addSeparator();
    nextUnsureAct = addAction(tr("&Next unsure frame"));
    nextUnsureAct->setShortcut(QKeySequence(tr("Ctrl+U")));
    connect(nextUnsureAct, &QAction::triggered, this, [this] { gotoUnsure(true); });
    previousUnsureAct = addAction(tr("&Previous unsure frame"));
    previousUnsureAct->setShortcut(QKeySequence(tr("Ctrl+Shift+U")));
    connect(previousUnsureAct, &QAction::triggered, this, [this] { gotoUnsure(false); });

    connect(labeling, &VideoLabeling::trackingStateChanged, this, &TrackingMenu::setRunning);
}

QString TrackingMenu::modeKey()
{
    return QStringLiteral("tracking/mode");
}

// Under Classic the mark is disabled but keeps its check, so going from RobustMarking to Classic
// and back gives RobustMarking again. Only the resulting mode is stored, so after a restart in
// Classic the mark starts unchecked.
void TrackingMenu::chooseMode(bool robust)
{
    markUnsureAct->setEnabled(robust);
    labeling->trackingMode = !robust                     ? TrackingMode::Classic
                             : markUnsureAct->isChecked() ? TrackingMode::RobustMarking
                                                          : TrackingMode::Robust;
    QSettings().setValue(modeKey(), trackingModeName(labeling->trackingMode));
}

// Runs at both the start and the end of a run; the summary is built only at the end, once the
// result can be read.
void TrackingMenu::setRunning(bool running)
{
    stopAct->setEnabled(running);
    trackAllAct->setEnabled(!running);
    trackChosenAct->setEnabled(!running);
    robustAct->setEnabled(!running);
    classicAct->setEnabled(!running);
    // Needs both conditions: the end of a run must not enable the mark while Classic is chosen.
    markUnsureAct->setEnabled(!running && robustAct->isChecked());
    nextUnsureAct->setEnabled(!running);
    previousUnsureAct->setEnabled(!running);
    if (running)
        return; // the status bar shows the run's progress
    const LayerTrackingResult &result = labeling->lastTrackingResult();
    QString text = tr("Tracked %n frame(s).", nullptr, result.framesTracked);
    if (!result.stopReason.isEmpty())
        text += QLatin1Char(' ') + result.stopReason;
    // Without a translation, 12 frames tracked with 2 unsure and no stop reason read "Tracked 12
    // frame(s). 2 unsure frame(s) marked; Ctrl+U goes to the next."
    if (labeling->trackingMode == TrackingMode::RobustMarking && result.unsureFrames > 0)
        text += QLatin1Char(' ')
                + tr("%n unsure frame(s) marked; Ctrl+U goes to the next.", nullptr,
                     result.unsureFrames);
    emit message(text);
}

void TrackingMenu::gotoUnsure(bool forward)
{
    if (!labeling->gotoUnsureFrame(forward))
        emit message(forward ? tr("No unsure frame after this one for the active layer.")
                             : tr("No unsure frame before this one for the active layer."));
}

void TrackingMenu::trackLayers(bool chosenOnly)
{
    // chosenLayers is tested first because calling an empty std::function throws; with no source
    // set, the selection counts as empty.
    const QList<int> layers = chosenOnly && chosenLayers ? chosenLayers() : QList<int>();
    // An empty list is also what "Track all layers" hands to the controller, so without this
    // return an empty selection would ask for the same as that command.
    if (chosenOnly && layers.isEmpty()) {
        emit message(tr("Select the layers to track in the layers panel."));
        return;
    }
    if (!labeling->trackLayers(layers))
        emit message(tr("No layer has a frame to track."));
}
