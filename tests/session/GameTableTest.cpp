// The modify table: rows, the lock pass and the table file. Game memory is a memory
// stream here; the table only ever sees a TStream.

#include "session/GameTable.h"

#include "support/TestProcess.h"
#include "search/MemoryStream.h"
#include "settings/IniFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

TTableRow Row(const std::string& caption, const std::string& value, const std::string& type,
              bool locked = false, const std::string& name = {})
{
    TTableRow row;
    row.SetCaption(caption);
    row.Name = name;
    row.Value = value;
    row.SetTypeText(type);
    row.SetLocked(locked);
    return row;
}

class GameMemory : public testing::Test {
protected:
    void SetUp() override { Memory.SetSize(0x100); }
    template <typename T>
    T Get(uint64_t address)
    {
        T v{};
        std::memcpy(&v, Memory.Memory() + address, sizeof v);
        return v;
    }
    template <typename T>
    void Put(uint64_t address, T v)
    {
        std::memcpy(Memory.Memory() + address, &v, sizeof v);
    }
    TMemoryStream Memory;
    TGameTable Table;
};

TEST_F(GameMemory, LockPassWritesLockedRowsAndRefreshesTheOthers)
{
    Table.Rows = {Row("10", "999", "双字", true), Row("20", "0", "字"), Row("30", "5", "nonsense"),
                  Row("40", "1.5", "短浮点", true), Row("50", "bad", "长浮点", true), Row("60", "7", "字节", true)};
    Put<uint32_t>(0x10, 994);
    Put<uint16_t>(0x20, 77);
    Put<uint32_t>(0x30, 12);
    Memory.SetPosition(0x99);

    EXPECT_EQ(Table.ApplyLocks(Memory), 1);
    EXPECT_EQ(Get<uint32_t>(0x10), 999u);
    EXPECT_EQ(Table.Rows[0].Value, "999");
    EXPECT_EQ(Table.Rows[1].Value, "77");
    // A row without a known type is neither written nor refreshed.
    EXPECT_EQ(Get<uint32_t>(0x30), 12u);
    EXPECT_EQ(Table.Rows[2].Value, "5");
    EXPECT_EQ(Get<float>(0x40), 1.5f);
    // The float text that does not convert spoils only its own row.
    EXPECT_EQ(Get<double>(0x50), 0.0);
    EXPECT_EQ(Get<uint8_t>(0x60), 7);
    EXPECT_EQ(Memory.Position(), 0x99);

    // Locked values go back in at every tick; an unchanged unlocked value counts nothing.
    Put<uint32_t>(0x10, 5);
    EXPECT_EQ(Table.ApplyLocks(Memory), 0);
    EXPECT_EQ(Get<uint32_t>(0x10), 999u);
}

// A pass over a game that ended meanwhile read zeros: the rows keep their values, so that
// a save does not store those.
TEST_F(GameMemory, LockPassOverAGoneSourceRefreshesNothing)
{
    Table.Rows = {Row("10", "999", "双字"), Row("20", "5", "双字")};
    EXPECT_EQ(Table.ApplyLocks(Memory, -1, [] { return true; }), 0);
    EXPECT_EQ(Table.Rows[0].Value, "999");
    EXPECT_EQ(Table.Rows[1].Value, "5");
    EXPECT_EQ(Table.ApplyLocks(Memory, -1, [] { return false; }), 2);
    EXPECT_EQ(Table.Rows[0].Value, "0");
}

TEST_F(GameMemory, LockPassLeavesTheRowInTheEditorAlone)
{
    Table.Rows = {Row("10", "999", "双字", true), Row("20", "1", "双字")};
    Put<uint32_t>(0x20, 2);
    EXPECT_EQ(Table.ApplyLocks(Memory, 0), 1);
    EXPECT_EQ(Get<uint32_t>(0x10), 0u);
    EXPECT_EQ(Table.ApplyLocks(Memory, 1), 0);
    EXPECT_EQ(Get<uint32_t>(0x10), 999u);
}

