/*
 * Builds the memory page and keeps its grid in step with the address box. The text of that box is
 * the one record of where the page stands: the buttons, the PgUp and PgDn keys and the window all
 * change the text, and its change signal runs AddrEditChange, which resolves it, moves the grid
 * and renews the module label. The timer's refresh reads the same text but leaves cursor and label
 * alone. A helper object refits the grid's font and columns whenever the grid is resized.
 */
#include "modifier/uMemEditPage.h"

#include "core/KRTUtils.h"
#include "hexgrid/uStreamEditor.h"

#include <QAction>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

const QColor kLime(0x66, 0xFF, 0x33);

// The grid's font and widths: an address column for the twelve digits of a 64-bit
// process, byte columns for two digits and the caret, and all sixteen characters. The
// largest font for which all of that fits the page's width is taken.
class TMemGrid : public QObject {
public:
    TMemGrid(TStreamEditor* grid, QWidget* page) : QObject(page), FGrid(grid)
    {
        Fit(376);
        grid->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == FGrid && event->type() == QEvent::Resize) Fit(FGrid->width());
        return QObject::eventFilter(watched, event);
    }

private:
    // With digits 6 wide the columns need 78 + 16 * 14 + 100 = 402, too much for 376; with digits
    // 5 wide they need 66 + 224 + 84 = 374, and the loop stops there. If even 9 pixels is too
    // wide, the loop runs out and the measures for 9 are used as they are.
    void Fit(int width)
    {
        QFont font = FGrid->font();
        int address = 0, byte = 0, chars = 0;
        for (const int pixels : {13, 12, 11, 10, 9}) {
            font.setPixelSize(pixels);
            const QFontMetrics metrics(font);
            int digit = 0;
            for (const char c : QByteArray("0123456789ABCDEF"))
                digit = std::max(digit, metrics.horizontalAdvance(QChar(c)));
            address = 12 * digit + 6;
            byte = std::max(14, 2 * digit + 2);
            chars = 16 * digit + 4;
            if (address + TStreamPage::BytesPerRow * byte + chars <= width) break;
        }
        if (font.pixelSize() != FGrid->font().pixelSize()) FGrid->setFont(font);
        FGrid->SetColWidth(0, address);
        for (int c = 1; c <= TStreamPage::BytesPerRow; ++c) FGrid->SetColWidth(c, byte);
        // The characters take what the others leave: 376 - 66 - 224 gives them 86 rather than the
        // 84 they need, so the grid is filled to its edge.
        FGrid->SetColWidth(TStreamPage::CharCol, std::max(chars, width - address - TStreamPage::BytesPerRow * byte));
    }

    TStreamEditor* FGrid;
};

}  // namespace

TMemEditPage::TMemEditPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("MemEditTabSheet");
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    Panel3->setFixedHeight(16);
    Panel3->setStyleSheet("QWidget#Panel3 { background: black; }"
                          "QLabel, QToolButton { color: #66FF33; background: black; border: 0; padding: 0 3px; }"
                          "QToolButton:hover { color: white; }");
    auto* bar = new QHBoxLayout(Panel3);
    bar->setContentsMargins(2, 0, 2, 0);
    bar->setSpacing(4);
    Label3 = new QLabel(U("地址："), Panel3);
    bar->addWidget(Label3);
    AddrEdit = new QLineEdit(Panel3);
    AddrEdit->setObjectName("AddrEdit");
    AddrEdit->setAccessibleName(U("地址"));
    AddrEdit->setFixedSize(156, 13);
    AddrEdit->setFrame(false);
    AddrEdit->setStyleSheet("QLineEdit#AddrEdit { background: white; color: black; border: 0; padding: 0; }");
    // Room for "name+offset" of a library with a long name.
    AddrEdit->setMaxLength(255);
    bar->addWidget(AddrEdit);
    lblModule = new QLabel(Panel3);
    lblModule->setObjectName("lblModule");
    bar->addWidget(lblModule);
    auto button = [this, bar](const char* caption, const char* name) {
        auto* b = new QToolButton(Panel3);
        b->setObjectName(name);
        b->setText(U(caption));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        bar->addWidget(b);
        return b;
    };
    btnPageUp = button("上一页", "btnPageUp");
    btnPageDown = button("下一页", "btnPageDown");
    btnGoSearchPage = button("回搜索页", "btnGoSearchPage");
    bar->addStretch(1);
    page->addWidget(Panel3);

    MEMEditor = new TStreamEditor(this);
    MEMEditor->setObjectName("MEMEditor");
    MEMEditor->setAccessibleName(U("内存数据"));
    // Fixed-width digits: the proportional fonts' widest letter would cost the page its
    // last byte columns.
    QFont gridFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    gridFont.setPixelSize(10);
    MEMEditor->setFont(gridFont);
    QPalette palette = MEMEditor->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Text, kLime);
    palette.setColor(QPalette::Button, Qt::black);
    palette.setColor(QPalette::ButtonText, QColor(0xFF, 0xFF, 0x80));
    palette.setColor(QPalette::Highlight, QColor(0x1F, 0x7A, 0x1F));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    MEMEditor->setPalette(palette);
    MEMEditor->SetFixedLines(false);
    MEMEditor->SetDefaultRowHeight(16);
    std::vector<std::string> titles{U("内存地址").toStdString()};
    for (int c = 0; c < TStreamPage::BytesPerRow; ++c) titles.push_back("+" + QString::number(c, 16).toUpper().toStdString());
    titles.push_back(U("字符串显示").toStdString());
    MEMEditor->SetTitleLine(titles);
    // Made after setFont: Fit starts from the grid's own font and changes nothing but its pixel
    // size, so the fixed-width family is kept. The page owns the helper.
    new TMemGrid(MEMEditor, this);
    page->addWidget(MEMEditor, 1);

    // PgUp and PgDn answer anywhere on the page; F2 is the window's key, which brings the
    // search page back from here, so the menu only names it.
    MemEditPopup = new QMenu(this);
    auto* p1 = new QAction(U("上一页(&P)"), this);
    p1->setShortcut(Qt::Key_PageUp);
    p1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut's reach is the widget that holds the action, with its children, so without this
    // call the key would not answer in the address box or the grid.
    addAction(p1);
    auto* n4 = new QAction(U("下一页(&N)"), this);
    n4->setShortcut(Qt::Key_PageDown);
    n4->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(n4);
    auto* n6 = new QAction(U("回到搜索页") + "\tF2", this);
    MemEditPopup->addAction(p1);
    MemEditPopup->addAction(n4);
    MemEditPopup->addSeparator();
    MemEditPopup->addAction(n6);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { MemEditPopup->exec(mapToGlobal(p)); });

    connect(p1, &QAction::triggered, this, [this] { btnPageUpClick(); });
    connect(n4, &QAction::triggered, this, [this] { btnPageDownClick(); });
    connect(n6, &QAction::triggered, this, [this] { btnGoSearchPageClick(); });
    connect(btnPageUp, &QToolButton::clicked, this, [this] { btnPageUpClick(); });
    connect(btnPageDown, &QToolButton::clicked, this, [this] { btnPageDownClick(); });
    connect(btnGoSearchPage, &QToolButton::clicked, this, [this] { btnGoSearchPageClick(); });
    connect(AddrEdit, &QLineEdit::textChanged, this, [this] { AddrEditChange(); });

    // Last, when textChanged is connected, so that this text itself brings the grid to its first
    // page. The callbacks are still unset, so it is read by TextToAddress and the label stays
    // empty.
    AddrEdit->setText("400000");
}

