// A seeded random storm over the real window: mouse clicks, double clicks,
// right clicks, drags and hovers over the layers, their handles and the
// space around them, the window's keys, wheel turns, the menus' actions,
// the layers panel, the timeline, tracking runs started and stopped, and
// every dialog and menu that opens answered at random. Along the way every
// layer stays whole; at the end of each round, undoing every step gives the
// project as the round found it, byte for byte, and redoing them all gives
// the project as the round left it.
//
// MOVARIN_STORM_SEED and MOVARIN_STORM_STEPS choose the seed and the number
// of actions (a short storm by default); MOVARIN_STORM_TRACKING=0 leaves
// out the tracking runs, MOVARIN_STORM_FAR=1 adds a storm over layers far
// beyond the frame; MOVARIN_STORM_TRACE=1 prints every
// action, MOVARIN_STORM_PARANOID=1 walks the whole history back and forth
// after every action. A failure names the seed and the step it reached.
#include "../annotation/blobclip.h"
#include "../common/warnings.h"
#include "depthcontrol.h"
#include "depthplot.h"
#include "imageviewer.h"
#include "keyframetimeline.h"
#include "layerspanel.h"
#include "mainwindow.h"
#include "playback.h"
#include "projectsaver.h"
#include "projectwriter.h"
#include "trackingmenu.h"
#include "videolabeling.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUndoStack>
#include <QUndoView>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <random>

namespace {

// Plays seeded random input into a real MainWindow and holds the project to its undo history.
// storm() sets up the window and runs rounds; each round reloads the project through a file, so it
// starts with an empty history, and then draws actions from one generator. A short timer calls
// answerPending, which also runs inside the loops of modal dialogs and menus, where the action
// that opened them is still blocked. Between actions, whenever no step is open and no tracking
// runs, the project's file text is compared with the last such moment.
constexpr int frameCount = 8;
constexpr int defaultSteps = 800;
constexpr int defaultSeed = 22;
// With the default 800 steps this gives five rounds of 150 and a last one of 50, unless the
// history limit ends a round early and adds more.
constexpr int stepsPerRound = 150;
// A round ends before the history could drop its oldest step.
constexpr int roundHistoryLimit = VideoLabeling::undoLimit - 10;

// An unset or non-numeric variable gives the fallback, while a plain 0 counts as a value; this is
// how MOVARIN_STORM_TRACKING=0 overrides its default of 1.
int environmentNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The project file's text without its save date.
QByteArray withoutDate(QByteArray text)
{
    // The date records when the file was written, so two files of the same project could differ in
    // nothing else.
    static const QRegularExpression date(QStringLiteral("<date>[^<]*</date>"));
    return QString::fromUtf8(text).remove(date).toUtf8();
}

bool waitForTracking(const VideoLabeling &labeling)
{
    // qWaitFor keeps processing events, which a run needs in order to report its end; after 120
    // seconds it gives up and the result is false.
    return QTest::qWaitFor([&labeling] { return !labeling.isTracking(); }, 120000);
}

// The first line where two project texts differ, both ways, for a failure message.
QByteArray firstDifference(const QByteArray &a, const QByteArray &b)
{
    const QList<QByteArray> left = a.split('\n');
    const QList<QByteArray> right = b.split('\n');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QByteArray l = left.value(i);
        const QByteArray r = right.value(i);
        if (l != r)
            return "line " + QByteArray::number(i + 1) + ": " + l + " | " + r;
    }
    return {};
}

// Each argument is evaluated once, which matters because projectBytes() writes and reads a file.
// On a mismatch QVERIFY2 returns from the calling function only, so callers further up must ask
// currentTestFailed().
#define COMPARE_PROJECTS(actual, expected)                                                        \
    do {                                                                                           \
        const QByteArray a_ = (actual);                                                            \
        const QByteArray e_ = (expected);                                                          \
        QVERIFY2(a_ == e_, firstDifference(a_, e_).constData());                                   \
    } while (false)