TEST_F(GameMemory, AddingAResultAgainKeepsOneRowWithTheNewType)
{
    Put<uint32_t>(0x40, 1234);
    Table.Rows.push_back(Row("40", "", ""));  // typed by hand: another text
    using Outcome = TGameTable::TAddOutcome;
    EXPECT_EQ(Table.AddResult(0x40, vtDWord, Memory), Outcome::Added);
    EXPECT_EQ(Table.AddResult(0x40, vtDWord, Memory), Outcome::AlreadyThere);
    Table.Rows.push_back(Row("0000004a", "", ""));
    EXPECT_EQ(Table.AddResult(0x4A, vtByte, Memory), Outcome::TypeChanged);
    EXPECT_EQ(Table.Rows[2].TypeText(), "字节");
    ASSERT_EQ(Table.Count(), 3u);
    // Again with another type: the row there takes it and the value read with it.
    Table.Rows[1].Name = "gold";
    EXPECT_EQ(Table.AddResult(0x40, vtWord, Memory), Outcome::TypeChanged);
    ASSERT_EQ(Table.Count(), 3u);
    EXPECT_EQ(Table.Rows[1].TypeText(), "字");
    EXPECT_EQ(Table.Rows[1].Value, "1234");
    EXPECT_EQ(Table.Rows[1].Name, "gold");
    EXPECT_EQ(Table.AddResult(0x40, vtDWord, Memory), Outcome::TypeChanged);
    const TTableRow& added = Table.Rows[1];
    EXPECT_EQ(added.Caption(), "00000040");
    EXPECT_EQ(added.Value, "1234");
    EXPECT_EQ(added.TypeText(), "双字");
    EXPECT_FALSE(added.IsLocked());
    EXPECT_TRUE(Table.Modified);
}

TEST_F(GameMemory, EditingWritesTheRowValue)
{
    Table.Rows = {Row("00000010", "100", "双字", false, "gold")};
    // Only the name changes, and still the value goes into the game.
    TRowEdit edit{"00000010", "money", "100", "双字", false};
    EXPECT_TRUE(Table.EditRow(0, edit, Memory));
    EXPECT_EQ(Get<uint32_t>(0x10), 100u);
    EXPECT_TRUE(Table.Modified);

    // Letter case of address and value text is no change; nothing is written then.
    Put<uint32_t>(0x10, 1);
    Table.Modified = false;
    EXPECT_FALSE(Table.EditRow(0, TRowEdit{"00000010", "money", "100", "双字", false}, Memory));
    EXPECT_EQ(Get<uint32_t>(0x10), 1u);
    EXPECT_FALSE(Table.Modified);

    // The row's own type decides: four bytes of a single.
    EXPECT_TRUE(Table.EditRow(0, TRowEdit{"00000010", "speed", "2.5", "短浮点", true}, Memory));
    EXPECT_EQ(Get<float>(0x10), 2.5f);
    EXPECT_EQ(Get<uint32_t>(0x14), 0u);
    EXPECT_TRUE(Table.Rows[0].IsLocked());

    // A float text that does not convert raises, and the row keeps what was typed.
    EXPECT_THROW(Table.EditRow(0, TRowEdit{"00000010", "speed", "fast", "短浮点", true}, Memory), EConvertError);
    EXPECT_EQ(Table.Rows[0].Value, "fast");
}

TEST_F(GameMemory, RowAddedByHandStaysOnlyWithAChangeAndAnAddress)
{
    EXPECT_FALSE(Table.AddRow(TRowEdit{}, Memory));
    EXPECT_FALSE(Table.AddRow(TRowEdit{"", "name only", "", "", false}, Memory));
    EXPECT_EQ(Table.Count(), 0u);
    EXPECT_FALSE(Table.Modified);
    EXPECT_TRUE(Table.AddRow(TRowEdit{"20", "hp", "300", "字", false}, Memory));
    EXPECT_EQ(Get<uint16_t>(0x20), 300);
    EXPECT_TRUE(Table.Modified);
}

