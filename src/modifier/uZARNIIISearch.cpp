// Main window: the search commands, the progress display and the result list.
#include "uZARNIII.h"

#include "DropDownCombo.h"
#include "ResultListModel.h"
#include "SkinMap.h"
#include "ui/EventGuard.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

const char* const kSearchHotAreas[] = {"BTN_SCH", "BTN_AGA", "BTN_NEW", "BTN_OPEN", "BTN_DEL"};

}  // namespace

// Setting FSearching makes the search commands, the undo and the list refresh return early until
// EndSearchUI clears it. The task, process and text controls are locked too, because the pass
// works on the session and process chosen at its start.
void TZARNIIIForm::BeginSearchUI()
{
    FSearching = true;
    cmbSessions->setEnabled(false);
    ProcessList->setEnabled(false);
    SearchEditor->setEnabled(false);
    ProgressBar->setValue(0);
    ProgressBar->show();
    for (const char* area : kSearchHotAreas) BkSkin->SetHotAreaEnabled(area, false);
}

// Call only once the worker has been joined: the count is read straight from the searcher, which
// belongs to the worker during a pass.
void TZARNIIIForm::EndSearchUI()
{
    for (const char* area : kSearchHotAreas) BkSkin->SetHotAreaEnabled(area, true);
    const uint32_t count = Searcher() ? Searcher()->Count() : 0;
    FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    ShowSearchStatus();
    FResultModel->Repaint();
    ProgressBar->hide();
    cmbSessions->setEnabled(true);
    ProcessList->setEnabled(true);
    SearchEditor->setEnabled(true);
    // Cleared before the refresh below, which does nothing while FSearching is set.
    FSearching = false;
    RefreshVisibleResults();
}

// Runs the pass on its own thread. FSearchThread must not be joinable here, since assigning over a
// joinable std::thread terminates the program; the callers ensure it by testing FSearching, which
// falls only after the join.
void TZARNIIIForm::RunSearchPass(std::function<void()> pass, bool firstScan)
{
    ResetProgressRegions(firstScan);
    BeginSearchUI();
    FStopRequested = false;
    FProgressThrottle.Restart();
    FSearchError = nullptr;
    // Tells the end message of this pass from one still queued by an earlier pass.
    const uint64_t number = ++FSearchPass;
    // Nothing on the worker touches a widget: what it shows is queued to this thread,
    // and the window's handlers never run inside a pass.
    FSearchThread = std::thread([this, number, pass = std::move(pass)] {
        // An exception leaving a thread's function would terminate the program, so it is kept and
        // rethrown on the window's thread by SearchPassEnded. The end message below is sent after
        // success and failure alike.
        try {
            pass();
        } catch (...) {
            FSearchError = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this, number] { SearchPassEnded(number); }, Qt::QueuedConnection);
    });
}

// Reached from the queued message when a pass ends by itself, or directly from EndRunningSearch.
// In the second case the queued message still arrives: if pass 4 has begun by then, 3 differs from
// 4; if none has, FSearching is already false.
void TZARNIIIForm::SearchPassEnded(uint64_t pass)
{
    // A late message of a pass whose end EndRunningSearch has shown already.
    if (pass != FSearchPass || !FSearching) return;
    // The join also makes the worker's writes to FSearchError and the results visible here.
    if (FSearchThread.joinable()) FSearchThread.join();
    EndSearchUI();
    std::exception_ptr error = std::exchange(FSearchError, nullptr);
    // Rethrown last, so the controls are usable again and the pass is closed before any error is
    // handled.
    if (error) RunGuarded(*FPrompt, [&] { std::rethrow_exception(error); });
}

// Stops a pass and waits for it, blocking the window's thread. That cannot deadlock on the
// worker's messages, because they are queued and the worker never waits for them to be handled.
// Without a pass it returns at once, so callers need not test first.
void TZARNIIIForm::EndRunningSearch()
{
    if (!FSearchThread.joinable()) return;
    StopSearch();
    FSearchThread.join();
    SearchPassEnded(FSearchPass);
}

