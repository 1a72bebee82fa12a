// The skin description file: INI lookup, hot area lines, corners and bitmap defaults.

#include "core/Exceptions.h"
#include "skin/SkinFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the text side of skin loading, from INI lookup through field and corner splitting up to
// whole hot areas. Tests that need a file build a TIniOf, which writes the text into a temporary
// folder and hands out a reader for it, while the splitting and line tests pass strings straight
// to the functions. Bad text has two outcomes: flags and counts fall back to a default, while
// corners and an excessive count raise an exception. U decodes UTF-8 literals, so that non-ASCII
// hints compare as text.
QString U(const char* s) { return QString::fromUtf8(s); }

// A skin file holding `text` (written as UTF-8), read through the program's INI reader.
class TIniOf {
public:
    explicit TIniOf(const QString& text)
    {
        QFile f(FDir.filePath("skin.ini"));
        if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
        // QFile buffers its writes, so the file has to be closed before the reader opens it.
        f.close();
        FIni = std::make_unique<TIniFile>(f.fileName().toStdString());
    }
    // Lets a temporary TIniOf go straight into a function taking TIniFile&. Its file and reader
    // live until the end of that full expression.
    operator TIniFile&() { return *FIni; }
    TIniFile* operator->() { return FIni.get(); }

private:
    // Declared before FIni and so destroyed after it: the reader is gone before the folder is
    // removed.
    QTemporaryDir FDir;
    std::unique_ptr<TIniFile> FIni;
};

TEST(SkinIni, SkinFilesAreSmallRegularFiles)
{
    // A device such as /dev/zero has no end, so it must be refused instead of read. A missing file
    // is no error and reads as empty.
    EXPECT_THROW(TIniFile("/dev/zero"), EFOpenError);
    EXPECT_TRUE(TIniFile("/nonexistent-dir/modify.ini").ReadSection("Skin").empty());
}

TEST(SkinIni, LookupIgnoresCaseAndBlanksFirstEntryWins)
{
    // Mixes both line endings, blanks around key and value, a repeated key and a repeated section.
    TIniOf ini(U("[Sec]\r\n Key = value one \r\nkey=second\r\n[other]\nA=1\n[SEC]\nKey=third\n"));
    EXPECT_EQ(ini->ReadString("sec", "KEY", "d"), "value one");
    EXPECT_EQ(ini->ReadString(" Sec ", "key", "d"), "value one");
    EXPECT_EQ(ini->ReadString("nosection", "Key", "d"), "d");
    // Duplicates stay in the list with their own spelling, but the later [SEC] adds nothing: only
    // the first section of a name is seen.
    EXPECT_EQ(ini->ReadSection("Sec"), (std::vector<std::string>{"Key", "key"}));
    EXPECT_EQ(ini->ReadInteger("other", "A", 7), 1);
}

// N counts from 0. A field past the last bar is empty, the same as a field with nothing in it, and
// blanks around a field are kept.
struct FieldCase {
    const char* Text;
    int N;
    const char* Expected;
};
class GetFieldTest : public testing::TestWithParam<FieldCase> {};
TEST_P(GetFieldTest, CutsBetweenBars)
{
    EXPECT_EQ(GetField(U(GetParam().Text), GetParam().N), U(GetParam().Expected));
}
INSTANTIATE_TEST_SUITE_P(Fields, GetFieldTest,
                         testing::Values(FieldCase{"a|b|c", 0, "a"}, FieldCase{"a|b|c", 1, "b"},
                                         FieldCase{"a|b|c", 2, "c"}, FieldCase{"a|b|c", 3, ""},
                                         FieldCase{"abc", 0, "abc"}, FieldCase{"abc", 1, ""},
                                         FieldCase{"|x", 0, ""}, FieldCase{" a |", 0, " a "},
                                         FieldCase{"a||c", 1, ""}, FieldCase{"", 0, ""}));

