/*
 * Shows the controller's layers in a dock, as a table model with a tree view on it, and keeps the
 * list's selection in step with the controller's. Signals tell the model of changed layers or
 * frames, and it reads names, classes and colours from the controller when the view asks. A user's
 * choice goes through rowChosen() to the controller, and the controller's own changes come back
 * through showSelection(). The flags `choosing` and `following` keep each path from setting off
 * the other.
 */
#include "layerspanel.h"

#include "contourdrawing.h"
#include "layerstyle.h"
#include "videolabeling.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeView>

#include <algorithm>

LayerListModel::LayerListModel(VideoLabeling *labeling, QObject *parent)
    : QAbstractTableModel(parent)
    , controller(labeling)
    , rows(int(controller->layers().size()))
{
    connect(controller, &VideoLabeling::layersChanged, this, &LayerListModel::layersChanged);
    connect(&controller->sequence(), &VideoSequence::FrameIndexChanged, this,
            &LayerListModel::frameChanged);
}

int LayerListModel::rowCount(const QModelIndex &parent) const
{
    // Reports the stored count, not the controller's, because views must see the count change
    // between beginResetModel() and endResetModel(). A table's cells have no children, hence 0 for
    // a valid parent.
    return parent.isValid() ? 0 : rows;
}

int LayerListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LayerListModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the live list, which may have shrunk before layersChanged()
    // updates `rows`.
    if (!index.isValid() || index.row() >= controller->layers().size())
        return {};
    const LayerObject &layer = controller->layers().at(index.row());
    if (index.column() == NameColumn) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return layer.name;
        case Qt::DecorationRole:
            // The colour the contour is drawn in at the frame shown.
            return contourColoursOfHue(contourHue(layer, controller->currentFrame(),
                                                  controller->drawingOptions.colourByDepth),
                                       false)
                .line;
        case Qt::CheckStateRole:
            return layer.hidden ? Qt::Unchecked : Qt::Checked;
        default:
            return {};
        }
    }
    if (index.column() == ClassColumn)
        return role == Qt::DisplayRole || role == Qt::ToolTipRole ? QVariant(layer.layerClass)
                                                                  : QVariant();
    if (role == Qt::DisplayRole) // 1-based, as the frame controls count
        return QStringLiteral("%1\u2013%2").arg(layer.startFrame + 1).arg(layer.endFrame + 1);
    return {};
}

bool LayerListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != NameColumn || role != Qt::CheckStateRole)
        return false;
    // A ticked box means a visible layer, hence the inverted value. No dataChanged is emitted
    // here; that is left to layersChanged(), when the controller signals it.
    controller->setLayerHidden(index.row(),
                               Qt::CheckState(value.toInt()) != Qt::CheckState::Checked);
    return true;
}

Qt::ItemFlags LayerListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == NameColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant LayerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NameColumn:
        return tr("Layer");
    case ClassColumn:
        return tr("Class");
    default:
        return tr("Frames");
    }
}

void LayerListModel::layersChanged()
{
    const int n = int(controller->layers().size());
    // A changed count needs a reset, which drops the view's selection; with the same count
    // dataChanged keeps it. An empty list has no last row to index, hence n > 0.
    if (n != rows) {
        beginResetModel();
        rows = n;
        endResetModel();
    } else if (n > 0) {
        emit dataChanged(index(0, 0), index(n - 1, ColumnCount - 1));
    }
}

