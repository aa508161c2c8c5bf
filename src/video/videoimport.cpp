#include "videoimport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

struct FormatCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFreer
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScalerFreer
{
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The deprecated full-range "yuvj" formats name the range in the format; the
// scaler wants the plain format and the range given separately.
AVPixelFormat plainFormat(AVPixelFormat format, bool *fullRange)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        *fullRange = true;
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        *fullRange = true;
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        *fullRange = true;
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        *fullRange = true;
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        *fullRange = true;
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

const int32_t *displayMatrix(const AVStream *stream)
{
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    const AVPacketSideData *side =
        av_packet_side_data_get(stream->codecpar->coded_side_data,
                                stream->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
    return side && side->size >= 9 * 4 ? reinterpret_cast<const int32_t *>(side->data) : nullptr;
#else
    size_t size = 0;
    const uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    return data && size >= 9 * 4 ? reinterpret_cast<const int32_t *>(data) : nullptr;
#endif
}

// How a decoded picture must be turned to stand upright, in image coordinates
// (x right, y down). Only right angles and mirrors are applied; any other
// rotation is left as stored. Identity when the stream says nothing.
QTransform uprightTransform(const AVStream *stream)
{
    if (const int32_t *m = displayMatrix(stream)) {
        // The 2x2 part (a b; c d in m[0], m[1], m[3], m[4], 16.16 fixed point)
        // maps a stored point (x, y) to the displayed (a x + c y, b x + d y),
        // which is QTransform's own layout.
        const double scale = std::hypot(m[0], m[3]);
        if (scale <= 0)
            return {};
        const double a = m[0] / scale, b = m[1] / scale, c = m[3] / scale, d = m[4] / scale;
        const double ra = std::round(a), rb = std::round(b), rc = std::round(c), rd = std::round(d);
        const double tolerance = 1e-3;
        if (std::abs(a - ra) > tolerance || std::abs(b - rb) > tolerance
            || std::abs(c - rc) > tolerance || std::abs(d - rd) > tolerance
            || std::abs(ra * rd - rb * rc) != 1)
            return {};
        return QTransform(ra, rb, rc, rd, 0, 0);
    }
    // Older files carry a clockwise "rotate" tag instead.
    if (const AVDictionaryEntry *tag = av_dict_get(stream->metadata, "rotate", nullptr, 0)) {
        bool ok = false;
        const int degrees = QString::fromUtf8(tag->value).toInt(&ok);
        if (ok && degrees % 90 == 0)
            return QTransform().rotate(degrees);
    }
    return {};
}

int expectedFrames(const AVStream *stream, const AVFormatContext *format)
{
    if (stream->nb_frames > 0)
        return int(std::min<int64_t>(stream->nb_frames, INT32_MAX));
    const AVRational rate = stream->avg_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        double seconds = 0;
        if (stream->duration != AV_NOPTS_VALUE)
            seconds = stream->duration * av_q2d(stream->time_base);
        else if (format->duration != AV_NOPTS_VALUE)
            seconds = double(format->duration) / AV_TIME_BASE;
        if (seconds > 0)
            return int(std::min(seconds * av_q2d(rate) + 0.5, double(INT32_MAX)));
    }
    return 0;
}

// FFmpeg writes its complaints to standard error, which would break the
// command-line tool's one line per error and means nothing to a window user.
// They are kept instead: the first error-level message of the running import
// becomes part of its report.
std::mutex logMutex;
QString *logSink = nullptr; // the running import's first message, or null

void keepFfmpegMessage(void *, int level, const char *format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[512] = {};
    int printPrefix = 0;
    av_log_format_line2(nullptr, level, format, arguments, line, sizeof line, &printPrefix);
    const std::lock_guard<std::mutex> lock(logMutex);
    if (logSink && logSink->isEmpty()) {
        *logSink = QString::fromUtf8(line).simplified();
        if (logSink->endsWith(QLatin1Char('.')))
            logSink->chop(1);
    }
}

void quietenFfmpeg()
{
    static const bool once = [] {
        av_log_set_callback(keepFfmpegMessage);
        // A header may claim tables of any size: no single FFmpeg buffer
        // beyond what an 8K frame and its index need.
        av_max_alloc(512u << 20);
        return true;
    }();
    (void)once;
}

// Collects FFmpeg's first message while an import runs.
class FfmpegMessages
{
public:
    FfmpegMessages()
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        if (!logSink) {
            logSink = &m_first;
            m_owner = true;
        }
    }
    ~FfmpegMessages()
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        if (m_owner)
            logSink = nullptr;
    }
    QString first() const
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        return m_first;
    }

