/*
 * Shows a stream as a grid with a scroll bar beside it. The stream's position is the one piece of
 * state both halves follow: scroll actions and resizes work from it, refill the grid there and set
 * the bar to match. The bar counts in units of 2^FShift bytes, and UpdateScrollBar recomputes that
 * shift from the stream's size, so it has to run after the size or the position changes.
 */
#include "saveedit/uHexEditor.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <climits>

namespace {

constexpr int kScrollBarWidth = 16;

std::vector<std::string> OffsetTitles()
{
    std::vector<std::string> titles{"偏移地址"};
    for (const char* d : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f"})
        titles.push_back(std::string("+") + d);
    titles.emplace_back("字符串显示");
    return titles;
}

}  // namespace

THexEditor::THexEditor(QWidget* parent) : QWidget(parent)
{
    Editor = new TStreamEditor(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    Editor->setAccessibleName(QStringLiteral("文件数据"));
    Editor->SetDefaultColWidth(25);
    Editor->SetColWidth(0, 62);
    Editor->SetColWidth(TStreamPage::CharCol, 121);
    Editor->SetDefaultRowHeight(16);
    Editor->SetRowCount(20);
    Editor->SetTitleLine(OffsetTitles());
    Editor->Page().SetAddressBits(32);  // file offsets keep their eight-digit text

    ScrollBar = new QScrollBar(Qt::Vertical, this);
    ScrollBar->setObjectName(QStringLiteral("ScrollBar"));
    ScrollBar->setFocusPolicy(Qt::NoFocus);
    ScrollBar->setPageStep(0);
    connect(ScrollBar, &QAbstractSlider::actionTriggered, this, [this](int action) { ScrollBarScroll(action); });

    resize(sizeHint());
}

void THexEditor::AttachStream(TStream* stream)
{
    Editor->AttachStream(stream);
    UpdateScrollBar();
}

void THexEditor::UpdateScrollBar()
{
    TStream* stream = Stream();
    if (!stream) return;
    const int64_t size = std::max<int64_t>(stream->Size(), 0);
    // Finds the smallest shift that fits the size into the bar's int. A 5 GiB stream (5368709120)
    // is still too large at shift 1 (2684354560) and fits at shift 2 (1342177280), so one unit is
    // 4 bytes.
    FShift = 0;
    while ((size >> FShift) > INT_MAX) ++FShift;
    const QSignalBlocker block(ScrollBar);
    ScrollBar->setMinimum(0);
    ScrollBar->setMaximum(static_cast<int>(size >> FShift));
    const int64_t pos = std::clamp<int64_t>(stream->Position(), 0, size);
    ScrollBar->setValue(static_cast<int>(pos >> FShift));
    // The product is taken before the shift; the lower bound of 1 keeps the step usable when the
    // shift would reduce it to 0.
    ScrollBar->setPageStep(std::max(1, (Editor->RowCount() - 1) * TStreamPage::BytesPerRow >> FShift));
    ScrollBar->setSingleStep(std::max(1, TStreamPage::BytesPerRow >> FShift));
}

// The division drops a partly visible row: a height of 330 with rows of 16 gives 20. Without a
// stream the row count is still set.
void THexEditor::FrameResize()
{
    Editor->SetRowCount(Editor->height() / Editor->DefaultRowHeight());
    TStream* stream = Stream();
    if (!stream) return;
    Editor->FillPage(stream->Position(), true);
    UpdateScrollBar();
}

void THexEditor::ScrollBarScroll(int action)
{
    TStream* stream = Stream();
    if (!stream) return;
    const int64_t size = std::max<int64_t>(stream->Size(), 0);
    // Steps start from the stream's exact position, not from the bar's value, which has lost its
    // low FShift bits.
    int64_t pos = stream->Position();
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: pos += TStreamPage::BytesPerRow; break;
    case QAbstractSlider::SliderSingleStepSub: pos -= TStreamPage::BytesPerRow; break;
    case QAbstractSlider::SliderPageStepAdd: pos += LargeStep(); break;
    case QAbstractSlider::SliderPageStepSub: pos -= LargeStep(); break;
    case QAbstractSlider::SliderToMinimum: pos = 0; break;
    case QAbstractSlider::SliderToMaximum: pos = size; break;
    // A drag can land only on multiples of 2^FShift bytes, because the shift back fills the low
    // bits with zeros.
    case QAbstractSlider::SliderMove: pos = static_cast<int64_t>(ScrollBar->sliderPosition()) << FShift; break;
    default: return;
    }
    pos = std::clamp<int64_t>(pos, 0, size);
    stream->SetPosition(pos);
    UpdateScrollBar();
    // The slider applies its own position after this handler; make it ours.
    ScrollBar->setSliderPosition(static_cast<int>(pos >> FShift));
    Editor->FillPage(pos, true);
}

QSize THexEditor::sizeHint() const
{
    return {Editor->sizeHint().width() + kScrollBarWidth, Editor->sizeHint().height()};
}

int64_t THexEditor::ScrollBarPosition() const
{
    return static_cast<int64_t>(ScrollBar->value()) << FShift;
}

int64_t THexEditor::ScrollBarMaximum() const
{
    return static_cast<int64_t>(ScrollBar->maximum()) << FShift;
}

// The grid gets its geometry first, since FrameResize reads the grid's new height.
void THexEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int w = width();
    const int h = height();
    Editor->setGeometry(0, 0, std::max(0, w - kScrollBarWidth), h);
    ScrollBar->setGeometry(w - kScrollBarWidth, 0, kScrollBarWidth, h);
    FrameResize();
}

void THexEditor::wheelEvent(QWheelEvent* event)
{
    // The grid does not scroll itself; the wheel drives the frame's scroll bar.
    QCoreApplication::sendEvent(ScrollBar, event);
}
