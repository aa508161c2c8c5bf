/*
 * Builds the whole table once, in the constructor, from the actions below the window at that
 * moment, so a shortcut changed later shows only in a newly made dialog.
 */
#include "shortcutsdialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

ShortcutsDialog::ShortcutsDialog(QWidget *window)
    : QDialog(window)
{
    setWindowTitle(tr("Keyboard shortcuts"));
    setObjectName(QStringLiteral("shortcutsDialog"));

    QList<QPair<QString, QString>> rows; // keys, what they do
    // The search goes through all levels of children, so actions owned by a menu inside the window
    // are found too.
    for (const QAction *action : window->findChildren<QAction *>()) {
        if (action->shortcuts().isEmpty())
            continue;
        QStringList keys;
        for (const QKeySequence &key : action->shortcuts())
            keys << key.toString(QKeySequence::NativeText);
        // Menu markup is stripped for display: "&Next unsure frame" is listed as "Next unsure
        // frame".
        QString text = action->text();
        text.remove(QLatin1Char('&'));
        if (text.endsWith(QLatin1String("...")))
            text.chop(3);
        rows.append({keys.join(tr(", ")), text});
    }
    // Sorted by command before the mouse gestures are appended, which keeps those together at the
    // end.
    std::sort(rows.begin(), rows.end(),
              [](const auto &a, const auto &b) { return a.second < b.second; });
    rows.append({tr("Wheel, Ctrl+Wheel"), tr("Zoom about the cursor")});
    rows.append({tr("Middle button drag, Space + drag"), tr("Pan the view")});
    rows.append({tr("Ctrl+Wheel on the timeline"), tr("Zoom the timeline")});

    list = new QTableWidget(int(rows.size()), 2, this);
    list->setHorizontalHeaderLabels({tr("Keys"), tr("Command")});
    list->verticalHeader()->hide();
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    for (int r = 0; r < rows.size(); ++r) {
        list->setItem(r, 0, new QTableWidgetItem(rows.at(r).first));
        list->setItem(r, 1, new QTableWidgetItem(rows.at(r).second));
    }
    // Column widths are measured from the items, so this has to follow the filling loop.
    list->resizeColumnsToContents();
    list->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // A Close button has the reject role, so the box emits rejected() for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list);
    layout->addWidget(buttons);
    resize(520, 560);
}
