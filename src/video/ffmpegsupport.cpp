// FFmpeg helpers of the video import; see ffmpegsupport.h.
#include "ffmpegsupport.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/display.h>
}

namespace VideoImporting {

namespace {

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

// The messages object of the import whose context logs: a format or codec
// context's `opaque`, found through the parents FFmpeg names for logging
// (AVClass::parent_log_context_offset) of any other context. Null for a
// message without a context or of a context no import attached.
FfmpegMessages *messagesOf(void *context)
{
    for (int depth = 0; context && depth < 8; ++depth) {
        // Every context FFmpeg logs under starts with its AVClass pointer.
        const AVClass *type = *static_cast<const AVClass *const *>(context);
        if (!type)
            return nullptr;
        if (type == avformat_get_class())
            return static_cast<FfmpegMessages *>(static_cast<AVFormatContext *>(context)->opaque);
        if (type == avcodec_get_class())
            return static_cast<FfmpegMessages *>(static_cast<AVCodecContext *>(context)->opaque);
        if (type->parent_log_context_offset <= 0)
            return nullptr;
        void *parent = nullptr;
        std::memcpy(&parent, static_cast<const char *>(context) + type->parent_log_context_offset,
                    sizeof parent);
        context = parent;
    }
    return nullptr;
}

void keepFfmpegMessage(void *context, int level, const char *format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    FfmpegMessages *messages = messagesOf(context);
    if (!messages)
        return;
    char line[512] = {};
    int printPrefix = 0;
    av_log_format_line2(nullptr, level, format, arguments, line, sizeof line, &printPrefix);
    messages->keep(line);
}

} // namespace

QString ffmpegError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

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

void FfmpegMessages::keep(const char *line)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_first.isEmpty())
        return;
    m_first = QString::fromUtf8(line).simplified();
    if (m_first.endsWith(QLatin1Char('.')))
        m_first.chop(1);
}

QString FfmpegMessages::first() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_first;
}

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

} // namespace VideoImporting
