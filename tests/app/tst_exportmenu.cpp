// The window's "Export" submenu once its dialog is answered: a missing
// folder is created, the status bar says what was written, and a failure is
// shown in a warning with the reason while the status bar says it failed.
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "exportmenu.h"
#include "framefolder.h"
#include "videolabeling.h"

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

// Drives ExportMenu::exportTo directly, with a bare QMainWindow and its own VideoLabeling, so no
// file dialog takes part. initTestCase writes the three-frame clip once, and each test loads it
// into a fresh labeling. Success is judged by the file on disk and the status bar, failure by the
// message box that an answerer catches while exportTo is still running.
class TestExportMenu : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // QImage::save does not create folders, so the clip's folder has to exist before the first
        // frame is written.
        QDir().mkpath(dir.filePath("clip"));
        for (int k = 0; k < 3; ++k) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(image.save(dir.filePath("clip/f%1.png").arg(k)));
        }
    }

    void missingFolderIsCreated_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("written");
        // The target is a folder for the masks and motion fields but a file for COCO and MOT; the
        // last column names a file that must exist afterwards in either case.
        QTest::newRow("index masks") << int(ExportFormat::IndexMasks) << "new/masks"
                                     << "new/masks/legend.json";
        QTest::newRow("coco") << int(ExportFormat::Coco) << "new/coco/a.json"
                              << "new/coco/a.json";
        QTest::newRow("mot") << int(ExportFormat::Mot) << "new/mot/gt.txt"
                             << "new/mot/gt.txt";
        QTest::newRow("motion fields") << int(ExportFormat::MotionFields) << "new/flow"
                                       << "new/flow/flow.json";
    }

    void missingFolderIsCreated()
    {
        QFETCH(int, format);
        QFETCH(QString, target);
        QFETCH(QString, written);
        QMainWindow window;
        VideoLabeling labeling(&window);
        labeling.setFrames(dir.filePath("clip/"), scanFrameFolder(dir.filePath("clip")));
        ExportMenu menu(&window, &labeling);
        QVERIFY(menu.exportTo(ExportFormat(format), dir.filePath(target)));
        QVERIFY(QFile::exists(dir.filePath(written)));
        QVERIFY(labeling.interactionEnabled);
        const QString status = window.statusBar()->currentMessage();
        QVERIFY2(status.startsWith("Export done")
                     && status.contains(QFileInfo(dir.filePath(written)).absolutePath()),
                 qPrintable(status));
    }

    void failureIsShownInAWarning()
    {
        QMainWindow window;
        VideoLabeling labeling(&window);
        labeling.setFrames(dir.filePath("clip/"), scanFrameFolder(dir.filePath("clip")));
        ExportMenu menu(&window, &labeling);
        // A folder takes the name of the mask for frame index 2, the clip's last, so that one file
        // cannot be written.
        QVERIFY(QDir().mkpath(dir.filePath("taken/mask_000002.png")));
        QString caption, text, detail;
        // The answerer must be in place before exportTo, which returns only after the warning has
        // been closed.
        ModalAnswerer answer([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                caption = box->windowTitle();
                text = box->text();
                detail = box->informativeText();
                box->accept();
            }
        });
        QVERIFY(!menu.exportTo(ExportFormat::IndexMasks, dir.filePath("taken")));
        QVERIFY(answer.answered());
        QCOMPARE(caption, QStringLiteral("Warning!"));
        QCOMPARE(text, QStringLiteral("Failed to write the export!"));
        QVERIFY2(detail.contains("mask_000002.png"), qPrintable(detail));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Export failed"));
        // QDir::Files leaves out the blocking folder itself, so an empty list means that no mask
        // of the failed export remains.
        QCOMPARE(QDir(dir.filePath("taken")).entryList(QDir::Files), QStringList());
    }

private:
    QTemporaryDir dir;
};

QTEST_MAIN(TestExportMenu)
#include "tst_exportmenu.moc"
