#include "videoimport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QTransform>

#include <cmath>
#include <memory>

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

void quietenFfmpeg()
{
    // FFmpeg's informational lines would clutter the program's standard error.
    static const bool once = [] {
        if (av_log_get_level() > AV_LOG_ERROR)
            av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)once;
}

// The frames of one import: decoded pictures to upright RGB files.
class FrameWriter
{
public:
    FrameWriter(const QString &folder, const ImportOptions &options, QTransform upright)
        : m_folder(folder)
        , m_options(options)
        , m_upright(upright)
        , m_writerFormat(options.format == ImportOptions::Format::Png ? "png" : "jpeg")
    {}

    int written() const { return m_written; }
    const QString &errorString() const { return m_error; }

    bool write(const AVFrame *frame)
    {
        bool fullRange = frame->color_range == AVCOL_RANGE_JPEG;
        const AVPixelFormat format = plainFormat(AVPixelFormat(frame->format), &fullRange);
        // Chroma interpolated to every pixel rather than repeated over two:
        // the colours of a still taken from the video. (Exact rounding as
        // well would cost three times the whole import for at most one level.)
        m_scaler.reset(sws_getCachedContext(
            m_scaler.release(), frame->width, frame->height, format, frame->width, frame->height,
            AV_PIX_FMT_RGB24, SWS_BICUBIC | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
        if (!m_scaler) {
            const char *name = av_get_pix_fmt_name(format);
            m_error = QStringLiteral("Unsupported pixel format %1.")
                          .arg(QString::fromUtf8(name ? name : "?"));
            return false;
        }
        // The colour matrix the stream names (BT.601 when unnamed) and its
        // range, to full-range RGB.
        sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(frame->colorspace),
                                 fullRange ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);

        if (m_rgb.width() != frame->width || m_rgb.height() != frame->height)
            m_rgb = QImage(frame->width, frame->height, QImage::Format_RGB888);
        if (m_rgb.isNull()) {
            m_error = QStringLiteral("Not enough memory for a %1 x %2 frame.")
                          .arg(frame->width)
                          .arg(frame->height);
            return false;
        }
        uint8_t *const planes[4] = {m_rgb.bits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(m_rgb.bytesPerLine()), 0, 0, 0};
        sws_scale(m_scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);

        const QImage image = m_upright.isIdentity() ? m_rgb : m_rgb.transformed(m_upright);
        const QString path =
            m_folder + QLatin1Char('/') + importedFrameName(m_written + 1, m_options.format);
        QImageWriter writer(path, m_writerFormat);
        if (m_options.format == ImportOptions::Format::Jpeg)
            writer.setQuality(m_options.jpegQuality);
        if (!writer.write(image)) {
            m_error = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path), writer.errorString());
            return false;
        }
        ++m_written;
        return true;
    }

private:
    QString m_folder;
    ImportOptions m_options;
    QTransform m_upright;
    QByteArray m_writerFormat;
    std::unique_ptr<SwsContext, ScalerFreer> m_scaler;
    QImage m_rgb;
    int m_written = 0;
    QString m_error;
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

bool importVideo(const QString &video, const QString &outDir, const ImportOptions &options,
                 const ImportProgress &progress, QString *error, int *framesWritten)
{
    quietenFfmpeg();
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
    codec->thread_count = options.threads;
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
    FrameWriter writer(partial, options, uprightTransform(stream));
    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame)
        return fail(error, QStringLiteral("Not enough memory to decode the video."));

    bool cancelled = false;
    QString writeError;
    // Writes every frame the decoder has ready; false ends the import.
    auto drain = [&]() {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const bool ok = writer.write(frame.get());
            av_frame_unref(frame.get());
            if (!ok) {
                writeError = writer.errorString();
                return false;
            }
            if (framesWritten)
                *framesWritten = writer.written();
            if (progress && !progress(writer.written(), expected)) {
                cancelled = true;
                return false;
            }
        }
        return true;
    };

    // Read errors end the input like its end does (a truncated file keeps the
    // frames before the damage); the decoder is flushed either way so that the
    // frames it still holds, up to the last, are written too.
    bool going = true;
    while (going && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex) {
            // A damaged packet is skipped, as players do.
            avcodec_send_packet(codec.get(), packet.get());
            going = drain();
        }
        av_packet_unref(packet.get());
    }
    if (going) {
        avcodec_send_packet(codec.get(), nullptr);
        drain();
    }

    if (cancelled)
        return fail(error, QStringLiteral("The import was cancelled."));
    if (!writeError.isEmpty())
        return fail(error, writeError);
    if (writer.written() == 0)
        return fail(error, QStringLiteral("No frame could be decoded from %1.").arg(shownName));
    if (!putInPlace(partial, outDir, error))
        return false;
    remover.keep = true;
    return true;
}
