// The exports spread their frames over threads: whatever the number of
// threads, every file is byte for byte the same, and a run cancelled or
// failing part way leaves nothing, as on one thread.
#include "../common/warnings.h"
#include "exportfixtures.h"
#include "exports.h"
#include "framepipeline.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Runs each export format on a nine-frame scene with different thread counts and compares the
// resulting folders by file name and content. The single-thread run serves as the reference for
// the others, and a last test cancels a four-thread run and expects an empty folder. The frame
// pictures are written once before the tests and shared by them, while each run exports into a
// temporary folder of its own.
const QSize frameSize(160, 120);
constexpr int frames = 9;

ProjectData scene(const QString &folder)
{
    QList<LayerObject> layers;
    for (int i = 0; i < 5; ++i) {
        // Layers start at frames 0, 1, 2, 0, 1 and end at 8, 7, 8, 7, 8, so the set of layers
        // differs between frames and a result put in the wrong frame's place would show.
        layers << shapeLayer(QString("layer %1").arg(i), frames, i % 3, frames - 1 - i % 2,
                             10.0 * i, [i](int f) {
                                 QList<QPointF> points;
                                 for (int k = 0; k < 7; ++k) {
                                     const double a = 2 * M_PI * k / 7 + 0.1 * f;
                                     // Centres are 25 px apart while the shapes reach about 20 px
                                     // to each side, so neighbours overlap and depth matters. The
                                     // slow turn and drift give fractional points that differ in
                                     // each frame.
                                     points << QPointF(30 + 25 * i + 20 * std::cos(a) + f,
                                                       60 + 30 * std::sin(a) - f);
                                 }
                                 return points;
                             });
    }
    layers << boxShapeLayer("box", frames, 0, frames - 1, 5,
                            [](int f) { return QRectF(10 + 3 * f, 10, 40, 30 + f); });
    return projectOf(frames, layers, folder);
}

QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // The map sorts by name, so the order in which the folder lists its files does not affect the
    // comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        files.insert(it.fileName(), fileBytes(it.filePath()));
    }
    return files;
}

} // namespace

class TestExportThreads : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }
    void initTestCase()
    {
        QVERIFY(clip.isValid());
        QVERIFY(writeFrameFiles(scene(clip.path() + "/"), frameSize));
    }

    // Qt Test does not run slots ending in _data as tests, so this one serves only as the shared
    // table that the two data slots below call.
    void formats_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"masks", "coco", "mot", "flow", "labels"})
            QTest::newRow(format) << QString(format);
    }

    void sameFilesOnAnyNumberOfThreads_data() { formats_data(); }
    void sameFilesOnAnyNumberOfThreads()
    {
        QFETCH(QString, format);
        ExportFormat exportFormat;
        QVERIFY(exportFormatFromName(format, exportFormat));
        const ProjectData data = scene(clip.path() + "/");
        QMap<QString, QByteArray> reference;
        // The count 1 has to come first, as it fills the reference. Nine frames do not divide
        // evenly by 2 or 5, so the threads get unequal shares.
        for (int threads : {1, 2, 5}) {
            QTemporaryDir out;
            const ExportResult result = runExport(exportFormat, data, out.path(), {}, threads);
            QVERIFY2(result.ok, qPrintable(result.errorString));
            const QMap<QString, QByteArray> files = filesIn(out.path());
            // The reported count must match what is on disk, hidden files included, so a leftover
            // temporary file fails here.
            QCOMPARE(result.filesWritten, files.size());
            if (threads == 1)
                reference = files;
            else
                QCOMPARE(files, reference);
        }
    }

    // Cancelled after the third frame while later frames are being made.
    void cancelledOnThreadsLeavesNothing_data() { formats_data(); }
    void cancelledOnThreadsLeavesNothing()
    {
        QFETCH(QString, format);
        ExportFormat exportFormat;
        QVERIFY(exportFormatFromName(format, exportFormat));
        QTemporaryDir out;
        // A plain int is enough only as long as the export does not call back from several threads
        // at once.
        int calls = 0;
        const ExportResult result = runExport(
            exportFormat, scene(clip.path() + "/"), out.path(),
            [&](int done, int) {
                ++calls;
                return done < 3;
            },
            4);
        QVERIFY(result.cancelled);
        // Exactly three calls with four threads: progress is reported frame by frame, and after
        // the refusal no further frame is reported, even one already being made.
        QCOMPARE(calls, 3);
        QCOMPARE(filesIn(out.path()), (QMap<QString, QByteArray>()));
    }

private:
    QTemporaryDir clip;
};

QTEST_MAIN(TestExportThreads)
#include "tst_exportthreads.moc"
