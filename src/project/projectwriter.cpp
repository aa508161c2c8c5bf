#include "projectwriter.h"

#include "blockfilewriter.h"
#include "frametext.h"
#include "layerchecks.h"
#include "layerstyle.h"
#include "projectreader.h"
#include "xmltextwriter.h"

#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Number texts go to the writer as ASCII without a QString in between: a
// large project holds millions of them.
void writeInteger(XmlTextWriter &writer, const QString &name, int value)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    writer.writeElement(name, QLatin1StringView(text, end - text));
}

// The text QString::number(value, 'g', 6) gives, into `buffer`.
int qtRealText(double value, char *buffer)
{
    const QByteArray text = QString::number(value, 'g', 6).toLatin1();
    const int length = int(qMin(text.size(), qsizetype(realTextCapacity)));
    std::memcpy(buffer, text.constData(), size_t(length));
    return length;
}

// The text of `value` when it lies in 1e-4 <= |value| < 1e6, where 'g' with
// 6 digits writes it without exponent, and can be rounded to 6 digits in
// double arithmetic without doubt: 0 otherwise. Most numbers of a project
// file are such, and std::to_chars with a precision takes several times as
// long. p = |value| * 10^(5 - e) is one correctly rounded product (10^9 and
// below are exact), within 1e-10 of the true product, so its nearest integer
// is the correctly rounded 6-digit mantissa unless p lies within 1e-7 of a
// half; those, and mantissas that carry into a seventh digit, are left to
// the exact path.
int fixedRealText(double value, char *buffer)
{
    static constexpr double powers[] = {1e-4, 1e-3, 1e-2, 1e-1, 1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    static constexpr double scales[] = {1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1};
    const double magnitude = std::abs(value);
    if (!(magnitude >= powers[0] && magnitude < powers[10]))
        return 0;
    int e = 0; // floor(log10(magnitude)), from -4 (index 0)
    while (magnitude >= powers[e + 1])
        ++e;
    const double p = magnitude * scales[e];
    const double whole = std::floor(p);
    const double fraction = p - whole;
    if (std::abs(fraction - 0.5) < 1e-7)
        return 0;
    const qint64 mantissa = qint64(whole) + (fraction > 0.5 ? 1 : 0);
    if (mantissa < 100000 || mantissa > 999999)
        return 0;
    char digits[6];
    qint64 m = mantissa;
    for (int i = 5; i >= 0; --i, m /= 10)
        digits[i] = char('0' + m % 10);
    const int exponent = e - 4; // of the first digit
    int n = 0;
    if (value < 0)
        buffer[n++] = '-';
    int last = 5; // the last digit that is not a trailing zero of the fraction
    const int integerDigits = exponent >= 0 ? exponent + 1 : 0;
    while (last >= integerDigits && digits[last] == '0')
        --last;
    if (exponent >= 0) {
        for (int i = 0; i <= exponent; ++i)
            buffer[n++] = digits[i];
        if (last > exponent) {
            buffer[n++] = '.';
            for (int i = exponent + 1; i <= last; ++i)
                buffer[n++] = digits[i];
        }
    } else {
        buffer[n++] = '0';
        buffer[n++] = '.';
        for (int i = 0; i < -exponent - 1; ++i)
            buffer[n++] = '0';
        for (int i = 0; i <= last; ++i)
            buffer[n++] = digits[i];
    }
    return n;
}

} // namespace

// std::to_chars rounds to 6 digits as QString::number does, except where the
// value lies exactly halfway between two 6-digit decimals: there it rounds to
// even, Qt away from zero. Such a value has exactly 7 significant digits, the
// last a 5, so it is m * 10^q with 5^-q dividing m when q < 0, which makes
// value * 2^10 an integer (m < 10^7 allows 5^-q up to 5^10). Of those values,
// the ones with at most 6 significant digits (whole numbers such as depths,
// halves and quarters of a pixel) need no rounding at all; only the rest go
// through Qt.
int formatRealText(double value, char *buffer)
{
    if (const int length = fixedRealText(value, buffer))
        return length;
    const auto general6 = [&] {
        const auto end = std::to_chars(buffer, buffer + realTextCapacity, value,
                                       std::chars_format::general, 6)
                             .ptr;
        return int(end - buffer);
    };
    const double scaled = value * 1024.0;
    if (!std::isfinite(value) || scaled != std::floor(scaled))
        return std::isfinite(value) ? general6() : qtRealText(value, buffer);
    if (value == 0) { // Qt writes -0 as 0 too
        buffer[0] = '0';
        return 1;
    }
    if (std::abs(value) < 1e6 && value == std::floor(value)) {
        const auto end =
            std::to_chars(buffer, buffer + realTextCapacity, qint64(value)).ptr;
        return int(end - buffer);
    }
    // The shortest text that reads back as the value tells its significant digits.
    char shortest[realTextCapacity];
    const char *end =
        std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific)
            .ptr;
    int digits = 0;
    for (const char *c = shortest; c != end && *c != 'e'; ++c)
        digits += *c >= '0' && *c <= '9';
    return digits <= 6 ? general6() : qtRealText(value, buffer);
}

