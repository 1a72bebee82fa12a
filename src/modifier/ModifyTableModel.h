#pragma once
// The modify table as the window shows it: a report list over TGameTable's rows, and the
// view that takes results dropped from the result list.

#include "session/GameTable.h"

#include <QAbstractTableModel>
#include <QTreeView>
#include <functional>
#include <string>

// A path as the table's address column shows it: "game+4010→18→120→30".
[[nodiscard]] std::string ShortPathText(const TPointerPath& path);

class TModifyTableModel : public QAbstractTableModel {
public:
    enum Column { colAddress, colName, colValue, colType, colLocked, ColumnCount };

    TModifyTableModel(TGameTable& table, QObject* parent = nullptr);

    // The rows were added, removed or replaced.
    void Reset();
    // Texts of existing rows changed.
    void Repaint();
    // Rows inside a module show "name+offset"; off: plain addresses only. Their tooltip
    // holds both.
    void SetShowModules(bool show);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TGameTable& FTable;
    bool FShowModules = true;
};

class TModifyTableView : public QTreeView {
public:
    explicit TModifyTableView(QWidget* parent = nullptr);

    // Whether a drag from `source` may be dropped here, and what a drop does.
    std::function<bool(QObject* source)> OnDragOver;
    std::function<void()> OnDragDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
