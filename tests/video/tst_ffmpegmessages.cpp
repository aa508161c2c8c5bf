// FfmpegMessages: FFmpeg's error messages reach the messages object of the
// import whose context logs them, and no other, from whichever thread.
#include "../common/warnings.h"
#include "ffmpegsupport.h"

#include <QTest>

#include <memory>
#include <thread>

using namespace VideoImporting;

namespace {

// Checks which FFmpeg log lines end up in an FfmpegMessages object, by logging through av_log and
// reading first() back. The tests allocate bare contexts, attach those to be watched and then log,
// so attach comes before av_log throughout. No context is opened on a stream; it serves as the
// identity a message is logged under. The messages object is declared before the contexts, so it
// is destroyed after them.
std::unique_ptr<AVCodecContext, CodecFreer> newCodecContext()
{
    // A null codec is enough here: av_log needs a struct that starts with an AVClass pointer, not
    // an open decoder.
    return std::unique_ptr<AVCodecContext, CodecFreer>(avcodec_alloc_context3(nullptr));
}

} // namespace

class TestFfmpegMessages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { quietenFfmpeg(); }
    void init() { failOnUnexpectedWarnings(); }

    void keepsWhatItsContextLogs_data();
    void keepsWhatItsContextLogs();
    void keepsTheFirstErrorOnly();
    void importsAtOnceKeepTheirOwn();
    void keepsMessagesOfOtherThreads();
};

void TestFfmpegMessages::keepsWhatItsContextLogs_data()
{
    QTest::addColumn<QString>("context"); // "codec", "format" or "none"
    QTest::addColumn<bool>("attached");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("kept");

    QTest::newRow("error of an attached codec context")
        << "codec" << true << AV_LOG_ERROR << "Invalid data found";
    QTest::newRow("fatal error of an attached format context")
        << "format" << true << AV_LOG_FATAL << "Invalid data found";
    QTest::newRow("warning of an attached codec context")
        << "codec" << true << AV_LOG_WARNING << "";
    QTest::newRow("error of a context attached to nothing")
        << "codec" << false << AV_LOG_ERROR << "";
    QTest::newRow("error without a context") << "none" << false << AV_LOG_ERROR << "";
}

void TestFfmpegMessages::keepsWhatItsContextLogs()
{
    QFETCH(QString, context);
    QFETCH(bool, attached);
    QFETCH(int, level);
    QFETCH(QString, kept);

    FfmpegMessages messages;
    const auto codec = newCodecContext();
    const std::unique_ptr<AVFormatContext, FormatCloser> format(avformat_alloc_context());
    QVERIFY(codec && format);
    // Stays null for the "none" row, which av_log accepts as a message without a context.
    void *logger = nullptr;
    if (context == QLatin1String("codec")) {
        if (attached)
            messages.attach(codec.get());
        logger = codec.get();
    } else if (context == QLatin1String("format")) {
        if (attached)
            messages.attach(format.get());
        logger = format.get();
    }
    // The run of spaces, the full stop and the line break are there to be tidied: the kept text is
    // "Invalid data found".
    av_log(logger, level, "Invalid   data found.\n");
    QCOMPARE(messages.first(), kept);
}

void TestFfmpegMessages::keepsTheFirstErrorOnly()
{
    FfmpegMessages messages;
    const auto codec = newCodecContext();
    QVERIFY(codec);
    messages.attach(codec.get());
    // Must not take the one slot: were the warning kept, first() would give it instead of the
    // error.
    av_log(codec.get(), AV_LOG_WARNING, "a warning first\n");
    // Logged with an argument, so the kept text has to be the expanded "first error 1", not the
    // format string.
    av_log(codec.get(), AV_LOG_ERROR, "first error %d\n", 1);
    av_log(codec.get(), AV_LOG_ERROR, "second error\n");
    QCOMPARE(messages.first(), QStringLiteral("first error 1"));
}

// Two imports running at once (the window's and another one's) each report
// their own first message.
void TestFfmpegMessages::importsAtOnceKeepTheirOwn()
{
    FfmpegMessages one;
    FfmpegMessages two;
    const auto first = newCodecContext();
    const auto second = newCodecContext();
    QVERIFY(first && second);
    one.attach(first.get());
    two.attach(second.get());
    // The second import logs first, so a store shared by both objects would give this text to
    // one.first() as well.
    av_log(second.get(), AV_LOG_ERROR, "second import's error\n");
    av_log(first.get(), AV_LOG_ERROR, "first import's error\n");
    QCOMPARE(one.first(), QStringLiteral("first import's error"));
    QCOMPARE(two.first(), QStringLiteral("second import's error"));
}

// The decoder's frame threads log under the import's context from threads of
// their own.
void TestFfmpegMessages::keepsMessagesOfOtherThreads()
{
    FfmpegMessages messages;
    const auto codec = newCodecContext();
    QVERIFY(codec);
    messages.attach(codec.get());
    AVCodecContext *context = codec.get();
    std::thread worker([context] { av_log(context, AV_LOG_ERROR, "from a decoder thread\n"); });
    // Joining before first() makes sure the message has been logged, and that codec outlives the
    // thread's use of its raw pointer.
    worker.join();
    QCOMPARE(messages.first(), QStringLiteral("from a decoder thread"));
}

QTEST_GUILESS_MAIN(TestFfmpegMessages)
#include "tst_ffmpegmessages.moc"
