#pragma once
// The found pointer paths as a list model: the rows are made when the view asks for them,
// so 100,000 paths cost what the visible ones do. The paths are the workspace's stored
// ones; the count is set only when no scan writes them.

#include "memory/PointerPath.h"

#include <QAbstractListModel>

#include <vector>

class TPointerPathListModel : public QAbstractListModel {
public:
    TPointerPathListModel(const std::vector<TPointerPath>* paths, QObject* parent)
        : QAbstractListModel(parent), FPaths(paths)
    {
    }
    // The list shows `paths` as they are now (null: none).
    void Reset(const std::vector<TPointerPath>* paths);
    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

private:
    const std::vector<TPointerPath>* FPaths;
    int FCount = 0;
};
