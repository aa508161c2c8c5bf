// The window's answers to the labeling controller's questions
// (labelingprompts.h): the name dialog, the confirmation box and a layer's
// context menu, parented to the window. Also builds that menu from its
// entries, for the prompts and the tests.
#pragma once

#include "labelingprompts.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QWidget;

// The name dialog: the layer's name, and its class chosen from the project's
// classes or typed anew (an editable list whose first, empty entry means no
// class).
class LayerNameDialog : public QDialog
{
    Q_OBJECT
public:
    LayerNameDialog(QWidget *parent, const QString &title, const QString &label,
                    const LayerNaming &preset, const QStringList &classes);

    QString labelText() const;
    QString textValue() const; // the name
    void setTextValue(const QString &name);
    QComboBox *classBox() const { return classChoice; }
    // The name and the class as they stand, the class without surrounding blanks.
    LayerNaming naming() const;

private:
    QLabel *prompt;
    QLineEdit *nameEdit;
    QComboBox *classChoice;
};

class LabelingDialogs : public LabelingPrompts
{
public:
    explicit LabelingDialogs(QWidget *window)
        : parent(window)
    {}

    std::optional<QString> askText(const QString &title, const QString &label,
                                   const QString &preset) override;
    std::optional<LayerNaming> askNaming(const QString &title, const QString &label,
                                         const LayerNaming &preset,
                                         const QStringList &classes) override;
    bool confirm(const QString &title, const QString &question) override;
    int chooseCommand(const QList<LayerMenuEntry> &entries) override;

private:
    QWidget *parent;
};

// Fills `menu` with `entries`; each action carries its command code as data().
void buildContextMenu(QMenu &menu, const QList<LayerMenuEntry> &entries);
