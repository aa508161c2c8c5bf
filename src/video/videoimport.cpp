#include "videoimport.h"

#include "clipinfo.h"
#include "ffmpegsupport.h"
#include "framewriterpool.h"
#include "streamcheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <climits>
#include <memory>

using namespace VideoImporting;

namespace {

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// The stream's frame rate: its average, else the container's base rate; 0
// when neither is known.
double framesPerSecond(const AVStream *stream)
{
    for (const AVRational rate : {stream->avg_frame_rate, stream->r_frame_rate}) {
        if (rate.num > 0 && rate.den > 0)
            return av_q2d(rate);
    }
    return 0;
}

// Puts the finished `partial` folder in the place of `outDir`; an existing
// `outDir` is removed only once the new one stands.
bool putInPlace(const QString &partial, const QString &outDir, QString *error)
{
    QDir dir;
    // A name of our own for the old folder, never one that is there already.
    QString old = outDir + QStringLiteral(".old");
    for (int k = 2; QFileInfo::exists(old); ++k)
        old = outDir + QStringLiteral(".old") + QString::number(k);
    const bool hadOld = QFileInfo::exists(outDir);
    if (hadOld) {
        if (!dir.rename(outDir, old))
            return fail(error, QStringLiteral("Cannot replace %1.").arg(outDir));
    }
    if (!dir.rename(partial, outDir)) {
        if (hadOld)
            dir.rename(old, outDir);
        return fail(error, QStringLiteral("Cannot rename %1 to %2.").arg(partial, outDir));
    }
    if (hadOld)
        QDir(old).removeRecursively();
    return true;
}

// The demuxer and the decoder of the video stream of an opened file.
struct OpenedVideo
{
    std::unique_ptr<AVFormatContext, FormatCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    AVStream *stream = nullptr;
    int streamIndex = -1;
};

// Opens `video` and the decoder of its video stream with `decoderThreads`
// (0: FFmpeg's choice); the other streams are skipped. What the demuxer and
// the decoder log goes to `messages`.
bool openVideo(const QString &video, int decoderThreads, FfmpegMessages &messages,
               OpenedVideo &opened, QString *error)
{
    const QString shownName = QDir::toNativeSeparators(video);
    // Open through the file protocol only, so that no name is taken for a
    // network address or a device.
    AVFormatContext *rawFormat = avformat_alloc_context();
    if (!rawFormat)
        return fail(error, QStringLiteral("Not enough memory to decode the video."));
    messages.attach(rawFormat);
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(video).absoluteFilePath());
    int rc = avformat_open_input(&rawFormat, url.constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(error, QStringLiteral("%1 is not a video file that can be read (%2).")
                               .arg(shownName, ffmpegError(rc)));
    opened.format.reset(rawFormat);
    AVFormatContext *format = opened.format.get();
    rc = avformat_find_stream_info(format, nullptr);
    if (rc < 0)
        return fail(error, QStringLiteral("%1 is not a video file that can be read (%2).")
                               .arg(shownName, ffmpegError(rc)));

    const AVCodec *decoder = nullptr;
    const int streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex == AVERROR_DECODER_NOT_FOUND)
        return fail(
            error,
            QStringLiteral("The video in %1 is in a format that is not supported.").arg(shownName));
    if (streamIndex < 0 || (format->streams[streamIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return fail(error, QStringLiteral("%1 contains no video.").arg(shownName));
    AVStream *stream = format->streams[streamIndex];
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    opened.stream = stream;
    opened.streamIndex = streamIndex;

    opened.codec.reset(avcodec_alloc_context3(decoder));
    AVCodecContext *codec = opened.codec.get();
    if (!codec || avcodec_parameters_to_context(codec, stream->codecpar) < 0)
        return fail(error, QStringLiteral("Cannot set up the video decoder."));
    messages.attach(codec);
    codec->thread_count = decoderThreads;
    // A header may claim any size: frames beyond 8K are refused by the
    // decoder before their buffers are made.
    codec->max_pixels = 8192 * 8192;
    codec->pkt_timebase = stream->time_base;
    rc = avcodec_open2(codec, decoder, nullptr);
    if (rc < 0)
        return fail(
            error,
            QStringLiteral("Cannot decode the video in %1 (%2).").arg(shownName, ffmpegError(rc)));
    return true;
}

// Whatever ends the import early takes the unfinished folder with it.
struct PartialRemover
{
    QString path;
    bool keep = false;
    PartialRemover(const PartialRemover &) = delete;
    PartialRemover &operator=(const PartialRemover &) = delete;
    ~PartialRemover()
    {
        if (!keep)
            QDir(path).removeRecursively();
    }
};

// Reads the video stream to its end, hands each frame decoded to the writers
// and tells `progress` of each frame written, in order.
class DecodeLoop
{
public:
    DecodeLoop(OpenedVideo &video, WriterPool &pool, StreamCheck &check,
               const ImportProgress &progress, int expected, int *framesWritten, bool exact)
        : m_video(video)
        , m_pool(pool)
        , m_check(check)
        , m_progress(progress)
        , m_expected(expected)
        , m_framesWritten(framesWritten)
        , m_exact(exact)
    {}

    // Decodes every packet with `packet` and `frame` as buffers and waits for
    // the writers; false when the import ended early (cancelled or a write
    // failed).
    bool run(AVPacket *packet, AVFrame *frame);

    int shown() const { return m_shown; }
    int packetsSeen() const { return m_packetsSeen; }
    bool cancelled() const { return m_cancelled; }

private:
    bool sendPacket(AVPacket *packet);
    bool report(bool wait);
    bool receive();

    OpenedVideo &m_video;
    WriterPool &m_pool;
    StreamCheck &m_check;
    const ImportProgress &m_progress;
    const int m_expected;
    int *const m_framesWritten;
    const bool m_exact;
    AVFrame *m_frame = nullptr;
    int m_packetsSeen = 0; // video packets of any kind
    bool m_cancelled = false;
    int m_shown = 0; // frames written and told to `progress`
};

// Tells `progress` of the frames written since; false ends the import.
bool DecodeLoop::report(bool wait)
{
    const int written = m_pool.written(m_shown, wait);
    while (m_shown < written) {
        ++m_shown;
        if (m_framesWritten)
            *m_framesWritten = m_shown;
        if (m_progress && !m_progress(m_shown, m_expected)) {
            m_cancelled = true;
            return false;
        }
    }
    return m_pool.failure().isEmpty();
}

// Hands every frame the decoder has ready to the writers.
bool DecodeLoop::receive()
{
    AVCodecContext *codec = m_video.codec.get();
    for (;;) {
        const int got = avcodec_receive_frame(codec, m_frame);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0) {
            m_check.decodeError(got);
            return true;
        }
        // Concealed: a picture, but not the one in the video.
        const bool concealed =
            m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT);
        m_check.frameDecoded(m_frame->best_effort_timestamp, concealed);
        if (concealed) {
            av_frame_unref(m_frame);
            continue;
        }
        m_pool.submit(av_frame_clone(m_frame));
        av_frame_unref(m_frame);
        if (!report(false))
            return false;
    }
}

// One packet of the video stream to the decoder; false ends the import.
bool DecodeLoop::sendPacket(AVPacket *packet)
{
    AVCodecContext *codec = m_video.codec.get();
    ++m_packetsSeen;
    // An empty packet would tell the decoder that the input ended.
    if (packet->size <= 0)
        return true;
    // After damage a decoder may stay lost past the next key
    // frame: it gives what it holds and starts afresh there.
    if (m_exact && (packet->flags & AV_PKT_FLAG_KEY) && m_check.errorsSinceKeyFrame()) {
        avcodec_send_packet(codec, nullptr);
        const bool going = receive();
        avcodec_flush_buffers(codec);
        if (!going)
            return false;
    }
    m_check.packetSent(packet);
    const int sent = avcodec_send_packet(codec, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN))
        m_check.decodeError(sent);
    return receive();
}

