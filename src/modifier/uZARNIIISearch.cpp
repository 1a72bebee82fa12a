// Main window: the search commands, the progress display and the result list.
#include "uZARNIII.h"

#include "DropDownCombo.h"
#include "ResultListModel.h"
#include "SkinMap.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTreeView>

#include <algorithm>
#include <chrono>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

const char* const kSearchHotAreas[] = {"BTN_SCH", "BTN_AGA", "BTN_NEW", "BTN_OPEN", "BTN_DEL"};

int64_t TickCount()
{
    using namespace std::chrono;
    // Never 0, which means "no display yet".
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

}  // namespace

// Locks the search controls for the length of a search and unlocks them on every exit.
class TZARNIIIForm::SearchUIGuard {
public:
    explicit SearchUIGuard(TZARNIIIForm& form) : FForm(form) { FForm.BeginSearchUI(); }
    ~SearchUIGuard() { FForm.EndSearchUI(); }
    SearchUIGuard(const SearchUIGuard&) = delete;
    SearchUIGuard& operator=(const SearchUIGuard&) = delete;

private:
    TZARNIIIForm& FForm;
};

void TZARNIIIForm::BeginSearchUI()
{
    FSearching = true;
    cmbSessions->setEnabled(false);
    ProcessList->setEnabled(false);
    SearchEditor->setEnabled(false);
    ProgressBar->setValue(0);
    ProgressBar->show();
    for (const char* area : kSearchHotAreas) BkSkin->SetHotAreaEnabled(area, false);
    ResetProgressRegions();
}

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
    FSearching = false;
    RefreshVisibleResults();
}

void TZARNIIIForm::SearchEditorKeyPress()
{
    if (!FSession || FSearching) return;
    const QString text = SearchEditor->text();
    if (text.startsWith('x', Qt::CaseInsensitive)) {
        ClearResults();
        return;
    }
    TStreamSearcher& searcher = FSession->Searcher();
    // After a search that found nothing, a fresh first search rather than narrowing nothing.
    if (!FSession->SnapshotMode && searcher.Count() == 0) searcher.Reset();
    if (searcher.FirstPass) FirstSearch();
    else NextSearch();
}

void TZARNIIIForm::FirstSearch()
{
    if (!FSession || FSearching) return;
    SearchUIGuard guard(*this);
    FSession->Searcher().Stop();
    ClearResults();
    const std::string text = SearchEditor->text().toStdString();
    if (IsEmptySearchText(text)) {
        Inform(EmptySearchTextMessage);
        SearchEditor->setFocus();
        return;
    }
    FSession->FirstSearch(text);
}

void TZARNIIIForm::NextSearch()
{
    if (!FSession || FSearching) return;
    if (FSession->Searcher().FirstPass) {
        if (FPrompt->Ask(U(FirstSearchQuestion), U("提示"), TPromptButtons::YesNo, TPromptIcon::Question) ==
            TPromptAnswer::Yes)
            FirstSearch();
        return;
    }
    const std::string text = SearchEditor->text().toStdString();
    if (IsEmptySearchText(text)) {
        Inform(EmptySearchTextMessage);
        SearchEditor->setFocus();
        return;
    }
    SearchUIGuard guard(*this);
    FResultModel->SetItemCount(0);
    FSession->NextSearch(text);
}

void TZARNIIIForm::StopSearch()
{
    if (TStreamSearcher* searcher = Searcher()) searcher->Stop();
}

void TZARNIIIForm::ClearResults()
{
    if (FSession) FSession->ClearResults();
    FResultModel->SetItemCount(0);
    SearchCountEdit->setText("0");
    ShowSearchStatus();
}

void TZARNIIIForm::cmbSearchTypeChange(int index)
{
    if (!FSession || index < 0 || FSearching) {
        ShowSelectedType();
        return;
    }
    FSession->Searcher().SetDataType(static_cast<TValueType>(index));
    SearchCountEdit->setText("0");
    ClearResults();
}

void TZARNIIIForm::ResetProgressRegions()
{
    FProgressRegions.clear();
    FProgressSizes.clear();
    FProgressTotal = 0;
}

