// INI files as the table files and the settings store use them.

#include "settings/IniFile.h"

#include "support/TestProcess.h"

#include "core/Exceptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Exercises TIniFile on real files in a temporary folder: bytes are put on disk, read or changed
// through an object, and the result is compared byte for byte or through another object on the
// same path. The second object has nothing in memory from the first, so what it returns must have
// come from disk. Put and Get go round the class in binary mode, which shows line ends and
// encodings exactly as stored. A test begins with no file at Path, and several depend on that. The
// integer cases add parameters to this same fixture.
class IniFileTest : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test works on paths built
    // from an empty folder name.
    void SetUp() override { ASSERT_FALSE(Folder.empty()); }

    void Put(const std::string& bytes) const
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before the caller opens the file. Earlier content is replaced.
        std::ofstream(Path, std::ios::binary) << bytes;
    }
    [[nodiscard]] std::string Get() const
    {
        std::ifstream in(Path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Must stay first: members are initialised in the order of declaration, and Folder and Path
    // are both taken from Temp.
    TTempFolder Temp;
    const std::string Folder = Temp.Path();
    const std::string Path = Temp.File("test.ini");
};

TEST_F(IniFileTest, WritesAreOnDiskAtOnceAndReadBack)
{
    {
        TIniFile ini(Path);
        ini.WriteString("Variable", "Offset1", "0040A3F0");
        ini.WriteString("Variable", "DataType1", "双字");
        ini.WriteInteger("modify", "Lock Interval", 250);
        ini.WriteBool("modify", "Save Locked", true);
    }
    // GB18030 on disk, Windows line ends, a blank line between sections.
    EXPECT_EQ(Get(), "[Variable]\r\nOffset1=0040A3F0\r\nDataType1=\xCB\xAB\xD7\xD6\r\n\r\n"
                     "[modify]\r\nLock Interval=250\r\nSave Locked=1\r\n");
    TIniFile again(Path);
    // The defaults passed here differ from the stored values, so a read that missed its key would
    // fail.
    EXPECT_EQ(again.ReadString("Variable", "DataType1", ""), "双字");
    EXPECT_EQ(again.ReadInteger("modify", "Lock Interval", 100), 250);
    EXPECT_TRUE(again.ReadBool("modify", "Save Locked", false));
    // Sections come back in the order they have in the file, not sorted.
    EXPECT_EQ(again.ReadSections(), (std::vector<std::string>{"Variable", "modify"}));
}

TEST_F(IniFileTest, NamesIgnoreCaseAndTheFileKeepsItsShape)
{
    Put("; a table file\n[Variable]\nOffset1 = 00401000\n; kept\nVar1=gold\n\n[Program]\nSearchType=字\n");
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("variable", "OFFSET1", ""), "00401000");
    EXPECT_EQ(ini.ReadString(" Program ", "searchtype", ""), "字");
    EXPECT_TRUE(ini.ValueExists("VARIABLE", "var1"));
    EXPECT_FALSE(ini.ValueExists("Variable", "Value1"));

    ini.WriteString("VARIABLE", "offset1", "00402000");  // in place, spelling of the file
    ini.WriteString("Variable", "Value1", "100");          // after the last line that is not blank
    EXPECT_EQ(Get(), "; a table file\n[Variable]\nOffset1=00402000\n; kept\nVar1=gold\nValue1=100\n\n"
                     "[Program]\nSearchType=字\n");
    EXPECT_EQ(ini.ReadSection("Variable"), (std::vector<std::string>{"Offset1", "Var1", "Value1"}));
    EXPECT_EQ(ini.ReadString("variable", "value1", ""), "100");
    EXPECT_EQ(ini.ReadString("variable", "var1", ""), "gold");
}

