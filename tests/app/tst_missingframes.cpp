// A project whose frame files are not all there, through the real window:
// the missing files are named and the project opens with those frames blank
// (or not at all, on Cancel); a blank frame never shows another frame's
// picture and the status bar says it is missing; saving keeps every file
// name; tracking from a missing frame and the exports refuse, naming it.
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "exports.h"
#include "mainwindow.h"
#include "projectreader.h"
#include "projectsaver.h"
#include "projectwriter.h"
#include "videolabeling.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Clicks the button `button` of the next message box and keeps its text.
struct BoxAnswer
{
    QString text;
    std::unique_ptr<ModalAnswerer> answerer;

    explicit BoxAnswer(const QString &button)
    {
        answerer = std::make_unique<ModalAnswerer>([this, button](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            text = box->text();
            for (QAbstractButton *b : box->buttons())
                if (b->text().remove(QLatin1Char('&')) == button) {
                    b->click();
                    return;
                }
            // No such button: close it, so that the test fails instead of hanging.
            box->reject();
        });
    }
    bool answered() const { return answerer->answered(); }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The project file's text without the times of saving.
QByteArray withoutDates(QByteArray bytes)
{
    static const QRegularExpression date(QStringLiteral("<date>[^<]*</date>"));
    return QString::fromUtf8(bytes).replace(date, QStringLiteral("<date/>")).toUtf8();
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString clip;
    QString project;
    QByteArray original;

    static QColor frameColour(int k) { return QColor::fromHsv(k * 90, 200, 200); }

    // A blank shown for frame f1.png: the window's picture is mid-grey, not
    // any frame's colour.
    static void verifyBlank(const QImage &shown)
    {
        QCOMPARE(shown.size(), QSize(40, 30));
        QCOMPARE(shown.pixelColor(20, 15), QColor(128, 128, 128));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        clip = dir.filePath(QStringLiteral("clip/"));
        QDir().mkpath(clip);
        ProjectData data;
        data.folder = clip;
        for (int k = 0; k < 4; ++k) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(frameColour(k));
            const QString name = QStringLiteral("f%1.png").arg(k);
            QVERIFY(image.save(clip + name));
            data.fileList << name;
        }
        data.numFrames = 4;
        data.layers << polygonLayer(4, square(5, 5, 10), 0, 3);
        project = dir.filePath(QStringLiteral("walk.xml"));
        QVERIFY(writeProject(project, data));
        original = fileBytes(project);
        QVERIFY(QFile::remove(clip + QStringLiteral("f1.png")));
    }

    void init() { failOnUnexpectedWarnings(); }

    // Cancel opens nothing, and no warning follows the question.
    void cancelOpensNothing()
    {
        MainWindow w;
        BoxAnswer asked(QStringLiteral("Cancel"));
        BoxAnswer warning(QStringLiteral("OK"));
        QVERIFY(!w.loadProjectPath(project));
        QVERIFY(asked.answered());
        QVERIFY2(asked.text.contains(QStringLiteral("f1.png")), qPrintable(asked.text));
        QVERIFY2(asked.text.contains(QStringLiteral("1 of the project's frame files")),
                 qPrintable(asked.text));
        QVERIFY(!warning.answered());
        QVERIFY(!w.videoLabeling->sequence().isLoaded);
        QCOMPARE(fileBytes(project), original);
    }

    // Opened with blanks: frame 2 shows a grey blank, never frame 1's
    // picture, and the status bar says the file is missing; the frames
    // around it show their own pictures.
    void blankFrameIsShownAsMissing()
    {
        MainWindow w;
        BoxAnswer asked(QStringLiteral("Open with blank frames"));
        QVERIFY(w.loadProjectPath(project));
        QVERIFY(asked.answered());
        VideoLabeling *c = w.videoLabeling;
        QCOMPARE(c->sequence().fileList.size(), 4);
        QVERIFY(!c->sequence().isFrameMissing());
        auto *file = w.statusBar()->findChild<QLabel *>(QStringLiteral("statusFile"));
        QVERIFY(file);
        QCOMPARE(file->text(), QStringLiteral("f0.png"));

        c->gotoFrame(2);
        QCOMPARE(c->currentFrame(), 1);
        QVERIFY(c->sequence().isFrameMissing());
        verifyBlank(c->sequence().image);
        verifyBlank(w.imageViewer->image);
        QVERIFY2(file->text().contains(QStringLiteral("f1.png (missing")),
                 qPrintable(file->text()));
        QVERIFY2(file->toolTip().contains(QStringLiteral("f1.png")), qPrintable(file->toolTip()));

        c->gotoFrame(3);
        QVERIFY(!c->sequence().isFrameMissing());
        QCOMPARE(c->sequence().image.pixel(20, 15), frameColour(2).rgb());
        QCOMPARE(file->text(), QStringLiteral("f2.png"));
    }

