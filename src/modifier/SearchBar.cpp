/*
 * Builds the search bar, the result list and the status row of a page, and runs search passes for
 * the current session on a worker thread. The search commands ask the session which step a text
 * calls for; StartSearch prepares the view and RunSearchPass starts the thread. The worker's
 * events come back as queued calls on this object's thread, and SearchPassEnded joins the worker
 * before the results are read again. FSearching marks the time in which the worker owns the
 * results. EndRunningSearch must come before the results or their type change.
 */
#include "modifier/SearchBar.h"

#include "modifier/AddressColumn.h"
#include "modifier/ResultListModel.h"
#include "ui/ElidedLabel.h"
#include "ui/EventGuard.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QtMath>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStringList>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The width `edit` needs to show `text` whole inside its frame and margins.
int LineEditWidthFor(QLineEdit& edit, const QString& text)
{
    // A style sheet may change the font when the widget is polished, so this has to happen before
    // the text is measured.
    edit.ensurePolished();
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QMargins margins = edit.textMargins();
    // QLineEdit keeps two pixels on each side of its text, and one for the cursor.
    const int inner =
        qCeil(QFontMetricsF(edit.font()).horizontalAdvance(text)) + 2 * 2 + 1 + margins.left() + margins.right();
    // The style adds its own frame around the inner size, so the result is an outer width that
    // fits setFixedWidth.
    return edit.style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, edit.fontMetrics().height()), &edit)
        .width();
}

}  // namespace

template <typename Fn>
void TSearchBar::Guarded(Fn&& fn)
{
    RunGuarded(FPrompt, std::forward<Fn>(fn));
}

void TSearchBar::Inform(const char* text, TPromptIcon icon)
{
    FPrompt.Ask(U(text), U("提示"), TPromptButtons::Ok, icon, TPromptAnswer::Ok);
}

