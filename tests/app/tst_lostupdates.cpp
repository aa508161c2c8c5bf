// No lost update through the window: a project file changed on disk since it
// was loaded or saved (another window, the command-line tool) is noticed as it
// happens, with an offer to reload, and Save asks before overwriting it
// (Overwrite, Save As..., Cancel). Two real windows on one project, offscreen.
#include "../common/filedialogchoice.h"
#include "../common/modalanswerer.h"
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "mainwindow.h"
#include "projectreader.h"
#include "videolabeling.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

std::unique_ptr<ModalAnswerer> answerFileDialog(const QString &path)
{
    return std::make_unique<ModalAnswerer>([path](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return;
        chooseInFileDialog(dialog, path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Clicks the button named `button` in the next message box and keeps its
// text; `next` starts the answerer of the dialog that follows.
struct BoxAnswer
{
    QString text;
    std::unique_ptr<ModalAnswerer> answerer;
    std::unique_ptr<ModalAnswerer> following;

    explicit BoxAnswer(const QString &button,
                       std::function<std::unique_ptr<ModalAnswerer>()> next = {})
    {
        answerer = std::make_unique<ModalAnswerer>([this, button, next](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box)
                return;
            text = box->text();
            if (next)
                following = next();
            for (QAbstractButton *b : box->buttons())
                if (b->text().remove(QLatin1Char('&')) == button) {
                    b->click();
                    return;
                }
            QFAIL(qPrintable(QStringLiteral("no button ") + button));
        });
    }
    bool answered() const { return answerer->answered(); }
};

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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

    // A holds the project with one layer, saved; B loads it, adds a layer and
    // saves. A is asked to reload and answers `reload`.
    void twoWindows(MainWindow &a, MainWindow &b, const QString &reload, QString *question)
    {
        QFile::remove(project());
        {
            auto chooser = answerFileDialog(dir.filePath(QStringLiteral("clips/walk")));
            a.openFolder();
            QVERIFY(chooser->answered());
        }
        addLayer(a, 5);
        {
            auto chooser = answerFileDialog(project());
            a.save();
            QVERIFY(chooser->answered());
        }
        QVERIFY(!a.isWindowModified());
        {
            auto chooser = answerFileDialog(project());
            b.load();
            QVERIFY(chooser->answered());
        }
        addLayer(b, 20);
        BoxAnswer answer(reload);
        b.save(); // B's file as it loaded it: no question
        QTRY_VERIFY(!b.isWindowModified()); // written in the background
        QCOMPARE(readProject(project()).data.layers.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(answer.answered(), 5000);
        *question = answer.text;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
        QDir().mkpath(dir.filePath(QStringLiteral("clips/walk")));
        for (int k = 0; k < 3; ++k) {
            QImage image(40, 30, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QVERIFY(image.save(dir.filePath(QStringLiteral("clips/walk/f%1.png").arg(k))));
        }
    }

    void init() { failOnUnexpectedWarnings(); }

    // The other window's save is seen: Yes loads it, No leaves the window
    // modified, so that closing asks and saving asks again.
    void changeOnDiskOffersReload_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("reload") << "Yes";
        QTest::newRow("keep") << "No";
    }

    void changeOnDiskOffersReload()
    {
        QFETCH(QString, answer);
        MainWindow a;
        MainWindow b;
        QString question;
        twoWindows(a, b, answer, &question);
        QVERIFY2(question.contains(QStringLiteral("was changed on disk")), qPrintable(question));
        if (answer == QLatin1String("Yes")) {
            QCOMPARE(a.videoLabeling->layers().size(), 2);
            QVERIFY(!a.isWindowModified());
        } else {
            QCOMPARE(a.videoLabeling->layers().size(), 1);
            QVERIFY(a.isWindowModified());
        }
    }

    // A, having kept its own annotation, saves: asked, and the other
    // window's file is written over only on Overwrite.
    void saveAsksBeforeOverwriting_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("layersInFile");
        QTest::newRow("cancel") << "Cancel" << 2;
        QTest::newRow("overwrite") << "Overwrite" << 2;
        QTest::newRow("save as") << "Save As..." << 2;
    }

    void saveAsksBeforeOverwriting()
    {
        QFETCH(QString, answer);
        QFETCH(int, layersInFile);
        MainWindow a;
        MainWindow b;
        QString question;
        twoWindows(a, b, QStringLiteral("No"), &question);
        addLayer(a, 30); // A: its first layer and this one
        const QByteArray theirs = fileBytes(project());
        const QString other = dir.filePath(QStringLiteral("walk-a.xml"));
        QFile::remove(other);
        BoxAnswer asked(answer, [&]() -> std::unique_ptr<ModalAnswerer> {
            if (answer == QLatin1String("Save As..."))
                return answerFileDialog(other);
            return {};
        });
        a.save();
        QVERIFY(asked.answered());
        QVERIFY2(asked.text.contains(QStringLiteral("was changed on disk since it was loaded")),
                 qPrintable(asked.text));
        // Written in the background; B, whose file it was, is offered to reload.
        BoxAnswer othersQuestion(QStringLiteral("No"));
        if (answer == QLatin1String("Overwrite"))
            QTRY_VERIFY(!a.isWindowModified());
        const ProjectReadResult file = readProject(project());
        QVERIFY(file.ok);
        if (answer == QLatin1String("Overwrite")) {
            QCOMPARE(file.data.layers.size(), layersInFile);
            QCOMPARE(file.data.layers.at(1).contourAt(0).points,
                     a.videoLabeling->layers().at(1).contourAt(0).points);
            QVERIFY(!a.isWindowModified());
            return;
        }
        QCOMPARE(fileBytes(project()), theirs);
        if (answer == QLatin1String("Cancel")) {
            QVERIFY(a.isWindowModified());
            return;
        }
        QCOMPARE(readProject(other).data.layers.size(), 2);
        QCOMPARE(a.projectFileName, QStringLiteral("walk-a.xml"));
        QVERIFY(!a.isWindowModified());
    }

    // A file saved by the window itself, or touched without a change of
    // content, raises no question at Save.
    void ownSaveAndTouchAskNothing()
    {
        MainWindow a;
        QFile::remove(project());
        {
            auto chooser = answerFileDialog(dir.filePath(QStringLiteral("clips/walk")));
            a.openFolder();
        }
        addLayer(a, 5);
        {
            auto chooser = answerFileDialog(project());
            a.save();
            QVERIFY(chooser->answered());
        }
        ModalAnswerer unexpected([](QWidget *w) { QFAIL(w->metaObject()->className()); });
        addLayer(a, 8);
        a.save();
        QTRY_VERIFY(!a.isWindowModified()); // written in the background
        QFile file(project());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
        file.close();
        addLayer(a, 11);
        a.save();
        QTRY_VERIFY(!a.isWindowModified());
        QVERIFY(!unexpected.answered());
        QCOMPARE(readProject(project()).data.layers.size(), 3);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_lostupdates.moc"