bool DecodeLoop::run(AVPacket *packet, AVFrame *frame)
{
    m_frame = frame;
    // Every packet goes to the decoder, a damaged one too (it may hold frames
    // that can be read); what the decoder refuses is counted, and so is a
    // read error, which ends the input like its end does.
    bool going = true;
    while (going) {
        const int rc = av_read_frame(m_video.format.get(), packet);
        if (rc < 0) {
            if (rc != AVERROR_EOF)
                m_check.readEnded(ffmpegError(rc));
            break;
        }
        if (packet->stream_index == m_video.streamIndex)
            going = sendPacket(packet);
        av_packet_unref(packet);
    }
    if (going) {
        avcodec_send_packet(m_video.codec.get(), nullptr);
        going = receive();
    }
    while (going && m_shown < m_pool.submitted())
        going = report(true);
    m_pool.stop();
    return going;
}

// Gives frame k of `partial` (0-based, in the order decoded) the name of its
// number in the video, numbers.at(k), and removes it where that is 0.
bool renameToNumbers(const QString &partial, const QList<int> &numbers,
                     ImportOptions::Format format, QString *error)
{
    // Each frame under its own number, by way of a name of its own (the
    // numbers need not follow the order the frames came in); the frames
    // not trusted go.
    const QString prefix = partial + QStringLiteral("/moving_");
    for (qsizetype k = 0; k < numbers.size(); ++k) {
        const QString from = partial + QLatin1Char('/') + importedFrameName(int(k) + 1, format);
        const bool ok = numbers.at(k) == 0
                            ? QFile::remove(from)
                            : QFile::rename(from, prefix + importedFrameName(numbers.at(k), format));
        if (!ok)
            return fail(error, QStringLiteral("Cannot rename %1.").arg(from));
    }
    for (const int number : numbers) {
        if (number == 0)
            continue;
        const QString name = importedFrameName(number, format);
        if (!QFile::rename(prefix + name, partial + QLatin1Char('/') + name))
            return fail(error, QStringLiteral("Cannot rename %1.").arg(prefix + name));
    }
    return true;
}