TEST_F(IniFileTest, ReadsGb18030AndUtf8Files)
{
    Put("[Variable]\r\nDataType1=\xCB\xAB\xD7\xD6\r\nLocked1=\xCB\xF8\xB6\xA8\r\n");
    TIniFile gb(Path);
    EXPECT_EQ(gb.ReadString("Variable", "DataType1", ""), "双字");
    EXPECT_EQ(gb.ReadString("Variable", "Locked1", ""), "锁定");

    Put("\xEF\xBB\xBF[Variable]\r\nVar1=金钱\r\n");
    TIniFile utf8(Path);
    EXPECT_EQ(utf8.ReadString("Variable", "Var1", ""), "金钱");
    utf8.WriteString("Variable", "Var2", "生命");
    EXPECT_EQ(Get(), "\xEF\xBB\xBF[Variable]\r\nVar1=金钱\r\nVar2=生命\r\n");
}

// A write changes its own line only: every other line keeps its bytes (its line end and
// sequences that are no text included), and written lines take the file's encoding, so
// the file reads back as written.
TEST_F(IniFileTest, AWriteKeepsTheRestOfTheFile)
{
    struct TCase {
        const char* Name;
        std::string Before;
        std::string Section;
        std::vector<std::pair<std::string, std::string>> Reads;  // before the write
        std::pair<std::string, std::string> Write;
        std::string After;
    };
    const TCase cases[] = {
        {"CarriageReturnAloneEndsALineAndIsKept", "[Variable]\rOffset1=10\rVar1=a\r", "Variable",
         {{"Offset1", "10"}, {"Var1", "a"}}, {"Var2", "b"}, "[Variable]\rOffset1=10\rVar1=a\rVar2=b\r"},
        {"BytesThatAreNoUtf8InAFileWithByteOrderMarkSurviveAWrite", "\xEF\xBB\xBF[s]\r\nk=a\xFF\xFE\r\n", "s",
         {}, {"j", "锁定"}, "\xEF\xBB\xBF[s]\r\nk=a\xFF\xFE\r\nj=锁定\r\n"},
        // 81 20 is no GB18030; it would come back as 84 31 A4 37, the GB18030 of U+FFFD.
        {"InvalidGb18030InAnotherSectionIsKept", "[Program]\r\nName=\x81\x20\xD7\xD6\r\n\r\n[Variable]\r\nVar1=a\r\n",
         "Variable", {{"Var1", "a"}}, {"Var1", "金"}, "[Program]\r\nName=\x81\x20\xD7\xD6\r\n\r\n[Variable]\r\nVar1=\xBD\xF0\r\n"},
        {"EachLineKeepsItsLineEndAndTheLastNoneAtAll", "[s]\r\na=1\nb=2\rc=3", "s", {{"c", "3"}}, {"a", "9"},
         "[s]\r\na=9\nb=2\rc=3"},
        {"ALineAddedAfterAnUnendedLastLineEndsIt", "[s]\nc=3", "s", {}, {"d", "4"}, "[s]\nc=3\nd=4\n"},
        {"TheSameValueAgainLeavesTheLineAsItStands", "[s]\r\n k = v ; x\r\n", "s", {{"k", "v ; x"}},
         {"k", "v ; x"}, "[s]\r\n k = v ; x\r\n"},
        // A file in UTF-8 (a Linux editor's) gets UTF-8 lines, never a mix of encodings.
        {"Utf8FileGetsUtf8Lines", "[Variable]\nVar1=Café gold\n", "Variable", {{"Var1", "Café gold"}},
         {"Var2", "主角金币"}, "[Variable]\nVar1=Café gold\nVar2=主角金币\n"},
        // GB18030 of "图片" is also valid UTF-8: in an otherwise ASCII file it would read
        // back as other text, so the file becomes UTF-8 with a byte order mark.
        {"Gb18030ThatWouldReadAsUtf8MakesTheFileUtf8", "[snap]\r\nSave Format=BMP\r\n", "snap", {},
         {"Save Path", "/home/anna/图片/"}, "\xEF\xBB\xBF[snap]\r\nSave Format=BMP\r\nSave Path=/home/anna/图片/\r\n"},
        // ... while a file that holds GB18030 that is no UTF-8 keeps reading as GB18030.
        {"Gb18030FileStaysGb18030", "[snap]\r\nName=\xD7\xD6\r\n", "snap", {{"Name", "字"}},
         {"Save Path", "图片"}, "[snap]\r\nName=\xD7\xD6\r\nSave Path=\xCD\xBC\xC6\xAC\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Put(c.Before);
        TIniFile ini(Path);
        for (const auto& [key, value] : c.Reads) EXPECT_EQ(ini.ReadString(c.Section, key, ""), value) << key;
        ini.WriteString(c.Section, c.Write.first, c.Write.second);
        EXPECT_EQ(Get(), c.After);
        EXPECT_EQ(TIniFile(Path).ReadString(c.Section, c.Write.first, ""), c.Write.second);
    }
}

// A section written whole keeps its place, its blank lines before the next section and
// the bytes of every line whose key and value stay; other lines of it go, and so does a
// section written with no keys.
TEST_F(IniFileTest, WriteSectionReplacesTheSectionInPlace)
{
    Put("[Variable]\r\nOffset1=1\r\nVar1=\x81\x20\r\n; gone\r\nValue1=5\r\nOffset2=2\r\n\r\n"
        "[Program]\r\nSearchType=\xD7\xD6\r\n\r\n[variable]\r\nOffset9=9\r\n");
    TIniFile ini(Path);
    const std::string odd = ini.ReadString("Variable", "Var1", "");
    ini.WriteSection("Variable", {{"Offset1", "1"}, {"Var1", odd}, {"Value1", "6"}});
    EXPECT_EQ(Get(), "[Variable]\r\nOffset1=1\r\nVar1=\x81\x20\r\nValue1=6\r\n\r\n"
                     "[Program]\r\nSearchType=\xD7\xD6\r\n\r\n");
    ini.WriteSection("Other", {{"k", "v"}});
    ini.WriteSection("Program", {});
    EXPECT_EQ(TIniFile(Path).ReadSections(), (std::vector<std::string>{"Variable", "Other"}));
}

TEST_F(IniFileTest, WrittenValuesReadBackAsWritten)
{
    // "路" is C2 B7 in GB18030, the UTF-8 of "·".
    for (const std::string value : {"/home/user/路/", "路", "·", "——", "金币·钻石", "caf\xC3\xA9", "鈥擜"}) {
        // Without a file left from the previous round, the value under test is the only text that
        // decides how the file is encoded. Removing a file that does not exist is no error, which
        // covers the first round.
        fs::remove(Path);
        TIniFile(Path).WriteString("snap", "Save Path", value);
        EXPECT_EQ(TIniFile(Path).ReadString("snap", "Save Path", ""), value) << value;
    }
}

TEST_F(IniFileTest, ObjectsOnOneFileSeeEachOthersWrites)
{
    TIniFile a(Path), b(Path);
    // b looks at the missing file before a writes it, so the 2 it reads afterwards shows that it
    // does not hold on to its first view.
    EXPECT_EQ(b.ReadInteger("modify", "Align Step", 1), 1);
    a.WriteInteger("modify", "Align Step", 2);
    EXPECT_EQ(b.ReadInteger("modify", "Align Step", 1), 2);
    b.WriteString("snap", "Save Format", "BMP");
    // A write starts from the file as it is now, so a's earlier key survives b's write.
    EXPECT_EQ(a.ReadString("snap", "Save Format", "JPEG"), "BMP");
    EXPECT_EQ(TIniFile(Path).ReadInteger("modify", "Align Step", 1), 2);
}

TEST_F(IniFileTest, UpdateWritesOnceAndACancelledUpdateChangesNothing)
{
    TIniFile writer(Path), reader(Path);
    writer.WriteString("Variable", "Offset1", "1");
    // From here until EndUpdate the writes stay with the writer: it reads its own Offset2 back
    // while the reader still finds none on disk.
    writer.BeginUpdate();
    writer.WriteString("Variable", "Offset2", "2");
    EXPECT_FALSE(reader.ValueExists("Variable", "Offset2"));
    EXPECT_EQ(writer.ReadString("Variable", "Offset2", ""), "2");
    writer.EndUpdate();
    EXPECT_TRUE(reader.ValueExists("Variable", "Offset2"));

    const std::string before = Get();
    EXPECT_THROW(writer.Update([&] {
        // The erasure comes before the throw so that there is a pending change to drop. Update
        // lets the exception through to its caller.
        writer.EraseSection("Variable");
        throw std::runtime_error("failed half way");
    }),
                 std::runtime_error);
    EXPECT_EQ(Get(), before);
    // The writer must forget the erasure as well; an unchanged file alone would not show that its
    // own view was put back.
    EXPECT_TRUE(writer.ValueExists("Variable", "Offset1"));
}

// The text goes behind "value=" in the file. An expected -7 means that the text was refused, as -7
// is the default the test passes and no case stores it.
struct IntegerCase {
    const char* name;
    const char* text;
    int32_t expected;
};

// GoogleTest finds this through the namespace of the type and prints the case by its name instead
// of its raw bytes.
void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one of IniFileTest.
class IniInteger : public IniFileTest, public testing::WithParamInterface<IntegerCase> {};

TEST_P(IniInteger, ReadsTextOrTheDefault)
{
    Put(std::string("[modify]\nvalue=") + GetParam().text + "\n");
    EXPECT_EQ(TIniFile(Path).ReadInteger("modify", "value", -7), GetParam().expected);
}

// Both hexadecimal forms are taken: $1F is 16 + 15 = 31 and 0x10 is 16. 4294967296 is 2^32, which
// must give the default and not wrap round to 0.
INSTANTIATE_TEST_SUITE_P(Cases, IniInteger,
                         testing::Values(IntegerCase{"Decimal", "250", 250}, IntegerCase{"Blanks", "  42 ", 42},
                                         IntegerCase{"Negative", "-3", -3}, IntegerCase{"Dollar", "$1F", 31},
                                         IntegerCase{"ZeroX", "0x10", 16}, IntegerCase{"NotANumber", "abc", -7},
                                         IntegerCase{"Empty", "", -7}, IntegerCase{"TooLarge", "4294967296", -7},
                                         IntegerCase{"Fraction", "1.5", -7}),
                         [](const testing::TestParamInfo<IntegerCase>& info) { return std::string(info.param.name); });

TEST_F(IniFileTest, BooleansAreIntegers)
{
    Put("[modify]\nzero=0\ntwo=2\nword=yes\n");
    TIniFile ini(Path);
    EXPECT_FALSE(ini.ReadBool("modify", "zero", true));
    EXPECT_TRUE(ini.ReadBool("modify", "two", false));
    // "yes" is no integer, so this true is the default passed in and not a reading of the word.
    EXPECT_TRUE(ini.ReadBool("modify", "word", true));
    EXPECT_FALSE(ini.ReadBool("modify", "missing", false));
    EXPECT_TRUE(ini.ReadBool("guide", "missing", true));
}

TEST_F(IniFileTest, EraseAndDelete)
{
    Put("[Variable]\nOffset1=1\nOffset2=2\n\n[Program]\nSearchType=字\n");
    TIniFile ini(Path);
    ini.DeleteKey("Variable", "offset1");
    EXPECT_EQ(ini.ReadSection("Variable"), std::vector<std::string>{"Offset2"});
    EXPECT_EQ(ini.ReadString("Variable", "Offset2", ""), "2");
    EXPECT_EQ(ini.ReadString("Variable", "Offset1", "gone"), "gone");
    ini.EraseSection("variable");
    EXPECT_FALSE(ini.SectionExists("Variable"));
    EXPECT_TRUE(ini.SectionExists("Program"));
    EXPECT_EQ(Get(), "[Program]\nSearchType=字\n");
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndIsNotCreatedByReads)
{
    TIniFile ini(Path);
    EXPECT_EQ(ini.ReadString("Variable", "Offset1", "none"), "none");
    EXPECT_FALSE(ini.SectionExists("Variable"));
    EXPECT_FALSE(fs::exists(Path));
}

TEST_F(IniFileTest, FileThatCannotBeReadRaises)
{
    fs::create_directories(Path);
    // The braces matter: TIniFile(Path); as a statement would declare a variable named Path
    // instead of opening the file.
    EXPECT_THROW(TIniFile{Path}, EFOpenError);
}

// A table or settings file that is a device, a fifo or far larger than any table is
// refused with its reason, without reading it (or waiting for a fifo's writer).
TEST_F(IniFileTest, OnlySmallRegularFilesAreRead)
{
    const std::string fifo = Folder + "/fifo.gam";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = Folder + "/huge.gam";
    std::ofstream(huge) << "[Variable]\r\n";
    // Grows the file with zero bytes to 64 MiB, well over the 16 MiB limit, without writing that
    // much text.
    fs::resize_file(huge, 64u << 20);
    for (const auto& [file, reason] : std::vector<std::pair<std::string, std::string>>{
             {"/dev/zero", "not a regular file"}, {fifo, "not a regular file"},
             {huge, "file too large (more than 16 MiB)"}}) {
        try {
            TIniFile ini(file);
            // Records the failure without leaving the test, so the remaining files are still
            // tried.
            ADD_FAILURE() << file;
        } catch (const EFOpenError& e) {
            EXPECT_EQ(e.Message(), "Cannot open file " + file + ": " + reason);
        }
    }
}

TEST_F(IniFileTest, FailedWriteRaisesAndCreatesNothing)
{
    // A missing folder is no error for the constructor; only the write raises.
    TIniFile ini(Folder + "/missing/test.ini");
    EXPECT_THROW(ini.WriteString("Variable", "Offset1", "1"), EFCreateError);
    EXPECT_FALSE(fs::exists(Folder + "/missing"));
    // A default iterator is the end, so equality means that the folder is empty and the failed
    // write left no partial file in it.
    EXPECT_EQ(fs::directory_iterator(Folder), fs::directory_iterator());
}

TEST_F(IniFileTest, LineBreaksCannotSplitAnEntry)
{
    TIniFile ini(Path);
    ini.WriteString("Variable", "Var1", "gold\r\n[Evil]\r\nx=1");
    TIniFile again(Path);
    EXPECT_FALSE(again.SectionExists("Evil"));
    // Each \r and each \n becomes one blank, which is why every \r\n leaves two.
    EXPECT_EQ(again.ReadString("Variable", "Var1", ""), "gold  [Evil]  x=1");
}

}  // namespace

