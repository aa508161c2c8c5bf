// Every export on a disk that fills up: the process's file size limit
// (RLIMIT_FSIZE, with SIGXFSZ ignored) makes writes fail past a given size as
// a full disk does, also writes the C library or Qt keep in a buffer. The
// export must fail with its reason, leave none of its files and no index file
// behind, and leave files it did not write as they were.
#include "exportfixtures.h"
#include "exports.h"
#include "../common/warnings.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

const QSize frameSize(100, 80);

// Limits the size of every file this process writes while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    bool active = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
};

ProjectData scene(const QString &folder)
{
    LayerObject walker = shapeLayer("walker", 3, 0, 2, 50, [](int f) {
        return QList<QPointF>{{10.0 + f, 10}, {60.0 + f, 15}, {50, 70}, {12, 55}};
    });
    LayerObject sign =
        boxShapeLayer("sign", 3, 1, 2, 10, [](int) { return QRectF(40, 20, 30, 25); });
    return projectOf(3, {walker, sign}, folder);
}

QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        files.insert(it.fileName(), fileBytes(it.filePath()));
    }
    return files;
}

qint64 largestFile(const QString &folder)
{
    qint64 largest = 0;
    for (const QByteArray &bytes : filesIn(folder))
        largest = std::max(largest, qint64(bytes.size()));
    return largest;
}

} // namespace

class TestExportFaults : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }
    void initTestCase()
    {
        QVERIFY(frames.isValid());
        QVERIFY(writeFrameFiles(scene(frames.path() + "/"), frameSize));
    }

    void fullDiskFailsTheExport_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("largestOnly");
        for (const char *format : {"masks", "coco", "mot", "flow", "labels"}) {
            QTest::addRow("%s, nothing fits", format) << QString(format) << false;
            QTest::addRow("%s, the largest file does not fit", format) << QString(format) << true;
        }
    }

    void fullDiskFailsTheExport()
    {
        QFETCH(QString, format);
        QFETCH(bool, largestOnly);
        ExportFormat exportFormat;
        QVERIFY(exportFormatFromName(format, exportFormat));
        const ProjectData data = scene(frames.path() + "/");

        // A run without a limit tells how large the files are.
        QTemporaryDir complete;
        const ExportResult unlimited = runExport(exportFormat, data, complete.path());
        QVERIFY2(unlimited.ok, qPrintable(unlimited.errorString));
        const qint64 limit = largestOnly ? largestFile(complete.path()) - 1 : 16;
        QVERIFY(limit > 0);

        QTemporaryDir dir;
        QFile notes(dir.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("written by someone else\n");
        notes.close();
        const QMap<QString, QByteArray> before = filesIn(dir.path());

        ExportResult result;
        {
            FileSizeLimit full{rlim_t(limit)};
            QVERIFY(full.active);
            result = runExport(exportFormat, data, dir.path());
        }
        QVERIFY(!result.ok);
        QVERIFY(!result.cancelled);
        QVERIFY2(result.errorString.contains("Cannot write"), qPrintable(result.errorString));
        QCOMPARE(filesIn(dir.path()), before);
    }

    // A frame that cannot be read fails the label images as a whole: the
    // images written before it are removed and no index file is written.
    void unreadableFrameFailsTheLabelImages()
    {
        QTemporaryDir clip;
        ProjectData data = scene(clip.path() + "/");
        QVERIFY(writeFrameFiles(data, frameSize));
        QFile broken(clip.filePath(data.fileList.at(2)));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a picture");
        broken.close();
        QTemporaryDir dir;
        const ExportResult result = exportLabelImages(data, dir.path());
        QVERIFY(!result.ok);
        QVERIFY2(result.errorString.contains(data.fileList.at(2)), qPrintable(result.errorString));
        QCOMPARE(filesIn(dir.path()), (QMap<QString, QByteArray>()));
    }

    void labelImagesEndWithTheirIndex()
    {
        QTemporaryDir dir;
        const ProjectData data = scene(frames.path() + "/");
        const ExportResult result = exportLabelImages(data, dir.path());
        QVERIFY2(result.ok, qPrintable(result.errorString));
        QCOMPARE(result.filesWritten, 4);
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Files),
            QStringList({"Label f000.png", "Label f001.png", "Label f002.png", "labels.json"}));
        QVERIFY(fileBytes(dir.filePath("labels.json")).contains("\"Label f002.png\""));
    }

private:
    QTemporaryDir frames;
};

QTEST_MAIN(TestExportFaults)
#include "tst_exportfaults.moc"
