// Table rows with a pointer path against the heap game: the row reads and locks the gold
// through the path, follows the gold when it moves, a table saved in one run works in
// the next, and a dropped link leaves the row unresolved with nothing written.
#include "memory/uProcessStream.h"
#include "session/GameTable.h"
#include "session/Workspace.h"
#include "settings/IniFile.h"

#include "support/TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const char* const kDword = "双字";

std::string ChainText(bool bits32, uint64_t rootOffset)
{
    TPointerPath path;
    path.Base = {THeapGame::Program(bits32), rootOffset};
    path.Offsets = {0x18, 0x120, 0x30};
    return PointerPathText(path);
}

// The offset of gRoot in the game's module: the slot whose pointer leads to the gold
// through the chain (found by reading the game's writable memory of its module).
uint64_t RootOffset(const THeapGame& game, const TProcessStream& stream, const TModuleMap& modules, bool bits32)
{
    for (const TSearchRgn& r : stream.WritableRegions()) {
        TModuleAddress where;
        if (!modules.Locate(r.Address, where) || where.Module != THeapGame::Program(bits32)) continue;
        for (uint64_t at = r.Address; at < r.Address + r.Size; at += bits32 ? 4 : 8) {
            uint64_t address = 0;
            if (FollowPointerPath(stream, at, {0x18, 0x120, 0x30}, bits32 ? 4 : 8, address) && address == game.Address()) {
                modules.Locate(at, where);
                return where.Offset;
            }
        }
    }
    return 0;
}

struct Attached {
    explicit Attached(const THeapGame& game, bool bits32)
    {
        stream.SetProcessID(game.Pid());
        modules.Load(game.Pid());
        table.PointerSize = bits32 ? 4 : 8;
    }
    TProcessStream stream;
    TModuleMap modules;
    TGameTable table;
};

class PointerRow : public testing::TestWithParam<bool> {
protected:
    bool Bits32() const { return GetParam(); }
};

TEST_P(PointerRow, ReadsLocksAndFollowsTheGoldThroughThePath)
{
    THeapGame game(Bits32());
    if (Bits32() && !game.Started()) GTEST_SKIP() << "this kernel does not run 32-bit programs";
    Attached a(game, Bits32());
    const uint64_t root = RootOffset(game, a.stream, a.modules, Bits32());
    ASSERT_NE(root, 0u);
    const std::string path = ChainText(Bits32(), root);

    ASSERT_TRUE(a.table.AddRow({path, "gold", "777", kDword, false}, a.stream, &a.modules));
    TTableRow& row = a.table.Rows[0];
    EXPECT_EQ(row.AddressText(), path);
    EXPECT_EQ(row.Address(), game.Address());
    EXPECT_EQ(game.Do("show"), "777");

    // The gold moves on the heap: the next pass finds it there and reads it.
    game.Do("move");
    game.Do("gold=55");
    a.table.ApplyLocks(a.stream);
    EXPECT_EQ(row.Address(), game.Address());
    EXPECT_EQ(row.Value, "55");

    row.SetLocked(true);
    row.Value = "1000";
    a.table.ApplyLocks(a.stream);
    EXPECT_EQ(game.Do("show"), "1000");

    // The world goes away: the path leads nowhere, and no pass writes anywhere.
    EXPECT_EQ(game.Do("drop"), "none");
    const uint64_t last = row.Address();
    row.Value = "4242";
    a.table.ApplyLocks(a.stream);
    EXPECT_FALSE(row.Resolved);
    EXPECT_EQ(row.Address(), last);
    EXPECT_EQ(TGameTable::WriteRowValue(row, a.stream), 0);
    uint32_t there = 0;
    EXPECT_TRUE(a.stream.ReadAt(last, &there, 4) != 4 || there != 4242u) << "the last place was written";
}

