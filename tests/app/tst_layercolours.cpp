// Colours and classes of layers in the window, driven through the real
// widgets: each layer in a colour of its own that its depth does not change,
// "Colour by depth" in the View menu remembered in the settings, the name
// dialog offering the project's classes, and the layers panel showing them.
#include "../common/warnings.h"
#include "../labeling/labelingrig.h"
#include "imageviewer.h"
#include "labelingdialogs.h"
#include "layerspanel.h"
#include "layerstyle.h"
#include "mainwindow.h"
#include "videolabeling.h"

#include <QAction>
#include <QComboBox>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

namespace {

// Answers the name dialog: records the classes offered and the preset
// class, then types `name` and `layerClass` and accepts (or cancels).
struct NamingAnswer
{
    QStringList offered;
    QString presetClass;
    std::unique_ptr<ModalAnswerer> answerer;

    NamingAnswer(const QString &name, const QString &layerClass, bool accept = true)
    {
        answerer = std::make_unique<ModalAnswerer>([=](QWidget *w) {
            auto *dialog = qobject_cast<LayerNameDialog *>(w);
            if (!dialog)
                return;
            QComboBox *box = dialog->classBox();
            for (int i = 0; i < box->count(); ++i)
                offered << box->itemText(i);
            presetClass = box->currentText();
            dialog->setTextValue(name);
            box->setCurrentText(layerClass);
            if (accept)
                dialog->accept();
            else
                dialog->reject();
        });
    }
    bool answered() const { return answerer->answered(); }
};

int hueDistance(int a, int b)
{
    const int d = std::abs(a - b) % 360;
    return std::min(d, 360 - d);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    std::unique_ptr<MainWindow> openWindow()
    {
        auto w = std::make_unique<MainWindow>();
        w->resize(1000, 760);
        w->show();
        writeFrames(dir.filePath("clip"), 4);
        if (!w->openFolderPath(dir.filePath("clip")))
            return nullptr;
        w->normalSizeAct->trigger();
        return w;
    }

    static QAction *colourByDepth(const MainWindow &w)
    {
        return w.findChild<QAction *>(QStringLiteral("colourByDepthAction"));
    }

    static QPoint device(const MainWindow &w, QPointF image)
    {
        const QPointF p = w.imageViewer->mapToView(image);
        return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
    }
    static void canvasClick(MainWindow &w, QPointF image, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(w.imageViewer, button, {}, device(w, image));
    }

    // A triangle drawn on the canvas and named through the name dialog.
    static NamingAnswer *drawLayer(MainWindow &w, QPointF at, const QString &name,
                                   const QString &layerClass = {})
    {
        canvasClick(w, at);
        canvasClick(w, at + QPointF(40, 0));
        canvasClick(w, at + QPointF(0, 40));
        auto *answer = new NamingAnswer(name, layerClass);
        canvasClick(w, at + QPointF(0, 40), Qt::RightButton);
        return answer;
    }

    // The hue of the most saturated pixel on screen around the image point
    // `image` (the middle of an edge: its strokes and their antialiasing).
    static int hueAround(const MainWindow &w, QPointF image)
    {
        const QImage shot = w.imageViewer->grab().toImage();
        const QPoint centre = device(w, image);
        QColor best;
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QColor c = shot.pixelColor(centre + QPoint(dx, dy));
                if (!best.isValid() || c.hsvSaturation() > best.hsvSaturation())
                    best = c;
            }
        return best.hsvHue();
    }

