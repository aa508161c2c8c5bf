// Help -> Keyboard shortcuts: every shortcut of the window's actions (read
// from the actions themselves, so the list cannot fall behind) and the mouse
// gestures of the view, in a table.
#pragma once

#include <QDialog>

class QTableWidget;

class ShortcutsDialog : public QDialog
{
    Q_OBJECT
public:
    // Lists the actions that are children of `window` (its menus and tool bars).
    explicit ShortcutsDialog(QWidget *window);

    QTableWidget *table() const { return list; }

private:
    QTableWidget *list = nullptr;
};
