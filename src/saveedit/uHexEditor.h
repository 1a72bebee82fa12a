#pragma once
// THexEditor: the save-file editor's view of its file, the stream editor grid beside a
// vertical scroll bar that spans the whole stream. The grid's page follows the visible
// height; the stream's position is the byte the view starts from and the cursor is on.

#include "hexgrid/uStreamEditor.h"

#include <QWidget>

class QScrollBar;

class THexEditor : public QWidget {
    Q_OBJECT

public:
    explicit THexEditor(QWidget* parent = nullptr);

    TStreamEditor* Editor;
    QScrollBar* ScrollBar;

    // Attaches the stream to the grid (which fills the page at its position) and sets
    // the scroll bar. The frame never owns the stream.
    void AttachStream(TStream* stream);
    [[nodiscard]] TStream* Stream() const { return Editor->Stream(); }

    // Range = the stream's size, value = its position, thumb = one page.
    void UpdateScrollBar();
    // Rows from the grid's height, then refill at the position and reset the bar.
    void FrameResize();
    // Moves the stream's position by a scroll bar action (a QAbstractSlider::SliderAction).
    void ScrollBarScroll(int action);

    // The scroll bar's value in bytes (the bar holds int; longer streams are scaled).
    [[nodiscard]] int64_t ScrollBarPosition() const;
    [[nodiscard]] int64_t ScrollBarMaximum() const;
    // Bytes of a click beside the thumb: one page less one row.
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] int LargeStep() const { return (Editor->RowCount() - 2) * TStreamPage::BytesPerRow; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int FShift = 0;  // scroll bar unit = 2^FShift bytes
};
