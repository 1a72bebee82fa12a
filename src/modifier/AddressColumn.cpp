#include "modifier/AddressColumn.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QStyle>

QString ElideAddressText(const QString& text, const QFontMetricsF& metrics, qreal width)
{
    if (metrics.horizontalAdvance(text) <= width) return text;
    const qsizetype plus = text.lastIndexOf(QLatin1Char('+'));
    const QString ellipsis(QChar(0x2026));
    if (plus <= 0) return metrics.elidedText(text, Qt::ElideMiddle, width);
    const QString kept = text.mid(plus);
    const QString name = text.left(plus);
    if (metrics.horizontalAdvance(ellipsis + kept) > width) return metrics.elidedText(text, Qt::ElideMiddle, width);
    // Advances of joined text are not quite the sum of their parts: the name gives way
    // until the whole fits, fractions of a pixel included (the style cuts by those).
    for (qreal room = width - metrics.horizontalAdvance(kept); room > 0; room -= 1) {
        QString shown = metrics.elidedText(name, Qt::ElideRight, room);
        if (shown.isEmpty()) shown = ellipsis;
        shown += kept;
        if (metrics.horizontalAdvance(shown) <= width) return shown;
    }
    return ellipsis + kept;
}

void TAddressColumnDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!option->features.testFlag(QStyleOptionViewItem::HasDisplay)) return;
    // The style draws text inside these margins and cuts it in the middle where it is
    // wider; text cut here already fits.
    const QWidget* widget = option->widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    option->text = ElideAddressText(option->text, QFontMetricsF(option->font), option->rect.width() - 2 * margin);
}

QString TAddressColumnDelegate::ShownText(const QAbstractItemView& view, const QModelIndex& index) const
{
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.widget = &view;
    option.font = view.font();
    option.rect = view.visualRect(index);
    initStyleOption(&option, index);
    return option.text;
}
