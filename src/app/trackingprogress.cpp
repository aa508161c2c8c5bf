/*
 * Follows a tracking run through two controller signals: trackingStateChanged shows or hides the
 * widget and starts the clock, and trackingProgress updates the bar and text. The button and the
 * Escape action both go to the controller's stopTracking, and the widget itself disappears only
 * when the controller reports the end of the run.
 */
#include "trackingprogress.h"

#include "videolabeling.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

TrackingProgress::TrackingProgress(VideoLabeling *labeling, QWidget *parent)
    : QWidget(parent)
    , controller(labeling)
{
    setObjectName(QStringLiteral("trackingProgress"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label = new QLabel(this);
    bar = new QProgressBar(this);
    bar->setMaximumWidth(160);
    bar->setTextVisible(false);
    stopButton = new QPushButton(tr("Stop"), this);
    stopButton->setToolTip(tr("Stop tracking after this frame (Escape)"));
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(stopButton);

    stopAct = new QAction(tr("Stop tracking"), this);
    stopAct->setShortcut(QKeySequence(Qt::Key_Escape));
    // Enabled only during a run, so that Escape stays free for other uses the rest of the time.
    stopAct->setEnabled(false);
    connect(stopAct, &QAction::triggered, controller, &VideoLabeling::stopTracking);
    connect(stopButton, &QPushButton::clicked, controller, &VideoLabeling::stopTracking);
    connect(controller, &VideoLabeling::trackingStateChanged, this,
            &TrackingProgress::runStateChanged);
    connect(controller, &VideoLabeling::trackingProgress, this, &TrackingProgress::showProgress);
    // Hidden explicitly, so showing the parent does not show it too.
    hide();
}

void TrackingProgress::runStateChanged(bool running)
{
    stopAct->setEnabled(running);
    if (running) {
        clock.start();
        label->setText(tr("Tracking..."));
        // An empty range makes the bar a busy indicator until showProgress supplies the total.
        bar->setRange(0, 0);
        show();
    } else {
        hide();
    }
}

void TrackingProgress::showProgress(int done, int total)
{
    bar->setRange(0, total);
    bar->setValue(done);
    // The rate is the average since the run started: 30 frames after 1500 ms give 20.0 frames/s.
    // At zero elapsed time it is left out, which avoids dividing by zero.
    const double seconds = clock.elapsed() / 1000.0;
    const QString rate =
        seconds > 0 ? tr(", %1 frames/s").arg(done / seconds, 0, 'f', 1) : QString();
    label->setText(tr("Tracking: %1 / %2 frames").arg(done).arg(total) + rate);
}
