/*
 * Advances the controller one frame per timer tick and keeps the play action's check mark in line
 * with the timer. The interval comes from two values: the chosen rate, where 0 defers to the clip,
 * and the rate read from beside the frames. A change to either goes through applyRate(), which
 * also marks the menu. New frames or a starting tracking run stop playing before anything else is
 * updated.
 */
#include "playback.h"

#include "clipinfo.h"
#include "videolabeling.h"

#include <QAction>
#include <QActionGroup>
#include <QLocale>
#include <QMenu>
#include <QSettings>

#include <cmath>

namespace {

const QString rateKey = QStringLiteral("view/playbackRate");

} // namespace

Playback::Playback(VideoLabeling *labeling, QSettings *store, QWidget *window)
    : QObject(window)
    , controller(labeling)
    , settings(store)
{
    playAct = new QAction(tr("&Play"), window);
    playAct->setShortcut(QKeySequence(tr("P")));
    playAct->setCheckable(true);
    playAct->setEnabled(false);
    // Only user activation emits triggered, so the setChecked() calls in play() and stop() do not
    // come back here.
    connect(playAct, &QAction::triggered, this, [this](bool on) { on ? play() : stop(); });

    menu = new QMenu(tr("Playback &rate"), window);
    rates = new QActionGroup(menu);
    // No setting, or 0: the clip's own rate.
    if (settings)
        chosenRate = settings->value(rateKey, 0).toInt();
    // The same upper limit as setRate(); a stored 500 falls back to the clip's rate.
    if (chosenRate < 0 || chosenRate > 120)
        chosenRate = 0;
    clipRateAct = menu->addAction(QString());
    clipRateAct->setCheckable(true);
    clipRateAct->setData(0);
    rates->addAction(clipRateAct);
    connect(clipRateAct, &QAction::triggered, this, &Playback::useClipRate);
    menu->addSeparator();
    for (int fps : {5, 10, 15, 24, 25, 30, 50, 60}) {
        QAction *choice = menu->addAction(tr("%1 frames per second").arg(fps));
        choice->setCheckable(true);
        choice->setData(fps);
        rates->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, fps] { setRate(fps); });
    }

    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &Playback::step);
    connect(&controller->sequence(), &VideoSequence::NumFramesChanged, this, [this](int frames) {
        stop();
        playAct->setEnabled(frames > 1);
        clipChanged();
    });
    connect(controller, &VideoLabeling::trackingStateChanged, this, [this](bool running) {
        if (running)
            stop();
        // The end of a run only enables the action again; playing does not resume by itself.
        playAct->setEnabled(!running && controller->numFrames() > 1);
    });
    // Gives the clip entry its text and the timer its interval before any clip is opened.
    clipChanged();
}

double Playback::rate() const
{
    // A fixed rate wins over the clip's, and the default serves only when neither is known.
    if (chosenRate > 0)
        return chosenRate;
    return clipFramesPerSecond > 0 ? clipFramesPerSecond : defaultRate;
}

void Playback::setRate(int fps)
{
    if (fps >= 1 && fps <= 120)
        choose(fps);
}

void Playback::useClipRate()
{
    choose(0);
}

void Playback::choose(int fps)
{
    chosenRate = fps;
    applyRate();
    if (settings)
        settings->setValue(rateKey, fps);
}

// The interval is in whole milliseconds: 24 frames per second gives 41.67, rounded to 42. A
// running timer takes the new interval at once.
void Playback::applyRate()
{
    // A fixed rate that is not in the menu, such as 12, leaves all entries unchecked.
    for (QAction *choice : rates->actions())
        choice->setChecked(choice->data().toInt() == chosenRate);
    // At least one millisecond between frames.
    timer.setInterval(std::max(1, int(std::lround(1000 / rate()))));
}

// A new clip (a folder or project opened): its own rate, read from beside its frames.
void Playback::clipChanged()
{
    // Told before the controller counts as loaded; its folder is set by then.
    clipFramesPerSecond = controller->numFrames() > 0
                              ? readClipInfo(controller->sequence().folder).framesPerSecond
                              : 0;
    // Four significant digits: 29.97003 shows as 29.97.
    clipRateAct->setText(
        clipFramesPerSecond > 0
            ? tr("The clip's own rate (%1 frames per second)")
                  .arg(QLocale().toString(clipFramesPerSecond, 'g', 4))
            : tr("The clip's own rate (unknown: %1 frames per second)").arg(defaultRate));
    applyRate();
}

// From the last frame, playing starts again at the first.
void Playback::play()
{
    if (!controller->sequence().isLoaded || controller->numFrames() < 2) {
        // The click has already checked the action, so a refused start must uncheck it.
        stop();
        return;
    }
    if (controller->currentFrame() >= controller->numFrames() - 1)
        controller->gotoFirstFrame();
    playAct->setChecked(true);
    timer.start();
}

void Playback::stop()
{
    timer.stop();
    playAct->setChecked(false);
}

void Playback::step()
{
    // The user may have moved to the last frame between two ticks.
    if (!controller->sequence().isLoaded
        || controller->currentFrame() >= controller->numFrames() - 1) {
        stop();
        return;
    }
    controller->gotoNextFrame();
    // Stops on arrival, not one interval later: with 10 frames, the step from 8 to 9 ends playing.
    if (controller->currentFrame() >= controller->numFrames() - 1)
        stop();
}