TSearchBar::TSearchBar(QWidget* page, QBoxLayout* pageLayout, QSplitter* lists, QAction* memEdit,
                       TUserPrompt& prompt)
    : QObject(page), FPrompt(prompt), FPage(page)
{
    Panel1 = new QWidget(page);
    Panel1->setObjectName("Panel1");
    Panel1->setFixedHeight(22);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(2, 1, 2, 1);
    bar->setSpacing(2);
    auto label = [this](const char* text) {
        auto* l = new QLabel(U(text), Panel1);
        l->setObjectName("searchBarLabel");
        return l;
    };
    bar->addWidget(label("查找："));
    SearchEditor = new QLineEdit(Panel1);
    SearchEditor->setObjectName("SearchEditor");
    SearchEditor->setAccessibleName(U("查找"));
    // The filter selects the box's text when it takes the focus; see eventFilter.
    SearchEditor->installEventFilter(this);
    connect(SearchEditor, &QLineEdit::returnPressed, this, [this] { Guarded([&] { SearchEditorKeyPress(); }); });
    // Room for a ten-digit value before anything else on the bar.
    SearchEditor->setMinimumWidth(SearchEditor->fontMetrics().horizontalAdvance("0000000000") + 10);
    bar->addWidget(SearchEditor, 3);
    bar->addWidget(label("类型："));
    cmbSearchType = new QComboBox(Panel1);
    cmbSearchType->setObjectName("cmbSearchType");
    cmbSearchType->setAccessibleName(U("类型"));
    // The position of a label is cast to TValueType in cmbSearchTypeChange and back in
    // ShowSelectedType, so the order of the labels must match the values of that type.
    for (const char* type : ValueTypeLabels) cmbSearchType->addItem(U(type));
    cmbSearchType->setCurrentIndex(-1);
    cmbSearchType->setFixedWidth(64);
    // Qt emits activated for a choice of the user and not for setCurrentIndex, so showing a
    // session's type from code does not clear its results.
    connect(cmbSearchType, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { Guarded([&] { cmbSearchTypeChange(index); }); });
    bar->addWidget(cmbSearchType);
    bar->addWidget(label("找到："));
    SearchCountEdit = new QLineEdit(Panel1);
    SearchCountEdit->setObjectName("SearchCountEdit");
    SearchCountEdit->setAccessibleName(U("找到"));
    SearchCountEdit->setReadOnly(true);
    SearchCountEdit->setFocusPolicy(Qt::ClickFocus);
    SearchCountEdit->setText("0");
    // The count and the address being scanned are numbers as the lists show them, in
    // their narrow font: a count of ten digits fits, and what is left of the bar holds a
    // twelve-digit address.
    const QFont numbers = ::ListFont(page->window()->font());
    // The font is set before the width is worked out, because LineEditWidthFor measures with the
    // edit's own font.
    SearchCountEdit->setFont(numbers);
    SearchCountEdit->setFixedWidth(LineEditWidthFor(*SearchCountEdit, QStringLiteral("0000000000")));
    bar->addWidget(SearchCountEdit);
    lblPosition = new TElidedLabel(U("当前地址"), Panel1);
    lblPosition->setObjectName("searchBarLabel");
    lblPosition->setAccessibleName(U("搜索状态"));
    lblPosition->setFont(numbers);
    lblPosition->setMinimumWidth(WidestAddressWidth(QFontMetrics(numbers)) + lblPosition->margin() * 2);
    // With the Ignored policy the length of the text has no say in the layout, so the bar does not
    // shift as the scanned address changes; the minimum width above still holds.
    lblPosition->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(lblPosition, 2);
    pageLayout->insertWidget(0, Panel1);

    SearchResultList = new QTreeView(lists);
    SearchResultList->setObjectName("SearchResultList");
    SearchResultList->setAccessibleName(U("搜索结果"));
    FResultModel = new TResultListModel(this);
    // setModel gives the view a new selection model, so it must come before the selectionChanged
    // connection below.
    SearchResultList->setModel(FResultModel);
    SearchResultList->setRootIsDecorated(false);
    // With uniform heights the view measures one row and not every one, which a list of millions
    // of results depends on.
    SearchResultList->setUniformRowHeights(true);
    SearchResultList->setItemsExpandable(false);
    SearchResultList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    SearchResultList->setSelectionBehavior(QAbstractItemView::SelectRows);
    SearchResultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SearchResultList->setDragEnabled(true);
    SearchResultList->setDragDropMode(QAbstractItemView::DragOnly);
    SearchResultList->header()->setStretchLastSection(true);
    SearchResultList->header()->setSectionsMovable(false);
    // Addresses of 64-bit processes have twelve digits: the two lists use a small, narrow
    // font so that an address, a value and the whole modify table fit the page.
    SearchResultList->setFont(::ListFont(page->window()->font()));
    SearchResultList->header()->setFont(SearchResultList->font());
    // The columns are derived from the font metrics, so the font must be final here.
    SearchResultList->ensurePolished();
    FColumns = ListColumnsFor(SearchResultList->fontMetrics());
    // The value column stretches from its own width, not from the header's default, so the
    // two columns fit the list without a scroll bar.
    SearchResultList->header()->setDefaultSectionSize(FColumns.Value);
    SearchResultList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SearchResultList->header()->setMinimumSectionSize(std::min(FColumns.Value, 30));
    SearchResultList->setColumnWidth(TResultListModel::colAddress, FColumns.Address);
    SearchResultList->setTextElideMode(Qt::ElideMiddle);
    // "name+offset" keeps its offset whole when the column is too narrow for it.
    SearchResultList->setItemDelegateForColumn(TResultListModel::colAddress,
                                               new TAddressColumnDelegate(SearchResultList));
    SearchResultList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SearchResultList, &QTreeView::doubleClicked, this, [this] {
        Guarded([&] {
            if (OnAddToTable) OnAddToTable();
        });
    });
    connect(SearchResultList->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { Guarded([&] { RefreshVisibleResults(); }); });
    // The memory page follows the selected row, whichever page is shown.
    connect(SearchResultList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (!selected.isEmpty() && OnFollowAddress)
                    OnFollowAddress(FResultModel->AddressText(selected.indexes().first().row()));
            });
    lists->addWidget(SearchResultList);

    // The bottom of the page: the progress bar while a pass runs, and the status line with
    // the notes of the search and the table, each in full while it holds.
    auto* bottom = new QWidget(page);
    auto* bottomRow = new QHBoxLayout(bottom);
    bottomRow->setContentsMargins(2, 0, 2, 0);
    bottomRow->setSpacing(4);
    ProgressBar = new QProgressBar(bottom);
    ProgressBar->setAccessibleName(U("搜索进度"));
    // The range is the largest int; ShowProgress scales its share to the same number, so the two
    // must change together.
    ProgressBar->setRange(0, 0x7FFFFFFF);
    ProgressBar->setTextVisible(false);
    ProgressBar->setFixedHeight(12);
    ProgressBar->hide();
    bottomRow->addWidget(ProgressBar, 1);
    lblStatus = new TElidedLabel(bottom);
    lblStatus->setObjectName("searchBarLabel");
    lblStatus->setAccessibleName(U("状态"));
    lblStatus->setMinimumWidth(0);
    lblStatus->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottomRow->addWidget(lblStatus, 1);
    bottom->setFixedHeight(std::max(12, lblStatus->fontMetrics().height() + 2));
    pageLayout->addWidget(bottom);

    ResultsTimer = new QTimer(this);
    ResultsTimer->setInterval(1000);
    connect(ResultsTimer, &QTimer::timeout, this, [this] { Guarded([&] { RefreshVisibleResults(); }); });
    ResultsTimer->start();

    // Installed once the search box exists, since the filter reaches for it when the page is
    // shown.
    page->installEventFilter(this);
    // The menus hang on Panel1 and SearchResultList, so both must have been built by now.
    CreateMenus(memEdit);
}

