// Recovery files of crashed instances: whichever slot an instance crashed in,
// the next one to start offers its work, one after another (Autosaver::
// offerEach, as the program's entry runs it), through the real window; a slot
// that a running instance holds is left alone.
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "autosaver.h"
#include "exportfixtures.h"
#include "mainwindow.h"
#include "projectwriter.h"
#include "videolabeling.h"

#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString data; // the application's data folder, where the slots are

    // What a crashed instance in `slot` left: a project with `layers` layers.
    void leaveRecovery(int slot, int layers)
    {
        QList<LayerObject> list;
        for (int k = 0; k < layers; ++k)
            list << shapeLayer(QStringLiteral("layer%1").arg(k), 3, 0, 2, k,
                               [k](int) { return rectPolygon(2 + k, 2, 12 + k, 12); });
        const ProjectData project = projectOf(3, list, dir.filePath(QStringLiteral("clip/")));
        const QString base =
            data
            + (slot == 1 ? QStringLiteral("/recovery") : QStringLiteral("/recovery-%1").arg(slot));
        QString reason;
        QVERIFY2(writeProject(base + QStringLiteral(".xml"), project, &reason), qPrintable(reason));
        QFile info(base + QStringLiteral(".txt"));
        QVERIFY(info.open(QIODevice::WriteOnly));
        info.write(QStringLiteral("documentName=slot%1.xml\nframeFolder=%2\n")
                       .arg(slot)
                       .arg(dir.filePath(QStringLiteral("clip/")))
                       .toUtf8());
    }

    void removeAllRecoveries()
    {
        for (const QString &name : QDir(data).entryList(
                 {QStringLiteral("recovery*.xml"), QStringLiteral("recovery*.txt")}))
            QFile::remove(data + QLatin1Char('/') + name);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(data));
        const ProjectData frames = projectOf(3, {}, dir.filePath(QStringLiteral("clip/")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("clip"))));
        QVERIFY(writeFrameFiles(frames, QSize(40, 30)));
        // This instance's own slot, claimed now.
        QVERIFY(!Autosaver::recoveryFilePath().isEmpty());
    }

    void init()
    {
        failOnUnexpectedWarnings();
        removeAllRecoveries();
    }
    void cleanupTestCase() { removeAllRecoveries(); }

    // Two crashed instances' work: the first declined (and removed), the
    // second recovered into the window; one held by a running instance is
    // neither offered nor touched.
    void everyCrashedSlotIsOffered()
    {
        const int own =
            Autosaver::recoveryFilePath().endsWith(QLatin1String("/recovery.xml")) ? 1 : 0;
        QVERIFY2(own == 1, qPrintable(Autosaver::recoveryFilePath()));
        leaveRecovery(2, 1);
        leaveRecovery(5, 2);
        // Slot 3 belongs to an instance that runs.
        QLockFile running(data + QStringLiteral("/recovery-3.lock"));
        QVERIFY(running.tryLock(0));
        leaveRecovery(3, 3);
        QCOMPARE(Autosaver::recoveriesLeft(), 2);

        MainWindow w;
        QStringList asked;
        int answers = 0;
        std::unique_ptr<ModalAnswerer> answerer;
        std::function<void()> next = [&] {
            answerer = std::make_unique<ModalAnswerer>([&](QWidget *widget) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box)
                    return;
                asked << box->text();
                // No to the first, Yes to the second.
                const auto button = ++answers == 1 ? QMessageBox::No : QMessageBox::Yes;
                if (answers == 1)
                    next();
                box->button(button)->click();
            });
        };
        next();
        Autosaver::offerEach([&w] { return w.offerRecovery(); });
        QCOMPARE(asked.size(), 2);
        QVERIFY2(asked.at(0).contains(QStringLiteral("slot2.xml")), qPrintable(asked.at(0)));
        QVERIFY2(asked.at(1).contains(QStringLiteral("slot5.xml")), qPrintable(asked.at(1)));
        QCOMPARE(w.videoLabeling->layers().size(), 2);
        QVERIFY(w.isWindowModified());
        // The declined one is gone; the recovered one now is this instance's
        // own, kept until the window saves it; the running instance's stays.
        QVERIFY(!QFile::exists(data + QStringLiteral("/recovery-2.xml")));
        QVERIFY(!QFile::exists(data + QStringLiteral("/recovery-5.xml")));
        QVERIFY(QFile::exists(Autosaver::recoveryFilePath()));
        QVERIFY(QFile::exists(data + QStringLiteral("/recovery-3.xml")));
        QCOMPARE(Autosaver::recoveriesLeft(), 1);
    }

    // Nothing left behind: nothing asked.
    void nothingToOffer()
    {
        QCOMPARE(Autosaver::recoveriesLeft(), 0);
        MainWindow w;
        ModalAnswerer unexpected([](QWidget *) {});
        Autosaver::offerEach([&w] { return w.offerRecovery(); });
        QVERIFY(!unexpected.answered());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_recoveryslots.moc"
