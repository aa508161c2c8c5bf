// The FFmpeg pieces the video import is built from: owners of FFmpeg's
// objects, error texts, a stream's orientation and frame count, the colour
// details the scaler needs, and the capture of FFmpeg's log messages. Used by
// the import, its frame writers and its stream check only.
#pragma once

#include <QString>
#include <QTransform>

#include <cstring>
#include <mutex>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace VideoImporting {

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

QString ffmpegError(int code);

// The deprecated full-range "yuvj" formats name the range in the format; the
// scaler wants the plain format and the range given separately.
AVPixelFormat plainFormat(AVPixelFormat format, bool *fullRange);

// How a decoded picture must be turned to stand upright, in image coordinates
// (x right, y down). Only right angles and mirrors are applied; any other
// rotation is left as stored. Identity when the stream says nothing.
QTransform uprightTransform(const AVStream *stream);

int expectedFrames(const AVStream *stream, const AVFormatContext *format);

// FFmpeg writes its complaints to standard error, which would break the
// command-line tool's one line per error and means nothing to a window user.
// They are kept instead, each by the FfmpegMessages its context is attached
// to; a message of a context attached to none is dropped. Also bounds FFmpeg's
// buffers. FFmpeg's log callback is one per process and takes no context of
// its own: it finds the messages object through the logging context's `opaque`
// field, so that imports running at once each keep their own messages. The
// first call installs it; later calls do nothing.
void quietenFfmpeg();

// Collects FFmpeg's first error-level message of one import, from the
// contexts attached to it, whichever thread logs it (the decoder's frame
// threads log under copies of its context, which carry the same `opaque`).
// It becomes part of the import's report. The contexts attached must be freed
// before this object is destroyed, and their `opaque` is left to it.
class FfmpegMessages
{
public:
    FfmpegMessages() = default;
    FfmpegMessages(const FfmpegMessages &) = delete;
    FfmpegMessages &operator=(const FfmpegMessages &) = delete;

    void attach(AVFormatContext *format) { format->opaque = this; }
    void attach(AVCodecContext *codec) { codec->opaque = this; }
    // Keeps `line` (one formatted message) when it is the first.
    void keep(const char *line);
    QString first() const;

private:
    mutable std::mutex m_mutex;
    QString m_first;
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
int scalerColorSpace(const AVFrame *frame);

} // namespace VideoImporting