// What a pass that read a damaged stream does: asks for an exact pass
// (`*again`) when frame threads blurred the decode errors, otherwise keeps the
// trusted frames under their own numbers if the caller accepts them.
bool keepDamagedFrames(const StreamCheck &check, const OpenedVideo &video,
                       const FfmpegMessages &messages, const QString &partial,
                       const ImportOptions &options, bool exact, const QString &shownName,
                       QString *error, int *framesWritten, bool *again)
{
    if (!exact && video.codec->thread_count > 1 && check.hasDecodeErrors()) {
        *again = true;
        return false;
    }
    ImportDamage damage;
    // Packets decoding at once, of which the one at fault is not known.
    const int delay = std::max(0, video.codec->thread_count - 1);
    const QList<int> numbers = check.numbers(delay, damage, messages.first());
    if (!damage.numbersKnown || damage.framesRead == 0 || !options.acceptDamage
        || !options.acceptDamage(damage))
        return fail(error, QStringLiteral("%1 is damaged: %2").arg(shownName, damage.summary()));
    if (framesWritten)
        *framesWritten = damage.framesRead;
    return renameToNumbers(partial, numbers, options.format, error);
}

} // namespace

QString defaultFrameFolder(const QString &video)
{
    const QFileInfo info(video);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
           + QStringLiteral("_frames");
}

QString importedFrameName(int number, ImportOptions::Format format)
{
    return QString::asprintf("frame_%05d.", number)
           + QLatin1String(format == ImportOptions::Format::Png ? "png" : "jpg");
}

