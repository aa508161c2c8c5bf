// Save in the window writes in the background: the window is told when the
// write has ended, an edit made meanwhile keeps the annotation modified, a
// second save waits for the first, closing waits for a save that runs, and a
// failed save is reported with the old file left whole.
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "framefolder.h"
#include "mainwindow.h"
#include "projectfileguard.h"
#include "projectreader.h"
#include "projectsaver.h"
#include "projectwriter.h"
#include "videolabeling.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Named as the window's friend, to reach its project state.
class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString project() const { return dir.filePath(QStringLiteral("walk.xml")); }

    // One undoable change: a layer appended.
    static void addLayer(MainWindow &w, double at)
    {
        VideoLabeling *c = w.videoLabeling;
        c->beginEdit(QStringLiteral("Add"), {});
        QList<LayerObject> layers = c->layers();
        layers.append(polygonLayer(c->numFrames(), square(at, at, 10), 0, 1));
        c->setLayers(layers);
        c->endEdit();
    }

    // The project on disk with one layer, loaded into `w`.
    void loadProject(MainWindow &w)
    {
        ProjectData data;
        data.folder = dir.filePath(QStringLiteral("clip")) + QLatin1Char('/');
        data.fileList = QStringList{QStringLiteral("f0.png"), QStringLiteral("f1.png")};
        data.numFrames = 2;
        data.layers = {polygonLayer(2, square(5, 5, 10), 0, 1)};
        QVERIFY(writeProject(project(), data));
        QVERIFY(w.loadProjectPath(project()));
        QVERIFY(!w.isWindowModified());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("clip")));
        for (int k = 0; k < 2; ++k) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(image.save(dir.filePath(QStringLiteral("clip/f%1.png").arg(k))));
        }
    }

    void init() { failOnUnexpectedWarnings(); }

    void saveEndsInTheBackground()
    {
        MainWindow w;
        loadProject(w);
        addLayer(w, 20);
        QSignalSpy ended(w.projectSaver, &ProjectSaver::finished);
        w.save();
        // The window hears of the write only from its event loop.
        QVERIFY(w.isWindowModified());
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(!w.isWindowModified());
        QCOMPARE(readProject(project()).data.layers.size(), 2);
        // The guard holds the file as written: no question at the next save.
        QVERIFY(!w.fileGuard->changedOnDisk());
    }

    void editDuringTheSaveStaysModified()
    {
        MainWindow w;
        loadProject(w);
        addLayer(w, 20);
        QSignalSpy ended(w.projectSaver, &ProjectSaver::finished);
        w.save();
        addLayer(w, 30); // before the write is told: not in the snapshot
        QTRY_COMPARE(ended.size(), 1);
        QVERIFY(w.isWindowModified());
        QCOMPARE(readProject(project()).data.layers.size(), 2);
        QCOMPARE(w.videoLabeling->layers().size(), 3);
    }

    void secondSaveWaitsForTheFirst()
    {
        MainWindow w;
        loadProject(w);
        addLayer(w, 20);
        QSignalSpy ended(w.projectSaver, &ProjectSaver::finished);
        w.save();
        addLayer(w, 30);
        w.save();
        QVERIFY(w.projectSaver->isBusy());
        QTRY_COMPARE(ended.size(), 2);
        QVERIFY(ended.at(0).at(0).value<ProjectSaver::Outcome>().ok);
        QVERIFY(ended.at(1).at(0).value<ProjectSaver::Outcome>().ok);
        QVERIFY(!w.isWindowModified());
        QCOMPARE(readProject(project()).data.layers.size(), 3);
        QVERIFY(!w.fileGuard->changedOnDisk());
    }

    void closeWaitsForTheSave()
    {
        auto w = std::make_unique<MainWindow>();
        loadProject(*w);
        addLayer(*w, 20);
        w->save();
        // Nothing left unsaved once the write has ended: no question.
        ModalAnswerer unexpected([](QWidget *box) { QFAIL(box->metaObject()->className()); });
        QVERIFY(w->close());
        QVERIFY(!unexpected.answered());
        QCOMPARE(readProject(project()).data.layers.size(), 2);
    }

    void failedSaveWarnsAndKeepsTheOldFile()
    {
        MainWindow w;
        loadProject(w);
        const QByteArray old = fileBytes(project());
        for (int k = 0; k < 40; ++k)
            addLayer(w, k);
        // Files may not grow beyond what the old one holds (the superuser
        // too), so the write fails part way.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous = {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit small = previous;
        small.rlim_cur = rlim_t(old.size());
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString caption;
        QString detail;
        ModalAnswerer warning([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box)
                return;
            caption = box->text();
            detail = box->informativeText();
            box->button(QMessageBox::Ok)->click();
        });
        w.save();
        QTRY_VERIFY(warning.answered());
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        QCOMPARE(caption, QStringLiteral("Failed to write the VideoTrevane XML file!"));
        QVERIFY(!detail.isEmpty());
        QVERIFY(w.isWindowModified());
        QCOMPARE(fileBytes(project()), old);
        QVERIFY(!w.fileGuard->changedOnDisk());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_projectsaver.moc"
