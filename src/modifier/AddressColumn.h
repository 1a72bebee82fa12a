#pragma once
// The address column of the result list and the modify table. An address inside a module
// reads "name+offset" (a pointer path "name+offset→…"); where the column is too narrow,
// the name is cut and the offset stays whole ("zarn-d…+B1B0"), since the offset is what
// tells two rows apart. Other texts are cut in the middle.

#include <QFontMetricsF>
#include <QStyledItemDelegate>

class QAbstractItemView;

// `text` as it fits `width` pixels of `metrics`: whole when it fits; else for
// "name+offset" the end of the name gives way to "…" and the part from the last "+" on
// is kept; text without a "+" there, or whose kept part alone does not fit, is cut in the
// middle.
[[nodiscard]] QString ElideAddressText(const QString& text, const QFontMetricsF& metrics, qreal width);

class TAddressColumnDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text the cell of `index` shows in `view` as it is laid out now.
    [[nodiscard]] QString ShownText(const QAbstractItemView& view, const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
