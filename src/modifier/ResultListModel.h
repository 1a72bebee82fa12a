#pragma once
// The result list as a virtual list: rows are the current task's search results, values
// are read from the game only for the rows that are painted, so millions of results cost
// nothing until they scroll into view.

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

class TSearchSession;

class TResultListModel : public QAbstractTableModel {
public:
    enum Column { colAddress, colValue, ColumnCount };

    explicit TResultListModel(QObject* parent = nullptr);

    // The task whose results are shown (none: an empty list). The row count is set apart.
    void SetSession(TSearchSession* session);
    // The list's item count; rows beyond the searcher's Count show nothing.
    void SetItemCount(int count);
    [[nodiscard]] int ItemCount() const { return FCount; }
    // Repaints the rows without reading them again.
    void Repaint();
    // Addresses inside a module (the game's program or a library) show as "name+offset";
    // off: plain addresses only. Their tooltip holds both.
    void SetShowModules(bool show);

    // Reads rows [first, last] now; rows whose value text changed (ignoring case) are
    // repainted. Returns the number of changed rows. A row that fails is skipped.
    int RefreshRows(int first, int last);

    // The row's address and value texts as shown ("" beyond the results).
    [[nodiscard]] QString AddressText(int row) const;
    [[nodiscard]] QString ValueText(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    [[nodiscard]] bool ValidRow(int row) const;
    [[nodiscard]] QString ReadValue(int row) const;

    TSearchSession* FSession = nullptr;
    int FCount = 0;
    bool FShowModules = true;
    // Value texts of the rows painted or refreshed since the last reset.
    mutable QHash<int, QString> FValues;
};
