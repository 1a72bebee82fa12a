/*
 * Paints a label whose text may be wider than its area: text that fits goes through QLabel's own
 * painting, and only shortened text is drawn here.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

void TElidedLabel::paintEvent(QPaintEvent* event)
{
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
}
