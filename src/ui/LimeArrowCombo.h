#pragma once
// A combo box of the dark pages: the style's arrow is hard to see on black, so it draws
// its own arrow in the page's lime (dimmed while disabled).

#include <QColor>
#include <QComboBox>
#include <QPainter>
#include <QStyleOptionComboBox>

class TLimeArrowCombo : public QComboBox {
public:
    explicit TLimeArrowCombo(QWidget* parent = nullptr, QColor arrow = QColor(0x66, 0xFF, 0x33))
        : QComboBox(parent), FArrow(arrow)
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QComboBox::paintEvent(event);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect r = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
        const QPointF c = QRectF(r).center();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? FArrow : FArrow.darker(250));
        p.drawPolygon(QPolygonF({c + QPointF(-4, -2), c + QPointF(4, -2), c + QPointF(0, 3)}));
    }

private:
    QColor FArrow;
};