namespace {

// The `object` element of a layer up to the `labels` opening tag.
void writeLayerHead(XmlTextWriter &writer, const LayerObject &layer, int id)
{
    writer.openElement(QStringLiteral("object"));
    writer.writeElement(QStringLiteral("name"), layer.name);
    // Both optional: a layer without a class, or with the colour the reader
    // gives a layer of its position, is written as files without them were.
    if (!layer.layerClass.isEmpty())
        writer.writeElement(QStringLiteral("class"), layer.layerClass);
    if (layer.colour.isValid() && layer.colour.rgb() != defaultLayerColour(id).rgb())
        writer.writeElement(QStringLiteral("displayColour"), layerColourText(layer.colour));
    writer.writeElement(QStringLiteral("deleted"), QStringLiteral("0"));
    writer.writeElement(QStringLiteral("verified"), QStringLiteral("0"));
    writer.writeDateElement();
    writeInteger(writer, QStringLiteral("id"), id);
    writer.writeElement(QStringLiteral("username"), QStringLiteral("anonymous"));
    writeInteger(writer, QStringLiteral("numFrames"), layer.numFrames);
    writeInteger(writer, QStringLiteral("startFrame"), layer.startFrame);
    writeInteger(writer, QStringLiteral("endFrame"), layer.endFrame);
    writeInteger(writer, QStringLiteral("createdFrame"), layer.createdFrame);
    writer.openElement(QStringLiteral("labels"));
    // The frame lines carry their own indentation and line feeds: the
    // layout newLineAfterTag gives, which the project file always has.
    Q_ASSERT(writer.newLineAfterTag);
}

void writeLayerTail(XmlTextWriter &writer)
{
    writer.closeElement(QStringLiteral("labels"));
    writer.closeElement(QStringLiteral("object"));
}

// Replacing a file frees the old one's blocks within the rename, which for a
// file of several GiB takes a good part of a second. A descriptor held on the
// old file across the rename leaves that work to its closing, done on a
// thread of its own: the new file is whole and in place without waiting.
class PreviousFile
{
public:
    explicit PreviousFile(const QString &fileName)
        : fd(::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        struct stat info = {};
        if (fd >= 0
            && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < heldFrom)) {
            ::close(fd);
            fd = -1;
        }
    }
    ~PreviousFile()
    {
        if (fd < 0)
            return;
        const int held = fd;
        try {
            std::thread([held] { ::close(held); }).detach();
        } catch (const std::system_error &) {
            ::close(held);
        }
    }
    PreviousFile(const PreviousFile &) = delete;
    PreviousFile &operator=(const PreviousFile &) = delete;

private:
    static constexpr qint64 heldFrom = qint64(64) << 20; // smaller files go quickly
    int fd = -1;
};

// Helper threads worth starting for the frames of `data`: none for a small
// project, where starting them would cost more than they save.
int formatThreadsFor(const ProjectData &data)
{
    qint64 frames = 0;
    for (const LayerObject &layer : data.layers)
        frames += qMax(0, layer.endFrame - layer.startFrame + 1);
    if (frames < 4096)
        return 0;
    return std::clamp(QThread::idealThreadCount() - 1, 0, 3);
}

} // namespace

void writeLayerXml(XmlTextWriter &writer, const LayerObject &layer, int id)
{
    writeLayerHead(writer, layer, id);
    const FrameLines lines(writer.indentation());
    std::string text;
    for (int f = layer.startFrame; f <= layer.endFrame; ++f) {
        appendFrameText(text, lines, layer, f);
        if (text.size() >= 64 * 1024) {
            writer.writeLines(text.data(), qsizetype(text.size()));
            text.clear();
        }
    }
    writer.writeLines(text.data(), qsizetype(text.size()));
    writeLayerTail(writer);
}