TSearchBar::~TSearchBar()
{
    // The worker uses this object and its session, so it has to be finished before the members go.
    // A std::thread destroyed while joinable would also end the program.
    if (FSearchThread.joinable()) {
        StopSearch();
        FSearchThread.join();
    }
    ResultsTimer->stop();
}

void TSearchBar::CreateMenus(QAction* memEdit)
{
    QWidget* window = FPage->window();
    // Makes a command that works from a menu and from its key. Adding the action to `owner` is
    // what makes the shortcut live there; with WidgetShortcut the key counts just while that
    // widget has the focus. The handler is copied into the connection and run through Guarded.
    auto action = [this](const char* caption, const QKeySequence& key, QWidget* owner, Qt::ShortcutContext context,
                         auto handler) {
        auto* a = new QAction(U(caption), owner);
        a->setShortcut(key);
        a->setShortcutContext(context);
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([&] { handler(); }); });
        owner->addAction(a);
        return a;
    };
    // Stop answers its key anywhere in the window: during a search the search box is
    // disabled and the focus may be anywhere.
    FStop = action("中止查找(&P)", Qt::Key_Escape, window, Qt::WindowShortcut, [this] { StopSearch(); });
    QAction* start = action("开始查找(&G)", Qt::Key_F3, window, Qt::WindowShortcut, [this] { SearchEditorKeyPress(); });

    PopupMenu1 = new QMenu(window);
    PopupMenu1->addAction(start);
    PopupMenu1->addAction(memEdit);
    PopupMenu1->addAction(FStop);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->exec(Panel1->mapToGlobal(p)); });

    ResultListPopup = new QMenu(window);
    ResultListPopup->addAction(action("加入最终结果(&A)", Qt::Key_Insert, SearchResultList, Qt::WidgetShortcut, [this] {
        if (OnAddToTable) OnAddToTable();
    }));
    // The key belongs to the list alone, so Delete in the search box still deletes text. The same
    // goes for the undo key below.
    ResultListPopup->addAction(
        action("清空临时结果(&C)", Qt::Key_Delete, SearchResultList, Qt::WidgetShortcut, [this] {
            // The running pass owns the results until it ends.
            if (!FSearching) ClearResults();
        }));
    QAction* undo = action("撤销上次搜索(&U)", QKeySequence::Undo, SearchResultList, Qt::WidgetShortcut,
                           [this] { UndoLastSearch(); });
    ResultListPopup->addAction(undo);
    ResultListPopup->addAction(action("指针扫描(&S)", QKeySequence(Qt::CTRL | Qt::Key_P), SearchResultList,
                                      Qt::WidgetShortcut, [this] {
                                          const int row = SelectedResultRow();
                                          // The results belong to the running pass until it ends.
                                          if (row < 0 || !FSession || FSearching || !OnPointerScan) return;
                                          // The selected row comes from the view, whose count may
                                          // be ahead of the session's, so it is checked before the
                                          // address is asked for.
                                          if (static_cast<uint32_t>(row) >= FSession->ResultCount()) return;
                                          OnPointerScan(FSession->ResultAddress(static_cast<uint32_t>(row)));
                                      }));
    ResultListPopup->addAction(memEdit);
    ResultListPopup->addAction(FStop);
    connect(ResultListPopup, &QMenu::aboutToShow, this, [this, undo] {
        undo->setEnabled(!FSearching && FSession && FSession->UndoKind() != TUndoKind::None);
    });
    connect(SearchResultList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { ResultListPopup->exec(SearchResultList->viewport()->mapToGlobal(p)); });
}

