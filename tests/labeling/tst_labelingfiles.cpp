// The controller's file operations as the window uses them: a project saved and
// loaded back, a refused load that must leave the open work alone, and the
// label images of a small clip.
#include "../common/warnings.h"
#include "labelingrig.h"

#include <QFile>
#include <QTemporaryDir>

// Each test builds a small clip in its own temporary folder, drives the controller through a
// LabelingRig and then compares controller state, file bytes or pixels. buildScene supplies a
// two-layer scene to the project tests, while the export tests put together simpler clips whose
// pixel colours are known in advance. Failure tests check the returned false, and most of them
// also check the error text and that files or open work stayed as they were. The temporary folder
// is declared before the rigs that use it, so it is removed only after they are destroyed.
class TestLabelingFiles : public QObject
{
    Q_OBJECT

    // A 3-frame clip with a polygon layer over frames 1..2 (0-based) and a box
    // layer over all frames, standing at frame 2 (1-based).
    static void buildScene(LabelingRig &rig, const QString &folder)
    {
        writeFrames(folder, 3);
        rig.open(folder);
        LayerObject polygon = polygonLayer(3, square(20, 20, 60), 1, 2, 40);
        polygon.name = QStringLiteral("walker");
        // The order fixes the indices the tests rely on: polygon at 0, box at 1.
        rig.labeling.setLayers(QList<LayerObject>(rig.labeling.layers())
                               << polygon << boxLayer(3, QRectF(90, 30, 40, 50), 0, 2, 10));
        // The ampersand has to be escaped in XML, so the round trip also covers escaping.
        changeLayer(rig.labeling, 1, [&](LayerObject &l) { l.name = QStringLiteral("A & B"); });
        // gotoFrame counts from 1 while currentFrame() counts from 0, so the tests expect
        // currentFrame() to be 1 afterwards.
        rig.labeling.gotoFrame(2);
    }

    // Returns the raw content, including the line with the time of saving. That suits a check that
    // a file was not rewritten at all, but two separate saves could differ here. A file that
    // cannot be opened gives an empty array.
    static QByteArray fileBytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    // Qt Test runs this before every test function and again for each data row.
    void init() { failOnUnexpectedWarnings(); }