private:
    QString m_first;
    bool m_owner = false;
};

// An enum field read as the number it holds: a stream may carry values the
// enum does not name, and loading such a value as the enum is undefined.
template<typename Enum>
int rawValue(const Enum &field)
{
    std::underlying_type_t<Enum> value;
    std::memcpy(&value, &field, sizeof value);
    return int(value);
}

// The colour matrix for the scaler: the stream's own only when it is one of
// the values sws_getCoefficients knows (their SWS_CS_ numbers are those of
// AVColorSpace), BT.601 otherwise.
int scalerColorSpace(const AVFrame *frame)
{
    switch (rawValue(frame->colorspace)) {
    case SWS_CS_ITU709:
    case SWS_CS_FCC:
    case SWS_CS_ITU601:
    case AVCOL_SPC_SMPTE170M:
    case SWS_CS_SMPTE240M:
    case SWS_CS_BT2020:
    case AVCOL_SPC_BT2020_CL:
        return rawValue(frame->colorspace);
    default:
        return SWS_CS_DEFAULT;
    }
}

// PNG's zlib level as the quality Qt's PNG writer takes: it maps quality q
// to level (100 - q) * 9 / 91.
int pngQuality(int level)
{
    level = std::clamp(level, 0, 9);
    return 100 - (91 * level + 8) / 9;
}

