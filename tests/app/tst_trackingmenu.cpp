// The Tracking menu: robust by default, the choice remembered across
// sessions, Stop only while a run is going, and the unsure-frame steps.
#include "../common/warnings.h"
#include "trackingmenu.h"
#include "videolabeling.h"

#include <QAction>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

// Each test puts a TrackingMenu on a real VideoLabeling and checks traffic both ways: a triggered
// action sets the labeling's trackingMode, and the labeling's trackingStateChanged signal switches
// actions on and off. The stored settings are the one thing that outlives a menu, so init() clears
// them before each test. A second labeling and menu built later in a test play the next session.
class TestTrackingMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The organisation and application names decide which store a plain QSettings() opens, so
        // they are set before init() first clears it.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("MovarinTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_trackingmenu"));
    }

    void init()
    {
        failOnUnexpectedWarnings();
        // Without this a mode stored by one test would be the starting mode of the next, and the
        // check for the Robust default would depend on the order of the tests.
        QSettings().clear();
    }

    void robustByDefaultAndRemembered()
    {
        QWidget window;
        {
            // The inner scope ends this pair before the next is built, so the mode can pass
            // between them only through the settings.
            VideoLabeling labeling(&window);
            TrackingMenu menu(&labeling, &window);
            QCOMPARE(labeling.trackingMode, TrackingMode::Robust);
            QVERIFY(menu.robustAction()->isChecked());
            menu.classicAction()->trigger();
            QCOMPARE(labeling.trackingMode, TrackingMode::Classic);
        }
        VideoLabeling next(&window);
        TrackingMenu again(&next, &window);
        QCOMPARE(next.trackingMode, TrackingMode::Classic);
        QVERIFY(again.classicAction()->isChecked());
    }

    // Marking unsure frames is a choice of the robust tracker: offered with it only, and
    // remembered with the mode.
    void markingUnsureFramesIsRemembered()
    {
        QWidget window;
        {
            VideoLabeling labeling(&window);
            TrackingMenu menu(&labeling, &window);
            QVERIFY(menu.markUnsureAction()->isEnabled());
            QVERIFY(!menu.markUnsureAction()->isChecked());
            menu.markUnsureAction()->trigger();
            QCOMPARE(labeling.trackingMode, TrackingMode::RobustMarking);
            // Going to Classic disables the marking action but does not forget it: back on Robust
            // the mode is RobustMarking, not plain Robust.
            menu.classicAction()->trigger();
            QCOMPARE(labeling.trackingMode, TrackingMode::Classic);
            QVERIFY(!menu.markUnsureAction()->isEnabled());
            menu.robustAction()->trigger();
            QCOMPARE(labeling.trackingMode, TrackingMode::RobustMarking);
        }
        VideoLabeling next(&window);
        TrackingMenu again(&next, &window);
        QCOMPARE(next.trackingMode, TrackingMode::RobustMarking);
        QVERIFY(again.robustAction()->isChecked());
        QVERIFY(again.markUnsureAction()->isChecked());
    }

    void unknownSettingFallsBackToRobust()
    {
        // Stored before the menu is built, because the constructor is where the setting takes
        // effect.
        QSettings().setValue(TrackingMenu::modeKey(), QStringLiteral("fastest"));
        QWidget window;
        VideoLabeling labeling(&window);
        TrackingMenu menu(&labeling, &window);
        QCOMPARE(labeling.trackingMode, TrackingMode::Robust);
    }

    void stopOnlyDuringARun()
    {
        QWidget window;
        VideoLabeling labeling(&window);
        TrackingMenu menu(&labeling, &window);
        QSignalSpy messages(&menu, &TrackingMenu::message);
        QVERIFY(!menu.stopAction()->isEnabled());
        // Emitting the labeling's signal by hand stands for a run, so no frame is tracked and the
        // closing message counts 0.
        emit labeling.trackingStateChanged(true);
        QVERIFY(menu.stopAction()->isEnabled());
        QVERIFY(!menu.robustAction()->isEnabled());
        emit labeling.trackingStateChanged(false);
        QVERIFY(!menu.stopAction()->isEnabled());
        QVERIFY(menu.robustAction()->isEnabled());
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages.last().first().toString().startsWith(QStringLiteral("Tracked 0 frame")));
    }

    void unsureFrames()
    {
        QWidget window;
        VideoLabeling labeling(&window);
        TrackingMenu menu(&labeling, &window);
        QSignalSpy messages(&menu, &TrackingMenu::message);
        // No layer: nothing to go to, and the user is told.
        menu.nextUnsureAction()->trigger();
        QCOMPARE(messages.size(), 1);
    }
};

QTEST_MAIN(TestTrackingMenu)
#include "tst_trackingmenu.moc"
