// "Track between key frames": the blended forward and backward runs meet both
// key frames, follow the object at least as well as a forward run alone over
// the same frames, and refuse what cannot be tracked.
#include "../common/warnings.h"
#include "blobclip.h"
#include "trackbetween.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr int frameCount = 10;

double meanDistance(const QList<QPointF> &a, const QList<QPointF> &b)
{
    double sum = 0;
    for (qsizetype k = 0; k < a.size(); ++k)
        sum += QLineF(a.at(k), b.at(k)).length();
    return a.isEmpty() ? 0 : sum / double(a.size());
}

} // namespace

Q_DECLARE_METATYPE(TrackingMode)

class TestTrackBetween : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList paths;
    QList<QList<QPointF>> truth;

    // The blob layer with the true outline at key frames 0 and `last`, and a
    // stale copy of frame 0's outline in between.
    LayerObject keyedLayer(int last) const
    {
        LayerObject layer = startingLayer(frameCount, truth.first());
        layer.endFrame = last;
        for (int f = 1; f <= last; ++f) {
            layer.contours[f] = layer.contours[0];
            layer.contours[f].setAllLabeled(false);
        }
        for (qsizetype k = 0; k < truth.at(last).size(); ++k)
            layer.contours[last].setPoint(int(k), truth.at(last).at(k), true);
        layer.globalLabel[last] = true;
        return layer;
    }

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(writeBlobClip(QDir(dir.path()), frameCount, paths, truth));
    }

    void blendsBothRuns_data()
    {
        QTest::addColumn<TrackingMode>("mode");
        QTest::newRow("classic") << TrackingMode::Classic;
        QTest::newRow("robust") << TrackingMode::Robust;
    }

    void blendsBothRuns()
    {
        QFETCH(TrackingMode, mode);
        const int last = frameCount - 1;
        const QList<LayerObject> layers{keyedLayer(last)};
        const BetweenKeyFrames between =
            trackBetweenKeyFrames(layers, 0, 0, last, mode, frameFileReader(paths));
        QVERIFY2(between.ok, qPrintable(between.reason));
        QCOMPARE(between.first, 0);
        QCOMPARE(between.last, last);
        QCOMPARE(between.contours.size(), last - 1);

        // A forward run alone over the same frames.
        QList<LayerObject> forward{startingLayer(frameCount, truth.first())};
        trackLayer(forward, 0, paths, 0, true, last - 1, mode, {});
        double blendedError = 0;
        double forwardError = 0;
        for (int f = 1; f < last; ++f) {
            const QList<QPointF> &c = between.contours.at(f - 1);
            QCOMPARE(c.size(), truth.at(f).size());
            blendedError += meanDistance(c, truth.at(f));
            forwardError += meanDistance(forward.first().contours.at(f).points, truth.at(f));
        }
        blendedError /= last - 1;
        forwardError /= last - 1;
        qInfo("mean error between the key frames: blended %.3f px, forward only %.3f px",
              blendedError, forwardError);
        QVERIFY2(blendedError < 1.5, qPrintable(QString::number(blendedError)));
        QVERIFY2(blendedError <= forwardError + 0.05, qPrintable(QString::number(blendedError)));
        // Next to the later key frame the outline is nearly that key frame's
        // run: within one frame's motion of the key outline.
        QVERIFY(meanDistance(between.contours.last(), truth.at(last)) < 4.0);
    }

    void refusals_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("adjacent key frames") << 3 << 4;
        QTest::newRow("a key frame outside the range") << 0 << frameCount - 1;
        QTest::newRow("reversed") << 5 << 0;
    }

    void refusals()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        const QList<LayerObject> layers{keyedLayer(5)};
        const BetweenKeyFrames between =
            trackBetweenKeyFrames(layers, 0, first, last, TrackingMode::Robust,
                                  frameFileReader(paths));
        QVERIFY(!between.ok);
        QVERIFY(!between.reason.isEmpty());
        QVERIFY(between.contours.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTrackBetween)
#include "tst_trackbetween.moc"
