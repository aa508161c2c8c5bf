// The video import's encoding pool; see framewriterpool.h.
#include "framewriterpool.h"

#include "ffmpegsupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <memory>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace VideoImporting {

namespace {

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

} // namespace

WriterPool::WriterPool(const QString &folder, const ImportOptions &options, QTransform upright,
                       int threads)
    : m_folder(folder)
    , m_options(options)
    , m_upright(upright)
    , m_limit(threads + 2)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WriterPool::~WriterPool()
{
    stop();
}

void WriterPool::submit(AVFrame *frame)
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

int WriterPool::written(int seen, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (wait)
        m_done.wait(lock, [&] {
            return m_inOrder > seen || m_failed >= 0 || m_inOrder == m_submitted;
        });
    return m_inOrder;
}

int WriterPool::submitted() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_submitted;
}

QString WriterPool::failure() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void WriterPool::stop()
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

void WriterPool::work()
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

} // namespace VideoImporting
