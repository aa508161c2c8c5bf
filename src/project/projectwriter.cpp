/*
 * Saves a project as one XML document, replacing the old file only after every write has
 * succeeded. writeProject checks the data, opens a temporary file and hands the text writer to
 * writeProjectXml, which calls writeLayerXml for each layer and, through it, writeContour for each
 * frame. The writing functions return no status: a failed write is remembered inside the text
 * writer and asked for once at the end. The order of elements matters, since scanWriterLayout
 * takes exactly this layout and a file that departs from it is read again by the slower general
 * reader.
 */
#include "projectwriter.h"

#include "xmltextwriter.h"

#include <QSaveFile>

namespace {

// Six significant digits, not six decimals: 1234.5678 becomes 1234.57 and 1234567 becomes
// 1.23457e+06. QString::number ignores the default locale, so the decimal separator is a point on
// every system.
QString realText(double value)
{
    return QString::number(value, 'g', 6);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

void writePoint(XmlTextWriter &writer, QPointF point)
{
    writer.writeElement(QStringLiteral("x"), realText(point.x()));
    writer.writeElement(QStringLiteral("y"), realText(point.y()));
}

// Writes one of two shapes, chosen by the same flag that writeLayerXml has just written as
// isPolygon. The labeled list runs parallel to the points and must be at least as long; a polygon
// without points gives an empty element.
void writeContour(XmlTextWriter &writer, const ContourLabel &contour)
{
    if (contour.isPolygon) {
        writer.openElement(QStringLiteral("polygon"));
        for (qsizetype i = 0; i < contour.points.size(); ++i) {
            writer.openElement(QStringLiteral("pt"));
            writePoint(writer, contour.points.at(i));
            writer.writeElement(QStringLiteral("labeled"), flagText(contour.labeled.at(i)));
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
        // The far corner is stored instead of the size: x 10 and width 30 give 40. Each corner is
        // rounded on its own, so x 1000.123 with width 0.004 is written as 1000.12 and 1000.13.
        writePoint(writer, QPointF(box.x() + box.width(), box.y() + box.height()));
        writer.closeElement(QStringLiteral("bottomRight"));
        writer.closeElement(QStringLiteral("boundingBox"));
    }
}

} // namespace

void writeLayerXml(XmlTextWriter &writer, const LayerObject &layer, int id)
{
    writer.openElement(QStringLiteral("object"));
    writer.writeElement(QStringLiteral("name"), layer.name);
    writer.writeElement(QStringLiteral("deleted"), QStringLiteral("0"));
    writer.writeElement(QStringLiteral("verified"), QStringLiteral("0"));
    // Stamps the current time, so saving unchanged data twice can give different files. The call
    // also sets the application's default locale to US English.
    writer.writeDateElement();
    writer.writeElement(QStringLiteral("id"), QString::number(id));
    writer.writeElement(QStringLiteral("username"), QStringLiteral("anonymous"));
    writer.writeElement(QStringLiteral("numFrames"), QString::number(layer.numFrames));
    writer.writeElement(QStringLiteral("startFrame"), QString::number(layer.startFrame));
    writer.writeElement(QStringLiteral("endFrame"), QString::number(layer.endFrame));
    writer.writeElement(QStringLiteral("createdFrame"), QString::number(layer.createdFrame));

    writer.openElement(QStringLiteral("labels"));
    // Both ends are included: 5 to 7 writes three frames, and an end before the start leaves
    // labels empty. The lists are indexed by the frame number itself, not by its distance from
    // startFrame, so they must reach endFrame.
    for (int f = layer.startFrame; f <= layer.endFrame; ++f) {
        const ContourLabel &contour = layer.contourAt(f);
        writer.openElement(QStringLiteral("frame"));
        writer.writeElement(QStringLiteral("index"), QString::number(f));
        writer.writeElement(QStringLiteral("depth"), realText(layer.depth.at(f)));
        writer.writeElement(QStringLiteral("globalLabel"), flagText(layer.globalLabel.at(f)));
        writer.writeElement(QStringLiteral("localLabel"), flagText(layer.localLabel.at(f)));
        writer.writeElement(QStringLiteral("tracked"), flagText(layer.tracked.at(f)));
        writer.writeElement(QStringLiteral("depthLabel"), flagText(layer.depthLabel.at(f)));
        // Only frames the robust tracker scored carry a confidence; a file
        // without any reads as before.
        if (layer.confidence.at(f) >= 0)
            writer.writeElement(QStringLiteral("confidence"), realText(layer.confidence.at(f)));
        writer.writeElement(QStringLiteral("isPolygon"), flagText(contour.isPolygon));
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
    writer.writeElement(QStringLiteral("NumFrames"), QString::number(data.numFrames));
    writer.writeElement(QStringLiteral("currentFrame"), QString::number(data.currentFrame));

    writer.openElement(QStringLiteral("fileList"));
    // Counts by numFrames, so fileList needs at least that many names; further ones would not be
    // written.
    for (int i = 0; i < data.numFrames; ++i)
        writer.writeElement(QStringLiteral("fileName"), data.fileList.at(i));
    writer.closeElement(QStringLiteral("fileList"));

    writer.openElement(QStringLiteral("source"));
    writer.writeElement(QStringLiteral("sourceImage"),
                        QStringLiteral("Frames of a video, one image file per frame"));
    writer.writeElement(QStringLiteral("sourceAnnotation"),
                        QStringLiteral("Annotated with Movarin, 2025"));
    writer.closeElement(QStringLiteral("source"));

    // The id comes from the position, starting at 0, so removing or reordering layers changes the
    // ids in the next save.
    for (int i = 0; i < data.layers.size(); ++i)
        writeLayerXml(writer, data.layers.at(i), i);

    writer.closeElement(QStringLiteral("annotation"));
}

bool writeProject(const QString &fileName, const ProjectData &data, QString *errorString)
{
    QString reason;
    // Runs before the file is opened, because the functions below index the lists without checking
    // them.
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

    // Declared after the file so that it is destroyed first: its destructor hands leftover text to
    // the device, which must still exist.
    XmlTextWriter writer(&file);
    writer.newLineAfterTag = true;
    writeProjectXml(writer, data);

    // QSaveFile::commit() has been seen to succeed although the last buffered
    // write failed, replacing the old file with a truncated one: flush the
    // stream and the file and look at both before committing.
    const bool written = writer.flush() && file.flush() && file.error() == QFileDevice::NoError;
    if (!written) {
        // A write can fall short without the file recording an error; the general message covers
        // that case.
        if (errorString)
            *errorString = file.error() != QFileDevice::NoError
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
