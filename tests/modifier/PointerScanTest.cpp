// The pointer scan in the window, against the heap game whose gold moves with every
// start: 指针扫描 on the found gold finds the game's true chain, 添加到表格 makes it a
// row that reads the gold, and the table saved then reads and locks the gold of the
// game's next run. Esc stops a scan and keeps the dialog with what it found.
#include "modifier/ModifierFixture.h"
#include "modifier/ModifyTableModel.h"
#include "modifier/PointerScanDialog.h"
#include "modifier/ResultListModel.h"
#include "support/WaitFor.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QAction* MenuAction(QWidget& owner, const char* caption)
{
    for (QAction* a : owner.actions())
        if (a->text() == U(caption)) return a;
    return nullptr;
}

bool IsTrueChain(const TPointerPath& path)
{
    return path.Base.Module == THeapGame::Program(false) &&
           std::equal(path.Offsets.begin(), path.Offsets.end(), std::begin(THeapGame::ChainOffsets),
                      std::end(THeapGame::ChainOffsets));
}

// Runs the dialog's scan to its end (the deadline only catches a hang).
void ScanToEnd(TPointerScanDialog& dialog)
{
    dialog.StartScan();
    ASSERT_TRUE(WaitFor([&] { return !dialog.Scanning(); }, 120000));
}

TEST(PointerScanWindow, FindsTheTrueChainAndItsRowHoldsTheGoldInTheNextRun)
{
    TWindowUnderTest w;
    THeapGame first(false, {"--gold", std::to_string(kGold)});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    w.Search(std::to_string(kGold));
    TSearchSession& task = *w.Form->Session();
    int found = -1;
    for (uint32_t i = 0; i < task.ResultCount(); ++i)
        if (task.ResultAddress(i) == first.Address()) found = static_cast<int>(i);
    ASSERT_GE(found, 0);

    // 指针扫描 on the gold in the result list opens the dialog for its address.
    auto* results = Control<QTreeView>(*w.Form, "搜索结果");
    results->selectionModel()->select(w.Form->SearchBar().ResultModel().index(found, 0),
                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QAction* scan = MenuAction(*results, "指针扫描(&S)");
    ASSERT_NE(scan, nullptr);
    EXPECT_EQ(scan->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    scan->trigger();
    TPointerScanDialog* dialog = w.Form->PointerScanDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Control<QLineEdit>(*dialog, "目标地址")->text().toStdString(), AddressToText(first.Address()));

    ScanToEnd(*dialog);
    ASSERT_TRUE(w.User.Errors.empty()) << w.User.Errors.front().toStdString();
    const std::vector<TPointerPath>& paths = w.Form->Workspace().PointerPaths(w.Form->Workspace().CurrentSlot());
    ASSERT_EQ(dialog->PathCount(), static_cast<int>(paths.size()));
    const auto chain = std::find_if(paths.begin(), paths.end(), IsTrueChain);
    ASSERT_NE(chain, paths.end()) << dialog->PathCount() << " paths, none the true chain";
    EXPECT_TRUE(Control<QLabel>(*dialog, "找到的路径数")->text().contains(QString::number(paths.size())));
    // Shortest first.
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end(),
                               [](const TPointerPath& a, const TPointerPath& b) { return a.Depth() < b.Depth(); }));

    auto* list = Control<QListView>(*dialog, "指针路径");
    const int chainRow = static_cast<int>(chain - paths.begin());
    EXPECT_EQ(list->model()->index(chainRow, 0).data().toString().toStdString(), PointerPathText(*chain));
    list->setCurrentIndex(list->model()->index(chainRow, 0));
    Control<QPushButton>(*dialog, "添加到表格")->click();
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    const TTableRow& row = w.Form->ModifyTable().Table().Rows[0];
    EXPECT_EQ(row.AddressText(), PointerPathText(*chain));
    first.Do("gold=4242");
    w.Form->ModifyTable().ApplyLocks();
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Value, "4242");
    w.Form->ModifyTable().SaveGameTable();

    // The next run: the gold lies elsewhere on the heap; the saved path finds it.
    THeapGame second(false, {"--gold", "5"});
    ASSERT_TRUE(second.Started());
    ASSERT_TRUE(w.Form->PickProcess(second.Pid()));
    ASSERT_EQ(w.Form->ModifyTable().Table().Count(), 1u);
    w.Form->ModifyTable().ApplyLocks();
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Address(), second.Address());
    EXPECT_EQ(w.Form->ModifyTable().Table().Rows[0].Value, "5");
    // The list shows the path without its brackets, the tooltip the whole of it and where it leads.
    const QModelIndex cell = Control<QTreeView>(*w.Form, "修改表")->model()->index(0, TModifyTableModel::colAddress);
    EXPECT_EQ(cell.data().toString().toStdString(), ShortPathText(*chain));
    EXPECT_TRUE(cell.data().toString().endsWith(U("\u2192120\u219230"))) << cell.data().toString().toStdString();
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString().toStdString(),
              PointerPathText(*chain) + "\n= " + AddressToText(second.Address()));
    // The memory page's 地址 field takes the path, resolved now.
    w.Form->MemEditPage().AddrEdit->setText(QString::fromStdString(PointerPathText(*chain)));
    EXPECT_EQ(w.Form->MemEditPage().PageAddress(), second.Address());

    // Locked through the path from the row editor.
    Control<QTreeView>(*w.Form, "修改表")
        ->selectionModel()
        ->select(Control<QTreeView>(*w.Form, "修改表")->model()->index(0, 0),
                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::string offered;
    w.Form->ModifyTable().RunRowEditor = [&](TRowEdit& edit) {
        offered = edit.Address;
        edit = {edit.Address, "gold", "2024", "双字", true};
        return true;
    };
    w.Form->ModifyTable().GameModifyTableDblClick();
    EXPECT_EQ(offered, PointerPathText(*chain));
    w.Form->ModifyTable().SetLockInterval(100);
    second.Do("gold=7");
    EXPECT_TRUE(WaitFor([&] { return second.Do("show") == "2024"; }));

    // The chain dropped: the memory page gets no address from it, the row shows ??.
    w.Form->ModifyTable().PauseLocks(true);
    second.Do("drop");
    w.Form->MemEditPage().AddrEdit->setText(QString::fromStdString(PointerPathText(*chain)));
    EXPECT_EQ(w.Form->MemEditPage().PageAddress(), 0u);
    w.Form->ModifyTable().ApplyLocks();
    EXPECT_TRUE(cell.data(Qt::ToolTipRole).toString().endsWith("??"));
}

