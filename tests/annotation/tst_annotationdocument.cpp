// The document that owns the layers: an edit is one undo step, undo and redo
// put the layers back and say so, and a tracking run's frames are in the
// layer by the time the document reports them.
#include "../common/warnings.h"
#include "annotationdocument.h"
#include "blobclip.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Drives an AnnotationDocument through its public calls and watches its signals with spies and a
// lambda. One test makes an edit between beginEdit and endEdit, then walks the undo stack back and
// forth; the other starts a background tracking run and waits for it in the event loop. Both start
// from a single layer built from the blob's true outline in frame 0, so initTestCase must have
// written the clip and filled paths and truth first.
class TestAnnotationDocument : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<QList<QPointF>> truth;
    static constexpr int frameCount = 6;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(writeBlobClip(QDir(dir.path()), frameCount, paths, truth));
    }

    void init() { failOnUnexpectedWarnings(); }

    void editsAreUndoSteps()
    {
        int active = 0;
        AnnotationDocument document(active, 10);
        document.setLayers({startingLayer(frameCount, truth.first())});
        const LayerObject before = document.layer(0);
        QSignalSpy open(&document, &AnnotationDocument::editOpenChanged);
        QSignalSpy restored(&document, &AnnotationDocument::layersRestored);

        document.beginEdit(QStringLiteral("Rename layer"), {0});
        QVERIFY(document.isEditOpen());
        document.editableLayers()[0].name = QStringLiteral("blob");
        document.endEdit();
        // One signal comes from beginEdit and one from endEdit.
        QCOMPARE(open.size(), 2);
        QCOMPARE(document.undoStack()->count(), 1);

        document.undoStack()->undo();
        // The count is 1 only after the undo, so closing the edit did not itself report restored
        // layers; the redo then makes it 2.
        QCOMPARE(restored.size(), 1);
        QVERIFY(document.layer(0).sameState(before));
        document.undoStack()->redo();
        QCOMPARE(restored.size(), 2);
        QCOMPARE(document.layer(0).name, QStringLiteral("blob"));
    }

    void trackedFramesAreStoredWhenReported()
    {
        int active = 0;
        AnnotationDocument document(active, 10);
        document.setLayers({startingLayer(frameCount, truth.first())});
        QImage first;
        QVERIFY(first.load(paths.first()));
        QList<int> storedWhenReported;
        // The check runs inside the signal handler because looking after the run would not show
        // whether a frame was stored before or after it was reported.
        connect(&document, &AnnotationDocument::frameTracked, this,
                [&](const TrackedFrame &frame) {
                    if (document.layer(0).tracked.value(frame.frame)
                        && document.layer(0).contours[frame.frame].points == frame.contour)
                        storedWhenReported << frame.frame;
                });
        QSignalSpy finished(&document, &AnnotationDocument::trackingFinished);
        // Three frames forward from frame 0 are frames 1, 2 and 3, so the six-frame clip is
        // deliberately not tracked to its end.
        QVERIFY(document.startTracking(0, 0, first, true, 3, TrackingMode::Classic, paths));
        QVERIFY(document.isTracking());
        QVERIFY(finished.wait(120000));
        QVERIFY(!document.isTracking());
        QCOMPARE(storedWhenReported, QList<int>({1, 2, 3}));
        QCOMPARE(document.trackingResult().framesTracked, 3);
        QCOMPARE(document.layer(0).endFrame, 3);
        // The run is no undo step of its own: its owner opens one around it.
        QCOMPARE(document.undoStack()->count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestAnnotationDocument)
#include "tst_annotationdocument.moc"
