#include "labelingdialogs.h"

#include <QCursor>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

std::optional<QString> LabelingDialogs::askText(const QString &title, const QString &label,
                                                const QString &preset)
{
    bool accepted = false;
    const QString text =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, preset, &accepted);
    if (!accepted)
        return std::nullopt;
    return text;
}

bool LabelingDialogs::confirm(const QString &title, const QString &question)
{
    return QMessageBox::question(parent, title, question, QMessageBox::Yes | QMessageBox::No)
           == QMessageBox::Yes;
}

int LabelingDialogs::chooseCommand(const QList<LayerMenuEntry> &entries)
{
    QMenu menu(parent);
    buildContextMenu(menu, entries);
    const QAction *chosen = menu.exec(QCursor::pos());
    return chosen ? chosen->data().toInt() : LayerCommands::NoCommand;
}

void buildContextMenu(QMenu &menu, const QList<LayerMenuEntry> &entries)
{
    QMenu *submenu = nullptr;
    for (const LayerMenuEntry &entry : entries) {
        if (entry.code == LayerCommands::NoCommand) {
            menu.addSeparator();
            continue;
        }
        if (entry.submenu.isEmpty())
            submenu = nullptr;
        else if (!submenu || submenu->title() != entry.submenu)
            submenu = menu.addMenu(entry.submenu);
        (submenu ? submenu : &menu)->addAction(entry.text)->setData(entry.code);
    }
}
