// Tests of failOnUnexpectedWarnings(): a probe suite runs in a child process and
// its report shows which of its functions failed.
#include "warnings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

// The suite whose outcome is checked. Each function stands for one case.
class WarningProbe : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before every data row as well as every plain function, so each row
    // starts with the guard set.
    void init() { failOnUnexpectedWarnings(); }

    void quiet() {}
    void unexpectedWarning() { qWarning("something went wrong"); }
    void unexpectedWarningInALaterRow_data()
    {
        QTest::addColumn<bool>("warn");
        QTest::newRow("quiet") << false;
        QTest::newRow("warns") << true;
    }
    // The "quiet" row passes first, so a failure of "warns" shows that the guard still works after
    // an earlier row.
    void unexpectedWarningInALaterRow()
    {
        QFETCH(bool, warn);
        if (warn)
            qWarning("something went wrong");
    }
    void expectedWarning()
    {
        // An announced message is consumed before the failure pattern is tried; without this line
        // the warning would fail the function.
        QTest::ignoreMessage(QtWarningMsg, "announced");
        qWarning("announced");
    }
    // The text starts with a prefix that the guard's negative lookahead excludes, so it passes.
    void offscreenNotice() { qWarning("This plugin does not support raise()"); }
    void debugMessage() { qDebug("just saying"); }
};

// A suite that calls the guard where QtTest would forget it.
class MisplacedProbe : public QObject
{
    Q_OBJECT

private slots:
    // The guard's QFAIL fails initTestCase(), after which QtTest skips quiet(); one failure is
    // reported.
    void initTestCase() { failOnUnexpectedWarnings(); }
    void quiet() {}
};

class TestWarnings : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void failsWhatItShould_data()
    {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QStringList>("failing");
        // Failures are compared as an ordered list, so these follow the declaration order of the
        // probe's slots.
        QTest::newRow("guard in init") << QStringLiteral("init")
                                       << QStringList{QStringLiteral("unexpectedWarning()"),
                                                      QStringLiteral("unexpectedWarningInALaterRow(warns)")};
        QTest::newRow("guard in initTestCase")
            << QStringLiteral("initTestCase") << QStringList{QStringLiteral("initTestCase()")};
    }
    void failsWhatItShould()
    {
        QFETCH(QString, probe);
        QFETCH(QStringList, failing);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // This makes main() run a probe in the child; without it the child would run TestWarnings
        // again and start further children.
        env.insert(QStringLiteral("MOVARIN_WARNING_PROBE"), probe);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        const QString report = QString::fromUtf8(child.readAllStandardOutput());
        QStringList failed;
        for (const QString &line : report.split(QLatin1Char('\n'))) {
            // "FAIL!  : WarningProbe::unexpectedWarning() Received..." becomes
            // "unexpectedWarning()": the class goes first, then everything from the first space,
            // so probe row names must contain no spaces.
            if (line.startsWith(QLatin1String("FAIL!  : ")))
                failed << line.section(QLatin1String("::"), 1).section(QLatin1Char(' '), 0, 0);
        }
        QCOMPARE(failed, failing);
        // qExec() returns the number of failures and main() passes it on: 2 for "init", 1 for
        // "initTestCase".
        QCOMPARE(child.exitCode(), int(failing.size()));
    }
};

// One executable serves as parent and child; any other or unset probe value runs the real tests.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray probe = qgetenv("MOVARIN_WARNING_PROBE");
    if (probe == "init") {
        WarningProbe test;
        return QTest::qExec(&test, argc, argv);
    }
    if (probe == "initTestCase") {
        MisplacedProbe test;
        return QTest::qExec(&test, argc, argv);
    }
    TestWarnings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_warnings.moc"
