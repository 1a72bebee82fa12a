/*
 * Draws the page held by FPage and turns mouse and keyboard input into calls on it. Keys and
 * clicks go to SelectCell, TypeText or EraseChar of the page, whose OnChange callback then
 * schedules a repaint, so no input handler paints by itself. paintEvent reads the texts, the
 * current cell and the pending-replace state back from the page each time. The column widths and
 * the row height are kept here, and painting, CellRect and CellAt all measure with them, so a
 * click lands on the cell that was drawn there.
 */
#include "hexgrid/uStreamEditor.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TStreamEditor::TStreamEditor(QWidget* parent) : QWidget(parent)
{
    FColWidths.fill(FDefaultColWidth);
    FColWidths[0] = 57;
    FColWidths[TStreamPage::CharCol] = 110;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The lambda looks up the widget's OnSelectCell at each call, so a host may set or change it
    // at any time after construction. With no handler set, every move is allowed.
    FPage.OnSelectCell = [this](int col, int row) { return OnSelectCell ? OnSelectCell(col, row) : true; };
    FPage.OnChange = [this] { update(); };
}

void TStreamEditor::SetRowCount(int rowCount)
{
    FPage.SetRowCount(rowCount);
    updateGeometry();
}

void TStreamEditor::SetDefaultRowHeight(int height)
{
    // CellAt divides by the row height, so it must not drop to 0.
    FRowHeight = height < 1 ? 1 : height;
    updateGeometry();
    update();
}

void TStreamEditor::SetDefaultColWidth(int width)
{
    FDefaultColWidth = width;
    // This also overwrites the wider address and character columns and any width given through
    // SetColWidth, so individual widths have to be set after this call.
    FColWidths.fill(width);
    updateGeometry();
    update();
}

void TStreamEditor::SetColWidth(int col, int width)
{
    if (col < 0 || col >= TStreamPage::ColCount) return;
    FColWidths[static_cast<size_t>(col)] = width;
    updateGeometry();
    update();
}

void TStreamEditor::SetFixedLines(bool on)
{
    FFixedLines = on;
    update();
}

QSize TStreamEditor::sizeHint() const
{
    int w = 0;
    for (int cw : FColWidths) w += cw;
    return {w, FRowHeight * RowCount()};
}

QRect TStreamEditor::CellRect(int col, int row) const
{
    int x = 0;
    for (int c = 0; c < col; ++c) x += FColWidths[static_cast<size_t>(c)];
    return {x, row * FRowHeight, FColWidths[static_cast<size_t>(col)], FRowHeight};
}

bool TStreamEditor::CellAt(const QPoint& pos, int& col, int& row) const
{
    // Integer division rounds toward zero, so without this test a y of -5 would give row 0 instead
    // of a miss.
    if (pos.x() < 0 || pos.y() < 0) return false;
    row = pos.y() / FRowHeight;
    if (row >= RowCount()) return false;
    int x = 0;
    for (int c = 0; c < TStreamPage::ColCount; ++c) {
        x += FColWidths[static_cast<size_t>(c)];
        // x is the right edge of column c and belongs to the next column. With widths 57 and 20,
        // position 56 is column 0 and position 57 is column 1.
        if (pos.x() < x) {
            col = c;
            return true;
        }
    }
    return false;
}