// The session picks the step from the text and may ask through AskFirstSearch; StartSearch then
// acts on the step it returns.
void TZARNIIIForm::SearchEditorKeyPress()
{
    if (!FSession || FSearching) return;
    const std::string text = SearchEditor->text().toStdString();
    StartSearch(FSession->BeginSearchText(text, [this] { return AskFirstSearch(); }), text);
}

void TZARNIIIForm::FirstSearch()
{
    if (!FSession || FSearching) return;
    const std::string text = SearchEditor->text().toStdString();
    StartSearch(FSession->BeginFirstSearch(text), text);
}

void TZARNIIIForm::NextSearch()
{
    if (!FSession || FSearching) return;
    const std::string text = SearchEditor->text().toStdString();
    StartSearch(FSession->BeginNextSearch(text, [this] { return AskFirstSearch(); }), text);
}

bool TZARNIIIForm::AskFirstSearch()
{
    return FPrompt->Ask(U(FirstSearchQuestion), U("提示"), TPromptButtons::YesNo, TPromptIcon::Question,
                        TPromptAnswer::Yes) == TPromptAnswer::Yes;
}

// Shows the outcome of a Begin call, and starts a worker only for First and Next. An empty text
// clears the shown results for a first search but leaves them standing for a next one.
void TZARNIIIForm::StartSearch(TSearchStep step, const std::string& text)
{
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
    // The view must ask for no rows while the worker rewrites the results; EndSearchUI puts the
    // new count back.
    case TSearchStep::Next: FResultModel->SetItemCount(0); break;
    }
    // The session pointer and the text are captured by value, so the worker reads neither FSession
    // nor the editor.
    RunSearchPass([session = FSession, step, text] { session->RunPass(step, text); }, step == TSearchStep::First);
}

void TZARNIIIForm::StopSearch()
{
    FStopRequested = true;
    if (TStreamSearcher* searcher = Searcher()) searcher->Stop();
}

void TZARNIIIForm::ClearResults()
{
    EndRunningSearch();
    if (FSession) FSession->ClearResults();
    ShowResultsCleared();
}

void TZARNIIIForm::ShowResultsCleared()
{
    FResultModel->SetItemCount(0);
    SearchCountEdit->setText("0");
    ShowSearchStatus();
}

// The index is cast directly to TValueType, so the order of the selector's entries must match the
// enum. It is -1 when the selector is emptied for lack of a task.
void TZARNIIIForm::cmbSearchTypeChange(int index)
{
    EndRunningSearch();
    if (!FSession || index < 0) {
        ShowSelectedType();
        return;
    }
    FSession->SetDataType(static_cast<TValueType>(index));
    SearchCountEdit->setText("0");
    ClearResults();
}

// Builds a table for ShowProgress, pairing each region's address with the bytes that lie before
// it. Regions at 0x1000 (0x1000 bytes) and 0x5000 (0x3000 bytes) give (0x1000, 0) and (0x5000,
// 0x1000), with a total of 0x4000.
void TZARNIIIForm::ResetProgressRegions(bool firstScan)
{
    // Worked out before the pass starts: the worker owns the searcher's regions then.
    FProgressRegions.clear();
    FProgressSizes.clear();
    FProgressTotal = 0;
    if (!FSession) return;
    // Without the searcher's regions (a first pass, a snapshot or its comparison), the
    // writable ones: a first scan covers them, a snapshot keeps a part of them.
    TSearchRgns regions;
    if (!firstScan) regions = FSession->Searcher().Regions();
    if (regions.empty()) regions = FSession->ProcStream().WritableRegions();
    // ShowProgress searches by address with upper_bound, which needs this order.
    std::sort(regions.begin(), regions.end(),
              [](const TSearchRgn& a, const TSearchRgn& b) { return a.Address < b.Address; });
    for (const TSearchRgn& r : regions) {
        if (r.Size == 0) continue;
        FProgressRegions.emplace_back(r.Address, FProgressTotal);
        FProgressSizes.push_back(r.Size);
        FProgressTotal += r.Size;
    }
}