TEST_P(PointerRow, ATableSavedInOneRunWorksInTheNext)
{
    TTempFolder folder;
    std::string path;
    {
        THeapGame first(Bits32());
        if (Bits32() && !first.Started()) GTEST_SKIP() << "this kernel does not run 32-bit programs";
        Attached a(first, Bits32());
        path = ChainText(Bits32(), RootOffset(first, a.stream, a.modules, Bits32()));
        ASSERT_TRUE(a.table.AddRow({path, "gold", "100", kDword, true}, a.stream, &a.modules));
        TIniFile ini(folder.File("game.gam"));
        SaveGameTable(ini, a.table, true);
        EXPECT_EQ(ini.ReadString(TableVariableSection, "Pointer1", ""), "18,120,30");
        EXPECT_EQ(ini.ReadString(TableVariableSection, "Offset1", ""), AddressToText(first.Address()));
    }
    THeapGame second(Bits32(), {"--gold", "5"});
    ASSERT_TRUE(second.Started());
    Attached a(second, Bits32());
    TIniFile ini(folder.File("game.gam"));
    LoadGameTable(ini, a.table);
    ASSERT_EQ(a.table.Count(), 1u);
    EXPECT_EQ(a.table.Rows[0].AddressText(), path);
    EXPECT_TRUE(ResolveTableModules(a.table, a.modules).empty());
    a.table.ApplyLocks(a.stream);  // locked: writes 100 through the path
    EXPECT_EQ(a.table.Rows[0].Address(), second.Address());
    EXPECT_EQ(second.Do("show"), "100");
    a.table.Rows[0].SetLocked(false);
    second.Do("gold=6");
    a.table.ApplyLocks(a.stream);
    EXPECT_EQ(a.table.Rows[0].Value, "6");
}

INSTANTIATE_TEST_SUITE_P(Bits, PointerRow, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Game32" : "Game64"; });

TEST(PointerRowFile, KeepsAPlainBaseAndStaysUnresolvedUntilResolved)
{
    TTempFolder folder;
    TGameTable table;
    TTableRow row;
    TPointerPath path;
    ASSERT_TRUE(ParsePointerPath("[7FFE0010]-18", path));
    row.SetPath(path, path.Address);
    row.SetAddress(0x12345678);
    row.SetTypeText(kDword);
    table.Rows.push_back(row);
    TIniFile ini(folder.File("game.gam"));
    SaveGameTable(ini, table, false);
    EXPECT_EQ(ini.ReadString(TableVariableSection, "Pointer1", ""), "-18");
    EXPECT_EQ(ini.ReadString(TableVariableSection, "PointerBase1", ""), "7FFE0010");
    EXPECT_EQ(ini.ReadString(TableVariableSection, "Offset1", ""), "12345678");
    EXPECT_EQ(ini.ReadString(TableVariableSection, "Module1", ""), "");

    TGameTable loaded;
    LoadGameTable(ini, loaded);
    ASSERT_EQ(loaded.Count(), 1u);
    EXPECT_EQ(loaded.Rows[0].AddressText(), "[7FFE0010]-18");
    EXPECT_FALSE(loaded.Rows[0].Resolved);
    EXPECT_TRUE(ResolveTableModules(loaded, TModuleMap()).empty());
    EXPECT_FALSE(loaded.Rows[0].HasModule());
}

}  // namespace

namespace {

// The workspace keeps each task's paths: a scan's paths stay across attach, so the rescan
// in the game's next run keeps the chain; another task has its own, and a freed task's go.
TEST(PointerWorkspace, PathsStayWithTheTaskAcrossAttach)
{
    TTempFolder folder;
    TWorkspace workspace(folder.Path());
    workspace.SelectTask(0);
    THeapGame first;
    ASSERT_TRUE(first.Started());
    workspace.Attach(first.Pid());
    TPointerScanner scanner;
    scanner.Options.Target = first.Address();
    ASSERT_EQ(workspace.ScanPointers(scanner), TPointerScanEnd::Complete);
    const size_t found = workspace.PointerPaths(0).size();
    ASSERT_GE(found, 1u);

    THeapGame second;
    ASSERT_TRUE(second.Started());
    workspace.Attach(second.Pid());
    EXPECT_GE(workspace.RescanPointers(second.Address()), 1u);
    workspace.SavePointers(folder.File("heap.ptr"));

    workspace.SelectTask(1);
    EXPECT_TRUE(workspace.PointerPaths(1).empty());
    workspace.Attach(second.Pid());
    EXPECT_EQ(workspace.LoadPointers(folder.File("heap.ptr")), workspace.PointerPaths(0).size());
    workspace.FreeTask(0);
    EXPECT_TRUE(workspace.PointerPaths(0).empty());
}

}  // namespace