bool TSearchBar::eventFilter(QObject* watched, QEvent* event)
{
    // The search page shown: the search box takes the focus if it can.
    if (watched == FPage && event->type() == QEvent::Show && SearchEditor->isEnabled())
        SearchEditor->setFocus(Qt::OtherFocusReason);
    // The selection waits for the next turn of the event loop: a mouse press that gives the focus
    // would otherwise place the cursor after it and undo it.
    if (watched == SearchEditor && event->type() == QEvent::FocusIn && FSearchEditorAutoSelect)
        QTimer::singleShot(0, SearchEditor, [this] { SearchEditor->selectAll(); });
    // The filter watches and does not swallow, so both widgets still handle these events
    // themselves.
    return QObject::eventFilter(watched, event);
}

QFont TSearchBar::ListsFont() const { return SearchResultList->font(); }

void TSearchBar::SetSession(TSearchSession* session)
{
    // Call EndRunningSearch before a swap: StopSearch speaks to FSession, while a running pass
    // holds the session it began with. The model is left with no rows until ShowResults or
    // ShowResultCount sets them.
    FSession = session;
    FResultModel->SetSession(session);
}

// Connects a session's pass to this bar. The callbacks hold a pointer to this object, so no pass
// of the session may run after the bar is gone. The first callback returns false to end the pass.
void TSearchBar::Wire(TSearchSession& task)
{
    // These run on the search's worker thread.
    task.SetPassEvents(
        [this](TPassStage stage, uint64_t position, uint32_t found) {
            // A stop asked for before the pass began still ends it; it ends a snapshot
            // that is being saved too.
            if (FStopRequested) return false;
            // A snapshot has no finds to count, so 0 is shown for it whatever `found` holds.
            SearchProgress(position, stage == TPassStage::Snapshot ? 0 : found);
            return true;
        },
        [this](uint32_t found) { return SearchFound(found); });
}

// ------------------------------------------------------------------------- the pass

void TSearchBar::BeginSearchUI()
{
    // Set before the callback, so that anything the window calls from OnSearchingChanged already
    // sees the results as taken.
    FSearching = true;
    if (OnSearchingChanged) OnSearchingChanged(true);
    SearchEditor->setEnabled(false);
    ProgressBar->setValue(0);
    ProgressBar->show();
}

void TSearchBar::EndSearchUI()
{
    // The worker must have been joined by now, since this reads the session's results.
    const uint32_t count = FSession ? FSession->ResultCount() : 0;
    FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    ShowSearchStatus();
    FResultModel->Repaint();
    ProgressBar->hide();
    if (OnSearchingChanged) OnSearchingChanged(false);
    SearchEditor->setEnabled(true);
    // This has to come before the refresh, which returns at once while FSearching is set.
    FSearching = false;
    RefreshVisibleResults();
}

void TSearchBar::RunSearchPass(std::function<void()> pass, bool firstScan)
{
    // Starts `pass` on the worker thread. The callers have checked FSearching, which is cleared
    // after the join, so FSearchThread is free here; assigning to a joinable thread would end the
    // program.
    ResetProgressRegions(firstScan);
    BeginSearchUI();
    // Cleared before the thread starts and not inside it, so a stop that comes right after the
    // start is not lost.
    FStopRequested = false;
    FProgressThrottle.Restart();
    FSearchError = nullptr;
    // The number travels with the end message, which lets SearchPassEnded tell this pass from a
    // later one.
    const uint64_t number = ++FSearchPass;
    FSearchThread = std::thread([this, number, pass = std::move(pass)] {
        try {
            pass();
        } catch (...) {
            // An exception that left the thread's function would end the program. It is kept here
            // and thrown again on this object's thread after the join.
            FSearchError = std::current_exception();
        }
        // Posted as the worker's last act, also after a failure, so the controls come back either
        // way.
        QMetaObject::invokeMethod(this, [this, number] { SearchPassEnded(number); }, Qt::QueuedConnection);
    });
}