    // Both layers at `depth` in every frame, as the depth dialog would leave them.
    static void setDepths(MainWindow &w, double depth)
    {
        QList<LayerObject> layers = w.videoLabeling->layers();
        for (LayerObject &layer : layers)
            layer.depth.fill(depth);
        w.videoLabeling->setLayers(layers);
        w.imageViewer->redraw();
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("MovarinTest"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_layercolours"));
    }

    void init()
    {
        failOnUnexpectedWarnings();
        QSettings().clear();
    }

    void layersAtOneDepthLookApart()
    {
        auto w = openWindow();
        QVERIFY(w);
        std::unique_ptr<NamingAnswer> first(drawLayer(*w, QPointF(10, 10), QStringLiteral("a")));
        QVERIFY(first->answered());
        std::unique_ptr<NamingAnswer> second(drawLayer(*w, QPointF(90, 10), QStringLiteral("b")));
        QVERIFY(second->answered());
        const VideoLabeling *c = w->videoLabeling;
        QCOMPARE(c->layer(0).colour, layerPaletteColour(0));
        QCOMPARE(c->layer(1).colour, layerPaletteColour(1));

        // Deselected, the layers are drawn plainly; the middle of each top edge.
        QTest::keyClick(w->imageViewer, Qt::Key_Escape);
        canvasClick(*w, QPointF(150, 110));
        QTest::keyClick(w->imageViewer, Qt::Key_Escape);
        for (const double depth : {60.0, 200.0}) {
            setDepths(*w, depth);
            const int hueA = hueAround(*w, QPointF(30, 10));
            const int hueB = hueAround(*w, QPointF(110, 10));
            QVERIFY2(hueDistance(hueA, c->layer(0).colour.hsvHue()) <= 6, qPrintable(QString::number(hueA)));
            QVERIFY2(hueDistance(hueB, c->layer(1).colour.hsvHue()) <= 6, qPrintable(QString::number(hueB)));
            QVERIFY(hueDistance(hueA, hueB) > 60);
        }
        // The panel shows the same colours.
        const QColor swatch = w->layersPanel->model()
                                  ->index(1, LayerListModel::NameColumn)
                                  .data(Qt::DecorationRole)
                                  .value<QColor>();
        QCOMPARE(swatch.hsvHue(), c->layer(1).colour.hsvHue());
    }

    void colourByDepthIsARememberedViewOption()
    {
        {
            auto w = openWindow();
            QVERIFY(w);
            QAction *byDepth = colourByDepth(*w);
            QVERIFY(byDepth);
            QVERIFY(byDepth->isCheckable());
            QVERIFY(!byDepth->isChecked());
            QVERIFY(!w->videoLabeling->drawingOptions.colourByDepth);
            std::unique_ptr<NamingAnswer> a(drawLayer(*w, QPointF(10, 10), QStringLiteral("a")));
            std::unique_ptr<NamingAnswer> b(drawLayer(*w, QPointF(90, 10), QStringLiteral("b")));
            canvasClick(*w, QPointF(150, 110));
            QTest::keyClick(w->imageViewer, Qt::Key_Escape);
            setDepths(*w, 100);
            byDepth->trigger();
            QVERIFY(w->videoLabeling->drawingOptions.colourByDepth);
            // Both in the hue of depth 100.
            QVERIFY(hueDistance(hueAround(*w, QPointF(30, 10)), 100) <= 6);
            QVERIFY(hueDistance(hueAround(*w, QPointF(110, 10)), 100) <= 6);
            const QColor swatch = w->layersPanel->model()
                                      ->index(0, LayerListModel::NameColumn)
                                      .data(Qt::DecorationRole)
                                      .value<QColor>();
            QCOMPARE(swatch.hsvHue(), 100);
        }
        // The next window starts as this one ended.
        auto next = openWindow();
        QVERIFY(next);
        QVERIFY(colourByDepth(*next)->isChecked());
        QVERIFY(next->videoLabeling->drawingOptions.colourByDepth);
        colourByDepth(*next)->trigger();
        QVERIFY(!QSettings().value(QStringLiteral("view/colourByDepth")).toBool());
    }

    void nameDialogOffersTheProjectsClasses()
    {
        auto w = openWindow();
        QVERIFY(w);
        VideoLabeling *c = w->videoLabeling;
        QTreeView *list = w->layersPanel->view();
        std::unique_ptr<NamingAnswer> first(
            drawLayer(*w, QPointF(10, 10), QStringLiteral("Bob"), QStringLiteral(" person ")));
        QVERIFY(first->answered());
        QCOMPARE(first->offered, QStringList{QString()});
        QCOMPARE(c->layer(0).layerClass, QStringLiteral("person"));
        QCOMPARE(c->classes(), QStringList{QStringLiteral("person")});
        QVERIFY(!list->isColumnHidden(LayerListModel::ClassColumn));
        QCOMPARE(w->layersPanel->model()->index(0, LayerListModel::ClassColumn).data().toString(),
                 QStringLiteral("person"));

        // The class typed for the first layer is offered for the next.
        std::unique_ptr<NamingAnswer> second(
            drawLayer(*w, QPointF(90, 10), QStringLiteral("Ann"), QStringLiteral("person")));
        QVERIFY(second->answered());
        QCOMPARE(second->offered, (QStringList{QString(), QStringLiteral("person")}));
        QCOMPARE(c->layer(1).layerClass, QStringLiteral("person"));

        // Renaming presets the class; an empty class takes it away.
        NamingAnswer rename(QStringLiteral("Ann"), QString());
        emit list->doubleClicked(w->layersPanel->model()->index(1, LayerListModel::NameColumn));
        QVERIFY(rename.answered());
        QCOMPARE(rename.presetClass, QStringLiteral("person"));
        QVERIFY(c->layer(1).layerClass.isEmpty());

        // The saved project lists the class; undoing the layers that brought
        // it takes it from the list again, and the column goes.
        QCOMPARE(c->projectData().classes, QStringList{QStringLiteral("person")});
        while (c->undo()) {
        }
        QVERIFY(c->layers().isEmpty());
        QVERIFY(c->projectData().classes.isEmpty());
        QVERIFY(list->isColumnHidden(LayerListModel::ClassColumn));
    }

    void cancellingTheNameDialogDropsTheLayer()
    {
        auto w = openWindow();
        QVERIFY(w);
        const QPointF at(10, 10);
        canvasClick(*w, at);
        canvasClick(*w, at + QPointF(40, 0));
        canvasClick(*w, at + QPointF(0, 40));
        NamingAnswer cancel(QStringLiteral("x"), QStringLiteral("car"), false);
        canvasClick(*w, at + QPointF(0, 40), Qt::RightButton);
        QVERIFY(cancel.answered());
        QVERIFY(w->videoLabeling->layers().isEmpty());
        QVERIFY(w->videoLabeling->classes().isEmpty());
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_layercolours.moc"