// The fields of a line are name, toggle, down, disabled and hint, in that order. Missing ones read
// as false or empty.
struct LineCase {
    const char* Line;
    const char* Name;
    bool Toggle;
    bool Down;
    bool Disabled;
    const char* Hint;
};
class HotAreaLineTest : public testing::TestWithParam<LineCase> {};
TEST_P(HotAreaLineTest, ReadsFields)
{
    const LineCase& c = GetParam();
    const HotAreaInfoRec a = ParseHotAreaLine(U(c.Line));
    EXPECT_EQ(a.Name, U(c.Name));
    EXPECT_EQ(a.Toggle, c.Toggle);
    EXPECT_EQ(a.Down, c.Down);
    EXPECT_EQ(a.Disabled, c.Disabled);
    EXPECT_EQ(a.Hint, U(c.Hint));
}
// The flag words ignore case and outer blanks but must match whole: "yes" and "disabled" count as
// not set. "on" takes effect only on a toggle, so "B|false|on" starts up. The hint is trimmed, the
// name is not.
INSTANTIATE_TEST_SUITE_P(
    Lines, HotAreaLineTest,
    testing::Values(LineCase{"NOT_DEFINED|false", "NOT_DEFINED", false, false, false, ""},
                    LineCase{"BTN_OPEN", "BTN_OPEN", false, false, false, ""},
                    LineCase{" BTN_X |true|on|disable| 提示 ", " BTN_X ", true, true, true, "提示"},
                    LineCase{"B| TRUE |  On |  DISABLE  |h", "B", true, true, true, "h"},
                    LineCase{"B|false|on|enable|h", "B", false, false, false, "h"},
                    LineCase{"B|true|off|enable", "B", true, false, false, ""},
                    LineCase{"B|yes|on|disabled", "B", false, false, false, ""},
                    LineCase{"B|||disable", "B", false, false, true, ""}));

TEST(Corner, SplitsAtCommasAndBlanksWithQuotedTokens)
{
    EXPECT_EQ(ParseCorner("10, 20"), QPoint(10, 20));
    EXPECT_EQ(ParseCorner("10 20"), QPoint(10, 20));
    EXPECT_EQ(ParseCorner("\"10\",\"20\""), QPoint(10, 20));
    // Tokens after the second are ignored, so the 99 has no effect.
    EXPECT_EQ(ParseCorner("  -3 ,\t 7 , 99"), QPoint(-3, 7));
    // Blanks inside quotes belong to the token, and two commas in a row enclose an empty one.
    EXPECT_EQ(SplitCommaText("\"a b\", c,,d"), (QStringList{"a b", "c", "", "d"}));
    // A doubled quote inside a quoted token stands for one quote character.
    EXPECT_EQ(SplitCommaText("\"say \"\"hi\"\"\""), (QStringList{"say \"hi\""}));
    // A comma at the end opens one more token, which is empty.
    EXPECT_EQ(SplitCommaText("x,"), (QStringList{"x", ""}));
}

TEST(Corner, TextThatIsNotTwoIntegersRaisesConversionError)
{
    // Covers too few tokens, letters, a trailing letter, a fraction and an empty quoted token.
    for (const char* bad : {"10", "", "a, 1", "1, 2x", "1.5, 2", "\"\", 4"}) {
        EXPECT_THROW(static_cast<void>(ParseCorner(bad)), EConvertError) << bad;
    }
    // A NUL is no separator: it ends the walk as a token of its own, not in a loop.
    EXPECT_EQ(SplitCommaText(QString::fromUtf8("246,\0 22", 8)), (QStringList{"246", QString(QChar(0)), "22"}));
    // The explicit length of 8 keeps the text behind the NUL, where a C string would end. The NUL
    // token then stands in second place and is no integer, so the 22 is never used as y.
    EXPECT_THROW(static_cast<void>(ParseCorner(QString::fromUtf8("246,\0 22", 8))), EConvertError);
    try {
        static_cast<void>(ParseCorner("12, zz"));
    } catch (const EConvertError& e) {
        // The message quotes the token that failed, not the whole line.
        EXPECT_STREQ(e.what(), "'zz' is not a valid integer value");
    }
}

