/*
 * Puts the labeling controller's questions to the user in modal boxes and hands back plain values.
 * Each question blocks until its box is closed and reports a cancelled one in its own way:
 * std::nullopt for texts and names, false for a confirmation, NoCommand for a menu. The name
 * dialog checks its two texts on each edit, and naming() serves both that check and the final
 * result.
 */
#include "labelingdialogs.h"

#include "projectdata.h"

#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

LayerNameDialog::LayerNameDialog(QWidget *parent, const QString &title, const QString &label,
                                 const LayerNaming &preset, const QStringList &classes)
    : QDialog(parent)
    , prompt(new QLabel(label, this))
    , nameEdit(new QLineEdit(preset.name, this))
    , classChoice(new QComboBox(this))
{
    setWindowTitle(title);
    // Has to come first: the completer and the edit text used below exist once the box is
    // editable.
    classChoice->setEditable(true);
    // The text typed is the answer; the list itself changes only through the project.
    classChoice->setInsertPolicy(QComboBox::NoInsert);
    classChoice->addItem(QString());
    classChoice->addItems(classes);
    // The default completion ignores case and could turn a newly typed class into an existing one
    // spelled differently.
    classChoice->completer()->setCaseSensitivity(Qt::CaseSensitive);
    classChoice->setCurrentText(preset.layerClass);
    classChoice->setToolTip(tr("What kind of object this is; exports name it as the category"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only texts a project file can hold are taken.
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    const auto checkTexts = [this, ok] {
        const LayerNaming typed = naming();
        ok->setEnabled(isStorableText(typed.name) && isStorableText(typed.layerClass));
    };
    connect(nameEdit, &QLineEdit::textChanged, this, checkTexts);
    connect(classChoice, &QComboBox::editTextChanged, this, checkTexts);
    // The presets were set before the signals were connected, so the button's first state needs
    // this call.
    checkTexts();

    auto *form = new QFormLayout;
    form->addRow(tr("&Class:"), classChoice);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(nameEdit);
    layout->addLayout(form);
    layout->addWidget(buttons);
    nameEdit->selectAll();
    nameEdit->setFocus();
}

QString LayerNameDialog::labelText() const
{
    return prompt->text();
}

QString LayerNameDialog::textValue() const
{
    return nameEdit->text();
}

void LayerNameDialog::setTextValue(const QString &name)
{
    nameEdit->setText(name);
}

LayerNaming LayerNameDialog::naming() const
{
    // A class of nothing but blanks becomes empty, while the name is kept as typed.
    return {nameEdit->text(), classChoice->currentText().trimmed()};
}

std::optional<LayerNaming> LabelingDialogs::askNaming(const QString &title, const QString &label,
                                                      const LayerNaming &preset,
                                                      const QStringList &classes)
{
    LayerNameDialog dialog(parent, title, label, preset, classes);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.naming();
}

std::optional<QString> LabelingDialogs::askText(const QString &title, const QString &label,
                                                const QString &preset)
{
    bool accepted = false;
    const QString text =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, preset, &accepted);
    // The flag tells a cancelled box from an accepted empty text.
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
    // A menu closed without a choice gives a null action. The chosen action belongs to `menu`, so
    // its code is read before the menu is destroyed.
    return chosen ? chosen->data().toInt() : LayerCommands::NoCommand;
}

// Neighbouring entries with the same submenu title share one submenu. An entry without a title
// ends it, so the same title later opens a second one. A separator goes to the top menu and leaves
// the current submenu open for the next entry.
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