// A game whose program lies at 0x40 (in this memory) in one run.
TModuleMap GameAt(uint64_t base)
{
    return TModuleMap({platform::MapsEntry{base, base + 0x40, "rw-p", "/games/hero", true}});
}

TEST_F(GameMemory, RowsKnowTheirModuleAndTypedModuleTextIsTheAddressThere)
{
    const TModuleMap modules = GameAt(0x40);
    Put<uint32_t>(0x48, 77);
    EXPECT_EQ(Table.AddResult(0x48, vtDWord, Memory, &modules), TGameTable::TAddOutcome::Added);
    EXPECT_EQ(ModuleAddressText(Table.Rows[0].Module), "hero+8");
    EXPECT_EQ(Table.AddResult(0x10, vtDWord, Memory, &modules), TGameTable::TAddOutcome::Added);
    EXPECT_FALSE(Table.Rows[1].HasModule());

    // "hero+C" typed for the address: the row moves there and keeps the module.
    EXPECT_TRUE(Table.EditRow(1, TRowEdit{"hero+C", "", "5", "双字", false}, Memory, &modules));
    EXPECT_EQ(Table.Rows[1].Caption(), "0000004C");
    EXPECT_EQ(ModuleAddressText(Table.Rows[1].Module), "hero+C");
    EXPECT_EQ(Get<uint32_t>(0x4C), 5u);
    // A plain address outside the module drops it.
    EXPECT_TRUE(Table.EditRow(1, TRowEdit{"20", "", "5", "双字", false}, Memory, &modules));
    EXPECT_FALSE(Table.Rows[1].HasModule());

    // A module the process does not have changes nothing, by hand or in an edit.
    Table.Modified = false;
    EXPECT_THROW(Table.EditRow(0, TRowEdit{"villain+8", "x", "1", "双字", false}, Memory, &modules), Exception);
    EXPECT_THROW(Table.AddRow(TRowEdit{"hero+8", "x", "1", "双字", false}, Memory), Exception);
    EXPECT_EQ(Table.Rows[0].Caption(), "00000048");
    EXPECT_EQ(Table.Rows[0].Name, "");
    EXPECT_EQ(Table.Count(), 2u);
    EXPECT_FALSE(Table.Modified);
}