void TSearchBar::SearchPassEnded(uint64_t pass)
{
    // A late message of a pass whose end EndRunningSearch has shown already.
    if (pass != FSearchPass || !FSearching) return;
    // The wait is short, as the worker posted its message just before ending. After the join its
    // results and FSearchError can be read without a lock.
    if (FSearchThread.joinable()) FSearchThread.join();
    EndSearchUI();
    // The error is taken out before it is reported, so it cannot show up a second time. The
    // controls are back by then.
    std::exception_ptr error = std::exchange(FSearchError, nullptr);
    if (error) RunGuarded(FPrompt, [&] { std::rethrow_exception(error); });
}

void TSearchBar::EndRunningSearch()
{
    // Ends a pass at once instead of waiting for its queued message. On return no worker runs and
    // the partial results are shown. The message still arrives later and is ignored: if pass 7
    // ended here and pass 8 has begun, 7 differs from 8; if none has begun, FSearching is false.
    if (!FSearchThread.joinable()) return;
    StopSearch();
    FSearchThread.join();
    SearchPassEnded(FSearchPass);
}

// ----------------------------------------------------------------- search commands

void TSearchBar::SearchEditorKeyPress()
{
    if (!FSession || FSearching) return;
    const std::string text = SearchEditor->text().toStdString();
    // The session chooses between a first and a next search from the text and its own state, and
    // calls back when it needs the user's answer. The pass itself runs later, in StartSearch.
    StartSearch(FSession->BeginSearchText(text, [this] { return AskFirstSearch(); }), text);
}

void TSearchBar::FirstSearch()
{
    if (!FSession || FSearching) return;
    const std::string text = SearchEditor->text().toStdString();
    StartSearch(FSession->BeginFirstSearch(text), text);
}

void TSearchBar::NextSearch()
{
    if (!FSession || FSearching) return;
    const std::string text = SearchEditor->text().toStdString();
    StartSearch(FSession->BeginNextSearch(text, [this] { return AskFirstSearch(); }), text);
}

bool TSearchBar::AskFirstSearch()
{
    return FPrompt.Ask(U(FirstSearchQuestion), U("提示"), TPromptButtons::YesNo, TPromptIcon::Question,
                       TPromptAnswer::Yes) == TPromptAnswer::Yes;
}

void TSearchBar::StartSearch(TSearchStep step, const std::string& text)
{
    // The steps that return have nothing to scan; they update the view or tell the user that the
    // text is empty. First and Next go on to start a pass.
    switch (step) {
    case TSearchStep::None: return;
    case TSearchStep::Cleared: ShowResultsCleared(); return;
    case TSearchStep::EmptyFirst:
        ShowResultsCleared();
        Inform(EmptySearchTextMessage);
        SearchEditor->setFocus();
        return;
    case TSearchStep::EmptyNext:
        Inform(EmptySearchTextMessage, TPromptIcon::None);
        SearchEditor->setFocus();
        return;
    case TSearchStep::First: ShowResultsCleared(); break;
    // A next search empties the list but leaves the old count standing until the pass reports its
    // own.
    case TSearchStep::Next: FResultModel->SetItemCount(0); break;
    }
    // The session pointer, the step and the text are copied into the pass, so the worker does not
    // touch the widgets or FSession.
    RunSearchPass([session = FSession, step, text] { session->RunPass(step, text); }, step == TSearchStep::First);
}

void TSearchBar::StopSearch()
{
    // The flag covers the time before the pass begins, when the session may have nothing to stop
    // yet: the first progress event sees it and ends the pass.
    FStopRequested = true;
    if (FSession) FSession->Stop();
}

void TSearchBar::ClearResults()
{
    // The worker must be gone before the session drops its results.
    EndRunningSearch();
    if (FSession) FSession->ClearResults();
    ShowResultsCleared();
}

void TSearchBar::ShowResultsCleared()
{
    FResultModel->SetItemCount(0);
    SearchCountEdit->setText("0");
    ShowSearchStatus();
}

