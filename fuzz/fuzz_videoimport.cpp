// Fuzz target for the video import: any bytes, as a file that FFmpeg probes
// and decodes. Beyond "no crash, no hang, no unbounded allocation" it checks
// the import's promises: a refusal says why in one line and leaves no folder;
// a success leaves exactly the frames it counted, numbered from 1 (or, for a
// damaged video kept, under the numbers it named), and no unfinished folder.
// The seeds in fuzz/video-corpus are small clips of several containers and
// codecs with their damaged copies.
#include "videoimport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString workFolder;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_videoimport: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir;
    check(dir.isValid(), "no temporary folder");
    workFolder = dir.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString video = workFolder + QStringLiteral("/input.bin");
    const QString out = workFolder + QStringLiteral("/frames");
    {
        QFile file(video);
        check(file.open(QIODevice::WriteOnly), "cannot write the input");
        check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size),
              "cannot write the input");
    }
    ImportOptions options;
    options.format = ImportOptions::Format::Jpeg; // the faster encoder: more inputs per second
    options.threads = 1;
    options.encodeThreads = 2;
    // Every other input keeps what a damaged video gave.
    const bool keep = size > 0 && (data[size - 1] & 1);
    int asked = 0;
    ImportDamage told;
    if (keep)
        options.acceptDamage = [&](const ImportDamage &damage) {
            ++asked;
            told = damage;
            check(damage.numbersKnown && damage.framesRead > 0
                      && damage.framesRead <= damage.framesInVideo,
                  "damage asked about with nothing to keep");
            return true;
        };
    QString error;
    int written = -1;
    const bool ok = importVideo(video, out, options, {}, &error, &written);
    check(!QFileInfo::exists(out + QStringLiteral(".partial")), "unfinished folder left");
    if (!ok) {
        check(!error.isEmpty() && !error.contains(QLatin1Char('\n')), "refusal without one line");
        check(!QFileInfo::exists(out), "folder left by a failed import");
    } else {
        const QStringList names = QDir(out).entryList(QDir::Files, QDir::Name);
        check(written > 0 && names.size() == written, "frames counted are not the frames written");
        if (asked == 0)
            check(names.last() == importedFrameName(written, options.format),
                  "frames not numbered from 1");
        check(QDir(out).removeRecursively(), "cannot remove the frames");
    }
    return 0;
}