class TableFile : public testing::Test {
protected:
    [[nodiscard]] std::string Path() const { return Folder.File("game.gam"); }
    void Put(const std::string& bytes) const { std::ofstream(Path(), std::ios::binary) << bytes; }
    [[nodiscard]] std::string Get() const
    {
        std::ifstream in(Path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    TTempFolder Folder;
};

TEST_F(TableFile, SavesTheRowsInOrderAndKeepsTheProgramSection)
{
    Put("[Program]\r\nSearchType=\xD7\xD6\r\n\r\n[Variable]\r\nOffset1=1\r\nOffset2=2\r\nOffset3=3\r\n");
    TGameTable table;
    table.Rows = {Row("0040A3F0", "100", "双字", true, "gold"), Row("401000", "5", "字")};
    table.Modified = true;
    TIniFile ini(Path());
    SaveGameTable(ini, table, true);
    EXPECT_EQ(Get(), "[Program]\r\nSearchType=\xD7\xD6\r\n\r\n"
                     "[Variable]\r\nOffset1=0040A3F0\r\nVar1=gold\r\nValue1=100\r\nDataType1=\xCB\xAB\xD7\xD6\r\n"
                     "Locked1=\xCB\xF8\xB6\xA8\r\nOffset2=401000\r\nVar2=\r\nValue2=5\r\nDataType2=\xD7\xD6\r\n"
                     "Locked2=\r\n");
    EXPECT_TRUE(table.Modified);

    TGameTable loaded;
    loaded.Modified = true;
    LoadGameTable(ini, loaded);
    ASSERT_EQ(loaded.Count(), 2u);
    EXPECT_EQ(loaded.Rows[0].Name, "gold");
    EXPECT_TRUE(loaded.Rows[0].IsLocked());
    EXPECT_EQ(loaded.Rows[1].Caption(), "401000");
    EXPECT_FALSE(loaded.Modified);
}

// The row keeps typed fields, yet a table read and saved again is the same file: address
// texts as they were typed, a type label from another program's table, lock marks, modules.
TEST_F(TableFile, ATableReadAndSavedAgainIsTheSameFile)
{
    const std::string text = "[Program]\r\nSearchType=\xD7\xD6\r\n\r\n[Variable]\r\n"
                             "Offset1=401000\r\nVar1=gold\r\nValue1=100\r\nDataType1=\xCB\xAB\xD7\xD6\r\n"
                             "Locked1=\xCB\xF8\xB6\xA8\r\nModule1=hero\r\nModuleOffset1=00001000\r\n"
                             "Offset2=0000004a\r\nVar2=\r\nValue2=abc\r\nDataType2=\xD7\xD6\xB7\xFB\xB4\xAE\r\n"
                             "Locked2=\r\n";
    Put(text);
    TIniFile ini(Path());
    TGameTable table;
    LoadGameTable(ini, table);
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Rows[0].Address(), 0x401000u);
    EXPECT_EQ(table.Rows[0].Type(), vtDWord);
    EXPECT_EQ(table.Rows[1].Address(), 0x4Au);
    // An unknown label is no type: the row is neither written nor refreshed.
    EXPECT_FALSE(table.Rows[1].Type().has_value());
    SaveGameTable(ini, table, true);
    EXPECT_EQ(Get(), text);
}

// A table written by hand in a Linux editor is UTF-8: its names and type labels read as
// written, and a save keeps it UTF-8, changing only the lines whose value changed.
TEST_F(TableFile, HandWrittenUtf8TableReadsAsWrittenAndStaysUtf8)
{
    const std::string before = "; my table\n[Variable]\nOffset1=0040A3F0\nVar1=Café gold\nValue1=100\n"
                               "DataType1=双字\nLocked1=\nOffset2=401000\nVar2=Кошка\nValue2=7\n"
                               "DataType2=字节\nLocked2=锁定\n";
    Put(before);
    TIniFile ini(Path());
    TGameTable table;
    LoadGameTable(ini, table);
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Rows[0].Name, "Café gold");
    EXPECT_EQ(table.Rows[0].Type(), vtDWord);
    EXPECT_EQ(table.Rows[1].Name, "Кошка");
    EXPECT_EQ(table.Rows[1].Type(), vtByte);
    EXPECT_TRUE(table.Rows[1].IsLocked());

    table.Rows[0].Name = "主角金币";
    SaveGameTable(ini, table, true);
    std::string after = before;
    after.replace(after.find("Café gold"), std::string("Café gold").size(), "主角金币");
    EXPECT_EQ(Get(), after);
}

// Bytes a save does not write stay as they were: 81 20 (no GB18030) in another section,
// and a row's line that keeps its value. A line the save changes is GB18030.
TEST_F(TableFile, ASaveKeepsTheBytesItDoesNotWrite)
{
    Put("[Program]\r\nSearchType=\xD7\xD6\r\nNote=\x81\x20\r\n\r\n[Variable]\r\nOffset1=10\r\n"
        "Var1=\x81\x20gold\r\nValue1=1\r\nDataType1=\xD7\xD6\r\nLocked1=\r\n");
    TIniFile ini(Path());
    TGameTable table;
    LoadGameTable(ini, table);
    ASSERT_EQ(table.Count(), 1u);
    table.Rows[0].Value = "2";
    table.Rows.push_back(Row("20", "5", "双字", false, "金币"));
    SaveGameTable(ini, table, false);
    EXPECT_EQ(Get(), "[Program]\r\nSearchType=\xD7\xD6\r\nNote=\x81\x20\r\n\r\n[Variable]\r\nOffset1=10\r\n"
                     "Var1=\x81\x20gold\r\nValue1=2\r\nDataType1=\xD7\xD6\r\nLocked1=\r\nOffset2=20\r\n"
                     "Var2=\xBD\xF0\xB1\xD2\r\nValue2=5\r\nDataType2=\xCB\xAB\xD7\xD6\r\nLocked2=\r\n");
}