void TZARNIIIForm::ShowProgress(uint64_t position)
{
    // The share of the pass's region bytes below the position: with 64-bit addresses the
    // raw address says nothing about how far the pass has come.
    double share = 0;
    if (FProgressTotal > 0) {
        // UINT64_MAX makes a position equal to a region's start count as inside that region. With
        // the regions 0x1000+0x1000 and 0x5000+0x3000, position 0x6000 finds the second: (0x1000 +
        // 0x1000) / 0x4000 = 0.5.
        auto it = std::upper_bound(FProgressRegions.begin(), FProgressRegions.end(), std::make_pair(position, UINT64_MAX));
        if (it != FProgressRegions.begin()) {
            --it;
            const size_t i = static_cast<size_t>(it - FProgressRegions.begin());
            // A position in the gap behind a region counts as that region's end, so the share
            // never runs ahead into the next one.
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

// Called on the worker thread. The throttle keeps a fast pass from flooding the window's event
// queue, and the values travel by copy.
void TZARNIIIForm::SearchProgress(uint64_t position, uint32_t count)
{
    if (!FProgressThrottle.Due()) return;
    QMetaObject::invokeMethod(
        this, [this, position, count] { ShowSearchProgress(position, count); }, Qt::QueuedConnection);
}

void TZARNIIIForm::SearchFound(uint32_t count)
{
    // The first few finds show at once; later counts come with the progress.
    if (count / 10 != 0) return;
    QMetaObject::invokeMethod(
        this, [this, count] { SearchCountEdit->setText(QString::number(count)); }, Qt::QueuedConnection);
}

void TZARNIIIForm::ShowSearchProgress(uint64_t position, uint32_t count)
{
    // A message queued just before the end can arrive after it, and would overwrite the final
    // count and status.
    if (!FSearching) return;
    ShowProgress(position);
    SearchCountEdit->setText(QString::number(count));
}

// Refreshes only the rows in view, so the cost does not grow with the number of results.
void TZARNIIIForm::RefreshVisibleResults()
{
    // While a pass runs the worker owns the results.
    if (!FSession || FSearching) return;
    const uint32_t count = FSession->Searcher().Count();
    if (static_cast<uint32_t>(FResultModel->ItemCount()) != count) FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    if (count == 0) return;
    const QModelIndex top = SearchResultList->indexAt(QPoint(0, 0));
    const int first = top.isValid() ? top.row() : 0;
    // The size hint can be -1; at least 1 keeps the division below valid.
    const int rowHeight = std::max(1, SearchResultList->sizeHintForRow(0));
    const int page = SearchResultList->viewport()->height() / rowHeight + 1;
    // The last row is inclusive. With first 5, a 200 pixel viewport and 18 pixel rows, page is 12
    // and rows 5 to 17 are refreshed; with only 10 results it ends at row 9.
    FResultModel->RefreshRows(first, std::min<int>(first + page, static_cast<int>(count) - 1));
}

// Returns the topmost selected row, or -1 for none; selectedRows promises no order, hence the
// scan.
int TZARNIIIForm::SelectedResultRow() const
{
    const QModelIndexList rows = SearchResultList->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows)
        if (first < 0 || index.row() < first) first = index.row();
    return first;
}

void TZARNIIIForm::ShowSearchStatus()
{
    // A search that stopped at "Max Results" says so: more matches existed than it kept.
    const TStreamSearcher* searcher = Searcher();
    // Otherwise the address of the selected result beside its name.
    const int row = SelectedResultRow();
    const QString status = searcher && searcher->LimitReached() ? QString::fromStdString(LimitReachedMessage(searcher->Count()))
                           : row >= 0 ? U("当前地址 ") + FResultModel->AddressText(row)
                                      : U("当前地址");
    lblPosition->setText(status);
    lblPosition->setToolTip(status);
}

void TZARNIIIForm::UndoLastSearch()
{
    // The running pass owns the results until it ends.
    if (!FSession || FSearching) return;
    // Nothing was undone, so the display already matches the results.
    if (FSession->UndoLastSearch() == TUndoKind::None) return;
    const uint32_t count = FSession->Searcher().Count();
    FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    ShowSearchStatus();
    FResultModel->Repaint();
    RefreshVisibleResults();
}
