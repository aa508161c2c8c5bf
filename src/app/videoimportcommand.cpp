#include "videoimportcommand.h"

#include "videoimport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>

namespace {

const char *const videoFilter = "Videos (*.mp4 *.m4v *.mov *.avi *.mkv *.webm *.mpg *.mpeg *.wmv"
                                " *.flv *.ogv *.mts *.m2ts *.ts *.3gp);;All files (*)";

// How to go on when the frame folder is there already: open it as it is,
// import again over it, or stop.
enum class Existing { Open, Replace, Cancel };

// Any way of leaving the box other than Open or Replace, including Escape, counts as Cancel. Open
// is the default button, so pressing Enter does not replace frames.
Existing askAboutExistingFolder(QWidget *parent, const QString &folder)
{
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Import video"),
        QStringLiteral("The frame folder %1 already exists.").arg(QDir::toNativeSeparators(folder)),
        QMessageBox::Cancel, parent);
    box.setInformativeText(QStringLiteral("Open it as it is, or replace its frames with "
                                          "the frames of this video?"));
    QPushButton *open = box.addButton(QStringLiteral("Open"), QMessageBox::AcceptRole);
    QPushButton *replace = box.addButton(QStringLiteral("Replace"), QMessageBox::DestructiveRole);
    box.setDefaultButton(open);
    box.exec();
    if (box.clickedButton() == open)
        return Existing::Open;
    if (box.clickedButton() == replace)
        return Existing::Replace;
    return Existing::Cancel;
}

// Asks for the kind of frame images into `options`; false when cancelled.
bool askFrameFormat(QWidget *parent, ImportOptions &options)
{
    const QStringList kinds{QStringLiteral("PNG (lossless, larger files)"),
                            QStringLiteral("JPEG (high quality, smaller files)")};
    bool ok = false;
    const QString kind =
        QInputDialog::getItem(parent, QStringLiteral("Import video"),
                              QStringLiteral("Frame images:"), kinds, 0, false, &ok);
    if (!ok)
        return false;
    options.format = kind == kinds.at(1) ? ImportOptions::Format::Jpeg : ImportOptions::Format::Png;
    return true;
}

// A damaged video: whether to import the frames that could be read, each
// under its own number.
bool askToKeepDamagedFrames(QWidget *parent, const ImportDamage &damage)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Import video"),
                    QStringLiteral("The video is damaged."), QMessageBox::Cancel, parent);
    box.setInformativeText(
        damage.summary()
        + QStringLiteral("\n\nImport the frames that could be read? Each keeps its own "
                         "number in the video, so the missing ones leave gaps."));
    QPushButton *keep = box.addButton(QStringLiteral("Import"), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == keep;
}

} // namespace

QString runVideoImport(QWidget *parent, QString &videoFile)
{
    const QString video = QFileDialog::getOpenFileName(parent, QStringLiteral("Import video"),
                                                       videoFile, QLatin1String(videoFilter));
    if (video.isEmpty())
        return {};
    videoFile = video;

    ImportOptions options;
    if (!askFrameFormat(parent, options))
        return {};

    const QString folder = defaultFrameFolder(video);
    if (QFileInfo::exists(folder)) {
        switch (askAboutExistingFolder(parent, folder)) {
        case Existing::Open:
            return folder;
        case Existing::Cancel:
            return {};
        case Existing::Replace:
            options.replaceExisting = true;
            break;
        }
    }

    QProgressDialog progress(QStringLiteral("Importing %1...").arg(QFileInfo(video).fileName()),
                             QStringLiteral("Cancel"), 0, 0, parent);
    progress.setWindowTitle(QStringLiteral("Import video"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(300);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    // A modal progress dialog lets the event loop run in setValue, so Cancel
    // is seen between frames.
    auto onFrame = [&progress](int done, int expected) {
        if (expected > 0)
            progress.setMaximum(std::max(expected, done + 1));
        progress.setLabelText(
            QStringLiteral("Importing frame %1%2...")
                .arg(done)
                .arg(expected > 0 ? QStringLiteral(" of about %1").arg(expected) : QString()));
        progress.setValue(done);
        return !progress.wasCanceled();
    };
    // A damaged video: the frames that could be read, each under its own
    // number, only if the user says so. The progress dialog goes first (reset
    // also stops its timer, which would otherwise show it over the question).
    bool declinedDamage = false;
    options.acceptDamage = [parent, &progress, &declinedDamage](const ImportDamage &damage) {
        progress.reset();
        progress.hide();
        declinedDamage = !askToKeepDamagedFrames(parent, damage);
        return !declinedDamage;
    };
    QString error;
    const bool imported = importVideo(video, folder, options, onFrame, &error);
    const bool cancelled = progress.wasCanceled();
    progress.close();
    if (imported)
        return folder;
    if (!cancelled && !declinedDamage) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"),
                        QStringLiteral("The video could not be imported."), QMessageBox::Ok,
                        parent);
        box.setInformativeText(error);
        box.exec();
    }
    return {};
}