void TStreamEditor::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    // The constructor sets WA_OpaquePaintEvent, so Qt does not clear the background; the area
    // beyond the last cell is painted only by this fill.
    p.fillRect(rect(), pal.color(QPalette::Base));
    const int textPad = 2;
    const bool focused = hasFocus();

    for (int r = 0; r < RowCount(); ++r) {
        for (int c = 0; c < TStreamPage::ColCount; ++c) {
            const QRect cell = CellRect(c, r);
            const QString text = FPage.DisplayText(c, r);
            if (r == 0 || c == 0) {
                p.fillRect(cell, pal.color(QPalette::Button));
                if (FFixedLines) {
                    p.setPen(pal.color(QPalette::Light));
                    p.drawLine(cell.topLeft(), cell.topRight());
                    p.drawLine(cell.topLeft(), cell.bottomLeft());
                    p.setPen(pal.color(QPalette::Mid));
                    p.drawLine(cell.bottomLeft(), cell.bottomRight());
                    p.drawLine(cell.topRight(), cell.bottomRight());
                }
                p.setPen(pal.color(QPalette::ButtonText));
                const Qt::Alignment align = r == 0 ? Qt::AlignCenter : Qt::AlignVCenter | Qt::AlignLeft;
                p.drawText(cell.adjusted(textPad, 0, -textPad, 0), align, text);
                continue;
            }
            const bool current = c == FPage.Col() && r == FPage.Row();
            // The caret look starts once typing has begun in the cell. Until then the cell is
            // highlighted, which signals that the next key replaces its whole text.
            const bool caret = current && focused && FPage.EditingAllowed() && !FPage.ReplacePending();
            QColor fg = pal.color(QPalette::Text);
            if (current && !caret) {
                p.fillRect(cell, pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
                fg = pal.color(focused ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
            }
            p.setPen(fg);
            const QRect inner = cell.adjusted(textPad, 0, -textPad, 0);
            if (c == TStreamPage::CharCol) {
                p.save();
                // Sixteen characters can be wider than the column; the clip keeps them inside the
                // cell, and restore lifts it for the cells that follow.
                p.setClipRect(cell);
                p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text);
                p.restore();
            } else if (caret) {
                // The cell editor: text from the left with the caret after it.
                QRect used;
                p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text, &used);
                // Empty text has no useful bounding box, so the caret then stands at the left edge
                // of the cell's inner area.
                const int x = text.isEmpty() ? inner.left() : used.right() + 1;
                p.drawLine(x, cell.top() + 2, x, cell.bottom() - 2);
                p.setPen(pal.color(QPalette::Highlight));
                // drawRect with a one-pixel pen covers one pixel more than the rectangle's width
                // and height, hence the shrink by 1.
                p.drawRect(cell.adjusted(0, 0, -1, -1));
            } else {
                p.drawText(inner, Qt::AlignCenter, text);
            }
        }
    }
}

void TStreamEditor::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    int col = 0;
    int row = 0;
    // Title and address cells cannot become current, but a click on them still takes the focus.
    if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint(), col, row) && col > 0 && row > 0)
        FPage.SelectCell(col, row);
    event->accept();
}

void TStreamEditor::MoveBy(int dcol, int drow)
{
    const int col = FPage.Col() + dcol;
    const int row = FPage.Row() + drow;
    // A step over an edge is dropped and does not wrap: Right on column 17 stays there.
    if (col >= 1 && col < TStreamPage::ColCount && row >= 1 && row < RowCount()) FPage.SelectCell(col, row);
}

void TStreamEditor::keyPressEvent(QKeyEvent* event)
{
    // Shift and the keypad flag are ignored so that capital digits and keypad digits count as
    // plain typing. Ctrl, Alt or Meta remain in mods and send a text key to the base class.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Left: MoveBy(-1, 0); return;
    case Qt::Key_Right: MoveBy(1, 0); return;
    case Qt::Key_Up: MoveBy(0, -1); return;
    case Qt::Key_Down: MoveBy(0, 1); return;
    case Qt::Key_Home: FPage.SelectCell(1, FPage.Row()); return;
    // End stops at column 16, the last byte, not at the character column.
    case Qt::Key_End: FPage.SelectCell(TStreamPage::BytesPerRow, FPage.Row()); return;
    case Qt::Key_Backspace:
        if (mods == Qt::NoModifier) {
            FPage.EraseChar();
            return;
        }
        break;
    default: break;
    }
    const QString text = event->text();
    // isPrint keeps out the control characters that keys such as Enter or Escape deliver as text.
    if (mods == Qt::NoModifier && !text.isEmpty() && text.at(0).isPrint()) {
        FPage.TypeText(text.toStdString());
        return;
    }
    QWidget::keyPressEvent(event);
}

void TStreamEditor::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void TStreamEditor::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
