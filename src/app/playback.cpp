#include "playback.h"

#include "videolabeling.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSettings>

Playback::Playback(VideoLabeling *labeling, QSettings *store, QWidget *window)
    : QObject(window)
    , controller(labeling)
    , settings(store)
{
    playAct = new QAction(tr("&Play"), window);
    playAct->setShortcut(QKeySequence(tr("P")));
    playAct->setCheckable(true);
    playAct->setEnabled(false);
    connect(playAct, &QAction::triggered, this, [this](bool on) { on ? play() : stop(); });

    menu = new QMenu(tr("Playback &rate"), window);
    rates = new QActionGroup(menu);
    if (settings)
        framesPerSecond = settings->value(QStringLiteral("view/playbackRate"), defaultRate).toInt();
    if (framesPerSecond < 1 || framesPerSecond > 120)
        framesPerSecond = defaultRate;
    for (int fps : {5, 10, 15, 24, 25, 30, 50, 60}) {
        QAction *choice = menu->addAction(tr("%1 frames per second").arg(fps));
        choice->setCheckable(true);
        choice->setData(fps);
        choice->setChecked(fps == framesPerSecond);
        rates->addAction(choice);
        connect(choice, &QAction::triggered, this, [this, fps] { setRate(fps); });
    }

    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1000 / framesPerSecond);
    connect(&timer, &QTimer::timeout, this, &Playback::step);
    connect(controller, &VideoSequence::NumFramesChanged, this, [this](int frames) {
        stop();
        playAct->setEnabled(frames > 1);
    });
    connect(controller, &VideoLabeling::trackingStateChanged, this, [this](bool running) {
        if (running)
            stop();
        playAct->setEnabled(!running && controller->numFrames > 1);
    });
}

void Playback::setRate(int fps)
{
    framesPerSecond = fps;
    timer.setInterval(1000 / fps);
    for (QAction *choice : rates->actions())
        choice->setChecked(choice->data().toInt() == fps);
    if (settings)
        settings->setValue(QStringLiteral("view/playbackRate"), fps);
}

// From the last frame, playing starts again at the first.
void Playback::play()
{
    if (!controller->isLoaded || controller->numFrames < 2) {
        stop();
        return;
    }
    if (controller->currentFrame >= controller->numFrames - 1)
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
    if (!controller->isLoaded || controller->currentFrame >= controller->numFrames - 1) {
        stop();
        return;
    }
    controller->gotoNextFrame();
    if (controller->currentFrame >= controller->numFrames - 1)
        stop();
}
