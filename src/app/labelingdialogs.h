// The window's answers to the labeling controller's questions
// (labelingprompts.h): the name dialog, the confirmation box and a layer's
// context menu, parented to the window. Also builds that menu from its
// entries, for the prompts and the tests.
#pragma once

#include "labelingprompts.h"

class QMenu;
class QWidget;

class LabelingDialogs : public LabelingPrompts
{
public:
    explicit LabelingDialogs(QWidget *window)
        : parent(window)
    {}

    std::optional<QString> askText(const QString &title, const QString &label,
                                   const QString &preset) override;
    bool confirm(const QString &title, const QString &question) override;
    int chooseCommand(const QList<LayerMenuEntry> &entries) override;

private:
    QWidget *parent;
};

// Fills `menu` with `entries`; each action carries its command code as data().
void buildContextMenu(QMenu &menu, const QList<LayerMenuEntry> &entries);
