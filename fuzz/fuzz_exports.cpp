// Fuzz target for the exports. The input is read as an annotation (frame
// count, which frame file each frame is, layers with their kind, range,
// depths and vertices; coordinates and depths taken as raw doubles, so they
// reach the limits of the type) and every export runs on it. Frame files of
// several sizes are made once, with a file that is not a picture and a small
// PNG whose header claims 50000 x 50000 pixels among them. Beyond "no crash,
// no hang, no unbounded allocation" it checks the exports' promises: a
// failure says why and leaves nothing behind, a success leaves its index
// file, and COCO is JSON.
#include "exports.h"
#include "framepipeline.h"
#include "projectwriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QTemporaryDir *work = nullptr;
QString frameFolder;
QString outFolder;
const QStringList frameFiles = {QStringLiteral("small.png"),  QStringLiteral("wide.png"),
                                QStringLiteral("tiny.png"),   QStringLiteral("grey.png"),
                                QStringLiteral("broken.png"), QStringLiteral("huge.png")};

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_exports: %s\n", what);
        std::abort();
    }
}

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return chunk + body + crc;
}

// A 225-byte PNG whose header claims 50000 x 50000 pixels.
QByteArray hugeHeaderPng()
{
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(50000, ihdr.data());
    qToBigEndian<quint32>(50000, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
           + pngChunk("IDAT", QByteArray(168, 'x')) + pngChunk("IEND", {});
}

// Bytes of the input read one field at a time; past its end every field is 0.
class Input
{
public:
    Input(const uint8_t *d, size_t n)
        : data(d)
        , size(n)
    {}
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // A coordinate: small integers and halves mostly, any finite double when
    // the selector says so.
    double coordinate()
    {
        const uint8_t selector = byte();
        if (selector < 200)
            return (int(byte()) - 64) * (selector % 2 ? 0.5 : 1.0);
        double v = 0;
        uint8_t raw[8];
        for (uint8_t &b : raw)
            b = byte();
        std::memcpy(&v, raw, 8);
        return std::isfinite(v) ? v : 0.0;
    }

private:
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
};

ProjectData projectFrom(Input &in)
{
    ProjectData data;
    data.folder = frameFolder;
    data.numFrames = 1 + in.byte() % 4;
    for (int k = 0; k < data.numFrames; ++k)
        data.fileList << frameFiles.at(in.byte() % frameFiles.size());
    const int layers = in.byte() % 6;
    for (int i = 0; i < layers; ++i) {
        LayerObject layer;
        layer.initEmpty(data.numFrames);
        layer.name = QStringLiteral("layer %1").arg(in.byte() % 3);
        const int a = in.byte() % data.numFrames;
        const int b = in.byte() % data.numFrames;
        layer.startFrame = std::min(a, b);
        layer.endFrame = std::max(a, b);
        layer.createdFrame = layer.startFrame;
        layer.globalLabel[layer.startFrame] = true;
        for (int f = 0; f < data.numFrames; ++f)
            layer.depth[f] = in.coordinate();
        for (int f = layer.startFrame; f <= layer.endFrame; ++f) {
            ContourLabel &contour = layer.contourAt(f);
            const uint8_t kind = in.byte();
            if (kind % 4 == 0) {
                contour.isPolygon = false;
                const QPointF p(in.coordinate(), in.coordinate());
                const QPointF q(in.coordinate(), in.coordinate());
                contour.boundingBox = QRectF(p, q);
                contour.center = contour.boundingBox.center();
            } else {
                QList<QPointF> points;
                const int n = kind % 9;
                for (int v = 0; v < n; ++v)
                    points << QPointF(in.coordinate(), in.coordinate());
                contour.setPoints(points);
            }
        }
        data.layers << layer;
    }
    return data;
}

void clearOut()
{
    QDir out(outFolder);
    for (const QString &name : out.entryList(QDir::Files | QDir::Hidden | QDir::System))
        out.remove(name);
}

} // namespace