    // Saving keeps the project as it was but for the edits: every file name,
    // the missing one included.
    void savingKeepsTheFileNames()
    {
        MainWindow w;
        BoxAnswer asked(QStringLiteral("Open with blank frames"));
        QVERIFY(w.loadProjectPath(project));
        VideoLabeling *c = w.videoLabeling;
        const QString copy = dir.filePath(QStringLiteral("copy.xml"));
        QVERIFY(c->saveProject(copy));
        QCOMPARE(withoutDates(fileBytes(copy)), withoutDates(original));

        // An edit at the blank frame is kept with the rest.
        c->gotoFrame(2);
        c->beginEdit(QStringLiteral("Add"), {});
        QList<LayerObject> layers = c->layers();
        layers.append(polygonLayer(4, square(20, 10, 8), 1, 2));
        c->setLayers(layers);
        c->endEdit();
        c->gotoFrame(1);
        QVERIFY(w.isWindowModified());
        QVERIFY(w.saveToProjectFile());
        const ProjectReadResult saved = readProject(project, MissingFrames::Accept);
        QVERIFY2(saved.ok, qPrintable(saved.errorString));
        QCOMPARE(saved.data.fileList, QStringList({"f0.png", "f1.png", "f2.png", "f3.png"}));
        QCOMPARE(saved.missingFrames, QStringList{QStringLiteral("f1.png")});
        QCOMPARE(saved.data.layers.size(), 2);
        QCOMPARE(saved.data.layers.at(1).contourAt(1).points, square(20, 10, 8));
        QVERIFY(writeProject(project, readProject(copy, MissingFrames::Accept).data));
    }

    // Tracking from the blank frame is refused with the reason in the
    // status bar; tracking into it stops there, naming the frame.
    void trackingRefusesTheMissingFrame()
    {
        MainWindow w;
        BoxAnswer asked(QStringLiteral("Open with blank frames"));
        QVERIFY(w.loadProjectPath(project));
        VideoLabeling *c = w.videoLabeling;
        const QList<LayerObject> before = c->layers();

        // The layer is cut to frame 2 (the blank one) so that a run may start there.
        QList<LayerObject> layers = before;
        layers[0].endFrame = 1;
        c->setLayers(layers);
        QVERIFY(c->selectLayer(0));
        c->gotoFrame(2);
        QVERIFY(c->sequence().isFrameMissing());
        c->trackFrames(true, 1);
        QVERIFY(!c->isTracking());
        QVERIFY(!c->lastTrackingResult().ok);
        const QString shown = w.statusBar()->currentMessage();
        QVERIFY2(shown.contains(QStringLiteral("Frame 2 is missing")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("f1.png")), qPrintable(shown));
        QCOMPARE(c->layers().at(0).endFrame, 1);

        layers[0].endFrame = 0;
        c->setLayers(layers);
        c->gotoFrame(1);
        QVERIFY(c->selectLayer(0));
        c->trackFrames(true, 2);
        QVERIFY(waitForTracking(*c));
        QVERIFY(!c->lastTrackingResult().ok);
        QCOMPARE(c->lastTrackingResult().framesTracked, 0);
        const QString reason = c->lastTrackingResult().stopReason;
        QVERIFY2(reason.contains(QStringLiteral("Frame 2"))
                     && reason.contains(QStringLiteral("f1.png")),
                 qPrintable(reason));
        QVERIFY2(w.statusBar()->currentMessage().contains(QStringLiteral("f1.png")),
                 qPrintable(w.statusBar()->currentMessage()));
        QCOMPARE(c->layers().at(0).endFrame, 0);
    }

    // Every export that takes a frame's picture or size refuses a project
    // with a missing frame before writing anything, naming the file (MOT
    // reads no frame file).
    void exportsRefuseTheMissingFrame_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("label images") << int(ExportFormat::LabelImages);
        QTest::newRow("masks") << int(ExportFormat::IndexMasks);
        QTest::newRow("coco") << int(ExportFormat::Coco);
        QTest::newRow("flow") << int(ExportFormat::MotionFields);
    }

    void exportsRefuseTheMissingFrame()
    {
        QFETCH(int, format);
        MainWindow w;
        BoxAnswer asked(QStringLiteral("Open with blank frames"));
        QVERIFY(w.loadProjectPath(project));
        QTemporaryDir out;
        const ExportResult result =
            runExport(ExportFormat(format), w.videoLabeling->projectData(), out.path());
        QVERIFY(!result.ok);
        QVERIFY2(result.errorString.contains(QStringLiteral("f1.png")),
                 qPrintable(result.errorString));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(!w.videoLabeling->exportFrame(1, out.filePath(QStringLiteral("one.png")), 95));
        QVERIFY2(w.videoLabeling->errorString().contains(QStringLiteral("f1.png")),
                 qPrintable(w.videoLabeling->errorString()));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_missingframes.moc"