// Writes all of `bytes`. A write cut short (a full disk, a file size limit)
// is tried again for the rest, which then fails with the system's reason;
// Qt gives none for the short write itself.
bool writeAll(QFile &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// An RGB picture whose rows start 64 bytes apart and whose buffer ends with
// room to spare: the scaler's vector code may write a little past the last
// pixel of a row, which at the end of a plain QImage's buffer would land in
// someone else's memory.
QImage paddedImage(int width, int height)
{
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
        return {};
    const qsizetype stride = (qsizetype(width) * 3 + 63) / 64 * 64;
    const qsizetype size = stride * (qsizetype(height) + 2) + 64;
    void *buffer = av_malloc(size_t(size));
    if (!buffer)
        return {};
    return QImage(
        static_cast<uchar *>(buffer), width, height, stride, QImage::Format_RGB888,
        [](void *data) { av_free(data); }, buffer);
}

// Turns decoded pictures into upright RGB files; one per worker thread, each
// with its own scaler.
class FrameConverter
{
public:
    FrameConverter(const ImportOptions &options, QTransform upright)
        : m_options(options)
        , m_upright(upright)
        , m_writerFormat(options.format == ImportOptions::Format::Png ? "png" : "jpeg")
    {}

    bool write(const AVFrame *frame, const QString &path, QString *error)
    {
        bool fullRange = rawValue(frame->color_range) == AVCOL_RANGE_JPEG;
        const AVPixelFormat format = plainFormat(AVPixelFormat(frame->format), &fullRange);
        // Chroma interpolated to every pixel rather than repeated over two:
        // the colours of a still taken from the video. (Exact rounding as
        // well would cost three times the whole import for at most one level.)
        m_scaler.reset(sws_getCachedContext(
            m_scaler.release(), frame->width, frame->height, format, frame->width, frame->height,
            AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
        if (!m_scaler) {
            const char *name = av_get_pix_fmt_name(format);
            *error = QStringLiteral("Unsupported pixel format %1.")
                         .arg(QString::fromUtf8(name ? name : "?"));
            return false;
        }
        // The colour matrix the stream names (BT.601 when unnamed) and its
        // range, to full-range RGB.
        sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(scalerColorSpace(frame)),
                                 fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);

        if (m_rgb.width() != frame->width || m_rgb.height() != frame->height)
            m_rgb = paddedImage(frame->width, frame->height);
        if (m_rgb.isNull()) {
            *error = QStringLiteral("Not enough memory for a %1 x %2 frame.")
                         .arg(frame->width)
                         .arg(frame->height);
            return false;
        }
        uint8_t *const planes[4] = {m_rgb.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(m_rgb.bytesPerLine()), 0, 0, 0};
        sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);

        const QImage image = m_upright.isIdentity() ? m_rgb : m_rgb.transformed(m_upright);
        // Encoded in memory and written in one piece, so that a full disk or
        // a file size limit is told as the system's reason.
        QByteArray bytes;
        {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, m_writerFormat);
            writer.setQuality(m_options.format == ImportOptions::Format::Jpeg
                                  ? m_options.jpegQuality
                                  : pngQuality(m_options.pngLevel));
            if (!writer.write(image)) {
                *error = QStringLiteral("Cannot encode %1: %2")
                             .arg(QDir::toNativeSeparators(path), writer.errorString());
                return false;
            }
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeAll(file, bytes)) {
            *error = QStringLiteral("Cannot write %1: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
            file.close();
            file.remove();
            return false;
        }
        file.close();
        if (file.error() != QFileDevice::NoError) {
            *error = QStringLiteral("Cannot write %1: %2")
                         .arg(QDir::toNativeSeparators(path), file.errorString());
            file.remove();
            return false;
        }
        return true;
    }

private:
    ImportOptions m_options;
    QTransform m_upright;
    QByteArray m_writerFormat;
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
    QImage m_rgb;
};

// Converts and writes the decoded frames on several threads. Frame k (0-based,
// in the order given) becomes importedFrameName(k + 1); a frame's file does
// not depend on which thread wrote it.
class WriterPool
{
public:
    WriterPool(const QString &folder, const ImportOptions &options, QTransform upright, int threads)
        : m_folder(folder)
        , m_options(options)
        , m_upright(upright)
        , m_limit(threads + 2)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] { work(); });
    }
    ~WriterPool() { stop(); }

    // Takes `frame`, a reference of its own, as the next frame. Waits while
    // the pool holds as many frames as it may.
    void submit(AVFrame *frame)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return m_submitted - m_inOrder < m_limit || m_failed >= 0; });
        if (m_failed >= 0) {
            av_frame_free(&frame);
            return;
        }
        m_queue.push_back({frame, m_submitted++});
        m_finished.push_back(false);
        m_wake.notify_one();
    }

    // The number of frames written, counted from the first up to the first
    // one not yet written. With `wait`, first waits until that number has
    // grown past `seen`, a write failed, or every frame is written.
    int written(int seen, bool wait)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (wait)
            m_done.wait(lock, [&] {
                return m_inOrder > seen || m_failed >= 0 || m_inOrder == m_submitted;
            });
        return m_inOrder;
    }
    int submitted() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_submitted;
    }
    // The error of the first frame that could not be written, if any.
    QString failure() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_error;
    }

    // Drops the frames not started and waits for the others.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
            for (Job &job : m_queue)
                av_frame_free(&job.frame);
            m_queue.clear();
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    struct Job
    {
        AVFrame *frame;
        int index;
    };

    void work()
    {
        FrameConverter converter(m_options, m_upright);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            Job job = m_queue.front();
            m_queue.pop_front();
            const bool skip = m_failed >= 0;
            lock.unlock();
            QString error;
            const bool ok =
                skip
                || converter.write(job.frame,
                                   m_folder + QLatin1Char('/')
                                       + importedFrameName(job.index + 1, m_options.format),
                                   &error);
            av_frame_free(&job.frame);
            lock.lock();
            if (!ok && (m_failed < 0 || job.index < m_failed)) {
                m_failed = job.index;
                m_error = error;
            }
            m_finished[std::size_t(job.index)] = true;
            while (m_inOrder < m_submitted && m_finished[std::size_t(m_inOrder)]
                   && (m_failed < 0 || m_inOrder < m_failed))
                ++m_inOrder;
            m_done.notify_all();
        }
    }

    const QString m_folder;
    const ImportOptions m_options;
    const QTransform m_upright;
    const int m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // work for the threads
    std::condition_variable m_done; // a frame finished
    std::deque<Job> m_queue;
    std::vector<bool> m_finished;
    int m_submitted = 0;
    int m_inOrder = 0;
    int m_failed = -1; // index of the first frame that failed
    QString m_error;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// 1-based numbers as "1-3,7,9-12", from a sorted list.