    void saveAndLoadRoundTrip()
    {
        QTemporaryDir dir;
        LabelingRig saved;
        buildScene(saved, dir.filePath("clip"));
        const QString project = dir.filePath("clip.xml");
        QVERIFY2(saved.labeling.saveProject(project), qPrintable(saved.labeling.errorString()));

        LabelingRig loaded;
        // The spy and the counter are attached before the load, so they see every signal it sends.
        QSignalSpy frames(&loaded.labeling.sequence(), &VideoSequence::NumFramesChanged);
        int images = 0;
        connect(&loaded.labeling.sequence(), &VideoSequence::ImageChanged, this,
                [&images] { ++images; });
        QVERIFY2(loaded.labeling.loadProject(project), qPrintable(loaded.labeling.errorString()));
        VideoLabeling &l = loaded.labeling;
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.at(0).at(0).toInt(), 3);
        // One image for the whole load: the stored frame is shown directly, without another frame
        // flashing up first.
        QCOMPARE(images, 1);
        QVERIFY(l.sequence().isLoaded);
        // The sequence keeps its folder with a trailing slash, although it was opened without one.
        QCOMPARE(l.sequence().folder, dir.filePath("clip") + "/");
        QCOMPARE(l.sequence().fileList, saved.labeling.sequence().fileList);
        QCOMPARE(l.currentFrame(), 1);
        QCOMPARE(l.layers().size(), 2);
        QCOMPARE(l.layers()[0].name, QStringLiteral("walker"));
        QCOMPARE(l.layers()[1].name, QStringLiteral("A & B"));
        QCOMPARE(l.layers()[0].startFrame, 1);
        QCOMPARE(l.layers()[0].contourAt(2).points, saved.labeling.layers()[0].contourAt(2).points);
        QVERIFY(!l.layers()[1].contourAt(0).isPolygon);
        QCOMPARE(l.layers()[1].contourAt(0).boundingBox, QRectF(90, 30, 40, 50));
        QCOMPARE(l.layers()[0].depth.at(0), 40.0); // rebuilt outside the range
        QCOMPARE(l.activeLayerIndex(), 0);
        QCOMPARE(l.mode(), VideoLabeling::Idle);
    }

    // The content column is unused when missingFrames is true, because that row saves a real
    // project instead. The last row is well-formed XML that declares one frame but labels index 7.
    void refusedLoadLeavesTheWorkAlone_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("missingFrames");
        QTest::newRow("not XML") << QByteArray("this is not a project") << false;
        QTest::newRow("frames missing everywhere") << QByteArray() << true;
        QTest::newRow("frame index outside the video")
            << QByteArray("<annotation><folder>x/</folder><NumFrames>1</NumFrames>"
                          "<fileList><fileName>a.png</fileName></fileList>"
                          "<object><numFrames>1</numFrames><labels><frame><index>7</index>"
                          "</frame></labels></object></annotation>")
            << false;
    }

    void refusedLoadLeavesTheWorkAlone()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, missingFrames);
        QTemporaryDir dir;
        const QString project = dir.filePath("bad.xml");
        // The project itself is valid here; only the frames it refers to are deleted after saving,
        // so the refusal has to come from looking for them.
        if (missingFrames) {
            LabelingRig other;
            buildScene(other, dir.filePath("gone"));
            QVERIFY(other.labeling.saveProject(project));
            QVERIFY(QDir(dir.filePath("gone")).removeRecursively());
        } else {
            QFile f(project);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }

        LabelingRig rig;
        buildScene(rig, dir.filePath("open"));
        // A successful load ends with layer 0 active and the mode Idle. Starting from layer 1 and
        // Active makes even a partly applied load visible.
        build(rig.labeling).active(1, VideoLabeling::Active);
        // Held by value, so that changes to the controller's list cannot alter what is compared
        // later.
        const QList<LayerObject> layersBefore = rig.labeling.layers();
        const QImage imageBefore = rig.labeling.sequence().image;
        QSignalSpy anySignal(&rig.labeling.sequence(), &VideoSequence::NumFramesChanged);

        QVERIFY(!rig.labeling.loadProject(project));
        QVERIFY(!rig.labeling.errorString().isEmpty());
        const VideoLabeling &l = rig.labeling;
        QCOMPARE(l.layers().size(), layersBefore.size());
        for (int i = 0; i < layersBefore.size(); ++i) {
            // Frame 1 lies inside both layers' ranges, 1..2 and 0..2, so real outlines are
            // compared.
            QCOMPARE(l.layers()[i].name, layersBefore[i].name);
            QCOMPARE(l.layers()[i].contourAt(1).points, layersBefore[i].contourAt(1).points);
        }
        QCOMPARE(l.sequence().folder, dir.filePath("open") + "/");
        QCOMPARE(l.numFrames(), 3);
        QCOMPARE(l.currentFrame(), 1);
        QCOMPARE(l.activeLayerIndex(), 1);
        QCOMPARE(l.mode(), VideoLabeling::Active);
        QCOMPARE(l.sequence().image, imageBefore);
        QCOMPARE(anySignal.size(), 0);
    }

    void failedSaveKeepsThePreviousFile()
    {
        QTemporaryDir dir;
        LabelingRig rig;
        buildScene(rig, dir.filePath("clip"));
        const QString project = dir.filePath("clip.xml");
        QVERIFY(rig.labeling.saveProject(project));
        // Taken after a good save, so the refused save below has a valid file it could damage.
        const QByteArray before = fileBytes(project);
        // A frame name that is not a plain file name cannot be saved.
        rig.labeling.sequence().fileList[0] = QStringLiteral("../escape.png");
        QVERIFY(!rig.labeling.saveProject(project));
        QVERIFY(!rig.labeling.errorString().isEmpty());
        QCOMPARE(fileBytes(project), before);
        // Saving does not create missing folders; it fails.
        QVERIFY(!rig.labeling.saveProject(dir.filePath("no/such/folder/clip.xml")));
    }

    void labelImages_data()
    {
        QTest::addColumn<bool>("trailingSlash");
        QTest::newRow("folder without /") << false;
        QTest::newRow("folder with /") << true;
    }

    // One label image per frame, named after the frame, the annotation drawn
    // only in the frames a layer spans.
    void labelImages()
    {
        QFETCH(bool, trailingSlash);
        QTemporaryDir dir;
        LabelingRig rig;
        writeFrames(dir.filePath("clip"), 3);
        rig.open(dir.filePath("clip"));
        LayerObject layer = polygonLayer(3, square(40, 30, 50), 1, 2, 0);
        rig.labeling.setLayers(QList<LayerObject>(rig.labeling.layers()) << layer);
        rig.setZoom(4); // the export ignores the view
        const int frameBefore = rig.labeling.currentFrame();
        QDir().mkpath(dir.filePath("out"));

        // Both spellings of the folder must give the same files. Joining without a separator would
        // put "outLabel f000.png" beside the folder instead.
        QVERIFY(rig.labeling.exportLabels(dir.filePath("out") + (trailingSlash ? "/" : "")));
        QVERIFY(rig.labeling.interactionEnabled);
        // The override cursor belongs to the whole application, so one left behind would outlast
        // this export.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        QCOMPARE(rig.labeling.currentFrame(), frameBefore);
        // The exact list also rules out stray files. QDir sorts by name ignoring case, which puts
        // the space in "Label f000.png" before the s of "labels.json".
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files),
                 QStringList({"Label f000.png", "Label f001.png", "Label f002.png",
                              "labels.json"}));
        for (int k = 0; k < 3; ++k) {
            const QImage label(dir.filePath("out/Label f00%1.png").arg(k));
            QCOMPARE(label.size(), QSize(160, 120));
            // Inside the square the hover fill tints the grey frame.
            const bool drawn = label.pixel(65, 55) != qRgb(90, 90, 90);
            // The layer spans 1..2, so frame 0 must stay plain grey at the centre of the square,
            // 40 + 25 and 30 + 25.
            QCOMPARE(drawn, k >= 1);
            QCOMPARE(label.pixel(150, 110), qRgb(90, 90, 90));
        }
    }

    void labelImagesOfPalettedFramesCarryTheAnnotation_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("indexed") << int(QImage::Format_Indexed8);
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
    }

    // QPainter cannot paint on an Indexed8 image, and a Grayscale8 one cannot hold colours, so the
    // annotation must still show up for frames stored that way.
    void labelImagesOfPalettedFramesCarryTheAnnotation()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        for (int k = 0; k < 2; ++k) {
            QImage frame(120, 90, QImage::Format_RGB32);
            // A uniform frame means that any difference between two pixels of the label image
            // comes from the annotation.
            frame.fill(QColor(100, 100, 100));
            QVERIFY(
                frame.convertToFormat(QImage::Format(format)).save(dir.filePath("f%1.png").arg(k)));
        }
        LabelingRig rig;
        rig.open(dir.path());
        // Confirms that the frame was loaded in the format under test; had it been converted on
        // loading, the row would prove nothing.
        QCOMPARE(rig.labeling.sequence().image.format(), QImage::Format(format));
        rig.labeling.setLayers(QList<LayerObject>(rig.labeling.layers())
                               << polygonLayer(2, square(30, 30, 40), 0, 1, 0));
        QVERIFY(rig.labeling.exportFrame(0, dir.filePath("label.png"), 95));
        const QImage label(dir.filePath("label.png"));
        QCOMPARE(label.size(), QSize(120, 90));
        // The point 50,50 is the middle of the square, 30 + 20 each way, and 5,5 lies well outside
        // it.
        QVERIFY(label.pixel(50, 50) != label.pixel(5, 5));
    }

    void unwritableFramesAreReported()
    {
        QTemporaryDir dir;
        LabelingRig rig;
        writeFrames(dir.filePath("clip"), 2);
        rig.open(dir.filePath("clip"));
        QVERIFY(!rig.labeling.exportLabels(dir.filePath("missing/folder")));
        // The message gives a tally, here both frames of the two-frame clip.
        QVERIFY(rig.labeling.errorString().contains("2 of 2"));
        // A failed export must hand back control just as a successful one does.
        QVERIFY(rig.labeling.interactionEnabled);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // Frame names reach the export only as plain file names; one that would
    // leave the chosen folder is refused before anything is written.
    void exportNeverWritesOutsideTheFolder()
    {
        QTemporaryDir dir;
        LabelingRig rig;
        writeFrames(dir.filePath("clip"), 2);
        rig.open(dir.filePath("clip"));
        QDir().mkpath(dir.filePath("out/sub"));
        rig.labeling.sequence().fileList[1] = QStringLiteral("../f001.png");
        // From clip/sub/ the name ../f001.png leads to the existing clip/f001.png. The frame can
        // therefore be read, and the refusal must be due to its name.
        rig.labeling.sequence().folder = dir.filePath("clip/sub") + "/";
        QDir().mkpath(dir.filePath("clip/sub"));
        // Frame 0 gets a readable copy in the new folder, so it could be exported. QFile::copy
        // creates no folders, hence the mkpath first.
        QFile::copy(dir.filePath("clip/f000.png"), dir.filePath("clip/sub/f000.png"));
        QVERIFY(!rig.labeling.exportLabels(dir.filePath("out/sub")));
        QVERIFY(!QFile::exists(dir.filePath("out/Label ../f001.png")));
        QCOMPARE(QDir(dir.filePath("out")).entryList(QDir::Files), QStringList());
        // Even the harmless frame 0 is not written, which shows that the names are checked before
        // the first image is saved.
        QCOMPARE(QDir(dir.filePath("out/sub")).entryList(QDir::Files), QStringList());
    }
};

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestLabelingFiles)
#include "tst_labelingfiles.moc"