// What the callback raises ends here, because this runs on each change of the text and at each
// timer tick, where half-typed text is normal.
uint64_t TMemEditPage::PageAddress() const
{
    const std::string text = AddrEdit->text().toStdString();
    if (!ResolveAddress) return TextToAddress(text);
    try {
        return ResolveAddress(text);
    } catch (const std::exception&) {
        return 0;
    }
}

void TMemEditPage::AddrEditChange()
{
    // The grid takes signed positions; no process maps anything above them.
    const uint64_t address = std::min<uint64_t>(PageAddress(), std::numeric_limits<int64_t>::max());
    // A text of sixteen F digits comes here as 7FFFFFFFFFFFFFFF; cast without the cap, it would
    // turn into -1.
    MEMEditor->FillPage(static_cast<int64_t>(address), true);
    lblModule->setText(ModuleText ? QString::fromStdString(ModuleText(address)) : QString());
}

// Moves the page by way of the box's text, so a typed "name+offset" is replaced by the form
// AddressToText gives. AddrEditChange runs once in either case.
void TMemEditPage::SetAddress(uint64_t address)
{
    const QString text = QString::fromStdString(AddressToText(address));
    // The same text raises no change, yet the page still moves to it (e.g. page up at 0).
    if (text == AddrEdit->text()) AddrEditChange();
    else AddrEdit->setText(text);
}

void TMemEditPage::btnPageUpClick()
{
    const uint64_t address = PageAddress();
    // Tested before subtracting, since unsigned values wrap: 400000 gives 3FFF10, while 50 gives 0
    // and not an address near the top of 64 bits.
    SetAddress(address >= PageStep ? address - PageStep : 0);
}

void TMemEditPage::btnPageDownClick()
{
    const uint64_t address = PageAddress();
    SetAddress(address <= std::numeric_limits<uint64_t>::max() - PageStep ? address + PageStep : address);
}

void TMemEditPage::btnGoSearchPageClick()
{
    if (OnGoSearchPage) OnGoSearchPage();
}

void TMemEditPage::MemEditorTimerTimer()
{
    const uint64_t address = std::min<uint64_t>(PageAddress(), std::numeric_limits<int64_t>::max());
    MEMEditor->FillPage(static_cast<int64_t>(address), false);
}

void TMemEditPage::AttachStream(TStream* stream)
{
    // Pointers are compared, so a stream must be detached with null before it is freed: a new one
    // at the same address would otherwise pass for the old one.
    if (stream == MEMEditor->Stream()) return;
    MEMEditor->AttachStream(stream);
    // The grid shows the new stream at its own position; the page keeps its address.
    AddrEditChange();
}

// Takes the text as it is, "name+offset" included. The same text again raises no change, so the
// grid and its cursor stay.
void TMemEditPage::FollowAddress(const QString& text)
{
    AddrEdit->setText(text);
}

// PgUp and PgDn need the focus inside the page; giving it to the address box makes them answer as
// soon as the page is shown.
void TMemEditPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A page switch that cannot take the focus leaves it where it was.
    if (AddrEdit->isEnabled()) AddrEdit->setFocus(Qt::OtherFocusReason);
}