void writeProjectXml(XmlTextWriter &writer, const ProjectData &data, int formatThreads)
{
    writer.openElement(QStringLiteral("annotation"));
    writer.writeElement(QStringLiteral("version"), QStringLiteral("1.00"));
    writer.writeElement(QStringLiteral("videoType"), QStringLiteral("frames"));
    writer.writeElement(QStringLiteral("folder"), data.folder);
    writeInteger(writer, QStringLiteral("NumFrames"), data.numFrames);
    writeInteger(writer, QStringLiteral("currentFrame"), data.currentFrame);

    writer.openElement(QStringLiteral("fileList"));
    for (int i = 0; i < data.numFrames; ++i)
        writer.writeElement(QStringLiteral("fileName"), data.fileList.at(i));
    writer.closeElement(QStringLiteral("fileList"));

    writer.openElement(QStringLiteral("source"));
    writer.writeElement(QStringLiteral("sourceImage"),
                        QStringLiteral("Frames of a video, one image file per frame"));
    writer.writeElement(QStringLiteral("sourceAnnotation"),
                        QStringLiteral("Annotated with Movarin, 2025"));
    writer.closeElement(QStringLiteral("source"));

    if (!data.classes.isEmpty()) {
        writer.openElement(QStringLiteral("classes"));
        for (const QString &c : data.classes)
            writer.writeElement(QStringLiteral("class"), c);
        writer.closeElement(QStringLiteral("classes"));
    }

    const int helpers = formatThreads < 0 ? formatThreadsFor(data) : std::min(formatThreads, 16);
    if (helpers == 0) {
        for (int i = 0; i < data.layers.size(); ++i)
            writeLayerXml(writer, data.layers.at(i), i);
    } else {
        // Frame elements stand two levels below the objects.
        FramePieces pieces(data.layers, writer.indentation() + 2 * writer.indentWidth, helpers);
        for (int i = 0; i < data.layers.size(); ++i) {
            writeLayerHead(writer, data.layers.at(i), i);
            pieces.takeLayer(i, [&](const char *text, qsizetype size) {
                writer.writeLines(text, size);
            });
            writeLayerTail(writer);
        }
    }

    writer.closeElement(QStringLiteral("annotation"));
}

bool writeProject(const QString &fileName, const ProjectData &data, QString *errorString)
{
    QString reason;
    if (!checkProjectData(data, &reason)) {
        if (errorString)
            *errorString = reason;
        return false;
    }

    // The reader weighs the layers' per-frame entries against the file's
    // size (frameEntryBudget); a file it would refuse is no save.
    qint64 entries = 0;
    for (const LayerObject &layer : data.layers)
        entries += frameEntriesOf(layer.numFrames);
    const auto tooLarge = [&](qint64 budget) {
        if (entries <= budget)
            return false;
        if (errorString)
            *errorString = QStringLiteral("The layers hold %1 frame entries, more than a project "
                                          "file can hold (%2)")
                               .arg(entries)
                               .arg(budget);
        return true;
    };
    if (tooLarge(maxProjectFrameEntries))
        return false;

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }

    bool handedOver = false;
    int writeErrno = 0;
    {
        BlockFileWriter background(file);
        XmlTextWriter writer(&background);
        writer.newLineAfterTag = true;
        writeProjectXml(writer, data);
        handedOver = writer.flush() && background.finish();
        writeErrno = background.systemError();
    }

    // QSaveFile::commit() has been seen to succeed although the last buffered
    // write failed, replacing the old file with a truncated one: flush the
    // stream and the file and look at both before committing.
    // A write cut short (a full disk, a file size limit) leaves Qt without a
    // reason of its own; the system's is in errno.
    errno = 0;
    const bool written = handedOver && file.flush() && file.error() == QFileDevice::NoError;
    if (writeErrno == 0)
        writeErrno = errno;
    if (!written) {
        if (errorString)
            *errorString = writeErrno != 0 ? QString::fromLocal8Bit(std::strerror(writeErrno))
                           : file.error() != QFileDevice::NoError
                               ? file.errorString()
                               : QStringLiteral("Could not write %1").arg(fileName);
        file.cancelWriting();
        return false;
    }
    if (tooLarge(frameEntryBudget(file.size(), maxProjectFrameEntries))) {
        file.cancelWriting();
        return false;
    }
    const PreviousFile previous(fileName);
    if (!file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}