// Halves round away from zero on both sides, 2.5 to 3 and -2.5 to -3, which covers the negative
// positions of points beyond the frame.
QPoint rounded(QPointF p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Both lists are built once in initTestCase and handed to the new window of each data row.
    QList<LayerObject> startLayers;
    QList<LayerObject> farLayers;
    // Actions and answers draw from this one generator, so an extra draw anywhere shifts all later
    // choices. Answers come from a timer and runs end in their own time, so a replay can also
    // drift with timing. The distributions below are not fixed by the C++ standard, so another
    // standard library may turn the same seed into other actions.
    std::mt19937 rng;
    int seed = defaultSeed;
    // Counts on across the rounds of one storm and is reset only when the next data row begins.
    int step = 0;
    bool trace = false;
    bool withTracking = true; // MOVARIN_STORM_TRACKING=0: no tracking runs among the actions
    bool paranoid = false; // MOVARIN_STORM_PARANOID: the whole history checked after every action
    QStringList recent; // the last actions, for the failure message
    std::unique_ptr<MainWindow> w;
    QTimer answerTimer;
    QElapsedTimer clock; // since the storm started, for the trace
    QList<QPointer<QWidget>> answering; // dialogs and menus being answered (nested)
    int historyEvents = 0;              // the history's index changes and merges so far

    // Gives 0 to n - 1, so n must be at least 1; callers test a list for being empty before they
    // pick from it.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    // pick(100) gives 0 to 99, so chance(70) holds for 0 to 69, and chance(0) never does.
    bool chance(int percent) { return pick(100) < percent; }
    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); }

    void note(const QString &action)
    {
        const QString line = QStringLiteral("%1: %2").arg(step).arg(action);
        if (trace)
            qInfo("%lld ms %s", clock.elapsed(), qPrintable(line));
        // Kept even without the trace, so that cleanup can print the last 30 lines of a failed
        // storm.
        recent.append(line);
        if (recent.size() > 30)
            recent.removeFirst();
    }

    VideoLabeling *labeling() const { return w->videoLabeling; }

    // ---- the answers to dialogs and menus ------------------------------------

    void answerPending()
    {
        // A menu can be open on top of a modal dialog and then takes the input, so the pop-up is
        // asked for first.
        QWidget *popup = QApplication::activePopupWidget();
        QWidget *target = popup ? popup : QApplication::activeModalWidget();
        if (!target || !target->isVisible())
            return;
        // The timer goes on firing while an answer is under way, because that answer can open a
        // further dialog with a loop of its own. The new dialog must be answered, but the one
        // already in hand must not be answered a second time from inside itself.
        for (const QPointer<QWidget> &busy : std::as_const(answering))
            if (busy == target)
                return;
        answering.append(target);
        // The answer may delete its target. The guard and the list entry then both become null, so
        // removing by the guard still finds the entry, and the line after it drops other entries
        // whose widgets have gone.
        QPointer<QWidget> guard(target);
        answer(target);
        answering.removeAll(guard);
        answering.removeAll(QPointer<QWidget>());
    }

    // The particular kinds are tried first, since the general QDialog case only rejects. A message
    // box without buttons falls through to that case, and a file dialog ends there too, so the
    // storm picks no files. Whatever is not a dialog gets Escape.
    void answer(QWidget *target)
    {
        const QString kind = QString::fromLatin1(target->metaObject()->className());
        note(QStringLiteral("  answer %1 \"%2\"").arg(kind, target->windowTitle()));
        if (auto *menu = qobject_cast<QMenu *>(target))
            return answerMenu(menu);
        if (auto *depth = qobject_cast<DepthControl *>(target))
            return answerDepth(depth);
        if (auto *name = qobject_cast<LayerNameDialog *>(target))
            return answerName(name);
        if (auto *box = qobject_cast<QMessageBox *>(target)) {
            const QList<QAbstractButton *> buttons = box->buttons();
            if (!buttons.isEmpty())
                return buttons.at(pick(int(buttons.size())))->click();
        }
        if (auto *input = qobject_cast<QInputDialog *>(target)) {
            // The text is set before the choice, so a rejected dialog has been edited as well, and
            // its text must then have no effect.
            input->setTextValue(randomName());
            return chance(70) ? input->accept() : input->reject();
        }
        if (auto *dialog = qobject_cast<QDialog *>(target))
            return dialog->reject();
        QTest::keyClick(target, Qt::Key_Escape);
    }

    void answerMenu(QMenu *menu)
    {
        QList<QAction *> entries;
        for (QAction *a : menu->actions())
            if (a->isEnabled() && a->isVisible() && !a->isSeparator() && allowed(a))
                entries.append(a);
        // With nothing to choose the menu still has to be closed, or it would stay the active
        // pop-up and be answered again and again.
        if (entries.isEmpty() || chance(15)) {
            menu->close();
            return;
        }
        QAction *entry = entries.at(pick(int(entries.size())));
        note(QStringLiteral("  menu entry %1").arg(entry->text()));
        if (entry->menu()) {
            // The submenu opens as a pop-up of its own, answered next.
            menu->setActiveAction(entry);
            // This returns with the submenu open. On a later call the submenu is the active pop-up
            // and is not yet in `answering`, so it gets an answer of its own.
            QTest::keyClick(menu, Qt::Key_Right);
            return;
        }
        // A chosen command may open a modal dialog, and then this click returns only once that
        // dialog has been closed by an answer from the timer.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }

    // Tracking entries only when the storm tracks.
    bool allowed(const QAction *a) const
    {
        // The test goes by the action's text, ignoring case, so a text such as "Stop tracking" is
        // ruled out as well.
        return withTracking || !a->text().contains(QStringLiteral("track"), Qt::CaseInsensitive);
    }

    void answerDepth(DepthControl *dialog)
    {
        // Between none and three edits, so the dialog is sometimes closed untouched.
        const int edits = pick(4);
        for (int k = 0; k < edits; ++k) {
            const QList<QSlider *> sliders = dialog->findChildren<QSlider *>();
            const QList<QComboBox *> combos = dialog->findChildren<QComboBox *>();
            switch (pick(3)) {
            case 0:
                if (!sliders.isEmpty()) {
                    QSlider *s = sliders.at(pick(int(sliders.size())));
                    // The extra 1 makes the maximum reachable: a slider from 0 to 100 draws from
                    // 101 values.
                    s->setValue(s->minimum() + pick(s->maximum() - s->minimum() + 1));
                }
                break;
            case 1:
                if (!combos.isEmpty() && combos.first()->count() > 0)
                    combos.first()->setCurrentIndex(pick(combos.first()->count()));
                break;
            default: {
                DepthPlot *plot = dialog->plot();
                // Adding 1 lets the position equal the width or height, one pixel past the last
                // one inside, so presses and drags also meet the plot's outer edge.
                const QPoint from(pick(plot->width() + 1), pick(plot->height() + 1));
                const QPoint to(pick(plot->width() + 1), pick(plot->height() + 1));
                QTest::mousePress(plot, Qt::LeftButton, {}, from);
                QTest::mouseMove(plot, to);
                QTest::mouseRelease(plot, Qt::LeftButton, {}, to);
            }
            }
        }
        // Accepting and pressing Escape are two ways out of the dialog, and the undo checks must
        // hold after either.
        if (chance(60))
            dialog->accept();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    }

    QString randomName()
    {
        // Chosen to strain the project file: an empty name, blanks only, characters that XML must
        // escape, letters beyond ASCII, 5000 characters, and U+0001, which XML 1.0 cannot hold
        // even as an escape.
        static const QStringList names = {
            QString(), QStringLiteral("car"), QStringLiteral("  "), QStringLiteral("<&\"'>"),
            QStringLiteral("\u00fcber \u6c34"), QString(5000, QLatin1Char('x')),
            QStringLiteral("bad\u0001char"), QStringLiteral("person")};
        return names.at(pick(int(names.size())));
    }

    void answerName(LayerNameDialog *dialog)
    {
        // One time in five the text that the dialog proposes is left as it stands.
        if (chance(80))
            dialog->setTextValue(randomName());
        if (chance(40))
            dialog->classBox()->setEditText(randomName());
        if (chance(75))
            QTest::keyClick(dialog, Qt::Key_Return);
        else
            dialog->reject();
    }

    // ---- where the mouse goes ------------------------------------------------

    // Image pixels: on and near the layers' vertices, corners, edges and
    // centres in the current frame, anywhere in the frame, or beyond it.
    QPointF imagePoint()
    {
        const QSize size = labeling()->frameSize();
        const QList<LayerObject> &layers = labeling()->layers();
        // Six in ten points fall near a layer, three anywhere in the frame and one up to 60 pixels
        // beyond it. Without layers the first share goes to the frame, which then gets nine in
        // ten.
        const int r = pick(10);
        if (r < 6 && !layers.isEmpty()) {
            const ContourLabel &c =
                layers.at(pick(int(layers.size()))).contourAt(labeling()->currentFrame());
            const QRectF box = c.boundingBox;
            // Besides the box's corners and centre, the spots include the middle of its top edge
            // and a point 20 pixels above that, outside the box.
            QList<QPointF> spots = {box.topLeft(),  box.topRight(), box.bottomLeft(),
                                    box.bottomRight(), box.center(),
                                    QPointF(box.center().x(), box.top()),
                                    QPointF(box.center().x(), box.top() - 20)};
            for (const QPointF &p : c.points)
                spots.append(p);
            const QPointF at = spots.at(pick(int(spots.size())));
            // Half the points stay within a pixel of the spot and so mostly hit it; the others
            // stray by up to 6 and may just miss.
            const double spread = chance(50) ? 1 : 6;
            return at + QPointF(uniform(-spread, spread), uniform(-spread, spread));
        }
        if (r < 9)
            return QPointF(uniform(0, size.width()), uniform(0, size.height()));
        return QPointF(uniform(-60, size.width() + 60), uniform(-60, size.height() + 60));
    }

    QPoint viewPoint() { return rounded(w->imageViewer->mapToView(imagePoint())); }

    Qt::KeyboardModifiers randomModifiers()
    {
        // Seven in ten without a modifier, two with Shift, one with Control.
        const int r = pick(10);
        return r < 7 ? Qt::NoModifier : r < 9 ? Qt::ShiftModifier : Qt::ControlModifier;
    }

    void mouseAction()
    {
        QWidget *view = w->imageViewer;
        const QPoint p = viewPoint();
        const Qt::KeyboardModifiers mods = randomModifiers();
        // Of seven equal draws, a click and a drag take two each, and a hover, a double click and
        // a right click one each.
        switch (pick(7)) {
        case 0:
            note(QStringLiteral("hover %1,%2").arg(p.x()).arg(p.y()));
            QTest::mouseMove(view, p);
            break;
        case 1:
        case 2:
            note(QStringLiteral("click %1,%2").arg(p.x()).arg(p.y()));
            // The cursor moves to the point before the button goes down, as a real one must;
            // hovering alone can already change the labeling's mode.
            QTest::mouseMove(view, p);
            QTest::mouseClick(view, Qt::LeftButton, mods, p);
            break;
        case 3:
            note(QStringLiteral("double click %1,%2").arg(p.x()).arg(p.y()));
            QTest::mouseMove(view, p);
            QTest::mouseDClick(view, Qt::LeftButton, mods, p);
            break;
        case 4:
            note(QStringLiteral("right click %1,%2").arg(p.x()).arg(p.y()));
            QTest::mouseMove(view, p);
            QTest::mouseClick(view, Qt::RightButton, mods, p);
            break;
        default: {
            const bool pan = chance(10);
            note(QStringLiteral("%1 from %2,%3").arg(pan ? "pan" : "drag").arg(p.x()).arg(p.y()));
            QTest::mouseMove(view, p);
            // Space goes down before the button and comes up after it, so that it is held for the
            // whole drag.
            if (pan)
                QTest::keyPress(view, Qt::Key_Space);
            QTest::mousePress(view, Qt::LeftButton, mods, p);
            QPoint at = p;
            const int moves = 1 + pick(5);
            for (int k = 0; k < moves; ++k) {
                // Now and then far away, and keys or the wheel in the middle of the drag.
                const int reach = chance(5) ? 2000 : 20;
                // Shifts the position by -reach to +reach on each axis, both ends included: a
                // reach of 20 draws from 41 values and takes off 20. The shifts add up, so a long
                // drag can wander well away from its start.
                at += QPoint(pick(2 * reach + 1) - reach, pick(2 * reach + 1) - reach);
                QTest::mouseMove(view, at);
                // A key in mid-drag can undo, delete or change the frame while the button is still
                // down, and the release below still has to end the drag properly.
                if (chance(10))
                    keyAction();
                else if (chance(3))
                    wheelAction();
            }
            QTest::mouseRelease(view, Qt::LeftButton, mods, at);
            if (pan)
                QTest::keyRelease(view, Qt::Key_Space);
        }
        }
    }

    void keyAction()
    {
        struct Key
        {
            int key;
            Qt::KeyboardModifiers mods;
        };
        // The plain keys and the Control shortcuts share one list, so undo, redo and save also
        // arrive at odd moments, such as in the middle of a drag or a drawing.
        static const QList<Key> keys = {
            {Qt::Key_Left, {}},        {Qt::Key_Right, {}},       {Qt::Key_Space, {}},
            {Qt::Key_Home, {}},        {Qt::Key_End, {}},         {Qt::Key_P, {}},
            {Qt::Key_F, {}},           {Qt::Key_S, {}},           {Qt::Key_Equal, {}},
            {Qt::Key_Minus, {}},       {Qt::Key_Return, {}},      {Qt::Key_Enter, {}},
            {Qt::Key_Escape, {}},      {Qt::Key_Backspace, {}},   {Qt::Key_Delete, {}},
            {Qt::Key_Z, Qt::ControlModifier},
            {Qt::Key_Y, Qt::ControlModifier},
            {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier},
            {Qt::Key_Left, Qt::ControlModifier},
            {Qt::Key_Right, Qt::ControlModifier},
            {Qt::Key_S, Qt::ControlModifier},
            {Qt::Key_F1, {}},
        };
        const Key k = keys.at(pick(int(keys.size())));
        // The viewer stands here three times, so it gets three in five keys, and the layer list
        // and the frame box one each.
        QWidget *targets[] = {w->imageViewer, w->imageViewer, w->imageViewer,
                              w->layersPanel->view(), w->frameSpinBox};
        QWidget *target = targets[pick(5)];
        note(QStringLiteral("key %1 (%2) to %3")
                 .arg(QKeySequence(k.key | int(k.mods)).toString())
                 .arg(int(k.mods))
                 .arg(QString::fromLatin1(target->metaObject()->className())));
        target->setFocus();
        QTest::keyClick(target, Qt::Key(k.key), k.mods);
    }

    void wheelAction()
    {
        const QPoint p = viewPoint();
        const Qt::KeyboardModifiers mods = chance(50) ? Qt::ControlModifier : Qt::NoModifier;
        // One or two notches either way, as Qt counts 120 for a notch of an ordinary wheel: -240,
        // -120, 120 or 240.
        const int delta = (chance(50) ? 120 : -120) * (1 + pick(2));
        note(QStringLiteral("wheel %1 mods %2 at %3,%4").arg(delta).arg(int(mods)).arg(p.x()).arg(p.y()));
        QWidget *view = w->imageViewer;
        QWheelEvent wheel(p, view->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                          Qt::NoScrollPhase, false);
        // sendEvent delivers at once, so the view has handled the wheel before the next action is
        // drawn. The event lives on the stack, which postEvent would not allow.
        QApplication::sendEvent(view, &wheel);
    }

    // Every action of the menu bar's menus, except those that ask for a file
    // or replace the project, and those of the layers panel.
    QList<QAction *> menuActions() const
    {
        // These would open a file dialog, replace the project or end the program, and any of that
        // would break the link between the history and the state at the round's start.
        const QList<QAction *> excluded = {w->openFolderAct, w->importVideoAct, w->loadAct,
                                           w->saveAsAct,     w->exportAct,      w->exitAct};
        QList<QAction *> result;
        // A std::function because the lambda calls itself for submenus, which a lambda held in
        // `auto` cannot do by its own name.
        std::function<void(QMenu *)> collect = [&](QMenu *menu) {
            for (QAction *a : menu->actions()) {
                if (a->isSeparator() || excluded.contains(a))
                    continue;
                if (QMenu *sub = a->menu()) {
                    if (menu != w->fileMenu) // recent files and the exports
                        collect(sub);
                    continue;
                }
                result.append(a);
            }
        };
        for (QAction *top : w->menuBar()->actions())
            if (top->menu())
                collect(top->menu());
        result << w->layersPanel->trackSelectedAction() << w->layersPanel->trackAllAction();
        return result;
    }

    void menuAction()
    {
        // Gathered afresh for each action, since what is enabled changes with the mode, the
        // selection and the history.
        QList<QAction *> enabled;
        for (QAction *a : menuActions())
            if (a->isEnabled() && allowed(a))
                enabled.append(a);
        if (enabled.isEmpty())
            return;
        QAction *a = enabled.at(pick(int(enabled.size())));
        note(QStringLiteral("action %1").arg(a->text()));
        a->trigger();
    }

    void panelAction()
    {
        QTreeView *list = w->layersPanel->view();
        const int rows = w->layersPanel->model()->rowCount();
        if (rows == 0)
            return;
        const int row = pick(rows);
        const int column = pick(w->layersPanel->model()->columnCount());
        const QRect r = list->visualRect(w->layersPanel->model()->index(row, column));
        // Three in ten clicks land 4 to 23 pixels from the cell's left edge, and the others in its
        // middle.
        const QPoint at = chance(30) ? QPoint(r.left() + 4 + pick(20), r.center().y()) : r.center();
        switch (pick(5)) {
        case 0:
        case 1:
            note(QStringLiteral("panel click row %1 column %2").arg(row).arg(column));
            // Item views take mouse events on their viewport, and visualRect gives viewport
            // coordinates, so both belong together here.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, randomModifiers(), at);
            break;
        case 2:
            note(QStringLiteral("panel double click row %1").arg(row));
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            break;
        case 3:
            note(QStringLiteral("panel Delete"));
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Delete);
            break;
        default:
            note(QStringLiteral("panel right click row %1").arg(row));
            QTest::mouseClick(list->viewport(), Qt::RightButton, {}, at);
        }
    }

    void timelineAction()
    {
        KeyFrameTimeline *t = w->timeline;
        const QPoint from(pick(t->width() + 1), pick(t->height() + 1));
        note(QStringLiteral("timeline at %1,%2").arg(from.x()).arg(from.y()));
        if (chance(70)) {
            QTest::mouseClick(t, Qt::LeftButton, {}, from);
            return;
        }
        // Only x changes, so the drag runs along one height of the timeline.
        const QPoint to(pick(t->width() + 1), from.y());
        QTest::mousePress(t, Qt::LeftButton, {}, from);
        QTest::mouseMove(t, to);
        QTest::mouseRelease(t, Qt::LeftButton, {}, to);
    }

    // The window's size, the frame slider, and a click on a step of the undo history when it shows.
    void widgetAction()
    {
        if (chance(10)) {
            const QSize size(300 + pick(900), 250 + pick(700));
            // Widths from 300 to 1199 and heights from 250 to 949, which moves and scales what the
            // later mouse positions are computed from.
            note(QStringLiteral("window size %1 x %2").arg(size.width()).arg(size.height()));
            w->resize(size);
            return;
        }
        if (chance(50)) {
            QSlider *slider = w->frameSlider;
            const int value = slider->minimum() + pick(slider->maximum() - slider->minimum() + 1);
            note(QStringLiteral("frame slider to %1").arg(value));
            slider->setValue(value);
            return;
        }
        auto *history = w->findChild<QUndoView *>();
        // The history view may be missing, hidden or without rows; the action is then spent
        // without doing anything.
        if (!history || !history->isVisible() || history->model()->rowCount() == 0)
            return;
        const int row = pick(history->model()->rowCount());
        note(QStringLiteral("history click row %1").arg(row));
        const QRect r = history->visualRect(history->model()->index(row, 0));
        // A row stands for a state of the history, so one click can undo or redo several steps at
        // once, unlike the undo and redo actions.
        QTest::mouseClick(history->viewport(), Qt::LeftButton, {}, r.center());
    }

    void trackingAction()
    {
        // With tracking, one draw in four starts a run, one stops it and two wait. Without it the
        // value is fixed at 2, which leaves only the wait.
        switch (withTracking ? pick(4) : 2) {
        case 0:
            note(QStringLiteral("track all layers"));
            w->trackingMenu->trackAllLayersAction()->trigger();
            break;
        case 1:
            note(QStringLiteral("stop tracking"));
            if (w->trackingMenu->stopAction()->isEnabled())
                w->trackingMenu->stopAction()->trigger();
            break;
        default: {
            const int ms = pick(40);
            note(QStringLiteral("wait %1 ms").arg(ms));
            // Waits 0 to 39 ms with events running, so a run can hand over some results and the
            // next action meets it half done.
            QTest::qWait(ms);
        }
        }
    }

    // An outline being drawn goes on: a vertex more, or it ends one way or another.
    void drawingAction()
    {
        QWidget *view = w->imageViewer;
        const QPoint p = viewPoint();
        // In percent: 55 add a vertex, 15 press Return, 12 right-click, 8 double-click, 6 press
        // Backspace and 4 Escape. Vertices lead, so that outlines can grow before something ends
        // them.
        const int r = pick(100);
        if (r < 55) {
            note(QStringLiteral("draw vertex %1,%2").arg(p.x()).arg(p.y()));
            QTest::mouseMove(view, p);
            QTest::mouseClick(view, Qt::LeftButton, {}, p);
        } else if (r < 70) {
            note(QStringLiteral("draw: Return"));
            QTest::keyClick(view, Qt::Key_Return);
        } else if (r < 82) {
            note(QStringLiteral("draw: right click %1,%2").arg(p.x()).arg(p.y()));
            QTest::mouseMove(view, p);
            QTest::mouseClick(view, Qt::RightButton, {}, p);
        } else if (r < 90) {
            note(QStringLiteral("draw: double click %1,%2").arg(p.x()).arg(p.y()));
            QTest::mouseMove(view, p);
            // A user's double click begins with an ordinary click, so one is sent ahead of it at
            // the same point.
            QTest::mouseClick(view, Qt::LeftButton, {}, p);
            QTest::mouseDClick(view, Qt::LeftButton, {}, p);
        } else if (r < 96) {
            note(QStringLiteral("draw: Backspace"));
            QTest::keyClick(view, Qt::Key_Backspace);
        } else {
            note(QStringLiteral("draw: Escape"));
            QTest::keyClick(view, Qt::Key_Escape);
        }
    }

    void randomAction()
    {
        // Seven in ten actions carry on an outline once it is begun; the rest fall through to the
        // general mix and disturb the drawing.
        if (labeling()->mode() == VideoLabeling::Creating && chance(70))
            return drawingAction();
        // In percent: mouse 45, keys 20, wheel 5, menus 10, panel 6, timeline 3, tracking 3, other
        // widgets 3, and the last 5 shared evenly by undo and redo.
        const int r = pick(100);
        if (r < 45)
            mouseAction();
        else if (r < 65)
            keyAction();
        else if (r < 70)
            wheelAction();
        else if (r < 80)
            menuAction();
        else if (r < 86)
            panelAction();
        else if (r < 89)
            timelineAction();
        else if (r < 92)
            trackingAction();
        else if (r < 95)
            widgetAction();
        else if (chance(50)) {
            note(QStringLiteral("undo"));
            w->undoAct->trigger();
        } else {
            note(QStringLiteral("redo"));
            w->redoAct->trigger();
        }
    }

    // ---- what must hold ------------------------------------------------------

    // Every layer whole: per-frame lists as long as the video, a valid range,
    // finite coordinates in every frame (checkProjectData checks the range's).
    bool layersWhole(QString *reason) const
    {
        // Works on one copy of the project, so the checks below see a single state. `reason` is
        // written only when the result is false.
        const ProjectData data = labeling()->projectData();
        QString why;
        if (!checkProjectData(data, &why)) {
            *reason = why;
            return false;
        }
        for (qsizetype i = 0; i < data.layers.size(); ++i) {
            const LayerObject &l = data.layers.at(i);
            // Both the stated number of frames and the real length of the list are compared, since
            // either could drift from the video's on its own.
            if (l.numFrames != frameCount || l.contours.size() != frameCount) {
                *reason = QStringLiteral("layer %1 has %2 frames").arg(i).arg(l.contours.size());
                return false;
            }
            for (const ContourLabel &c : l.contours)
                for (const QPointF &p : c.points)
                    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
                        *reason = QStringLiteral("layer %1 has a coordinate that is not finite").arg(i);
                        return false;
                    }
        }
        return true;
    }

    // The project as a file holds it, without the save date, and from frame 1
    // (the history does not keep the frame shown).
    QByteArray projectBytes() const
    {
        ProjectData data = labeling()->projectData();
        // Changed in the copy only; the window stays on its frame. Without this, merely stepping
        // to another frame would look like a change made without an undo step.
        data.currentFrame = 0;
        const QString path = dir.filePath(QStringLiteral("compare.xml"));
        QString error;
        if (!writeProject(path, data, &error)) {
            qInfo("project not written: %s", qPrintable(error));
            // An empty result stands for a failure to write or read. Two failures would compare as
            // equal, so runRound checks its start and end texts for being empty.
            return {};
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return withoutDate(file.readAll());
    }

    // Ends what is under way: a playback, a drawing, a tracking run, a save.
    void settle()
    {
        if (w->playback->isPlaying())
            w->playback->playAction()->trigger();
        if (labeling()->isInteracting())
            labeling()->cancelDrawing();
        // This only asks the run to stop; the wait below lets it finish, since layers could still
        // change until then.
        if (labeling()->isTracking())
            labeling()->stopTracking();
        QVERIFY(waitForTracking(*labeling()));
        // Ctrl+S or the save action may have started a save in the background, which has to end
        // before the round's last comparison.
        QTRY_VERIFY_WITH_TIMEOUT(!w->projectSaver->isBusy(), 30000);
        QVERIFY(!QApplication::activeModalWidget());
        // With drawing and run ended, nothing is left that may hold a step open. An open step here
        // would mean changes that the history cannot take back.
        QVERIFY2(!labeling()->isEditOpen(),
                 qPrintable(QStringLiteral("a step stays open in mode %1, drawing %2")
                                .arg(int(labeling()->mode()))
                                .arg(labeling()->isInteracting())));
    }

    void openRound(int round)
    {
        const QString path = dir.filePath(QStringLiteral("round%1.xml").arg(round));
        ProjectData data = labeling()->projectData();
        QString error;
        QVERIFY2(writeProject(path, data, &error), qPrintable(error));
        // Loading the file just written gives the round an empty history while the layers stay as
        // the last round left them.
        QVERIFY(w->loadProjectPath(path));
        QCOMPARE(labeling()->undoStack()->count(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        ProjectData loaded = labeling()->projectData();
        QCOMPARE(loaded.currentFrame, data.currentFrame);
        QString again = dir.filePath(QStringLiteral("again.xml"));
        // Writes the loaded project a second time: both files must agree apart from the date, so
        // what is saved survives a load unchanged.
        QVERIFY(writeProject(again, loaded, &error));
        QFile reread(again);
        QVERIFY(reread.open(QIODevice::ReadOnly));
        COMPARE_PROJECTS(withoutDate(reread.readAll()), withoutDate(file.readAll()));
    }

    void runRound(int round, int steps)
    {
        openRound(round);
        // A failed check inside openRound returns from openRound alone, so the round has to stop
        // itself here.
        if (QTest::currentTestFailed())
            return;
        const QByteArray start = projectBytes();
        QVERIFY(!start.isEmpty());
        QUndoStack *history = labeling()->undoStack();
        // These three hold the last quiet moment: the project's text, the history's position and
        // the number of history events.
        QByteArray quietBytes = start;
        int quietIndex = history->index();
        int quietEvents = historyEvents;
        // `step` grows together with `k`, but only after an action has passed its checks, so on a
        // failure it still names the action that failed.
        for (int k = 0; k < steps && history->count() < roundHistoryLimit; ++k, ++step) {
            randomAction();
            // A menu or dialog that opened without blocking the action is still up here; it is
            // answered now and not left to the next tick.
            answerPending();
            const bool quietAfter = !labeling()->isEditOpen() && !labeling()->isTracking();
            if (quietAfter) {
                // Every change of the project is an undo step: with the history
                // as the last quiet moment (no step open, no run) left it, the
                // project is as it was then; one step further, undoing it gives
                // the project of then, and redoing it the one of now.
                const QByteArray now = projectBytes();
                // Events are counted because the index alone can mislead: an undo followed by a
                // redo, or a merge into the last step, ends at the same index.
                if (historyEvents == quietEvents)
                    COMPARE_PROJECTS(now, quietBytes);
                // True when the history now ends one step past the quiet moment: from index 4, a
                // push gives index 5 and count 5. A redo to 5 in a history of 7 is passed over.
                if (history->index() == quietIndex + 1 && history->count() == quietIndex + 1) {
                    note(QStringLiteral("  check step \"%1\"").arg(history->undoText()));
                    QVERIFY(labeling()->undo());
                    COMPARE_PROJECTS(projectBytes(), quietBytes);
                    QVERIFY(labeling()->redo());
                    COMPARE_PROJECTS(projectBytes(), now);
                }
                quietBytes = now;
                quietIndex = history->index();
                // Read again at this point because the undo and redo of the check above were
                // counted too; the old number would hide the next unrecorded change.
                quietEvents = historyEvents;
            }
            if (paranoid && quietAfter) {
                // The whole history walked back and forth after every action.
                const QByteArray now = projectBytes();
                const int at = history->index();
                // Goes back to the start of the round and forward again to `at`, not to the end,
                // since steps beyond `at` may be undone ones waiting for a redo.
                while (history->canUndo())
                    QVERIFY(labeling()->undo());
                COMPARE_PROJECTS(projectBytes(), start);
                while (history->index() < at)
                    QVERIFY(labeling()->redo());
                COMPARE_PROJECTS(projectBytes(), now);
                // The walk raised events of its own. The index is back where it was, so
                // `quietIndex` and `quietBytes` still hold.
                quietEvents = historyEvents;
            }
            QString reason;
            QVERIFY2(layersWhole(&reason), qPrintable(reason));
            // Only a drawing, a drag or a run keeps a step open between actions.
            QVERIFY(!labeling()->isEditOpen() || labeling()->isInteracting()
                    || labeling()->isTracking());
        }
        settle();
        if (QTest::currentTestFailed())
            return;
        QString reason;
        QVERIFY2(layersWhole(&reason), qPrintable(reason));
        // Taken after settle(), which may have cancelled a drawing or ended a run and so changed
        // the project once more.
        const QByteArray end = projectBytes();
        QVERIFY(!end.isEmpty());
        // Can lie below the count when the last actions were undos: at index 37 of 40 steps, the
        // redo below must stop at 37 to reach `end` again.
        const int endIndex = history->index();
        note(QStringLiteral("undo all %1 steps").arg(endIndex));
        while (history->canUndo())
            QVERIFY(labeling()->undo());
        COMPARE_PROJECTS(projectBytes(), start);
        while (history->index() < endIndex)
            QVERIFY(labeling()->redo());
        COMPARE_PROJECTS(projectBytes(), end);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A name of its own gives the test separate settings; clearing them keeps what an earlier
        // storm stored from steering this one.
        QCoreApplication::setOrganizationName(QStringLiteral("MovarinTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_guistorm"));
        QSettings().clear();
        QVERIFY(dir.isValid());
        QStringList paths;
        QList<QList<QPointF>> truth;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("uniform")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("mixed")));
        QVERIFY(writeBlobClip(QDir(dir.filePath(QStringLiteral("uniform"))), frameCount, paths,
                              truth));
        // The same clip with two frames of other sizes, one smaller, one larger.
        for (int f = 0; f < frameCount; ++f) {
            QImage frame(paths.at(f));
            if (f == 3)
                frame = frame.scaled(150, 100);
            else if (f == 6)
                frame = frame.scaled(300, 260);
            // The sizes differ, but the names stay numbered from 0 to 7 in the order of the
            // uniform clip.
            QVERIFY(frame.save(dir.filePath(QStringLiteral("mixed/frame%1.png").arg(f))));
        }
        // The layer starts on frame 2 with the outline the clip's maker reported for that same
        // frame.
        LayerObject blob = startingLayer(frameCount, truth.at(2), 2);
        blob.name = QStringLiteral("blob");
        LayerObject box;
        box.initNew(frameCount, 5, QPointF(20, 20), 1);
        ContourLabel &c = box.contours[5];
        // Two opposite corners describe a box that is not a polygon. The bounding box leaves 6
        // pixels around them: from 20 - 6 = 14 to 70 + 6 = 76 across, and to 60 + 6 = 66 down.
        c.setPoints({QPointF(20, 20), QPointF(70, 60)});
        c.isPolygon = false;
        c.boundingBox = QRectF(14, 14, 62, 52);
        c.center = c.boundingBox.center();
        box.replicateTo(3);
        box.name = QStringLiteral("box");
        startLayers = {blob, box};
        // Layers far beyond the frame (a tenth of what a project may hold).
        const double edge = maxCoordinate / 10;
        // A square of 40 by 40 pixels with its right side exactly at `edge`: small in itself, but
        // far to the right of the frame.
        LayerObject far = startingLayer(
            frameCount,
            {QPointF(edge - 40, 10), QPointF(edge, 10), QPointF(edge, 50), QPointF(edge - 40, 50)},
            1);
        far.replicateTo(frameCount - 1);
        far.name = QStringLiteral("far");
        // The opposite case: a triangle 2 * edge wide and high that reaches around the whole
        // frame.
        LayerObject wide = startingLayer(
            frameCount, {QPointF(-edge, -edge), QPointF(edge, -edge), QPointF(0, edge)}, 4);
        wide.name = QStringLiteral("wide");
        farLayers = {blob, far, wide};
    }

    void init() { failOnUnexpectedWarnings(); }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            // Steps count from 0, so a failure at step 41 needs 42 actions to be reached again.
            qInfo("The storm failed at step %d of seed %d; replay with MOVARIN_STORM_SEED=%d "
                  "MOVARIN_STORM_STEPS=%d. Its last actions:\n%s",
                  step, seed, seed, step + 1, qPrintable(recent.join(QLatin1Char('\n'))));
        }
        // The timer belongs to the test object and outlives the window, so it is stopped before
        // the window goes. cleanup also runs after a storm that returned early.
        answerTimer.stop();
        w.reset();
    }

    void storm_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("far");
        QTest::newRow("frames of one size") << QStringLiteral("uniform") << false;
        QTest::newRow("frames of three sizes") << QStringLiteral("mixed") << false;
        // Painting the halo of a layer that spans a million pixels takes
        // seconds a paint, so this one runs only on request (MOVARIN_STORM_FAR=1).
        if (qEnvironmentVariableIntValue("MOVARIN_STORM_FAR") != 0)
            QTest::newRow("layers far out") << QStringLiteral("uniform") << true;
    }

    void storm()
    {
        QFETCH(QString, clip);
        QFETCH(bool, far);
        // The same test object serves each data row, so the counter, the notes and the generator
        // all start afresh; a row then does not depend on the rows before it.
        step = 0;
        recent.clear();
        seed = environmentNumber("MOVARIN_STORM_SEED", defaultSeed);
        const int steps = environmentNumber("MOVARIN_STORM_STEPS", defaultSteps);
        trace = qEnvironmentVariableIntValue("MOVARIN_STORM_TRACE") != 0;
        paranoid = qEnvironmentVariableIntValue("MOVARIN_STORM_PARANOID") != 0;
        withTracking = environmentNumber("MOVARIN_STORM_TRACKING", 1) != 0;
        rng.seed(std::uint32_t(seed));
        clock.start();
        qInfo("GUI storm: seed %d, %d actions", seed, steps);

        w = std::make_unique<MainWindow>();
        w->resize(900, 700);
        w->show();
        w->activateWindow();
        // Keys, focus and pop-ups depend on an active window, so the storm does not start without
        // one.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QVERIFY(w->openFolderPath(dir.filePath(clip)));
        labeling()->setLayers(far ? farLayers : startLayers);
        emit labeling()->layersChanged();

        // A push, a merge, an undo and a redo each tell the index.
        connect(labeling()->undoStack(), &QUndoStack::indexChanged, this,
                [this] { ++historyEvents; });
        answerTimer.setInterval(2);
        // The timer outlives a data row, so a second row would connect it again and answer twice
        // per tick; UniqueConnection prevents that, and it needs a member function, not a lambda.
        connect(&answerTimer, &QTimer::timeout, this, &TestMainWindow::answerPending,
                Qt::UniqueConnection);
        answerTimer.start();

        for (int round = 0; step < steps; ++round) {
            runRound(round, std::min(stepsPerRound, steps - step));
            if (QTest::currentTestFailed())
                return;
        }

        // The window closed, perhaps during a run (it closes once the run has
        // ended), its question about unsaved changes answered at random.
        if (withTracking && chance(50)) {
            note(QStringLiteral("track all layers, then close"));
            w->trackingMenu->trackAllLayersAction()->trigger();
        } else {
            note(QStringLiteral("close"));
        }
        // The timer is still running here, and it has to be: a question asked on closing blocks
        // this call until it is answered.
        w->close();
        // The window object lives on until cleanup, so the labeling can still be asked about its
        // run after the close.
        QVERIFY(waitForTracking(*labeling()));
        QTRY_VERIFY_WITH_TIMEOUT(!w->projectSaver->isBusy(), 30000);
        QVERIFY(!QApplication::activeModalWidget());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_guistorm.moc"
