// Fuzz target for the project file reader. Beyond "no crash, no hang, no
// unbounded allocation" it checks the reader's promises: a refusal says why,
// an accepted project is whole, and what was accepted can be saved and read
// back. The frames a.png, b.png and c.png exist in <tmp>/clip/, beside the
// project path the reader is given, so that inputs can get past the frame
// folder check.
#include "projectreader.h"
#include "projectwriter.h"
#include "xmltextwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString projectPath;

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_projectreader: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir;
    check(dir.isValid(), "no temporary folder");
    QDir().mkpath(dir.filePath(QStringLiteral("clip")));
    for (const char *name : {"a.png", "b.png", "c.png"}) {
        QFile file(dir.filePath(QStringLiteral("clip/") + QLatin1String(name)));
        check(file.open(QIODevice::WriteOnly), "cannot create a frame file");
    }
    projectPath = dir.filePath(QStringLiteral("p.xml"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QBuffer input;
    input.setData(reinterpret_cast<const char *>(data), qsizetype(size));
    input.open(QIODevice::ReadOnly);
    // A lower cap than the program's keeps each run within the fuzzer's memory.
    const ProjectReadResult result = readProject(&input, projectPath, 1 << 16);
    if (!result.ok) {
        check(!result.errorString.isEmpty(), "refused without a reason");
        return 0;
    }
    check(checkProjectData(result.data), "accepted a project that is not whole");
    check(result.data.folder.endsWith(QLatin1Char('/')), "folder without trailing slash");

    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    XmlTextWriter writer(&saved);
    writer.newLineAfterTag = true;
    writeProjectXml(writer, result.data);
    check(writer.flush(), "cannot save to memory");
    saved.close();
    saved.open(QIODevice::ReadOnly);
    const ProjectReadResult again = readProject(&saved, projectPath, 1 << 16);
    check(again.ok, "refused what it saved itself");
    check(again.data.layers.size() == result.data.layers.size(), "lost layers on a second read");
    return 0;
}
