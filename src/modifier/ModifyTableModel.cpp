/*
 * Shows the rows of a TGameTable as a five-column list and takes drops on that list. The model
 * keeps a reference to the table and no copy of its rows, so data() reads the table as it is at
 * that moment; whoever changes the table has to call Reset when rows come or go and Repaint when
 * only their texts change. The view decides nothing about a drag itself: it asks OnDragOver and
 * hands an accepted drop to OnDragDrop.
 */
#include "modifier/ModifyTableModel.h"

#include "modifier/ListColumns.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include <cstdio>

TModifyTableModel::TModifyTableModel(TGameTable& table, QObject* parent) : QAbstractTableModel(parent), FTable(table)
{
}

void TModifyTableModel::Reset()
{
    beginResetModel();
    endResetModel();
}

void TModifyTableModel::Repaint()
{
    // An empty table has no last row: the lower corner would be row -1, which gives an invalid
    // index.
    if (!FTable.Rows.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(FTable.Rows.size()) - 1, ColumnCount - 1));
}

void TModifyTableModel::SetShowModules(bool show)
{
    if (show == FShowModules) return;
    FShowModules = show;
    Repaint();
}

std::string ShortPathText(const TPointerPath& path)
{
    // No nested brackets: the base, then each link's offset; the view elides the middle.
    std::string text = path.HasModule() ? ModuleAddressText(path.Base) : AddressToText(path.Address);
    // A part takes at most 21 bytes: three for the arrow in UTF-8, one for the minus sign, sixteen
    // hex digits and the end mark, so 24 hold it.
    for (const int64_t offset : path.Offsets) {
        char part[24];
        // An offset of 0x18 gives "→18" and one of -0x10 gives "→-10". The negation is done on the
        // unsigned value because the lowest int64_t has no positive counterpart.
        std::snprintf(part, sizeof part, offset < 0 ? "\u2192-%llX" : "\u2192%llX",
                      static_cast<unsigned long long>(offset < 0 ? -static_cast<uint64_t>(offset) : offset));
        text += part;
    }
    return text;
}

int TModifyTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(FTable.Rows.size());
}

int TModifyTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TModifyTableModel::data(const QModelIndex& index, int role) const
{
    // The bound is the table's size now, since the table can shrink before Reset tells the view.
    if (!index.isValid() || index.row() >= static_cast<int>(FTable.Rows.size())) return {};
    if (role == Qt::TextAlignmentRole && (index.column() == colType || index.column() == colLocked))
        return QVariant::fromValue(Qt::AlignCenter);
    const TTableRow& row = FTable.Rows[static_cast<size_t>(index.row())];
    if (index.column() == colAddress && row.HasPointer() && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        if (role == Qt::DisplayRole) return QString::fromStdString(ShortPathText(row.Path()));
        return QString::fromStdString(row.AddressText() + "\n= " + (row.Resolved ? AddressToText(row.Address()) : "??"));
    }
    if (index.column() == colAddress && row.HasModule() && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        const QString module = QString::fromStdString(ModuleAddressText(row.Module));
        const QString plain = QString::fromStdString(row.Caption());
        // The tooltip holds the whole name, the offset and the plain address.
        if (role == Qt::ToolTipRole) return module + "\n" + plain;
        return FShowModules ? module : plain;
    }
    // The narrow columns show a short type and a check mark; the tooltip and a screen
    // reader have the whole words.
    if (index.column() == colType || index.column() == colLocked) {
        const QString text = QString::fromStdString(index.column() == colType ? row.TypeText() : row.LockText());
        if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole) return text.isEmpty() ? QVariant() : text;
        if (role != Qt::DisplayRole) return {};
        if (index.column() == colType) return ShortTypeLabel(text);
        return row.IsLocked() ? LockCheckMark() : QString();
    }
    // The tooltip gives a name in full where the column cuts it; an empty name falls through to
    // the role check below and gets no tooltip.
    if (index.column() == colName && role == Qt::ToolTipRole && !row.Name.empty())
        return QString::fromStdString(row.Name);
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case colAddress: return QString::fromStdString(row.Caption());
    case colName: return QString::fromStdString(row.Name);
    case colValue: return QString::fromStdString(row.Value);
    default: return {};
    }
}

QVariant TModifyTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::TextAlignmentRole && (section == colType || section == colLocked))
        return QVariant::fromValue(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    static const char* const titles[ColumnCount] = {"内存地址", "名称", "数值", "类型", "锁定"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

TModifyTableView::TModifyTableView(QWidget* parent) : QTreeView(parent) { setAcceptDrops(true); }

void TModifyTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (OnDragOver && OnDragOver(event->source())) event->acceptProposedAction();
    else event->ignore();
}

void TModifyTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (OnDragOver && OnDragOver(event->source())) event->acceptProposedAction();
    else event->ignore();
}

void TModifyTableView::dropEvent(QDropEvent* event)
{
    // The drop asks again instead of relying on the last move event, so the answer holds for the
    // moment of the drop.
    if (!OnDragOver || !OnDragOver(event->source())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (OnDragDrop) OnDragDrop();
}
