// Every export on input that is finite but hostile: contours reaching to the
// limits of doubles, frames of different sizes, a frame whose header claims
// a picture far larger than its file, and a FIFO in a frame's place. Each
// export either writes what its format promises (valid JSON, .flo values known or marked unknown,
// files of each frame's own size) or refuses with its reason before making
// a buffer of a claimed size.
#include "../common/hostileframes.h"
#include "exportfixtures.h"
#include "exports.h"
#include "../common/warnings.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cfloat>
#include <cmath>

namespace {

// Feeds the exporters extreme contours and awkward frame files, then checks either the written
// files or the refusal. Most tests follow one path: build a project in a temporary clip folder,
// write its frames, spoil what the case needs, run the export by format name into a second folder
// and inspect that folder. The helpers at the top assemble a PNG by hand, because an image library
// would not write a header that contradicts its data. Tests that expect success read sizes and
// values back from the files; the refusal test looks for the reason, the frame's name and an empty
// folder.
const QSize frameSize(100, 80);

// CRC-32 as PNG chunks need it, one bit at a time with the reflected polynomial. A wrong checksum
// could get the file rejected as damaged before its claimed size is looked at.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be sign
        // extended and flip the upper 24 bits too.
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A chunk is length, type, data and checksum, with numbers in big endian. The length counts the
// data alone, while the checksum covers type and data, so the two are computed from different byte
// ranges.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = QByteArray(type) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(body), crc.data());
    return chunk + body + crc;
}

