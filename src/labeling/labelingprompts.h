// What the labeling controller asks the user: a name, a confirmation, a
// command from a layer's menu. The window answers with its dialogs and menus
// (src/app/labelingdialogs.h); the controller itself shows no widget. Without
// prompts the controller asks nothing: names stay, deletions are declined and
// no command is chosen.
#pragma once

#include "layercommands.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A layer's name and class, as the name dialog asks for them.
struct LayerNaming
{
    QString name;
    QString layerClass; // empty: none
};

class LabelingPrompts
{
public:
    virtual ~LabelingPrompts() = default;
    // The text the user typed into a one-line dialog titled `title` with the
    // label `label`, preset to `preset`; nullopt when cancelled.
    virtual std::optional<QString> askText(const QString &title, const QString &label,
                                           const QString &preset) = 0;
    // The name and class the user gave in the name dialog titled `title` with
    // the label `label`, preset to `preset`, offering the project's `classes`
    // (a class typed anew is taken too); nullopt when cancelled. Prompts
    // that ask for the name alone keep the preset class.
    virtual std::optional<LayerNaming> askNaming(const QString &title, const QString &label,
                                                 const LayerNaming &preset,
                                                 const QStringList & /*classes*/)
    {
        const std::optional<QString> name = askText(title, label, preset.name);
        if (!name)
            return std::nullopt;
        return LayerNaming{*name, preset.layerClass};
    }
    // Whether the user answers Yes to `question` under `title`.
    virtual bool confirm(const QString &title, const QString &question) = 0;
    // The code of the entry the user chose from `entries`, shown as a menu at
    // the cursor; LayerCommands::NoCommand when none.
    virtual int chooseCommand(const QList<LayerMenuEntry> &entries) = 0;
};
