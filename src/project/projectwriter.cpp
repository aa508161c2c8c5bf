#include "projectwriter.h"

#include "xmltextwriter.h"

#include <QSaveFile>

#include <cerrno>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Number texts go to the writer as ASCII without a QString in between: a
// large project holds millions of them.
void writeReal(XmlTextWriter &writer, const QString &name, double value)
{
    char text[realTextCapacity];
    writer.writeElement(name, QLatin1StringView(text, formatRealText(value, text)));
}

void writeInteger(XmlTextWriter &writer, const QString &name, int value)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    writer.writeElement(name, QLatin1StringView(text, end - text));
}

void writeFlag(XmlTextWriter &writer, const QString &name, bool value)
{
    writer.writeElement(name, value ? QLatin1StringView("1") : QLatin1StringView("0"));
}

void writePoint(XmlTextWriter &writer, QPointF point)
{
    writeReal(writer, QStringLiteral("x"), point.x());
    writeReal(writer, QStringLiteral("y"), point.y());
}

void writeContour(XmlTextWriter &writer, const ContourLabel &contour)
{
    if (contour.isPolygon) {
        writer.openElement(QStringLiteral("polygon"));
        for (qsizetype i = 0; i < contour.points.size(); ++i) {
            writer.openElement(QStringLiteral("pt"));
            writePoint(writer, contour.points.at(i));
            writeFlag(writer, QStringLiteral("labeled"), contour.labeled.at(i));
            writer.closeElement(QStringLiteral("pt"));
        }
        writer.closeElement(QStringLiteral("polygon"));
    } else {
        const QRectF &box = contour.boundingBox;
        writer.openElement(QStringLiteral("boundingBox"));
        writer.openElement(QStringLiteral("topLeft"));
        writePoint(writer, QPointF(box.x(), box.y()));
        writer.closeElement(QStringLiteral("topLeft"));
        writer.openElement(QStringLiteral("bottomRight"));
        writePoint(writer, QPointF(box.x() + box.width(), box.y() + box.height()));
        writer.closeElement(QStringLiteral("bottomRight"));
        writer.closeElement(QStringLiteral("boundingBox"));
    }
}

} // namespace

// std::to_chars rounds to 6 digits as QString::number does, except where the
// value lies exactly halfway between two 6-digit decimals: there it rounds to
// even, Qt away from zero. Such a value has at most 7 significant digits, the
// last a 5, so it is m * 10^q with 5^-q dividing m when q < 0, which makes
// value * 2^10 an integer (m < 10^7 allows 5^-q up to 5^10); those rare values
// go through Qt.
int formatRealText(double value, char *buffer)
{
    const double scaled = value * 1024.0;
    if (scaled == std::floor(scaled) || !std::isfinite(value)) {
        const QByteArray text = QString::number(value, 'g', 6).toLatin1();
        const int length = int(qMin(text.size(), qsizetype(realTextCapacity)));
        std::memcpy(buffer, text.constData(), size_t(length));
        return length;
    }
    const auto end =
        std::to_chars(buffer, buffer + realTextCapacity, value, std::chars_format::general, 6).ptr;
    return int(end - buffer);
}

void writeLayerXml(XmlTextWriter &writer, const LayerObject &layer, int id)
{
    writer.openElement(QStringLiteral("object"));
    writer.writeElement(QStringLiteral("name"), layer.name);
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
    for (int f = layer.startFrame; f <= layer.endFrame; ++f) {
        const ContourLabel &contour = layer.contourAt(f);
        writer.openElement(QStringLiteral("frame"));
        writeInteger(writer, QStringLiteral("index"), f);
        writeReal(writer, QStringLiteral("depth"), layer.depth.at(f));
        writeFlag(writer, QStringLiteral("globalLabel"), layer.globalLabel.at(f));
        writeFlag(writer, QStringLiteral("localLabel"), layer.localLabel.at(f));
        writeFlag(writer, QStringLiteral("tracked"), layer.tracked.at(f));
        writeFlag(writer, QStringLiteral("depthLabel"), layer.depthLabel.at(f));
        // Only frames the robust tracker scored carry a confidence; a file
        // without any reads as before.
        if (layer.confidence.at(f) >= 0)
            writeReal(writer, QStringLiteral("confidence"), layer.confidence.at(f));
        writeFlag(writer, QStringLiteral("isPolygon"), contour.isPolygon);
        writeContour(writer, contour);
        writer.closeElement(QStringLiteral("frame"));
    }
    writer.closeElement(QStringLiteral("labels"));
    writer.closeElement(QStringLiteral("object"));
}

void writeProjectXml(XmlTextWriter &writer, const ProjectData &data)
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

    for (int i = 0; i < data.layers.size(); ++i)
        writeLayerXml(writer, data.layers.at(i), i);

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

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }

    XmlTextWriter writer(&file);
    writer.newLineAfterTag = true;
    writeProjectXml(writer, data);

    // QSaveFile::commit() has been seen to succeed although the last buffered
    // write failed, replacing the old file with a truncated one: flush the
    // stream and the file and look at both before committing.
    // A write cut short (a full disk, a file size limit) leaves Qt without a
    // reason of its own; the system's is in errno.
    errno = 0;
    const bool written = writer.flush() && file.flush() && file.error() == QFileDevice::NoError;
    const int writeErrno = errno;
    if (!written) {
        if (errorString)
            *errorString = writeErrno != 0 ? QString::fromLocal8Bit(std::strerror(writeErrno))
                           : file.error() != QFileDevice::NoError
                               ? file.errorString()
                               : QStringLiteral("Could not write %1").arg(fileName);
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}
