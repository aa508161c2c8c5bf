// movarin-cli export under a file size limit, as on a full disk: one line
// saying why, exit 1, and nothing left in the output folder.
#include "exportfixtures.h"
#include "projectwriter.h"
#include "../common/warnings.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Runs the export once per format against a project and frames that are written in full
// beforehand, so the limit bears only on what the exporter writes. initTestCase builds that input
// once, and the rows share it through the temporary folder, each with an output folder of its own.
class TestCliExport : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const ProjectData data =
            projectOf(3,
                      {shapeLayer("walker", 3, 0, 2, 50,
                                  [](int f) { return rectPolygon(10 + f, 10, 30 + f, 40); })},
                      dir.filePath("clip/"));
        QVERIFY(QDir().mkpath(dir.filePath("clip")));
        QVERIFY(writeFrameFiles(data, QSize(64, 48)));
        QString reason;
        QVERIFY2(writeProject(dir.filePath("good.xml"), data, &reason), qPrintable(reason));
    }

    void fileSizeLimitFailsWithOneLine_data()
    {
        QTest::addColumn<QString>("format");
        // One row per format, so a format that fails does not hide the results of the others.
        for (const char *format : {"masks", "coco", "mot", "flow", "labels"})
            QTest::newRow(format) << QString(format);
    }

    void fileSizeLimitFailsWithOneLine()
    {
        QFETCH(QString, format);
        const QString out = dir.filePath("out-" + format);
        QVERIFY(QDir().mkpath(out));
        // No file may grow beyond 0 bytes.
        QProcess process;
        // The shell sets the limit and then replaces itself with the program, which inherits it;
        // the exit status read below is therefore the program's own. $0 takes the program's path
        // and $@ the arguments after it, so paths need no quoting. Standard error is a pipe, which
        // the limit does not cover.
        process.start("/bin/sh",
                      {"-c", "ulimit -f 0 && exec \"$0\" \"$@\"", MOVARIN_CLI_PATH, "export",
                       dir.filePath("good.xml"), "--format", format, "--out", out});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.startsWith("movarin-cli: ") && err.count('\n') == 1, qPrintable(err));
        QVERIFY2(err.contains("Cannot write"), qPrintable(err));
        // Hidden files are listed too, so a leftover whose name starts with a dot also fails the
        // test.
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestCliExport)
#include "tst_cliexport.moc"