TEST_F(TableFile, WithoutSaveLockedNoRowComesBackLocked)
{
    TGameTable table;
    table.Rows = {Row("10", "999", "双字", true), Row("20", "5", "字", true)};
    TIniFile ini(Path());
    SaveGameTable(ini, table, false);
    EXPECT_EQ(ini.ReadString("Variable", "Locked1", "missing"), "");
    TGameTable loaded;
    LoadGameTable(ini, loaded);
    ASSERT_EQ(loaded.Count(), 2u);
    EXPECT_FALSE(loaded.Rows[0].IsLocked());
    EXPECT_FALSE(loaded.Rows[1].IsLocked());
}

TEST_F(TableFile, AGapEndsTheTableAndMissingKeysAreEmpty)
{
    Put("[Variable]\nOffset1=10\nVar1=a\nOffset2=20\nDataType2=\xD7\xD6\nOffset4=40\nVar4=d\n");
    TIniFile ini(Path());
    TGameTable table;
    table.Rows = {Row("99", "", "")};
    LoadGameTable(ini, table);
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Rows[1].Caption(), "20");
    EXPECT_EQ(table.Rows[1].Name, "");
    EXPECT_EQ(table.Rows[1].Value, "");
    EXPECT_EQ(table.Rows[1].TypeText(), "字");
}

TEST_F(TableFile, ModuleKeysComeAfterTheDesignedKeysAndFindTheRowsInTheNextRun)
{
    TGameTable table;
    table.Rows = {Row("55D0C0004010", "100", "双字", false, "gold"), Row("7FFE0010", "5", "字"),
                  Row("55D0C0004020", "1", "字节"), Row("7F0000001000", "9", "字节")};
    table.Rows[0].Module = {"hero", 0x4010};
    table.Rows[2].Module = {"hero", 0x4020};
    table.Rows[3].Module = {"libgone.so", 0x1000};
    TIniFile ini(Path());
    SaveGameTable(ini, table, false);
    const std::string text = Get();
    EXPECT_NE(text.find("Locked1=\r\nModule1=hero\r\nModuleOffset1=00004010\r\nOffset2=7FFE0010\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Module2="), std::string::npos);

    // The next run: the program lies elsewhere, the library is gone.
    TGameTable loaded;
    LoadGameTable(ini, loaded);
    ASSERT_EQ(loaded.Count(), 4u);
    EXPECT_EQ(loaded.Rows[0].Caption(), "55D0C0004010");  // as stored until resolved
    const TModuleMap modules({platform::MapsEntry{0x560000000000, 0x560000008000, "rw-p", "/games/hero", true}});
    EXPECT_EQ(ResolveTableModules(loaded, modules), std::vector<std::string>{"libgone.so"});
    EXPECT_EQ(loaded.Rows[0].Caption(), "560000004010");
    EXPECT_EQ(loaded.Rows[1].Caption(), "7FFE0010");
    EXPECT_FALSE(loaded.Rows[1].HasModule());
    EXPECT_EQ(loaded.Rows[2].Caption(), "560000004020");
    EXPECT_EQ(loaded.Rows[3].Caption(), "7F0000001000");
    EXPECT_EQ(ModuleAddressText(loaded.Rows[3].Module), "libgone.so+1000");
    EXPECT_FALSE(loaded.Modified);

    // A table of rows that knew no module: an address inside one gets it now.
    Put("[Variable]\nOffset1=560000004018\nDataType1=\xCB\xAB\xD7\xD6\n");
    TGameTable old;
    LoadGameTable(ini, old);
    EXPECT_TRUE(ResolveTableModules(old, modules).empty());
    EXPECT_EQ(old.Rows[0].Caption(), "560000004018");
    EXPECT_EQ(ModuleAddressText(old.Rows[0].Module), "hero+4018");
}

