/*
 * Serves a borrowed vector of pointer paths to a list view, with the row count fixed at the last
 * Reset.
 */
#include "modifier/PointerPathListModel.h"

#include <QString>

void TPointerPathListModel::Reset(const std::vector<TPointerPath>* paths)
{
    beginResetModel();
    FPaths = paths;
    FCount = paths ? static_cast<int>(paths->size()) : 0;
    endResetModel();
}

int TPointerPathListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : FCount; }

QVariant TPointerPathListModel::data(const QModelIndex& index, int role) const
{
    // The vector can differ from the count taken at Reset, so the row must be inside both.
    if (!FPaths || !index.isValid() || index.row() >= FCount || static_cast<size_t>(index.row()) >= FPaths->size())
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    return QString::fromStdString(PointerPathText((*FPaths)[static_cast<size_t>(index.row())]));
}