TEST(PointerScanWindow, EscStopsTheScanAndTheDialogKeepsWhatItFound)
{
    TWindowUnderTest w;
    THeapGame game;
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(w.Form->PickProcess(game.Pid()));
    w.Form->ShowPointerScan(game.Address());
    TPointerScanDialog& dialog = *w.Form->PointerScanDialog();
    dialog.StartScan();
    ASSERT_TRUE(dialog.Scanning());
    EXPECT_FALSE(Control<QPushButton>(dialog, "开始扫描")->isEnabled());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !dialog.Scanning(); }, 120000));
    // The dialog stays, listing the stored paths, whether the stop came in time or not.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.PathCount(),
              static_cast<int>(w.Form->Workspace().PointerPaths(w.Form->Workspace().CurrentSlot()).size()));
    EXPECT_TRUE(Control<QPushButton>(dialog, "开始扫描")->isEnabled());
    // Esc with no scan closes it.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

// A scan for a new address after the next run: 重新扫描 keeps the true chain.
TEST(PointerScanWindow, RescanAgainstTheNextRunKeepsTheTrueChain)
{
    TWindowUnderTest w;
    THeapGame first;
    ASSERT_TRUE(w.Form->PickProcess(first.Pid()));
    w.Form->ShowPointerScan(first.Address());
    TPointerScanDialog& dialog = *w.Form->PointerScanDialog();
    ScanToEnd(dialog);
    const int before = dialog.PathCount();
    ASSERT_GT(before, 0);

    THeapGame second;
    ASSERT_TRUE(w.Form->PickProcess(second.Pid()));
    Control<QLineEdit>(dialog, "目标地址")->setText(QString::fromStdString(AddressToText(second.Address())));
    Control<QPushButton>(dialog, "重新扫描")->click();
    ASSERT_TRUE(w.User.Errors.empty()) << w.User.Errors.front().toStdString();
    const std::vector<TPointerPath>& kept = w.Form->Workspace().PointerPaths(w.Form->Workspace().CurrentSlot());
    EXPECT_EQ(dialog.PathCount(), static_cast<int>(kept.size()));
    EXPECT_LE(dialog.PathCount(), before);
    EXPECT_NE(std::find_if(kept.begin(), kept.end(), IsTrueChain), kept.end());
}

}  // namespace
