// Playback follows the clip's own frame rate, the one the video import
// recorded beside the frames, unless a fixed rate is chosen; a clip without
// one plays at 25 frames per second. Through the real window, offscreen.
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "clipinfo.h"
#include "mainwindow.h"
#include "playback.h"
#include "projectwriter.h"
#include "videolabeling.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A folder of three frames, with the clip rate `fps` beside them (none for 0).
    QString clip(const QString &name, double fps)
    {
        const QString folder = dir.filePath(name) + QLatin1Char('/');
        writeFrames(folder, 3, QSize(40, 30));
        if (fps > 0)
            [&] {
                QVERIFY(writeClipInfo(folder, {fps, QStringLiteral("v.mp4")}));
            }();
        return folder;
    }

    static QAction *checkedRate(const Playback &playback)
    {
        for (QAction *a : playback.rateMenu()->actions())
            if (a->isChecked())
                return a;
        return nullptr;
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void clipRateByDefault_data()
    {
        QTest::addColumn<double>("recorded"); // 0: none
        QTest::addColumn<double>("played");
        QTest::newRow("recorded 50") << 50.0 << 50.0;
        QTest::newRow("recorded 30000/1001") << 30000.0 / 1001 << 30000.0 / 1001;
        QTest::newRow("none: 25") << 0.0 << 25.0;
    }

    void clipRateByDefault()
    {
        QFETCH(double, recorded);
        QFETCH(double, played);
        MainWindow w;
        QVERIFY(
            w.openFolderPath(clip(QStringLiteral("c%1").arg(QTest::currentDataTag()), recorded)));
        QVERIFY(w.playback->followsClip());
        QCOMPARE(w.playback->clipRate(), recorded);
        QCOMPARE(w.playback->rate(), played);
        QAction *shown = checkedRate(*w.playback);
        QVERIFY(shown);
        QVERIFY2(shown->text().contains(QStringLiteral("clip's own rate")),
                 qPrintable(shown->text()));
    }

    // A fixed rate holds for every clip until the clip's own is chosen again;
    // a project's frames carry their rate as a folder's do.
    void fixedRateUntilTheClipsIsChosen()
    {
        MainWindow w;
        QVERIFY(w.openFolderPath(clip(QStringLiteral("fifty"), 50)));
        w.playback->setRate(10);
        QVERIFY(!w.playback->followsClip());
        QCOMPARE(w.playback->rate(), 10.0);
        QCOMPARE(checkedRate(*w.playback)->data().toInt(), 10);

        ProjectData data;
        data.folder = clip(QStringLiteral("twelve"), 12);
        data.fileList = {QStringLiteral("f000.png"), QStringLiteral("f001.png"),
                         QStringLiteral("f002.png")};
        data.numFrames = 3;
        const QString project = dir.filePath(QStringLiteral("twelve.xml"));
        QVERIFY(writeProject(project, data));
        QVERIFY(w.loadProjectPath(project));
        QCOMPARE(w.playback->clipRate(), 12.0);
        QCOMPARE(w.playback->rate(), 10.0);

        w.playback->useClipRate();
        QCOMPARE(w.playback->rate(), 12.0);
        QCOMPARE(checkedRate(*w.playback)->data().toInt(), 0);
    }

    // The choice is kept in the settings: a fixed rate, or the clip's own.
    void choiceIsRemembered()
    {
        QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        QWidget window;
        VideoLabeling labeling(&window);
        {
            Playback first(&labeling, &settings, &window);
            QVERIFY(first.followsClip());
            first.setRate(30);
        }
        {
            Playback second(&labeling, &settings, &window);
            QCOMPARE(second.rate(), 30.0);
            second.useClipRate();
        }
        Playback third(&labeling, &settings, &window);
        QVERIFY(third.followsClip());
        QCOMPARE(third.rate(), Playback::defaultRate);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_playback.moc"