namespace {

// One pass of the import. With frame threads the decoder tells an error some
// packets late, which blurs where the damage is; a pass that meets decode
// errors asks for `*again` with one decoder thread,
// which tells each error at its packet.
bool importPass(const QString &video, const QString &outDirGiven, const ImportOptions &options,
                const ImportProgress &progress, QString *error, int *framesWritten, bool exact,
                bool *again)
{
    quietenFfmpeg();
    // Outlives the contexts of `opened`, which log to it.
    FfmpegMessages messages;
    // "DIR/" names DIR: its unfinished twin is "DIR.partial", not "DIR/.partial".
    const QString outDir = QDir::cleanPath(outDirGiven);
    if (framesWritten)
        *framesWritten = 0;
    const QString shownName = QDir::toNativeSeparators(video);
    if (!QFileInfo(video).isFile())
        return fail(error, QStringLiteral("%1 is not a file.").arg(shownName));
    if (QFileInfo::exists(outDir) && !options.replaceExisting)
        return fail(error, QStringLiteral("%1 already exists.").arg(outDir));

    OpenedVideo opened;
    if (!openVideo(video, exact ? 1 : options.threads, messages, opened, error))
        return false;

    const QString partial = outDir + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    if (!QDir().mkpath(partial))
        return fail(error, QStringLiteral("Cannot create the folder %1.").arg(partial));
    PartialRemover remover{partial};

    const int expected = expectedFrames(opened.stream, opened.format.get());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(error, QStringLiteral("Not enough memory to decode the video."));
    const int threads = options.encodeThreads > 0 ? options.encodeThreads
                                                  : std::max(1, QThread::idealThreadCount());
    WriterPool pool(partial, options, uprightTransform(opened.stream), threads);

    StreamCheck check;
    DecodeLoop loop(opened, pool, check, progress, expected, framesWritten, exact);
    loop.run(packet.get(), frame.get());

    if (loop.cancelled())
        return fail(error, QStringLiteral("The import was cancelled."));
    if (!pool.failure().isEmpty())
        return fail(error, pool.failure());
    if (loop.shown() == 0)
        return fail(error,
                    QStringLiteral("No frame could be decoded from %1%2.")
                        .arg(shownName, messages.first().isEmpty()
                                            ? QString()
                                            : QStringLiteral(" (%1)").arg(messages.first())));

    // A damaged stream: frames the container lists that never came, packets
    // the decoder refused, concealed frames, frames without a timestamp.
    const AVStream *stream = opened.stream;
    const int listed =
        stream->nb_frames > 0 ? int(std::min<int64_t>(stream->nb_frames, INT32_MAX)) : 0;
    if (check.damaged(listed, loop.packetsSeen())
        && !keepDamagedFrames(check, opened, messages, partial, options, exact, shownName, error,
                              framesWritten, again))
        return false;
    // The clip's frame rate travels with its frames.
    ClipInfo info;
    info.framesPerSecond = framesPerSecond(stream);
    info.source = QFileInfo(video).fileName();
    if (!writeClipInfo(partial, info, error) || !putInPlace(partial, outDir, error))
        return false;
    remover.keep = true;
    return true;
}

} // namespace

bool importVideo(const QString &video, const QString &outDir, const ImportOptions &options,
                 const ImportProgress &progress, QString *error, int *framesWritten)
{
    bool again = false;
    if (importPass(video, outDir, options, progress, error, framesWritten, false, &again))
        return true;
    return again
           && importPass(video, outDir, options, progress, error, framesWritten, true, &again);
}

QString ImportDamage::summary() const
{
    QString text =
        QStringLiteral("%1 of %2 frames could be read").arg(framesRead).arg(framesInVideo);
    if (numbersKnown)
        text += QStringLiteral(" (frames %1)").arg(framesReadList);
    else
        text += QStringLiteral(", at places in the video that cannot be told");
    return text + QStringLiteral(": ") + problem + QLatin1Char('.');
}