void TZARNIIIForm::ShowProgress(uint64_t position)
{
    // The share of the pass's region bytes below the position: with 64-bit addresses the
    // raw address says nothing about how far the pass has come.
    if (FProgressRegions.empty() && FSession) {
        TSearchRgns regions = FSession->Searcher().Regions;
        if (regions.empty()) {
            TVMInfos infos;
            FSession->ProcStream().QueryRegions(infos);
            for (const TMemoryBasicInformation& info : infos)
                if (IsSnapshotRegion(info)) regions.push_back({info.BaseAddress, info.RegionSize});
        }
        std::sort(regions.begin(), regions.end(),
                  [](const TSearchRgn& a, const TSearchRgn& b) { return a.Address < b.Address; });
        for (const TSearchRgn& r : regions) {
            if (r.Size == 0) continue;
            FProgressRegions.emplace_back(r.Address, FProgressTotal);
            FProgressSizes.push_back(r.Size);
            FProgressTotal += r.Size;
        }
    }
    double share = 0;
    if (FProgressTotal > 0) {
        auto it = std::upper_bound(FProgressRegions.begin(), FProgressRegions.end(), std::make_pair(position, UINT64_MAX));
        if (it != FProgressRegions.begin()) {
            --it;
            const size_t i = static_cast<size_t>(it - FProgressRegions.begin());
            const uint64_t within = std::min(position - it->first, FProgressSizes[i]);
            share = static_cast<double>(it->second + within) / static_cast<double>(FProgressTotal);
        }
    }
    ProgressBar->setValue(static_cast<int>(std::clamp(share, 0.0, 1.0) * 0x7FFFFFFF));
    const QString address = QString::fromStdString(AddressToText(position));
    ProgressBar->setToolTip(U("正在搜索地址：0x") + address);
    lblPosition->setText(address);
}

void TZARNIIIForm::SearchProgress(uint64_t position)
{
    if (!FSession) return;
    const int64_t now = TickCount();
    if (LastProgressTick == 0) {
        LastProgressTick = now;
        return;
    }
    if (now - LastProgressTick < 250) return;
    LastProgressTick = now;
    ShowProgress(position);
    RefreshVisibleResults();
    SearchCountEdit->setText(QString::number(FSession->Searcher().Count()));
    // Stop, the timers and repaints are served while the search runs.
    QApplication::processEvents();
}

void TZARNIIIForm::SearchFound()
{
    if (!FSession || FSession->Searcher().Count() / 10 != 0) return;
    SearchCountEdit->setText(QString::number(FSession->Searcher().Count()));
    QApplication::processEvents();
}

void TZARNIIIForm::RefreshVisibleResults()
{
    if (!FSession) return;
    const uint32_t count = FSession->Searcher().Count();
    if (static_cast<uint32_t>(FResultModel->ItemCount()) != count) FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    if (count == 0) return;
    const QModelIndex top = SearchResultList->indexAt(QPoint(0, 0));
    const int first = top.isValid() ? top.row() : 0;
    const int rowHeight = std::max(1, SearchResultList->sizeHintForRow(0));
    const int page = SearchResultList->viewport()->height() / rowHeight + 1;
    FResultModel->RefreshRows(first, std::min<int>(first + page, static_cast<int>(count) - 1));
}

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
    const QString status = searcher && searcher->LimitReached()
                               ? QString::fromStdString(LimitReachedMessage(searcher->Count()))
                               : U("当前地址");
    lblPosition->setText(status);
    lblPosition->setToolTip(searcher && searcher->LimitReached() ? status : QString());
}

void TZARNIIIForm::UndoLastSearch()
{
    // The running pass owns the results until it ends.
    if (!FSession || FSearching) return;
    if (FSession->UndoLastSearch() == TUndoKind::None) return;
    const uint32_t count = FSession->Searcher().Count();
    FResultModel->SetItemCount(static_cast<int>(count));
    SearchCountEdit->setText(QString::number(count));
    ShowSearchStatus();
    FResultModel->Repaint();
    RefreshVisibleResults();
}