// Fontconfig keeps what it found for a font request (a pattern, a character
// set) in caches of its own for the life of the process; LeakSanitizer counts
// those against the input that first made the request.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Leaks are looked for after each input (libFuzzer's own check), not at
// exit, where the font engines the worker threads drew with are still held
// by Qt for the life of the process.
extern "C" const char *__lsan_default_options()
{
    return "leak_check_at_exit=0";
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv); // the label images' font
    work = new QTemporaryDir;
    check(work->isValid(), "no temporary folder");
    frameFolder = work->filePath(QStringLiteral("clip/"));
    outFolder = work->filePath(QStringLiteral("out"));
    check(QDir().mkpath(frameFolder) && QDir().mkpath(outFolder), "cannot make the folders");
    const struct
    {
        const char *name;
        QSize size;
        QImage::Format format;
    } pictures[] = {{"small.png", {24, 16}, QImage::Format_RGB32},
                    {"wide.png", {40, 7}, QImage::Format_ARGB32},
                    {"tiny.png", {1, 1}, QImage::Format_RGB32},
                    {"grey.png", {9, 13}, QImage::Format_Grayscale8}};
    for (const auto &p : pictures) {
        QImage image(p.size, p.format);
        image.fill(QColor(90, 120, 30));
        check(image.save(frameFolder + QLatin1String(p.name)), "cannot write a frame");
    }
    QFile broken(frameFolder + QStringLiteral("broken.png"));
    check(broken.open(QIODevice::WriteOnly) && broken.write("not a picture") > 0, "broken frame");
    broken.close();
    QFile huge(frameFolder + QStringLiteral("huge.png"));
    check(huge.open(QIODevice::WriteOnly) && huge.write(hugeHeaderPng()) > 0, "huge frame");
    huge.close();
    // Font lookup keeps allocations for the life of the process: done once
    // here, by a label image with a name, not inside the first input.
    ProjectData warmUp;
    warmUp.folder = frameFolder;
    warmUp.numFrames = 1;
    warmUp.fileList = {QStringLiteral("small.png")};
    for (int i = 0; i < 3; ++i) {
        LayerObject layer;
        layer.initEmpty(1);
        layer.name = QStringLiteral("layer %1").arg(i);
        layer.startFrame = layer.endFrame = layer.createdFrame = 0;
        layer.contourAt(0).setPoints({{1, 1}, {10, 2}, {5, 9}});
        warmUp.layers << layer;
    }
    check(exportLabelImages(warmUp, outFolder).ok, "cannot write label images");
    clearOut();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    Input in(bytes, size);
    // One thread, or frames made on two: the files are the same either way.
    const int threads = 1 + in.byte() % 2;
    const ProjectData data = projectFrom(in);
    if (!checkProjectData(data))
        return 0;
    for (ExportFormat format : {ExportFormat::IndexMasks, ExportFormat::Coco, ExportFormat::Mot,
                                ExportFormat::MotionFields, ExportFormat::LabelImages}) {
        clearOut();
        const ExportResult result = runExport(format, data, outFolder, {}, threads);
        const QStringList left = QDir(outFolder).entryList(QDir::Files | QDir::Hidden);
        if (!result.ok) {
            check(!result.errorString.isEmpty(), "failed without a reason");
            check(left.isEmpty(), "a failed export left files");
            continue;
        }
        if (result.filesWritten != left.size())
            std::fprintf(stderr, "%s: %d written, %d left\n", qPrintable(exportFormatName(format)),
                         result.filesWritten, int(left.size()));
        check(result.filesWritten == left.size(), "the count of files written is wrong");
        switch (format) {
        case ExportFormat::IndexMasks:
            check(left.contains(QStringLiteral("legend.json")), "masks without legend.json");
            break;
        case ExportFormat::MotionFields:
            check(left.contains(QStringLiteral("flow.json")), "motion fields without flow.json");
            break;
        case ExportFormat::LabelImages:
            check(left.contains(QStringLiteral("labels.json")), "label images without labels.json");
            break;
        case ExportFormat::Coco: {
            QFile file(QDir(outFolder).filePath(QStringLiteral("annotations.json")));
            check(file.open(QIODevice::ReadOnly), "COCO file missing");
            QJsonParseError error;
            QJsonDocument::fromJson(file.readAll(), &error);
            check(error.error == QJsonParseError::NoError, "COCO is not JSON");
            break;
        }
        case ExportFormat::Mot:
            break;
        }
    }
    return 0;
}