namespace {

// A user's table over a shipped one: read from the shipped file until the first write,
// which goes to the user's file with the shipped content, never to the shipped file.
TEST_F(IniFileTest, ShippedFileIsReadUntilTheUsersCopyIsWritten)
{
    const std::string shipped = Folder + "/shipped.ini";
    std::ofstream(shipped, std::ios::binary) << "[Program]\r\nSearchType=字\r\n[Variable]\r\nVar1=gold\r\n";
    TIniFile ini(Path, shipped);
    EXPECT_EQ(ini.ReadString("Variable", "Var1", ""), "gold");
    EXPECT_FALSE(fs::exists(Path));
    ini.WriteString("Variable", "Var2", "hp");
    // The value now comes from the user's file, which took over the shipped content at the write
    // above.
    EXPECT_EQ(ini.ReadString("Variable", "Var1", ""), "gold");
    EXPECT_EQ(TIniFile(Path).ReadString("Variable", "Var2", ""), "hp");
    // SearchType was never written through ini, so it can only be here because the first write
    // copied it.
    EXPECT_EQ(TIniFile(Path).ReadString("Program", "SearchType", ""), "字");
    EXPECT_EQ(TIniFile(shipped).ReadString("Variable", "Var2", "none"), "none");
}

}  // namespace
