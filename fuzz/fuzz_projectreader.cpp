// Fuzz target for the project file reader. Beyond "no crash, no hang, no
// unbounded allocation" it checks the reader's promises: a refusal says why,
// an accepted project is whole, what was accepted can be saved and read
// back, and the scanner for the writer's layout agrees with the general reader
// on every input either of them takes (also on the saved copy, which is
// always in the writer's layout); read taking missing frames, a project with
// all its frames reads the same. The frames a.png, b.png and c.png exist in <tmp>/clip/, beside
// the project path the reader is given, so that inputs can get past the frame folder check.
#include "layerchecks.h"
#include "projectreader.h"
#include "projectscanner.h"
#include "projectwriter.h"
#include "xmltextwriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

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

// The program's own cap: what keeps a run within the fuzzer's memory is the
// reader's weighing of the layers against the input's size.
constexpr qint64 maxEntries = maxProjectFrameEntries;

// Reads `bytes` both ways; they must agree wherever either takes the file.
ProjectReadResult readBothWays(const QByteArray &bytes)
{
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    const std::optional<ProjectReadResult> scanned =
        scanWriterLayout(&input, projectPath, maxEntries);
    input.seek(0);
    ProjectReadResult general = readProjectGeneral(&input, projectPath, maxEntries);
    if (scanned) {
        check(scanned->ok, "the scanner gave a result that is not ok");
        check(general.ok, "the scanner took what the general reader refuses");
        check(identicalProjectData(scanned->data, general.data),
              "the scanner and the general reader disagree");
        check(scanned->folderRelocated == general.folderRelocated,
              "the scanner and the general reader disagree on the folder");
    }
    input.seek(0);
    const ProjectReadResult chosen = readProject(&input, projectPath, maxEntries);
    check(chosen.ok == general.ok, "readProject and the general reader disagree");
    if (chosen.ok)
        check(identicalProjectData(chosen.data, general.data), "readProject changed the data");
    return general;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ProjectReadResult result = readBothWays(bytes);

    // Taking missing frames changes nothing where none is missing, and never
    // takes what is not whole.
    QBuffer input;
    input.setData(bytes);
    input.open(QIODevice::ReadOnly);
    const ProjectReadResult accepting =
        readProject(&input, projectPath, maxEntries, MissingFrames::Accept);
    if (result.ok) {
        check(accepting.ok && accepting.missingFrames.isEmpty(),
              "taking missing frames refused a project with all its frames");
        check(identicalProjectData(accepting.data, result.data),
              "taking missing frames changed a project with all its frames");
    }
    if (accepting.ok)
        check(checkProjectData(accepting.data), "took a project with missing frames that is not whole");
    if (!result.ok) {
        check(!result.errorString.isEmpty(), "refused without a reason");
        return 0;
    }
    check(checkProjectData(result.data), "accepted a project that is not whole");
    qint64 entries = 0;
    for (const LayerObject &layer : result.data.layers)
        entries += layer.numFrames;
    check(entries <= frameEntryBudget(qint64(size), maxEntries),
          "accepted more frame entries than the input's size allows");
    check(result.data.folder.endsWith(QLatin1Char('/')), "folder without trailing slash");

    QBuffer saved;
    saved.open(QIODevice::WriteOnly);
    XmlTextWriter writer(&saved);
    writer.newLineAfterTag = true;
    writeProjectXml(writer, result.data);
    check(writer.flush(), "cannot save to memory");
    saved.close();
    const ProjectReadResult again = readBothWays(saved.data());
    check(again.ok, "refused what it saved itself");
    check(again.data.layers.size() == result.data.layers.size(), "lost layers on a second read");
    return 0;
}
