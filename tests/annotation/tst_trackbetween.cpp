// "Track between key frames": the blended forward and backward runs meet both
// key frames, follow the object at least as well as a forward run alone over
// the same frames, and refuse what cannot be tracked.
#include "../common/warnings.h"
#include "blobclip.h"
#include "trackbetween.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int frameCount = 10;

double meanDistance(const QList<QPointF> &a, const QList<QPointF> &b)
{
    double sum = 0;
    for (qsizetype k = 0; k < a.size(); ++k)
        sum += QLineF(a.at(k), b.at(k)).length();
    return a.isEmpty() ? 0 : sum / double(a.size());
}

constexpr int span = 10; // of the runs made up below
constexpr int corners = 4;

// A square moving right by a pixel a frame: vertex k at offset `at`.
QPointF truePoint(int at, qsizetype k)
{
    const QPointF corner[corners] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    return corner[k] + QPointF(at, 0);
}

// A run over offsets 0 .. span whose outline at `at` is the truth moved by
// error(at, k), reaching the offsets `from` .. `to`, its key frame at `key`.
BetweenRun madeUpRun(int key, int from, int to,
                     const std::function<QPointF(int at, qsizetype k)> &error)
{
    BetweenRun run = BetweenRun::empty(span + 1);
    for (int at = 0; at <= span; ++at) {
        if (at != key && (at < from || at > to))
            continue;
        for (qsizetype k = 0; k < corners; ++k)
            run.outlines[at].append(truePoint(at, k) + (at == key ? QPointF() : error(at, k)));
    }
    return run;
}

double distanceToTruth(const QList<QPointF> &outline, int at)
{
    double worst = 0;
    for (qsizetype k = 0; k < outline.size(); ++k)
        worst = std::max(worst, QLineF(outline.at(k), truePoint(at, k)).length());
    return outline.size() == corners ? worst : 1e9;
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

    // Two runs that drift steadily away from their key frames, in different
    // directions: the blend takes the drift out and gives the truth, where
    // blending them by time alone leaves t (1 - t) of the two drifts.
    void steadyDriftIsTakenOut()
    {
        const QPointF e(3, -2);
        const QPointF g(-1, 4);
        const BetweenRun forward = madeUpRun(0, 1, span, [&](int at, qsizetype) {
            return e * (double(at) / span);
        });
        const BetweenRun backward = madeUpRun(span, 0, span - 1, [&](int at, qsizetype) {
            return g * (double(span - at) / span);
        });
        const QList<QList<QPointF>> blended =
            blendBetweenRuns(forward, backward, 100, 100 + span, corners);
        QCOMPARE(blended.size(), span - 1);
        for (int at = 1; at < span; ++at)
            QVERIFY2(distanceToTruth(blended.at(at - 1), at) < 1e-9, qPrintable(QString::number(at)));

        BetweenBlend byTime;
        byTime.splitDisagreement = false;
        const QList<QList<QPointF>> timed =
            blendBetweenRuns(forward, backward, 100, 100 + span, corners, byTime);
        QVERIFY(distanceToTruth(timed.at(span / 2 - 1), span / 2) > 0.4);
    }

    // A forward run that is lost after offset 3 (it ended, or its tracker was
    // unsure there) hands over to the backward run before it is lost: from
    // offset 4 on the outline is the backward run's, and at 3 it is already
    // nearer the backward run's than the time rule would put it.
    void lostRunHandsOver_data()
    {
        QTest::addColumn<bool>("ended");
        QTest::newRow("ended early") << true;
        QTest::newRow("unsure") << false;
    }

    void lostRunHandsOver()
    {
        QFETCH(bool, ended);
        const QPointF off(0, 6);
        BetweenRun forward = madeUpRun(0, 1, ended ? 3 : span, [&](int, qsizetype) { return off; });
        if (!ended) {
            forward.confidence.fill(0.9);
            forward.confidence[3] = 0.2;
        }
        const BetweenRun backward = madeUpRun(span, 0, span - 1, [](int, qsizetype) {
            return QPointF();
        });
        const QList<QList<QPointF>> blended = blendBetweenRuns(forward, backward, 0, span, corners);
        for (int at = 4; at < span; ++at)
            QCOMPARE(blended.at(at - 1), backward.outlines.at(at));
        // The time rule would leave 1 - 3/10 of the forward run's error at 3.
        QVERIFY(distanceToTruth(blended.at(2), 3) < 0.5 * off.y());
        QVERIFY(distanceToTruth(blended.at(0), 1) < off.y());
    }

    // Both runs ended early: the frames neither reached move from the forward
    // run's last outline to the backward run's; with no frame tracked by
    // either, nothing is blended.
    void gapBetweenEarlyEnds()
    {
        const BetweenRun forward = madeUpRun(0, 1, 2, [](int, qsizetype) { return QPointF(); });
        const BetweenRun backward = madeUpRun(span, 8, span - 1, [](int, qsizetype) {
            return QPointF();
        });
        const QList<QList<QPointF>> blended = blendBetweenRuns(forward, backward, 0, span, corners);
        for (int at = 3; at < 8; ++at) {
            const double w = (at - 2) / 6.0;
            for (qsizetype k = 0; k < corners; ++k) {
                const QPointF expected = (1 - w) * truePoint(2, k) + w * truePoint(8, k);
                QVERIFY(QLineF(blended.at(at - 1).at(k), expected).length() < 1e-9);
            }
        }
        const BetweenRun none = madeUpRun(0, 1, 0, [](int, qsizetype) { return QPointF(); });
        const BetweenRun noneBack = madeUpRun(span, span, 0, [](int, qsizetype) { return QPointF(); });
        for (const QList<QPointF> &c : blendBetweenRuns(none, noneBack, 0, span, corners))
            QVERIFY(c.isEmpty());
    }

    // The forward run jumps off at offset 5 on every vertex, but its tracker
    // says so only of vertex 0: vertex 0 ends nearer the truth than vertex 1.
    void vertexConfidenceDecides()
    {
        const QPointF jump(8, 0);
        BetweenRun forward = madeUpRun(0, 1, span, [&](int at, qsizetype) {
            return at >= 5 ? jump : QPointF();
        });
        for (int at = 1; at <= span; ++at)
            forward.vertexConfidence[at] = {at == 5 ? 0.1 : 1.0, 1.0, 1.0, 1.0};
        const BetweenRun backward = madeUpRun(span, 0, span - 1, [](int, qsizetype) {
            return QPointF();
        });
        const QList<QList<QPointF>> blended = blendBetweenRuns(forward, backward, 0, span, corners);
        const QList<QPointF> &at6 = blended.at(5);
        const double sure = QLineF(at6.at(1), truePoint(6, 1)).length();
        const double unsure = QLineF(at6.at(0), truePoint(6, 0)).length();
        QVERIFY2(unsure < 0.6 * sure, qPrintable(QStringLiteral("%1 %2").arg(unsure).arg(sure)));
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