// A small PNG file whose header claims width x height pixels.
QByteArray pngClaiming(int width, int height)
{
    // The last three bytes stay 0, which stands for the standard compression and filter methods
    // and no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(width), ihdr.data());
    qToBigEndian<quint32>(quint32(height), ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // RGB
    // The size is fixed by the parts: 8 for the signature, 12 + 13 for the header, 12 + 168 for
    // the data and 12 for the end, 225 in all. The image data is mere filler and does not
    // decompress; the header alone carries the claim.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
           + pngChunk("IDAT", QByteArray(168, 'x')) + pngChunk("IEND", {});
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as failure, so a test never goes on with a truncated frame.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const QStringList allFormats = {"masks", "coco", "mot", "flow", "labels"};

} // namespace

class TestExportHostileInput : public QObject
{
    Q_OBJECT
private slots:
    void init() { failOnUnexpectedWarnings(); }
    void extremeCoordinates_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("box");
        QTest::addColumn<double>("reach");
        for (const QString &format : allFormats) {
            // The two values overflow at different points. At 1e300 a width of 2e300 is still a
            // finite double but an area is not; at DBL_MAX even the width, r - (-r), becomes
            // infinite.
            for (double reach : {1e300, DBL_MAX}) {
                const char *size = reach == DBL_MAX ? "largest double" : "1e300";
                QTest::addRow("%s, polygon to %s", qPrintable(format), size)
                    << format << false << reach;
                QTest::addRow("%s, box to %s", qPrintable(format), size) << format << true << reach;
            }
        }
    }

    // A layer spanning far beyond the frame in both directions, moving in
    // the next frame, with a plain layer beside it.
    void extremeCoordinates()
    {
        QFETCH(QString, format);
        QFETCH(bool, box);
        QFETCH(double, reach);
        QTemporaryDir clip;
        const double r = reach;
        // Dividing by f + 1 moves some edges from r in the first frame to r / 2 in the second. The
        // motion between the frames is then of the order of the reach itself, far more than a
        // float in a .flo file can hold.
        LayerObject huge =
            box ? boxShapeLayer(
                "huge", 2, 0, 1, 100,
                [r](int f) { return QRectF(QPointF(-r, -r / (f + 1)), QPointF(r / (f + 1), r)); })
                : shapeLayer("huge", 2, 0, 1, 100, [r](int f) {
                      return QList<QPointF>{{-r, -r}, {r / (f + 1), -r}, {r, r}, {-r / (f + 1), r}};
                  });
        // Depth 0 puts this layer in front of the huge one at 100, so ordinary values have to come
        // out beside the extreme ones.
        LayerObject plain =
            shapeLayer("plain", 2, 0, 1, 0, [](int f) { return rectPolygon(10 + f, 10, 30, 30); });
        const ProjectData data = projectOf(2, {huge, plain}, clip.path() + "/");
        QVERIFY(writeFrameFiles(data, frameSize));
        ExportFormat exportFormat;
        QVERIFY(exportFormatFromName(format, exportFormat));
        QTemporaryDir out;
        const ExportResult result = runExport(exportFormat, data, out.path());
        QVERIFY2(result.ok, qPrintable(result.errorString));

        if (format == "coco") {
            QJsonParseError error;
            // JSON has no notation for infinity or NaN, so an overflowed number written as such
            // would make the parse fail. Comparing the error texts shows the parser's reason in
            // the test output.
            QJsonDocument::fromJson(fileBytes(out.filePath("annotations.json")), &error);
            QCOMPARE(error.errorString(), QJsonParseError().errorString());
        }
        if (format == "flow") {
            const QByteArray flo = fileBytes(out.filePath("flow_000001.flo"));
            // The header takes 12 bytes and each pixel two floats of 4 bytes: 12 + 100 * 80 * 8 =
            // 64012.
            QCOMPARE(flo.size(), 12 + frameSize.width() * frameSize.height() * 8);
            for (qsizetype i = 12; i < flo.size(); i += 4) {
                const float v = qFromLittleEndian<float>(flo.constData() + i);
                // A value is either an ordinary motion below 1e9 or exactly 1e10, the mark for
                // unknown. NaN and infinity satisfy neither condition, so they fail here too.
                QVERIFY2(std::abs(v) < 1e9f || v == 1e10f, qPrintable(QString::number(v)));
            }
        }
    }

    // Masks, COCO images and motion fields each take their frame's own size.
    void framesOfDifferentSizes()
    {
        QTemporaryDir clip;
        const ProjectData data = projectOf(
            3, {shapeLayer("a", 3, 0, 2, 0, [](int f) { return rectPolygon(5 + f, 5, 40, 30); })},
            clip.path() + "/");
        const QList<QSize> sizes = {QSize(100, 80), QSize(64, 48), QSize(120, 90)};
        for (int k = 0; k < 3; ++k) {
            // writeFrameFiles takes one size for a whole project, so each frame is written through
            // a copy of the project that names only that file.
            ProjectData one = data;
            one.fileList = {data.fileList.at(k)};
            QVERIFY(writeFrameFiles(one, sizes.at(k)));
        }
        QTemporaryDir out;
        // Each format gets its own folder, which keeps their files apart and gives the checks
        // below fixed paths.
        QVERIFY(QDir(out.path()).mkpath("masks"));
        QVERIFY(QDir(out.path()).mkpath("flow"));
        QVERIFY(QDir(out.path()).mkpath("coco"));
        for (const char *format : {"masks", "flow", "coco"}) {
            ExportFormat exportFormat;
            QVERIFY(exportFormatFromName(format, exportFormat));
            const ExportResult result =
                runExport(exportFormat, data, out.filePath(QString::fromLatin1(format)));
            QVERIFY2(result.ok, qPrintable(result.errorString));
        }
        // A file that is missing or unreadable loads as a null QImage with size 0 x 0, so this
        // comparison also proves that the mask exists.
        for (int k = 0; k < 3; ++k)
            QCOMPARE(QImage(out.filePath("masks/mask_00000%1.png").arg(k + 1)).size(), sizes.at(k));
        // Three frames make two motion fields, and each has the size of the first frame of its
        // pair: the one from frame 2 to frame 3 is 64 x 48, not 120 x 90.
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(QImage(out.filePath("flow/flow_00000%1.png").arg(k + 1)).size(), sizes.at(k));
            const QByteArray flo = fileBytes(out.filePath("flow/flow_00000%1.flo").arg(k + 1));
            // Width and height follow the 4-byte tag at the start of the .flo file, at offsets 4
            // and 8.
            QCOMPARE(qFromLittleEndian<qint32>(flo.constData() + 4), sizes.at(k).width());
            QCOMPARE(qFromLittleEndian<qint32>(flo.constData() + 8), sizes.at(k).height());
            QCOMPARE(flo.size(), 12 + 8 * sizes.at(k).width() * sizes.at(k).height());
        }
        const QJsonArray pairs = QJsonDocument::fromJson(fileBytes(out.filePath("flow/flow.json")))
                                     .object()
                                     .value("pairs")
                                     .toArray();
        // The first pair, at 100 x 80, has no width entry of its own; the second, at 64 x 48, must
        // state it.
        QVERIFY(!pairs.at(0).toObject().contains("width"));
        QCOMPARE(pairs.at(1).toObject().value("width").toInt(), 64);
        const QJsonArray images =
            QJsonDocument::fromJson(fileBytes(out.filePath("coco/annotations.json")))
                .object()
                .value("images")
                .toArray();
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(images.at(k).toObject().value("width").toInt(), sizes.at(k).width());
            QCOMPARE(images.at(k).toObject().value("height").toInt(), sizes.at(k).height());
        }
    }

    // Frames naming one file: the label image is written once and counted
    // once, so the count says what is on disk.
    void framesSharingAFileAreCountedOnce()
    {
        QTemporaryDir clip;
        ProjectData data = projectOf(3, {}, clip.path() + "/");
        data.fileList = {"same.png", "same.png", "other.png"};
        QVERIFY(writeFrameFiles(data, frameSize));
        QTemporaryDir out;
        const ExportResult result = exportLabelImages(data, out.path());
        QVERIFY2(result.ok, qPrintable(result.errorString));
        // Two different label images and labels.json make 3; counting once per frame would give 4.
        QCOMPARE(result.filesWritten, 3);
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 3);
    }

    void hostileFrameIsRefused_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<QString>("reason");
        for (const char *format : {"masks", "coco", "flow", "labels"}) {
            // The reason is a piece of text the error message must contain, here the claimed size
            // itself.
            QTest::addRow("%s, huge header", format) << QString(format) << "huge" << "50000 x 50000";
            QTest::addRow("%s, fifo", format) << QString(format) << "fifo" << "not a regular file";
        }
    }

    // The second frame is a 225-byte PNG whose header claims 50000 x 50000
    // pixels, or a FIFO (opening it for reading would wait for ever): refused
    // with the frame named, and nothing written.
    void hostileFrameIsRefused()
    {
        QFETCH(QString, format);
        QFETCH(QString, frame);
        QFETCH(QString, reason);
        QTemporaryDir clip;
        const ProjectData data = projectOf(
            3, {shapeLayer("a", 3, 0, 2, 0, [](int) { return rectPolygon(5, 5, 40, 30); })},
            clip.path() + "/");
        QVERIFY(writeFrameFiles(data, frameSize));
        // The spoiled frame is the second, with good ones around it. The first could be exported
        // without trouble, so the empty folder checked at the end is a real demand on the
        // exporter.
        const QString victim = clip.filePath(data.fileList.at(1));
        if (frame == "fifo") {
            QVERIFY(hostileframes::makeFifo(victim));
        } else {
            // At four bytes a pixel this claim would need a buffer of about 10 GB, for a file of
            // 225 bytes.
            const QByteArray claiming = pngClaiming(50000, 50000);
            QCOMPARE(claiming.size(), 225);
            QVERIFY(writeBytes(victim, claiming));
        }
        ExportFormat exportFormat;
        QVERIFY(exportFormatFromName(format, exportFormat));
        QTemporaryDir out;
        const ExportResult result = runExport(exportFormat, data, out.path());
        QVERIFY(!result.ok);
        // Both parts are needed: the reason tells this refusal from other failures, and the file
        // name tells the user which frame to replace.
        QVERIFY2(result.errorString.contains(reason)
                     && result.errorString.contains(data.fileList.at(1)),
                 qPrintable(result.errorString));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList());
    }
};

QTEST_MAIN(TestExportHostileInput)
#include "tst_exporthostileinput.moc"
