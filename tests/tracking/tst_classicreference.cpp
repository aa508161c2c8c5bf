// The classic tracker against the results it gave when it was first built.
//
// The classic mode promises the same contours, to the last bit, as the tracker
// of the first release; its inner loops have been reworked for speed since,
// and every such change must keep every floating-point result. Each row runs a
// classic tracking run from the true first contour over a synthetic scene and
// hashes every stored contour, every prediction and every step's outcome; the
// hashes were taken from the first release's tracker on the same scenes. A
// failed step (or one with no visible point) restarts the run from the true
// contour, so every frame of the scene is tracked.
//
// The hashes depend on the scenes' pixels too: change nothing in how these
// scenes are rendered (tests/tracking/trackingscenes.h); a new scene gets a
// new row instead.
#include "trackingrun.h"
#include "trackingscenes.h"
#include "../common/warnings.h"

#include <QTest>

#include <cstdint>
#include <cstring>

namespace {

struct Fnv
{
    uint64_t value = 1469598103934665603ull;
    void add(const void *data, size_t size)
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i) {
            value ^= bytes[i];
            value *= 1099511628211ull;
        }
    }
    void add(const QList<QPointF> &points)
    {
        for (const QPointF &p : points) {
            const double xy[2] = {p.x(), p.y()};
            add(xy, sizeof xy);
        }
    }
};

TrackingScenes::Scene sceneNamed(const QString &name)
{
    for (const TrackingScenes::Scene &scene : TrackingScenes::evaluationScenes()) {
        if (scene.name == name)
            return scene;
    }
    return {};
}

} // namespace

class TestClassicReference : public QObject
{
    Q_OBJECT

private slots:
    void init() { failOnUnexpectedWarnings(); }

    void sameResultsAsTheFirstRelease_data();
    void sameResultsAsTheFirstRelease();
};

void TestClassicReference::sameResultsAsTheFirstRelease_data()
{
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("steps");
    QTest::addColumn<quint64>("hash");
    // Smooth translation; a layer crossing in front (visibility); rotation
    // with scaling; a small object in noise with an exposure step.
    QTest::newRow("smooth") << QStringLiteral("smooth-640") << 39 << quint64(0x9786119cfccda83bull);
    QTest::newRow("occluder") << QStringLiteral("occluder-640") << 39
                              << quint64(0x998a326e75597a3full);
    QTest::newRow("rotate and scale")
        << QStringLiteral("rotate-scale-640") << 30 << quint64(0x73768bfad04af52full);
    QTest::newRow("small object, noise, exposure")
        << QStringLiteral("small-noise-exposure-640") << 35 << quint64(0x4aea924a189264a4ull);
}

void TestClassicReference::sameResultsAsTheFirstRelease()
{
    QFETCH(QString, scene);
    QFETCH(int, steps);
    QFETCH(quint64, hash);

    const TrackingScenes::Scene chosen = sceneNamed(scene);
    QCOMPARE(chosen.name, scene);
    const TrackingScenes::Sequence sequence = TrackingScenes::render(chosen);

    Fnv fnv;
    Image<unsigned char> frame;
    frame.fromQImage(sequence.frames[0]);
    ContourTrackingRun run;
    QVERIFY(run.start(frame, sequence.contours[0]));
    run.updateVisibility(sequence.occluders[0], frame.width, frame.height);
    int tracked = 0;
    for (int f = 1; f < sequence.frames.size(); ++f) {
        frame.fromQImage(sequence.frames[f]);
        run.updateVisibility(sequence.occluders[f], frame.width, frame.height);
        const ContourTrackingRun::Step outcome = run.step(frame);
        fnv.add(run.contour());
        fnv.add(run.predicted());
        const int code = int(outcome);
        fnv.add(&code, sizeof code);
        ++tracked;
        if (outcome == ContourTrackingRun::Step::Failed
            || outcome == ContourTrackingRun::Step::NoVisiblePoint) {
            run.start(frame, sequence.contours[f]);
            run.updateVisibility(sequence.occluders[f], frame.width, frame.height);
        }
    }
    QCOMPARE(tracked, steps);
    QCOMPARE(QString::number(fnv.value, 16), QString::number(hash, 16));
}

QTEST_GUILESS_MAIN(TestClassicReference)
#include "tst_classicreference.moc"
