/*
 * Paints the guide tree's small pictures with QPainter instead of loading image files. GuideImage
 * prepares a transparent pixmap and hands its painter to the one helper that fits the index;
 * GuideIcon pairs two such pictures into one icon. The helpers set pen and brush themselves and
 * paint from back to front, so the order of their calls decides what covers what.
 */
#include "guide/GuideIcons.h"

#include "guide/GuideIndex.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int Size = 16;

void ClosedBook(QPainter& p, QColor cover, QColor mark)
{
    // A line one unit wide centred on a half coordinate fills whole pixels: the left edge at 3.5
    // covers 3 to 4. Whole coordinates would blur it over two pixels.
    p.setPen(QPen(cover.darker(170), 1));
    p.setBrush(cover);
    p.drawRoundedRect(QRectF(3.5, 1.5, 10, 13), 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0xec, 0xd8));
    // Fits inside the outline: x 4 to 13, y 12 to 14, where the strokes at 13.5 and 14.5 begin.
    p.drawRect(QRectF(4, 12, 9, 2));  // page edges
    p.setBrush(cover.darker(140));
    p.drawRect(QRectF(3.5, 1.5, 2, 13));  // spine
    p.setPen(QPen(mark, 1.2));
    p.drawLine(QPointF(7.5, 5), QPointF(11.5, 5));
    p.drawLine(QPointF(7.5, 7.5), QPointF(11.5, 7.5));
}

void OpenBook(QPainter& p, QColor cover, QColor page)
{
    p.setPen(QPen(cover.darker(160), 1));
    p.setBrush(cover);
    QPainterPath back;
    back.moveTo(0.5, 4);
    back.lineTo(8, 5.5);
    back.lineTo(15.5, 4);
    back.lineTo(15.5, 14);
    back.lineTo(8, 15.5);
    back.lineTo(0.5, 14);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(page);
    p.setPen(QPen(page.darker(130), 0.8));
    // The pages mirror each other about x = 8 (1.5 and 14.5, 7.5 and 8.5). The gap from 7.5 to 8.5
    // lets the cover show as the fold.
    QPainterPath left, right;
    left.moveTo(1.5, 2.5);
    left.lineTo(7.5, 4);
    left.lineTo(7.5, 14);
    left.lineTo(1.5, 12.5);
    left.closeSubpath();
    right.moveTo(14.5, 2.5);
    right.lineTo(8.5, 4);
    right.lineTo(8.5, 14);
    right.lineTo(14.5, 12.5);
    right.closeSubpath();
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QPen(QColor(0x70, 0x70, 0x60), 0.8));
    for (double y : {6.0, 8.5, 11.0}) {
        // Each text line drops by 1 towards the fold, roughly following the slant of the page's
        // upper edge.
        p.drawLine(QPointF(3, y - 1), QPointF(6.5, y));
        p.drawLine(QPointF(9.5, y), QPointF(13, y - 1));
    }
}

void HelpMark(QPainter& p, bool open)
{
    const QColor ring = open ? QColor(0x7f, 0xd8, 0xff) : QColor(0x3f, 0x9c, 0xe8);
    p.setPen(QPen(ring.darker(160), 1));
    p.setBrush(ring);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    QFont f;
    // A size in pixels keeps the mark in proportion to the 16-pixel picture whatever the screen's
    // resolution.
    f.setPixelSize(12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
}

void Globe(QPainter& p)
{
    const QColor sea(0x2f, 0x8f, 0xc8);
    p.setPen(QPen(sea.darker(170), 1));
    p.setBrush(sea);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(QPen(QColor(0xd8, 0xf0, 0xff), 0.9));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(5, 1.5, 6, 13));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.drawLine(QPointF(8, 1.5), QPointF(8, 14.5));
    // Kept within the circle of radius 6.5 about (8, 8): at 3.2 above the centre its half width is
    // about 5.66, and the line reaches 5.2.
    p.drawLine(QPointF(2.8, 4.8), QPointF(13.2, 4.8));
    p.drawLine(QPointF(2.8, 11.2), QPointF(13.2, 11.2));
}

}  // namespace

QPixmap GuideImage(int index)
{
    QPixmap pix(Size, Size);
    // A new pixmap has undefined content, so it must be cleared before painting. An index without
    // a picture returns it fully transparent.
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case GuideIconHelp: HelpMark(p, false); break;
    case GuideIconHelpOpen: HelpMark(p, true); break;
    case GuideIconBook: ClosedBook(p, QColor(0x3c, 0xa0, 0x3c), QColor(0xd8, 0xf0, 0xb0)); break;
    case GuideIconBookOpen: OpenBook(p, QColor(0x3c, 0xa0, 0x3c), QColor(0xfa, 0xf6, 0xe4)); break;
    case GuideIconWeb: Globe(p); break;
    default: break;
    }
    return pix;
}

QIcon GuideIcon(int image, int selectedImage)
{
    QIcon icon;
    icon.addPixmap(GuideImage(image), QIcon::Normal);
    icon.addPixmap(GuideImage(selectedImage), QIcon::Selected);
    return icon;
}