void TSearchBar::cmbSearchTypeChange(int index)
{
    // The type decides how stored results are read, so a running pass is ended before it changes.
    EndRunningSearch();
    // Nothing can be applied without a session or a choice, so the box goes back to what the
    // session has, or to blank.
    if (!FSession || index < 0) {
        ShowSelectedType();
        return;
    }
    cmbSearchType->setCurrentIndex(index);
    FSession->SetDataType(static_cast<TValueType>(index));
    SearchCountEdit->setText("0");
    // Results of the old type mean nothing under the new one. The pass has been joined above, so
    // the call inside ClearResults finds no thread and goes straight on.
    ClearResults();
}

void TSearchBar::UndoLastSearch()
{
    // The running pass owns the results until it ends.
    if (!FSession || FSearching) return;
    if (FSession->UndoLastSearch() == TUndoKind::None) return;
    ShowResults();
}

// ---------------------------------------------------------------------- progress

void TSearchBar::ResetProgressRegions(bool firstScan)
{
    // Worked out before the pass starts: the worker owns the searcher's regions then.
    FProgressRegions.clear();
    FProgressSizes.clear();
    FProgressTotal = 0;
    if (!FSession) return;
    // Without the searcher's regions (a first pass, a snapshot or its comparison), the
    // writable ones: a first scan covers them, a snapshot keeps a part of them.
    TSearchRgns regions = FSession->PassRegions(firstScan);
    // ShowProgress does a binary search over the starts, which needs them in ascending order.
    std::sort(regions.begin(), regions.end(),
              [](const TSearchRgn& a, const TSearchRgn& b) { return a.Address < b.Address; });
    for (const TSearchRgn& r : regions) {
        if (r.Size == 0) continue;
        // Pairs the region's start with the number of bytes in the regions before it. Regions of
        // 0x100 bytes at 0x1000 and 0x300 bytes at 0x5000 give (0x1000, 0) and (0x5000, 0x100),
        // with a total of 0x400.
        FProgressRegions.emplace_back(r.Address, FProgressTotal);
        FProgressSizes.push_back(r.Size);
        FProgressTotal += r.Size;
    }
}

void TSearchBar::ShowProgress(uint64_t position)
{
    // The share of the pass's region bytes below the position: with 64-bit addresses the
    // raw address says nothing about how far the pass has come.
    double share = 0;
    if (FProgressTotal > 0) {
        // Finds the first region that starts above the position; the one before it is the region
        // the pass is in. The largest second value makes a position equal to a start count as
        // inside that region. A position below the first region leaves the share at 0.
        auto it = std::upper_bound(FProgressRegions.begin(), FProgressRegions.end(), std::make_pair(position, UINT64_MAX));
        if (it != FProgressRegions.begin()) {
            --it;
            const size_t i = static_cast<size_t>(it - FProgressRegions.begin());
            // The cap matters in the gaps between regions. With regions of 0x100 bytes at 0x1000
            // and 0x300 at 0x5000, position 0x5100 gives (0x100 + 0x100) / 0x400, one half, while
            // 0x2000 lies in the gap and stays at 0x100 / 0x400, a quarter.
            const uint64_t within = std::min(position - it->first, FProgressSizes[i]);
            share = static_cast<double>(it->second + within) / static_cast<double>(FProgressTotal);
        }
    }
    ProgressBar->setValue(static_cast<int>(std::clamp(share, 0.0, 1.0) * 0x7FFFFFFF));
    const QString address = QString::fromStdString(AddressToText(position));
    ProgressBar->setToolTip(U("正在搜索地址：0x") + address);
    lblPosition->setText(address);
    lblPosition->setToolTip(address);
}

void TSearchBar::SearchProgress(uint64_t position, uint32_t count)
{
    // Runs on the worker thread. Reports that come too soon are dropped so that they do not flood
    // the event queue; a later one replaces them, and EndSearchUI shows the final count.
    if (!FProgressThrottle.Due()) return;
    QMetaObject::invokeMethod(
        this, [this, position, count] { ShowSearchProgress(position, count); }, Qt::QueuedConnection);
}

bool TSearchBar::SearchFound(uint32_t count)
{
    // The first few finds show at once; later counts come with the progress.
    if (count / 10 != 0) return false;
    QMetaObject::invokeMethod(
        this, [this, count] { SearchCountEdit->setText(QString::number(count)); }, Qt::QueuedConnection);
    // True while the next count would still be shown here: a count of 8 gives true, a count of 9
    // gives false.
    return count + 1 < 10;
}

