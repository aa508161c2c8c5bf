// Names and classes a project file cannot hold (longer than the file keeps,
// or with a character XML cannot carry, or a name of blanks, which reads back
// empty) are never taken: the name dialog
// offers no OK for them, and the controller keeps a layer's name and class
// when a prompt hands it one anyway, so the project can still be saved.
#include "../common/warnings.h"
#include "labelingrig.h"

#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Answers every name question with one naming.
class FixedNaming : public LabelingPrompts
{
public:
    explicit FixedNaming(LayerNaming answer)
        : naming(std::move(answer))
    {}
    std::optional<QString> askText(const QString &, const QString &, const QString &) override
    {
        return naming.name;
    }
    std::optional<LayerNaming> askNaming(const QString &, const QString &, const LayerNaming &,
                                         const QStringList &) override
    {
        return naming;
    }
    bool confirm(const QString &, const QString &) override { return false; }
    int chooseCommand(const QList<LayerMenuEntry> &) override { return LayerCommands::NoCommand; }

private:
    LayerNaming naming;
};

} // namespace

class TestLayerNaming : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    static void hostileTexts()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("layerClass");
        const QString tooLong(int(maxTextLength) + 1, QLatin1Char('x'));
        const QString control = QStringLiteral("a\u0001b");
        const QString lone = QStringLiteral("a") + QChar(0xD800);
        QTest::addColumn<QString>("keptName");
        QTest::addColumn<QString>("keptClass");
        const QString old = QStringLiteral("old");
        const QString oldClass = QStringLiteral("old class");
        const QString ann = QStringLiteral("ann");
        const QString car = QStringLiteral("car");
        QTest::newRow("name too long") << tooLong << car << old << car;
        QTest::newRow("name with a control character") << control << car << old << car;
        QTest::newRow("name with a lone surrogate") << lone << car << old << car;
        QTest::newRow("class too long") << ann << tooLong << ann << oldClass;
        QTest::newRow("class with a control character") << ann << control << ann << oldClass;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        writeFrames(dir.path(), 3);
    }

    void init() { failOnUnexpectedWarnings(); }

    void renameKeepsWhatCannotBeStored_data()
    {
        hostileTexts();
        // A file reads a name of blanks back empty; it counts as no name given.
        QTest::newRow("blank name") << QStringLiteral("  ") << QStringLiteral("car")
                                    << QStringLiteral("old") << QStringLiteral("car");
    }

    void renameKeepsWhatCannotBeStored()
    {
        QFETCH(QString, name);
        QFETCH(QString, layerClass);
        QFETCH(QString, keptName);
        QFETCH(QString, keptClass);
        LabelingRig rig;
        rig.open(dir.path());
        LayerObject layer = polygonLayer(3, square(20, 20, 30), 0, 2);
        layer.name = QStringLiteral("old");
        layer.layerClass = QStringLiteral("old class");
        rig.labeling.setLayers({layer});
        rig.selectAt(0);
        FixedNaming prompts({name, layerClass});
        rig.labeling.setPrompts(&prompts);
        rig.labeling.executeCommand(LayerCommands::Rename);

        const LayerObject &renamed = rig.labeling.layer(0);
        QCOMPARE(renamed.name, keptName);
        QCOMPARE(renamed.layerClass, keptClass);
        QString reason;
        QVERIFY2(checkProjectData(rig.labeling.projectData(), &reason), qPrintable(reason));
    }

    void dialogOffersNoOkForWhatCannotBeStored_data() { hostileTexts(); }

    void dialogOffersNoOkForWhatCannotBeStored()
    {
        QFETCH(QString, name);
        QFETCH(QString, layerClass);
        LayerNameDialog dialog(nullptr, QStringLiteral("Name"), QStringLiteral("Name:"), {}, {});
        QPushButton *ok = nullptr;
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            if (b->text().contains(QStringLiteral("OK")))
                ok = b;
        QVERIFY(ok);
        QVERIFY(ok->isEnabled());
        dialog.setTextValue(name);
        dialog.classBox()->setEditText(layerClass);
        QVERIFY(!ok->isEnabled());
        dialog.setTextValue(QStringLiteral("ann"));
        dialog.classBox()->setEditText(QStringLiteral("car"));
        QVERIFY(ok->isEnabled());
    }
};

QTEST_MAIN(TestLayerNaming)
#include "tst_layernaming.moc"