QString numberRanges(const QList<int> &numbers)
{
    QStringList parts;
    for (qsizetype k = 0; k < numbers.size();) {
        qsizetype last = k;
        while (last + 1 < numbers.size() && numbers.at(last + 1) == numbers.at(last) + 1)
            ++last;
        parts << (last == k ? QString::number(numbers.at(k))
                            : QStringLiteral("%1-%2").arg(numbers.at(k)).arg(numbers.at(last)));
        k = last + 1;
    }
    return parts.isEmpty() ? QStringLiteral("none") : parts.join(QLatin1Char(','));
}

// What the demuxer and the decoder said about the stream while it was read,
// and from that, which frames read are the video's own and where they belong.
class StreamCheck
{
public:
    // A video packet given to the decoder, in decoding order.
    void packetSent(const AVPacket *packet)
    {
        if (packet->flags & AV_PKT_FLAG_KEY) {
            ++m_group;
            m_errorsInGroup = false;
        }
        // Packets before the start of an edit are decoded as references
        // only and make no frame.
        if (!(packet->flags & AV_PKT_FLAG_DISCARD)) {
            if (packet->pts == AV_NOPTS_VALUE)
                m_placesKnown = false;
            m_places.push_back({packet->pts, m_group, m_sent});
        }
        m_groupOfSent.push_back(m_group);
        ++m_sent;
    }
    // The decoder refused a packet or failed on one; with frame threads it
    // tells this some packets after the one at fault.
    void decodeError(int code)
    {
        if (m_errorsAt.isEmpty())
            m_firstDecodeError = ffmpegError(code);
        m_errorsAt << m_sent;
        m_errorsInGroup = true;
    }
    // Whether the decoder failed since the last key frame sent.
    bool errorsSinceKeyFrame() const { return m_errorsInGroup; }
    // A frame given, in order; false for one the decoder concealed.
    void frameDecoded(int64_t time, bool concealed)
    {
        if (time == AV_NOPTS_VALUE)
            m_frameWithoutTime = true;
        if (concealed)
            m_errorsInGroup = true;
        (concealed ? m_concealedTimes : m_frameTimes) << time;
    }
    void readEnded(const QString &error) { m_readError = error; }
    bool hasDecodeErrors() const { return !m_errorsAt.isEmpty() || !m_concealedTimes.isEmpty(); }

    // Whether anything went wrong; `listed` is the container's frame count
    // (0 when it gives none), `seen` the video packets read.
    bool damaged(int listed, int seen)
    {
        m_notRead = std::max(0, listed - seen);
        return !m_readError.isEmpty() || !m_errorsAt.isEmpty() || !m_concealedTimes.isEmpty()
               || m_notRead > 0 || m_frameTimes.size() < qsizetype(m_places.size())
               || (m_frameWithoutTime && m_placesKnown);
    }