// Fallback order: the mask name defaults to "ERROR", normal to the mask, down to normal, hover to
// down, and disabled to normal. With only mask m, normal u and down d given, hover becomes d and
// disabled u. Hover counts as enabled only when its name differs from the down name.
struct NamesCase {
    const char* Ini;
    const char* Mask;
    const char* Normal;
    const char* Down;
    const char* Hover;
    const char* Disabled;
    bool HoverEnabled;
};
class BitmapNamesTest : public testing::TestWithParam<NamesCase> {};
TEST_P(BitmapNamesTest, MissingKeysFallBackInOrder)
{
    const NamesCase& c = GetParam();
    const TSkinBitmapNames n = ReadBitmapNames(TIniOf(U(c.Ini)));
    EXPECT_EQ(n.Mask, c.Mask);
    EXPECT_EQ(n.Normal, c.Normal);
    EXPECT_EQ(n.Down, c.Down);
    EXPECT_EQ(n.Hover, c.Hover);
    EXPECT_EQ(n.Disabled, c.Disabled);
    EXPECT_EQ(n.HoverEnabled(), c.HoverEnabled);
}
INSTANTIATE_TEST_SUITE_P(
    Defaults, BitmapNamesTest,
    testing::Values(NamesCase{"", "ERROR", "ERROR", "ERROR", "ERROR", "ERROR", false},
                    NamesCase{"[BITMAPINFO]\nMaskBitmap=m.bmp\n", "m.bmp", "m.bmp", "m.bmp", "m.bmp", "m.bmp", false},
                    NamesCase{"[BITMAPINFO]\nMaskBitmap=m\nMouseUpBitmap=u\n", "m", "u", "u", "u", "u", false},
                    NamesCase{"[BITMAPINFO]\nMaskBitmap=m\nMouseUpBitmap=u\nMouseDownBitmap=d\n", "m", "u", "d", "d",
                              "u", false},
                    NamesCase{"[bitmapinfo]\nmaskbitmap=m\nMouseUpBitmap=u\nMouseDownBitmap=d\nMouseOnBitmap=h\n"
                              "BtnDisableBitmap=x\n",
                              "m", "u", "d", "h", "x", true},
                    // Names compare exactly: a different letter case counts as a different file.
                    NamesCase{"[BITMAPINFO]\nMaskBitmap=m\nMouseDownBitmap=D.bmp\nMouseOnBitmap=d.bmp\n", "m", "m",
                              "D.bmp", "d.bmp", "m", true}));

TEST(HotAreaCount, NegativeReadsAsZeroAndAbsurdCountsAreRefused)
{
    EXPECT_EQ(ReadHotAreaCount(TIniOf("")), 0);
    EXPECT_EQ(ReadHotAreaCount(TIniOf("[HOTAREAINFO]\nCount=-5\n")), 0);
    EXPECT_EQ(ReadHotAreaCount(TIniOf("[HOTAREAINFO]\nCount=abc\n")), 0);
    EXPECT_EQ(ReadHotAreaCount(TIniOf("[HOTAREAINFO]\nCount=3\n")), 3);
    // This number still fits a 32-bit int, so it is refused for its size and not as unreadable
    // text.
    EXPECT_THROW(static_cast<void>(ReadHotAreaCount(TIniOf("[HOTAREAINFO]\nCount=2000000000\n"))), Exception);
}

TEST(HotArea, ReadsLineAndPolygonSection)
{
    // Entry 2 is left out on purpose, and entry 3 names a section that does not exist. The corners
    // use three different spellings.
    TIniOf ini(U("[HOTAREAINFO]\nCount=3\n1=BTN_A|true|on||按钮\n3=BTN_NONE\n"
                         "[BTN_A]\n1=1, 2\n2=\"30\", 2\n3=30 40\n"));
    HotAreaInfoRec a;
    ReadHotArea(ini, 1, a);
    EXPECT_EQ(a.Name, "BTN_A");
    EXPECT_TRUE(a.Toggle && a.Down);
    EXPECT_EQ(a.Hint, U("按钮"));
    EXPECT_EQ(a.PointCount, 3);
    EXPECT_EQ(a.Points, (std::vector<QPoint>{{1, 2}, {30, 2}, {30, 40}}));

    // The record still holds BTN_A here, so this also shows that its old name and corners are
    // replaced and not added to.
    ReadHotArea(ini, 2, a);  // no line: the default
    EXPECT_EQ(a.Name, "NOT_DEFINED");
    EXPECT_EQ(a.PointCount, 0);

    ReadHotArea(ini, 3, a);  // no polygon section
    EXPECT_EQ(a.Name, "BTN_NONE");
    EXPECT_TRUE(a.Points.empty());
}

TEST(HotArea, MissingCornerKeysReadAsOrigin)
{
    // The count is the number of entries; the corners are read by the keys 1..count.
    TIniOf ini(U("[HOTAREAINFO]\nCount=1\n1=B\n[B]\n1=5,6\nx=7,8\n"));
    HotAreaInfoRec a;
    ReadHotArea(ini, 1, a);
    // Section B has two entries, "1" and "x", so two corners are read. Key 2 is absent and gives
    // (0, 0); the value 7,8 is never used.
    EXPECT_EQ(a.Points, (std::vector<QPoint>{{5, 6}, {0, 0}}));
}

}  // namespace
