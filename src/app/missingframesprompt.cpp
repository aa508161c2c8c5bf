/*
 * Words the question about absent frame files and wraps it in a callback for the project loader.
 * The callback writes the user's choice into the prompt object, so the prompt must outlive the
 * load that calls it.
 */
#include "missingframesprompt.h"

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

QString MissingFramesPrompt::question(const QString &folder, const QStringList &missing)
{
    constexpr qsizetype named = 5;
    QStringList names = missing.mid(0, named);
    // With 7 missing files this gives five names, then "and 2 more".
    if (missing.size() > named)
        names << QStringLiteral("and %1 more").arg(missing.size() - named);
    return QStringLiteral("%1 of the project's frame files cannot be found in %2: %3.\n\n"
                          "Open the project with those frames blank? Their file names are kept "
                          "in the project; tracking and exports do not use them.")
        .arg(missing.size())
        .arg(QDir::toNativeSeparators(folder), names.join(QStringLiteral(", ")));
}

VideoLabeling::MissingFramesAnswer MissingFramesPrompt::answer()
{
    return [this](const QString &folder, const QStringList &missing) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Missing frames"),
                        question(folder, missing), QMessageBox::Cancel, owner);
        QPushButton *open =
            box.addButton(QStringLiteral("Open with blank frames"), QMessageBox::AcceptRole);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        // Escape counts as declined too, being any result but the open button.
        wasDeclined = box.clickedButton() != open;
        blanks = wasDeclined ? 0 : missing.size();
        return !wasDeclined;
    };
}