void LayerListModel::frameChanged()
{
    // Only the rows whose colour differs between the two frames.
    const int frame = controller->currentFrame();
    int first = -1;
    int last = -1;
    const bool byDepth = controller->drawingOptions.colourByDepth;
    for (int i = 0; i < rows && i < controller->layers().size(); ++i) {
        const LayerObject &layer = controller->layers().at(i);
        // Compares with `colourFrame`, the frame handled last, so that is updated after the loop.
        // One range covers the hits: if rows 1 and 4 differ, rows 1 to 4 are signalled.
        if (contourHue(layer, frame, byDepth) != contourHue(layer, colourFrame, byDepth)) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    colourFrame = frame;
    if (first >= 0)
        emit dataChanged(index(first, NameColumn), index(last, NameColumn), {Qt::DecorationRole});
}

LayersPanel::LayersPanel(VideoLabeling *labeling, QWidget *parent)
    : QDockWidget(tr("Layers"), parent)
    , controller(labeling)
    , layerModel(new LayerListModel(labeling, this))
    , list(new QTreeView(this))
{
    setObjectName(QStringLiteral("layersPanel"));
    // Comes before the header and selection code below, since the header's sections and the
    // selection model are set up with the model.
    list->setModel(layerModel);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(LayerListModel::NameColumn, QHeaderView::Stretch);
    // A fixed width for any range: sizing to contents would measure every
    // row after each change of the layers.
    list->header()->setSectionResizeMode(LayerListModel::RangeColumn, QHeaderView::Fixed);
    list->header()->resizeSection(
        LayerListModel::RangeColumn,
        list->fontMetrics().horizontalAdvance(QStringLiteral("00000\u201300000")) + 16);
    setWidget(list);
    showClassColumn();
    connect(controller, &VideoLabeling::layersChanged, this, &LayersPanel::showClassColumn);

    // A click on the row that is already current changes no current row, so clicks are handled
    // besides currentRowChanged, which also covers the keyboard.
    connect(list, &QTreeView::clicked, this,
            [this](const QModelIndex &index) { rowChosen(index.row()); });
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) {
                // Changes made by showSelection() are not choices of the user and must not go back
                // to the controller.
                if (!following && current.isValid())
                    rowChosen(current.row());
            });
    connect(list, &QTreeView::doubleClicked, this,
            [this](const QModelIndex &index) { renameRow(index.row()); });
    list->installEventFilter(this);

    trackSelectedAct = new QAction(tr("Track selected layers"), this);
    trackAllAct = new QAction(tr("Track all layers"), this);
    connect(trackSelectedAct, &QAction::triggered, this,
            [this] { controller->trackLayers(selectedLayers()); });
    connect(trackAllAct, &QAction::triggered, this, [this] { controller->trackLayers(); });
    list->addAction(trackSelectedAct);
    list->addAction(trackAllAct);
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(controller, &VideoLabeling::trackingStateChanged, this, [this](bool running) {
        trackSelectedAct->setEnabled(!running);
        trackAllAct->setEnabled(!running);
    });

    connect(controller, &VideoLabeling::activeLayerChanged, this, &LayersPanel::showSelection);
    // A reset forgets the selection; show the controller's again.
    connect(layerModel, &QAbstractItemModel::modelReset, this,
            [this] { showSelection(controller->selectedLayer()); });
}

bool LayersPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true stops the key here, so the list does not handle it as well.
    if (watched == list && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Delete)) {
        deleteCurrent();
        return true;
    }
    return QDockWidget::eventFilter(watched, event);
}

void LayersPanel::showClassColumn()
{
    // Runs at construction and after each layersChanged, so the column appears with the first
    // class and goes with the last.
    const QList<LayerObject> &layers = controller->layers();
    const bool anyClass = std::any_of(layers.cbegin(), layers.cend(), [](const LayerObject &l) {
        return !l.layerClass.isEmpty();
    });
    list->setColumnHidden(LayerListModel::ClassColumn, !anyClass);
}

QList<int> LayersPanel::selectedLayers() const
{
    QList<int> rows;
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows() promises no order, so the rows are sorted before they are handed on.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LayersPanel::showSelection(int layer)
{
    // The list's own choice is shown already, with the rows added to it.
    if (choosing)
        return;
    // Set around the changes to the list, which would otherwise come back through
    // currentRowChanged as a choice. A return added further down must clear it first.
    following = true;
    if (layer >= 0 && layer < layerModel->rowCount()) {
        const QModelIndex index = layerModel->index(layer, 0);
        // A row already among the selected ones keeps the others selected.
        const auto command = list->selectionModel()->isRowSelected(layer)
                                 ? QItemSelectionModel::NoUpdate
                                 : QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
        list->selectionModel()->setCurrentIndex(index, command);
        list->scrollTo(index);
    } else {
        // Drops the current row as well as the selection, for a layer of -1 or one past the rows.
        list->selectionModel()->clear();
    }
    following = false;
}

void LayersPanel::rowChosen(int row)
{
    if (controller->selectedLayer() != row) {
        // While this is set showSelection() returns at once, so a signal sent during selectLayer()
        // leaves rows added with Ctrl or Shift selected. It must be cleared before the check
        // below, whose showSelection() has to correct the list after a refusal.
        choosing = true;
        controller->selectLayer(row);
        choosing = false;
    }
    // A refused choice leaves the controller's selection, which the list shows.
    if (controller->selectedLayer() != row)
        showSelection(controller->selectedLayer());
}

// As the context menu's "Rename...", for the layer of the row.
void LayersPanel::renameRow(int row)
{
    // executeCommand() is given no row, so the layer is selected first; if that is refused,
    // nothing is renamed.
    if (!controller->selectLayer(row))
        return;
    controller->executeCommand(VideoLabeling::Rename);
}

// As the context menu's "Delete Contour", which asks first.
void LayersPanel::deleteCurrent()
{
    const QModelIndex current = list->currentIndex();
    // Acts on the current row alone, even with several selected. Without a current row, or when
    // the selection is refused, no command is sent.
    if (!current.isValid() || !controller->selectLayer(current.row()))
        return;
    controller->executeCommand(VideoLabeling::DeleteContour);
}
