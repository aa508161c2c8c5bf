// The layers panel: a dock listing the controller's layers, one row each with
// the layer's colour, name, class, frame range and a visibility check box
// (the class column only while some layer has a class). It is a
// view of the controller: LayerListModel reads the layers and follows the
// controller's layersChanged/activeLayerChanged signals; every edit (select,
// rename, delete, hide, track) is asked of the controller, so the panel keeps
// no copy of the layers and stays in step with the canvas. The current row is
// the controller's selected layer; Ctrl or Shift add rows to the selection,
// which "Track selected layers" (the list's context menu and the Tracking
// menu) tracks together. Created by the main window.
#pragma once

#include <QAbstractTableModel>
#include <QDockWidget>

class QAction;
class QTreeView;
class VideoLabeling;

class LayerListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn = 0, ClassColumn = 1, RangeColumn = 2, ColumnCount = 3 };

    explicit LayerListModel(VideoLabeling *controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The check state of the name column shows or hides the layer.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

public slots:
    // The layers changed: rows come or go (a reset) or their contents change.
    void layersChanged();
    // Another frame is shown: the colours follow the layers' depth there.
    void frameChanged();

private:
    VideoLabeling *controller;
    int rows = 0;        // the row count the attached views know
    int colourFrame = 0; // the frame whose colours the views show
};

class LayersPanel : public QDockWidget
{
    Q_OBJECT
public:
    explicit LayersPanel(VideoLabeling *controller, QWidget *parent = nullptr);

    QTreeView *view() const { return list; }
    LayerListModel *model() const { return layerModel; }
    // The rows selected in the list, in order.
    QList<int> selectedLayers() const;
    // The list's context menu: the selected layers, or every layer, tracked together.
    QAction *trackSelectedAction() const { return trackSelectedAct; }
    QAction *trackAllAction() const { return trackAllAct; }

protected:
    // Delete in the list removes the current layer.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The controller's selection shown in the list.
    void showSelection(int layer);
    // The class column, shown while some layer has a class.
    void showClassColumn();
    void rowChosen(int row);
    void renameRow(int row);
    void deleteCurrent();

    VideoLabeling *controller;
    LayerListModel *layerModel;
    QTreeView *list;
    QAction *trackSelectedAct = nullptr;
    QAction *trackAllAct = nullptr;
    bool following = false; // the list is being set from the controller
    bool choosing = false;  // the controller is being set from the list
};
