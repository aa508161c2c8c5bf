// Space in the window: a tap steps back a frame as before; held while the
// left button drags over the view, it pans the view instead, with no step and
// no edit of the canvas.
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "imageviewer.h"
#include "mainwindow.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A window showing frame 3 of a 6-frame clip, zoomed in far enough to
    // scroll both ways, the view holding the focus.
    std::unique_ptr<MainWindow> openWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1000, 760);
        writeFrames(dir.filePath(QStringLiteral("clip")), 6, QSize(320, 240));
        if (!w->openFolderPath(dir.filePath(QStringLiteral("clip"))))
            return nullptr;
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w.get()))
            return nullptr;
        w->imageViewer->setZoomFactor(4);
        w->videoLabeling->gotoFrame(4);
        w->imageViewer->setFocus();
        return w;
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void tapStepsBack()
    {
        auto w = openWindow();
        QVERIFY(w);
        QTest::keyPress(w->imageViewer, Qt::Key_Space);
        // A press alone may yet start a pan: nothing has happened.
        QCOMPARE(w->videoLabeling->currentFrame(), 3);
        QTest::keyRelease(w->imageViewer, Qt::Key_Space);
        QCOMPARE(w->videoLabeling->currentFrame(), 2);
        QTest::keyClick(w->imageViewer, Qt::Key_Space);
        QCOMPARE(w->videoLabeling->currentFrame(), 1);
    }

    void dragWhileHeldPans_data()
    {
        QTest::addColumn<bool>("releaseSpaceFirst");
        QTest::newRow("Space released after the button") << false;
        QTest::newRow("Space released during the drag") << true;
    }

    void dragWhileHeldPans()
    {
        QFETCH(bool, releaseSpaceFirst);
        auto w = openWindow();
        QVERIFY(w);
        QScrollBar *h = w->scrollArea->horizontalScrollBar();
        QScrollBar *v = w->scrollArea->verticalScrollBar();
        h->setValue(h->maximum() / 2);
        v->setValue(v->maximum() / 2);
        const QPoint scrolled(h->value(), v->value());
        QVERIFY(scrolled.x() > 50 && scrolled.y() > 50);

        // Over the picture, where a click would start an outline.
        const QPoint from = w->imageViewer->mapFrom(w->scrollArea->viewport(), QPoint(300, 300));
        QTest::keyPress(w->imageViewer, Qt::Key_Space);
        QTest::mousePress(w->imageViewer, Qt::LeftButton, {}, from);
        QTest::mouseMove(w->imageViewer, from + QPoint(-30, -20));
        if (releaseSpaceFirst)
            QTest::keyRelease(w->imageViewer, Qt::Key_Space);
        QTest::mouseRelease(w->imageViewer, Qt::LeftButton, {}, from + QPoint(-30, -20));
        if (!releaseSpaceFirst)
            QTest::keyRelease(w->imageViewer, Qt::Key_Space);

        // The picture followed the cursor; no frame step, no new layer.
        QCOMPARE(QPoint(h->value(), v->value()), scrolled + QPoint(30, 20));
        QCOMPARE(w->videoLabeling->currentFrame(), 3);
        QCOMPARE(w->videoLabeling->mode(), VideoLabeling::Idle);
        QVERIFY(w->videoLabeling->layers().isEmpty());

        // Afterwards Space taps and clicks are what they were.
        QTest::keyClick(w->imageViewer, Qt::Key_Space);
        QCOMPARE(w->videoLabeling->currentFrame(), 2);
        QTest::mouseClick(w->imageViewer, Qt::LeftButton, {}, from);
        QCOMPARE(w->videoLabeling->mode(), VideoLabeling::Creating);
        QVERIFY(w->videoLabeling->cancelDrawing());
    }

    // While a text field has the focus, Space is its own.
    void textFieldKeepsSpace()
    {
        auto w = openWindow();
        QVERIFY(w);
        auto *edit = new QLineEdit(w->centralWidget());
        edit->show();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Space);
        QCOMPARE(edit->text(), QStringLiteral(" "));
        QCOMPARE(w->videoLabeling->currentFrame(), 3);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_spacepan.moc"
