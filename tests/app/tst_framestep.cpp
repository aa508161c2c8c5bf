// Moving through the frames in the window: each request decodes its frame once,
// whichever control it comes from, though the slider and spin box follow the
// frame shown and ask for it in turn.
#include "../common/warnings.h"
#include "framefolder.h"
#include "imageviewer.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QAction>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

namespace {

QAction *action(MainWindow &w, const QString &text)
{
    const QList<QAction *> actions = w.findChildren<QAction *>();
    for (QAction *a : actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

class TestFrameStep : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Frames of distinct widths, so the picture shown tells which was decoded.
        for (int k = 0; k < 6; ++k) {
            QImage image(20 + k, 10, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            QVERIFY(image.save(dir.filePath(QStringLiteral("f%1.png").arg(k))));
        }
    }

    void init() { failOnUnexpectedWarnings(); }

    void eachStepDecodesOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("expectedFrame"); // 0-based, starting from frame 3
        QTest::newRow("next frame") << "next" << 3;
        QTest::newRow("previous frame") << "previous" << 1;
        QTest::newRow("first frame") << "first" << 0;
        QTest::newRow("last frame") << "last" << 5;
        QTest::newRow("slider") << "slider" << 4;
        QTest::newRow("spin box") << "spin box" << 0;
        QTest::newRow("controller") << "controller" << 5;
    }

    void eachStepDecodesOnce()
    {
        QFETCH(QString, control);
        QFETCH(int, expectedFrame);
        MainWindow w;
        VideoLabeling &c = *w.controller();
        c.setFrames(dir.path() + QLatin1Char('/'), scanFrameFolder(dir.path()));
        c.gotoFrame(3);
        QCOMPARE(c.currentFrame(), 2);
        // The frame controls: the ones whose range is the video's.
        QSlider *slider = nullptr;
        for (QSlider *s : w.findChildren<QSlider *>())
            slider = s->maximum() == 6 ? s : slider;
        QSpinBox *spinBox = nullptr;
        for (QSpinBox *s : w.findChildren<QSpinBox *>())
            spinBox = s->maximum() == 6 ? s : spinBox;
        QVERIFY(slider && spinBox);
        QCOMPARE(slider->value(), 3);

        const int before = c.sequence().decodeCount();
        if (control == "next")
            action(w, QStringLiteral("Next frame"))->trigger();
        else if (control == "previous")
            action(w, QStringLiteral("Previous frame"))->trigger();
        else if (control == "first")
            action(w, QStringLiteral("First frame"))->trigger();
        else if (control == "last")
            action(w, QStringLiteral("Last frame"))->trigger();
        else if (control == "slider")
            slider->setValue(expectedFrame + 1);
        else if (control == "spin box")
            spinBox->setValue(expectedFrame + 1);
        else
            c.gotoFrame(expectedFrame + 1);

        QCOMPARE(c.currentFrame(), expectedFrame);
        QCOMPARE(c.sequence().decodeCount() - before, 1);
        QCOMPARE(c.sequence().image.width(), 20 + expectedFrame);
        QCOMPARE(w.findChild<ImageViewer *>()->image.width(), 20 + expectedFrame);
        QCOMPARE(slider->value(), expectedFrame + 1);
        QCOMPARE(spinBox->value(), expectedFrame + 1);
    }

    void theSameFrameAskedAgainIsReadAgain()
    {
        // Only the echo of a step is answered from memory: a later request for
        // the frame shown reads its file, as after the file was replaced.
        MainWindow w;
        VideoLabeling &c = *w.controller();
        c.setFrames(dir.path() + QLatin1Char('/'), scanFrameFolder(dir.path()));
        const int before = c.sequence().decodeCount();
        c.gotoFrame(1);
        QCOMPARE(c.sequence().decodeCount() - before, 1);
    }
};

QTEST_MAIN(TestFrameStep)
#include "tst_framestep.moc"
