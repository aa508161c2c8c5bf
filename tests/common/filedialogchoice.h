// Chooses a path in an open QFileDialog as a user typing it would.
//
// selectFile() alone is not enough: when the dialog already shows the parent
// folder and its file system model has not listed the child yet, or the name
// field has the focus, the dialog keeps its folder as the selection and the
// test opens the wrong path. An absolute path typed into the name field is
// what the dialog returns on accept, whatever folder it shows.
#pragma once

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

inline void chooseInFileDialog(QFileDialog *dialog, const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    dialog->selectFile(absolute);
    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
        name->setText(absolute);
}