void TSearchBar::ShowSearchProgress(uint64_t position, uint32_t count)
{
    // A queued report may arrive after the pass has ended, and would then overwrite the final
    // count and status.
    if (!FSearching) return;
    ShowProgress(position);
    SearchCountEdit->setText(QString::number(count));
}

// ----------------------------------------------------------------- what it shows

void TSearchBar::ShowResults()
{
    const uint32_t count = FSession ? FSession->ResultCount() : 0;
    FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    ShowSearchStatus();
    FResultModel->Repaint();
    RefreshVisibleResults();
}

// Brings the row count and the number up to date, without the status, the repaint or the fresh
// reads that ShowResults adds.
void TSearchBar::ShowResultCount()
{
    const uint32_t count = FSession ? FSession->ResultCount() : 0;
    FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
}

void TSearchBar::RefreshVisibleResults()
{
    // While a pass runs the worker owns the results.
    if (!FSession || FSearching) return;
    const uint32_t count = FSession->ResultCount();
    if (static_cast<uint32_t>(FResultModel->ItemCount()) != count) FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    if (count == 0) return;
    // The list may have no row at its top edge, for instance before it is laid out; the refresh
    // then starts at row 0.
    const QModelIndex top = SearchResultList->indexAt(QPoint(0, 0));
    const int first = top.isValid() ? top.row() : 0;
    // sizeHintForRow gives -1 when it has no row to measure, and the height is a divisor below.
    const int rowHeight = std::max(1, SearchResultList->sizeHintForRow(0));
    const int page = SearchResultList->viewport()->height() / rowHeight + 1;
    // The extra row covers one that is cut at the lower edge. A viewport of 200 pixels with rows
    // of 18 gives 11 + 1 = 12, so from row 40 the refresh goes to row 52, or to row 44 when there
    // are 45 results.
    FResultModel->RefreshRows(first, std::min<int>(first + page, static_cast<int>(count) - 1));
}

void TSearchBar::ShowSelectedType()
{
    cmbSearchType->setCurrentIndex(FSession ? static_cast<int>(FSession->DataType()) : -1);
}

int TSearchBar::SelectedResultRow() const
{
    // The selected rows need not come in list order, so the smallest is looked for: 9, 4 and 6
    // give 4. The result is -1 when nothing is selected.
    const QModelIndexList rows = SearchResultList->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first) first = index.row();
    return first;
}

void TSearchBar::ShowSearchStatus()
{
    // Between passes the label shows its caption in place of the last scanned address.
    lblPosition->setText(U("当前地址"));
    lblPosition->setToolTip(QString());
    // A search that stopped at "Max Results" says so: more matches existed than it kept.
    FSearchNote = FSession && FSession->LimitReached()
                      ? QString::fromStdString(LimitReachedMessage(FSession->ResultCount()))
                      : QString();
    ShowNotes();
}

void TSearchBar::ShowStatus(const QString& text)
{
    // The window's note and the search's note are kept apart, so a change of one leaves the other
    // standing.
    FWindowNote = text;
    ShowNotes();
}

void TSearchBar::ShowNotes()
{
    QStringList notes;
    // The window's note comes first and empty notes are left out, so a single note stands without
    // a separator. With none the line is blank.
    for (const QString* note : {&FWindowNote, &FSearchNote})
        if (!note->isEmpty()) notes << *note;
    // The line may be too narrow for both notes, so the tooltip repeats them in full, one under
    // the other.
    lblStatus->setText(notes.join(U("；")));
    lblStatus->setToolTip(notes.join('\n'));
}

QString TSearchBar::StatusText() const { return lblStatus->text(); }

QString TSearchBar::PositionText() const { return lblPosition->text(); }

// Qt names the view that began a drag as its source, so comparing the pointers is enough to
// recognise a drag of results.
bool TSearchBar::IsResultList(const QObject* source) const { return source == SearchResultList; }

void TSearchBar::SetShowModules(bool show) { FResultModel->SetShowModules(show); }

int TSearchBar::ResultsInterval() const { return ResultsTimer->interval(); }

void TSearchBar::SetResultsInterval(int ms) { ResultsTimer->setInterval(ms); }

void TSearchBar::PauseRefresh(bool paused)
{
    // The timer keeps its interval while stopped, so start() goes on with the one last set and
    // waits a full interval before the next refresh.
    if (paused) ResultsTimer->stop();
    else ResultsTimer->start();
}