// Every key look-up once scanned the whole section: 16,000 rows took seconds, this table
// hours. Keys in any letter case; the first of a repeated key wins.
TEST_F(TableFile, LargeTableLoadsAndSavesEveryRow)
{
    constexpr int rows = 50000;
    std::string text = "[Variable]\r\n";
    for (int n = 1; n <= rows; ++n) {
        const std::string k = std::to_string(n);
        text += (n % 2 ? "Offset" : "OFFSET") + k + "=" + std::to_string(n * 4) + "\r\nvar" + k + "=v" + k +
                "\r\nValue" + k + "=" + k + "\r\nDataType" + k + "=\xCB\xAB\xD7\xD6\r\nLocked" + k + "=\r\n";
    }
    text += "Var7=repeated\r\n";
    Put(text);
    TIniFile ini(Path());
    TGameTable table;
    LoadGameTable(ini, table);
    ASSERT_EQ(table.Count(), static_cast<size_t>(rows));
    EXPECT_EQ(table.Rows[6].Name, "v7");
    EXPECT_EQ(table.Rows[rows - 1].Caption(), std::to_string(rows * 4));
    EXPECT_EQ(table.Rows[rows - 1].TypeText(), "双字");

    table.Rows[1].Name = "renamed";
    SaveGameTable(ini, table, true);
    TIniFile again(Path());
    TGameTable reloaded;
    LoadGameTable(again, reloaded);
    ASSERT_EQ(reloaded.Count(), static_cast<size_t>(rows));
    EXPECT_EQ(reloaded.Rows[1].Name, "renamed");
    EXPECT_EQ(reloaded.Rows[rows - 1].Value, std::to_string(rows));
}

TEST_F(TableFile, CarriageReturnLineEndsLoad)
{
    Put("[Variable]\rOffset1=10\rVar1=a\rDataType1=\xD7\xD6\rOffset2=20\r");
    TIniFile ini(Path());
    TGameTable table;
    LoadGameTable(ini, table);
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Rows[0].Name, "a");
    EXPECT_EQ(table.Rows[0].TypeText(), "字");
    EXPECT_EQ(table.Rows[1].Caption(), "20");
}

TEST_F(TableFile, MissingFileLoadsEmpty)
{
    TIniFile ini(Path());
    TGameTable table;
    table.Rows = {Row("99", "", "")};
    LoadGameTable(ini, table);
    EXPECT_EQ(table.Count(), 0u);
}

TEST_F(TableFile, NameFollowsTheProgramInTheGamFolder)
{
    const std::string folder = Folder.Path() + "/";
    EXPECT_EQ(GameTableFileName("/usr/games/hero.x86_64", folder), folder + "gam/hero.gam");
    EXPECT_EQ(GameTableFileName("C:\\Games\\Hero\\HERO.EXE", folder), folder + "gam/HERO.gam");
    EXPECT_EQ(GameTableFileName("/opt/game/run", Folder.Path()), folder + "gam/run.gam");
    // A table file of a Windows collection is found whatever the letter case.
    fs::create_directories(folder + "Gam");
    std::ofstream(folder + "Gam/Hero.GAM") << "[Variable]\n";
    EXPECT_EQ(GameTableFileName("C:\\Games\\HERO.exe", folder), folder + "Gam/Hero.GAM");
}

}  // namespace
