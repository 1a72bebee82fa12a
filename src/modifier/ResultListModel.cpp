/*
 * Presents a session's search results as a list of addresses and values without copying them. The
 * row count is set apart from the session, and value texts are read when a row is painted or
 * refreshed and then kept in FValues by row number. RefreshRows reads rows anew and repaints the
 * span that changed. ValidRow stands before the reads of the session, so a count that is ahead of
 * the results shows empty rows.
 */
#include "modifier/ResultListModel.h"

#include "session/SearchSession.h"

TResultListModel::TResultListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TResultListModel::SetSession(TSearchSession* session)
{
    // The new session starts with no rows; they appear once SetItemCount is called with its count.
    beginResetModel();
    FSession = session;
    FCount = 0;
    FValues.clear();
    endResetModel();
}

void TResultListModel::SetItemCount(int count)
{
    if (count < 0) count = 0;
    // The same count means no reset, which keeps the selection and the scroll position, and also
    // the cached texts. Passing 0 in between drops those.
    if (count == FCount) return;
    beginResetModel();
    FCount = count;
    FValues.clear();
    endResetModel();
}

void TResultListModel::Repaint()
{
    if (FCount > 0) emit dataChanged(index(0, 0), index(FCount - 1, ColumnCount - 1));
}

void TResultListModel::SetShowModules(bool show)
{
    if (show == FShowModules) return;
    FShowModules = show;
    Repaint();
}

bool TResultListModel::ValidRow(int row) const
{
    // The negative test must come before the cast, which would turn -1 into a huge row number.
    return FSession && row >= 0 && row < FCount && static_cast<uint32_t>(row) < FSession->ResultCount();
}

QString TResultListModel::AddressText(int row) const
{
    if (!ValidRow(row)) return {};
    return QString::fromStdString(AddressToText(FSession->ResultAddress(static_cast<uint32_t>(row))));
}

QString TResultListModel::ReadValue(int row) const
{
    return QString::fromStdString(FSession->ValueText(FSession->ResultAddress(static_cast<uint32_t>(row))));
}

QString TResultListModel::ValueText(int row) const
{
    if (!ValidRow(row)) return {};
    auto it = FValues.constFind(row);
    if (it != FValues.constEnd()) return *it;
    QString text;
    try {
        text = ReadValue(row);
    } catch (...) {
        // A failed read is not cached, so the next paint of the row tries again.
        return {};
    }
    FValues.insert(row, text);
    return text;
}

int TResultListModel::RefreshRows(int first, int last)
{
    int changed = 0;
    int lo = -1, hi = -1;
    // ValidRow in the condition ends the loop at the first row past the results, so `last` may lie
    // beyond them.
    for (int row = std::max(first, 0); row <= last && ValidRow(row); ++row) {
        try {
            const QString text = ReadValue(row);
            auto it = FValues.find(row);
            // A row without a cached text counts as changed, so the first refresh after a reset
            // reports the rows it could read.
            if (it == FValues.end() || it->compare(text, Qt::CaseInsensitive) != 0) {
                FValues.insert(row, text);
                ++changed;
                if (lo < 0) lo = row;
                hi = row;
            }
        } catch (...) {
            // One row that cannot be shown does not stop the others.
        }
    }
    // One signal spans the first to the last changed row: with changes in rows 3 and 7 it covers 3
    // to 7, and the rows between are painted from the cache where they have an entry.
    if (changed > 0) emit dataChanged(index(lo, colValue), index(hi, colValue));
    return changed;
}

int TResultListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FCount; }

int TResultListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TResultListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    if (index.column() == colAddress && (role == Qt::DisplayRole || role == Qt::ToolTipRole)) {
        const QString address = AddressText(index.row());
        // Beyond the results the address is empty, and the session must not be asked for the
        // module of such a row.
        if (!ValidRow(index.row())) return address;
        const QString module = QString::fromStdString(
            FSession->ModuleText(FSession->ResultAddress(static_cast<uint32_t>(index.row()))));
        // Outside a module the cell already shows the plain address, so there is no tooltip to
        // add.
        if (module.isEmpty()) return role == Qt::DisplayRole ? QVariant(address) : QVariant();
        // The tooltip holds the whole name, the offset and the plain address.
        if (role == Qt::ToolTipRole) return module + "\n" + address;
        return FShowModules ? module : address;
    }
    if (role != Qt::DisplayRole) return {};
    if (index.column() == colValue) return ValueText(index.row());
    return {};
}

QVariant TResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section == colAddress) return QString::fromUtf8("地址");
    if (section == colValue) return QString::fromUtf8("数值");
    return {};
}

Qt::ItemFlags TResultListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}
