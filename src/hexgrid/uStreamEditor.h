#pragma once
// TStreamEditor: the hexadecimal grid over a stream. Row 0 holds the column titles,
// column 0 the row addresses, columns 1..16 the bytes and column 17 the characters.
// The cell editor is always on the current cell: every keystroke that leaves valid
// hexadecimal text writes the byte into the stream at once. The widget never owns the
// stream; page layout, cell texts and edit rules live in TStreamPage.

#include "hexgrid/StreamPage.h"

#include <QWidget>

#include <array>
#include <string>
#include <vector>

class TStreamEditor : public QWidget {
    Q_OBJECT

public:
    explicit TStreamEditor(QWidget* parent = nullptr);

    [[nodiscard]] TStreamPage& Page() { return FPage; }
    [[nodiscard]] const TStreamPage& Page() const { return FPage; }

    // Attaching the stream already attached does nothing; otherwise the page is filled
    // at the stream's position (0 without a stream) with that byte selected.
    void AttachStream(TStream* stream) { FPage.AttachStream(stream); }
    [[nodiscard]] TStream* Stream() const { return FPage.Stream(); }
    void FillPage(int64_t address, bool select) { FPage.FillPage(address, select); }

    [[nodiscard]] uint64_t PageAddress() const { return FPage.PageAddress; }
    void SetPageAddress(uint64_t address) { FPage.PageAddress = address; }
    [[nodiscard]] bool Modified() const { return FPage.Modified; }
    void SetModified(bool modified) { FPage.Modified = modified; }
    [[nodiscard]] std::vector<std::string> TitleLine() const { return FPage.TitleLine(); }
    void SetTitleLine(const std::vector<std::string>& titles) { FPage.SetTitleLine(titles); }

    [[nodiscard]] int RowCount() const { return FPage.RowCount(); }
    void SetRowCount(int rowCount);
    [[nodiscard]] int Col() const { return FPage.Col(); }
    [[nodiscard]] int Row() const { return FPage.Row(); }

    [[nodiscard]] int DefaultRowHeight() const { return FRowHeight; }
    void SetDefaultRowHeight(int height);
    [[nodiscard]] int DefaultColWidth() const { return FDefaultColWidth; }
    // Gives every column the width (as the grid's own property does).
    void SetDefaultColWidth(int width);
    [[nodiscard]] int ColWidth(int col) const { return FColWidths[static_cast<size_t>(col)]; }
    void SetColWidth(int col, int width);
    // Bevels between the fixed cells (title row and address column).
    void SetFixedLines(bool on);

    // Asked whenever the current cell changes, also by FillPage; false keeps the cell.
    TStreamPage::TSelectCellEvent OnSelectCell;

    // The cell at a point of the widget; false outside the cells.
    [[nodiscard]] bool CellAt(const QPoint& pos, int& col, int& row) const;
    [[nodiscard]] QRect CellRect(int col, int row) const;

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void MoveBy(int dcol, int drow);

    TStreamPage FPage;
    std::array<int, TStreamPage::ColCount> FColWidths{};
    int FRowHeight = 16;
    int FDefaultColWidth = 20;
    bool FFixedLines = true;
};
