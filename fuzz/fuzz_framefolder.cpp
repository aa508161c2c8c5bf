// Fuzz target for the frame folder: which files of a folder form the video,
// and how a frame file is opened, sized and decoded. The input is split at
// its first NUL byte: before it, file names one per line, created empty in a
// fresh folder that is then scanned; after it, the content of a frame file
// whose kind (bmp, jpg, png, gif) the first of those bytes chooses. Beyond "no
// crash, no hang, no unbounded allocation" it checks the promises: the scan
// gives one kind of file, sorted by name, each a regular file; a frame's size
// comes from its header within maxFramePixels before anything is decoded,
// what decodes stays within that cap, a frame that cannot be read is shown
// blank and counts as missing; the same bytes as the clip information give no
// rate or one within bounds.
#include "clipinfo.h"
#include "framefolder.h"
#include "videosequence.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_framefolder: %s\n", what);
        std::abort();
    }
}

const char *const kinds[] = {".bmp", ".jpg", ".png", ".gif"};

void scanNames(const QByteArray &list)
{
    QTemporaryDir dir;
    check(dir.isValid(), "no temporary folder");
    int created = 0;
    for (const QByteArray &line : list.split('\n')) {
        const QString name = QString::fromUtf8(line);
        // Only plain names: a fuzzed path must not reach outside the folder.
        // (":" would make Qt look among its resources.)
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char(':'))
            || name.contains(QChar(0)) || name == QLatin1String(".")
            || name == QLatin1String("..") || name.size() > 64 || ++created > 64)
            continue;
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.close();
    }
    const QList<QFileInfo> found = scanFrameFolder(dir.path());
    QStringList names;
    for (const QFileInfo &info : found) {
        check(info.isFile() && !info.isSymLink(), "the scan gave something other than a file");
        names << info.fileName();
    }
    for (qsizetype i = 1; i < names.size(); ++i)
        check(names.at(i - 1) < names.at(i), "the scan is not sorted by name");
    if (!names.isEmpty()) {
        const QString kind = names.first().section(QLatin1Char('.'), -1).toLower();
        for (const QString &name : std::as_const(names))
            check(name.section(QLatin1Char('.'), -1).toLower() == kind,
                  "the scan mixed kinds of file");
    }
    check(firstMissingFile(dir.path(), names) < 0, "a scanned frame counts as missing");
}

void readFrame(const QByteArray &content, int kind)
{
    QTemporaryDir dir;
    check(dir.isValid(), "no temporary folder");
    const QString path = dir.filePath(QStringLiteral("frame") + QLatin1String(kinds[kind]));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly), "cannot write the frame file");
    file.write(content);
    file.close();

    QSize size;
    QString reason;
    const bool sized = readFrameSize(path, size, &reason);
    if (sized)
        check(qint64(size.width()) * size.height() <= maxFramePixels, "a size beyond the cap");
    else
        check(!reason.isEmpty(), "refused a size without a reason");

    const QImage image = VideoSequence::decodeFrame(path);
    if (!image.isNull())
        check(qint64(image.width()) * image.height() <= maxFramePixels,
              "decoded a frame beyond the cap");

    // The sequence steps onto the frame whatever it holds; one it cannot
    // read shows a blank within the cap and counts as missing.
    VideoSequence sequence;
    sequence.setFrames(dir.path() + QLatin1Char('/'), {QFileInfo(path), QFileInfo(path)});
    sequence.gotoNextFrame();
    check(sequence.currentFrame == 1, "the sequence did not step");
    check(sequence.isFrameMissing() == image.isNull(), "missing, or not, against the decode");
    check(!sequence.image.isNull()
              && qint64(sequence.image.width()) * sequence.image.height() <= maxFramePixels,
          "the picture shown is null or beyond the cap");
    check(!sequence.isFrameMissing() || !sequence.missingFrameReason().isEmpty(),
          "missing without a reason");

    // The same bytes as the clip information beside the frames.
    QFile info(dir.filePath(QLatin1String(clipInfoFileName)));
    check(info.open(QIODevice::WriteOnly), "cannot write the clip information");
    info.write(content);
    info.close();
    const double fps = readClipInfo(dir.path()).framesPerSecond;
    check(fps == 0 || (fps > 0 && fps <= maxClipFramesPerSecond), "a rate beyond the bounds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf('\0');
    if (split < 0) {
        scanNames(input);
        return 0;
    }
    scanNames(input.left(split));
    const QByteArray content = input.mid(split + 1);
    const int kind = content.isEmpty() ? 0 : uchar(content.at(0)) % 4;
    readFrame(content.mid(1), kind);
    return 0;
}
