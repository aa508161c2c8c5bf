// The FFmpeg pieces the video import is built from: owners of FFmpeg's
// objects, error texts, a stream's orientation and frame count, the colour
// details the scaler needs, and the capture of FFmpeg's log messages. Used by
// the import, its frame writers and its stream check only.
#pragma once

#include <QString>
#include <QTransform>

#include <cstring>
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
// They are kept instead (see FfmpegMessages). Also bounds FFmpeg's buffers.
// Installed once per process; later calls do nothing.
void quietenFfmpeg();

// Collects FFmpeg's first error-level message while an import runs; it
// becomes part of the import's report.
class FfmpegMessages
{
public:
    FfmpegMessages();
    ~FfmpegMessages();
    FfmpegMessages(const FfmpegMessages &) = delete;
    FfmpegMessages &operator=(const FfmpegMessages &) = delete;
    QString first() const;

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
int scalerColorSpace(const AVFrame *frame);

} // namespace VideoImporting