    // For each frame read, in order: its 1-based number in the video, or 0
    // when it cannot be trusted. Within a group of pictures (from one key
    // frame to the next) a frame refers only to frames decoded before it, so
    // a frame is trusted when nothing went wrong in its group before its own
    // packet: no packet refused, none whose frame did not come or came
    // concealed or twice. The last group of a file cut short is not trusted
    // at all (its frames after a missing one would be misplaced). `delay` is
    // how many packets late the decoder may tell an error.
    QList<int> numbers(int delay, ImportDamage &damage, const QString &firstMessage) const
    {
        QList<int> result;
        damage.framesInVideo = int(m_places.size()) + m_notRead;
        damage.numbersKnown = m_placesKnown && !m_frameWithoutTime;
        if (!m_readError.isEmpty())
            damage.problem = QStringLiteral("the file cannot be read to its end (%1)")
                                 .arg(firstMessage.isEmpty() ? m_readError : firstMessage);
        else if (m_notRead > 0)
            damage.problem =
                QStringLiteral("the file ends %1 frames before the end it lists").arg(m_notRead);
        else if (!m_errorsAt.isEmpty() || !m_concealedTimes.isEmpty())
            damage.problem = QStringLiteral("decode errors (%1)")
                                 .arg(firstMessage.isEmpty() ? m_firstDecodeError : firstMessage);
        else if (m_frameWithoutTime)
            damage.problem = QStringLiteral("frames without a timestamp");
        else
            damage.problem = QStringLiteral("frames the decoder did not give");
        if (!damage.numbersKnown) {
            damage.framesRead = int(m_frameTimes.size());
            return result;
        }

        std::vector<Place> sorted = m_places;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Place &x, const Place &y) { return x.time < y.time; });
        // The first packet of each group from which its frames are not
        // trusted.
        const int groups = m_group + 1;
        std::vector<int> badFrom(std::size_t(groups), INT_MAX);
        auto spoil = [&](int sent) {
            if (sent < 0 || sent >= int(m_groupOfSent.size()))
                return;
            int &from = badFrom[std::size_t(m_groupOfSent[std::size_t(sent)])];
            from = std::min(from, sent);
        };
        for (const int at : m_errorsAt) {
            for (int k = std::max(0, at - 1 - delay); k < std::min(at, m_sent); ++k)
                spoil(k);
            if (at == 0)
                spoil(0);
        }
        if ((!m_readError.isEmpty() || m_notRead > 0) && !m_places.empty())
            badFrom[std::size_t(m_places.back().group)] = -1;
        auto placeOf = [&sorted](int64_t time) -> int {
            const auto at =
                std::lower_bound(sorted.cbegin(), sorted.cend(), time,
                                 [](const Place &place, int64_t t) { return place.time < t; });
            return at != sorted.cend() && at->time == time ? int(at - sorted.cbegin()) : -1;
        };
        for (const int64_t time : m_concealedTimes) {
            const int place = placeOf(time);
            if (place >= 0)
                spoil(sorted[std::size_t(place)].sent);
        }
        // A frame given twice for one place: a decoder lost in a damaged
        // stream.
        std::vector<bool> decoded(sorted.size(), false);
        QList<int> places;
        for (const int64_t time : m_frameTimes) {
            const int place = placeOf(time);
            if (place < 0) {
                damage.numbersKnown = false;
                damage.framesRead = int(m_frameTimes.size());
                return {};
            }
            if (decoded[std::size_t(place)])
                spoil(sorted[std::size_t(place)].sent);
            decoded[std::size_t(place)] = true;
            places << place;
        }
        for (std::size_t k = 0; k < sorted.size(); ++k)
            if (!decoded[k])
                spoil(sorted[k].sent);

        QList<int> kept;
        for (const int place : std::as_const(places)) {
            const Place &at = sorted[std::size_t(place)];
            const bool trusted = at.sent < badFrom[std::size_t(at.group)];
            result << (trusted ? place + 1 : 0);
            if (trusted)
                kept << place + 1;
        }
        damage.framesRead = int(kept.size());
        damage.framesReadList = numberRanges(kept);
        return result;
    }

private:
    struct Place
    {
        int64_t time;
        int group;
        int sent; // index among the packets sent
    };
    std::vector<int> m_groupOfSent; // group of each packet sent
    std::vector<Place> m_places;    // the packets that make shown frames, in sending order
    bool m_placesKnown = true;      // every such packet had a timestamp
    int m_group = 0;                // key frames so far
    bool m_errorsInGroup = false;
    int m_sent = 0;
    QList<int> m_errorsAt; // packets sent when each decode error was told
    QString m_firstDecodeError;
    QList<int64_t> m_frameTimes;     // of the frames read, in order
    QList<int64_t> m_concealedTimes; // of the frames concealed
    bool m_frameWithoutTime = false;
    QString m_readError;
    int m_notRead = 0;
};

bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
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
    const FfmpegMessages messages;
    // "DIR/" names DIR: its unfinished twin is "DIR.partial", not "DIR/.partial".
    const QString outDir = QDir::cleanPath(outDirGiven);
    if (framesWritten)
        *framesWritten = 0;
    const QString shownName = QDir::toNativeSeparators(video);
    if (!QFileInfo(video).isFile())
        return fail(error, QStringLiteral("%1 is not a file.").arg(shownName));
    if (QFileInfo::exists(outDir) && !options.replaceExisting)
        return fail(error, QStringLiteral("%1 already exists.").arg(outDir));

    // Open through the file protocol only, so that no name is taken for a
    // network address or a device.
    AVFormatContext *rawFormat = nullptr;
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(video).absoluteFilePath());
    int rc = avformat_open_input(&rawFormat, url.constData(), nullptr, nullptr);
    if (rc < 0)
        return fail(error, QStringLiteral("%1 is not a video file that can be read (%2).")
                               .arg(shownName, ffmpegError(rc)));
    std::unique_ptr<AVFormatContext, FormatCloser> format(rawFormat);
    rc = avformat_find_stream_info(format.get(), nullptr);
    if (rc < 0)
        return fail(error, QStringLiteral("%1 is not a video file that can be read (%2).")
                               .arg(shownName, ffmpegError(rc)));

    const AVCodec *decoder = nullptr;
    const int streamIndex =
        av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex == AVERROR_DECODER_NOT_FOUND)
        return fail(
            error,
            QStringLiteral("The video in %1 is in a format that is not supported.").arg(shownName));
    if (streamIndex < 0
        || (format->streams[streamIndex]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        return fail(error, QStringLiteral("%1 contains no video.").arg(shownName));
    AVStream *stream = format->streams[streamIndex];
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }

    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return fail(error, QStringLiteral("Cannot set up the video decoder."));
    codec->thread_count = exact ? 1 : options.threads;
    // A header may claim any size: frames beyond 8K are refused by the
    // decoder before their buffers are made.
    codec->max_pixels = 8192 * 8192;
    codec->pkt_timebase = stream->time_base;
    rc = avcodec_open2(codec.get(), decoder, nullptr);
    if (rc < 0)
        return fail(
            error,
            QStringLiteral("Cannot decode the video in %1 (%2).").arg(shownName, ffmpegError(rc)));

    const QString partial = outDir + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    if (!QDir().mkpath(partial))
        return fail(error, QStringLiteral("Cannot create the folder %1.").arg(partial));
    // Whatever ends the import early takes the unfinished folder with it.
    struct PartialRemover
    {
        QString path;
        bool keep = false;
        ~PartialRemover()
        {
            if (!keep)
                QDir(path).removeRecursively();
        }
    } remover{partial};

    const int expected = expectedFrames(stream, format.get());
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(error, QStringLiteral("Not enough memory to decode the video."));
    const int threads = options.encodeThreads > 0 ? options.encodeThreads
                                                  : std::max(1, QThread::idealThreadCount());
    WriterPool pool(partial, options, uprightTransform(stream), threads);

    StreamCheck check;
    int packetsSeen = 0; // video packets of any kind
    bool cancelled = false;
    int shown = 0; // frames written and told to `progress`
    // Tells `progress` of the frames written since; false ends the import.
    auto report = [&](bool wait) {
        const int written = pool.written(shown, wait);
        while (shown < written) {
            ++shown;
            if (framesWritten)
                *framesWritten = shown;
            if (progress && !progress(shown, expected)) {
                cancelled = true;
                return false;
            }
        }
        return pool.failure().isEmpty();
    };
    // Hands every frame the decoder has ready to the writers.
    auto receive = [&]() {
        for (;;) {
            const int got = avcodec_receive_frame(codec.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0) {
                check.decodeError(got);
                return true;
            }
            // Concealed: a picture, but not the one in the video.
            const bool concealed =
                frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT);
            check.frameDecoded(frame->best_effort_timestamp, concealed);
            if (concealed) {
                av_frame_unref(frame.get());
                continue;
            }
            pool.submit(av_frame_clone(frame.get()));
            av_frame_unref(frame.get());
            if (!report(false))
                return false;
        }
    };

    // Every packet goes to the decoder, a damaged one too (it may hold frames
    // that can be read); what the decoder refuses is counted, and so is a
    // read error, which ends the input like its end does.
    bool going = true;
    while (going) {
        rc = av_read_frame(format.get(), packet.get());
        if (rc < 0) {
            if (rc != AVERROR_EOF)
                check.readEnded(ffmpegError(rc));
            break;
        }
        if (packet->stream_index == streamIndex) {
            ++packetsSeen;
            // An empty packet would tell the decoder that the input ended.
            if (packet->size > 0) {
                // After damage a decoder may stay lost past the next key
                // frame: it gives what it holds and starts afresh there.
                if (exact && (packet->flags & AV_PKT_FLAG_KEY) && check.errorsSinceKeyFrame()) {
                    avcodec_send_packet(codec.get(), nullptr);
                    going = receive();
                    avcodec_flush_buffers(codec.get());
                    if (!going)
                        break;
                }
                check.packetSent(packet.get());
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN))
                    check.decodeError(sent);
                going = receive();
            }
        }
        av_packet_unref(packet.get());
    }
    if (going) {
        avcodec_send_packet(codec.get(), nullptr);
        going = receive();
    }
    while (going && shown < pool.submitted())
        going = report(true);
    pool.stop();

    if (cancelled)
        return fail(error, QStringLiteral("The import was cancelled."));
    if (!pool.failure().isEmpty())
        return fail(error, pool.failure());
    if (shown == 0)
        return fail(error,
                    QStringLiteral("No frame could be decoded from %1%2.")
                        .arg(shownName, messages.first().isEmpty()
                                            ? QString()
                                            : QStringLiteral(" (%1)").arg(messages.first())));

    // A damaged stream: frames the container lists that never came, packets
    // the decoder refused, concealed frames, frames without a timestamp.
    const int listed =
        stream->nb_frames > 0 ? int(std::min<int64_t>(stream->nb_frames, INT32_MAX)) : 0;
    if (check.damaged(listed, packetsSeen)) {
        if (!exact && codec->thread_count > 1 && check.hasDecodeErrors()) {
            *again = true;
            return false;
        }
        ImportDamage damage;
        // Packets decoding at once, of which the one at fault is not known.
        const int delay = std::max(0, codec->thread_count - 1);
        const QList<int> numbers = check.numbers(delay, damage, messages.first());
        if (!damage.numbersKnown || damage.framesRead == 0 || !options.acceptDamage
            || !options.acceptDamage(damage))
            return fail(error,
                        QStringLiteral("%1 is damaged: %2").arg(shownName, damage.summary()));
        if (framesWritten)
            *framesWritten = damage.framesRead;
        // Each frame under its own number, by way of a name of its own (the
        // numbers need not follow the order the frames came in); the frames
        // not trusted go.
        const QString prefix = partial + QStringLiteral("/moving_");
        for (qsizetype k = 0; k < numbers.size(); ++k) {
            const QString from =
                partial + QLatin1Char('/') + importedFrameName(int(k) + 1, options.format);
            const bool ok =
                numbers.at(k) == 0
                    ? QFile::remove(from)
                    : QFile::rename(from,
                                    prefix + importedFrameName(numbers.at(k), options.format));
            if (!ok)
                return fail(error, QStringLiteral("Cannot rename %1.").arg(from));
        }
        for (const int number : numbers) {
            if (number == 0)
                continue;
            const QString name = importedFrameName(number, options.format);
            if (!QFile::rename(prefix + name, partial + QLatin1Char('/') + name))
                return fail(error, QStringLiteral("Cannot rename %1.").arg(prefix + name));
        }
    }
    if (!putInPlace(partial, outDir, error))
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
