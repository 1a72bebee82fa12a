// File text: UTF-8 (with a byte order mark, or valid and not ASCII) or GB18030 in, GB18030 out.

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// "双字" and "锁定" as the Chinese code page stores them.
const std::string kGbDoubleWord = "\xCB\xAB\xD7\xD6";
const std::string kGbLocked = "\xCB\xF8\xB6\xA8";

struct DecodeCase {
    const char* name;
    std::string bytes;
    platform::TTextEncoding encoding;
    std::string text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecodeText : public testing::TestWithParam<DecodeCase> {};

// One rule for every file: a byte order mark, or valid UTF-8 with a byte above 7F, reads
// as UTF-8; everything else as GB18030.
TEST_P(DecodeText, GivesUtf8)
{
    EXPECT_EQ(platform::DetectTextEncoding(GetParam().bytes), GetParam().encoding);
    EXPECT_EQ(platform::DecodeText(GetParam().bytes), GetParam().text);
}

using platform::TTextEncoding;

// What a Linux editor writes for a hand-made table: Latin, Cyrillic and Chinese together.
const std::string kHandTable = "[Variable]\nVar1=Café gold\nVar2=Кошка\nVar3=主角金币\nDataType3=双字\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeText,
    testing::Values(DecodeCase{"Empty", "", TTextEncoding::Gb18030, ""},
                    DecodeCase{"Ascii", "Offset1=0040A3F0", TTextEncoding::Gb18030, "Offset1=0040A3F0"},
                    DecodeCase{"Utf8", "DataType1=双字", TTextEncoding::Utf8, "DataType1=双字"},
                    DecodeCase{"Utf8BomStripped", "\xEF\xBB\xBF" "锁定", TTextEncoding::Utf8Bom, "锁定"},
                    DecodeCase{"Utf8BomKeepsBytesThatAreNoUtf8", "\xEF\xBB\xBF" "a\xFF", TTextEncoding::Utf8Bom, "a\xFF"},
                    DecodeCase{"Utf8HandMadeTable", kHandTable, TTextEncoding::Utf8, kHandTable},
                    DecodeCase{"Utf8Latin", "Var1=Café gold", TTextEncoding::Utf8, "Var1=Café gold"},
                    DecodeCase{"Utf8SavePath", "Save Path=/home/anna/Изображения/", TTextEncoding::Utf8,
                               "Save Path=/home/anna/Изображения/"},
                    DecodeCase{"Gb18030", "DataType1=" + kGbDoubleWord, TTextEncoding::Gb18030, "DataType1=双字"},
                    DecodeCase{"Gb18030FourByte", "\x95\x32\x82\x36", TTextEncoding::Gb18030, "𠀀"},
                    // An overlong UTF-8 form is not UTF-8: the bytes are GB18030 then.
                    DecodeCase{"OverlongIsNotUtf8", "\xC0\x80", TTextEncoding::Gb18030, "纮"},
                    DecodeCase{"CutGb18030Sequence", kGbLocked + "\xCB", TTextEncoding::Gb18030, "锁定\xEF\xBF\xBD"},
                    // One byte that is no UTF-8 makes the whole file GB18030, its UTF-8 look-alikes too.
                    DecodeCase{"OneBadByteMakesTheFileGb18030", "\xCD\xBC\xC6\xAC\n" + kGbLocked, TTextEncoding::Gb18030,
                               "图片\n锁定"},
                    // GB18030 that is also valid UTF-8 reads as UTF-8: the rule has no
                    // exception, so a file never reads one way here and another there. What
                    // the program writes never looks like this (EncodeText, TIniFile).
                    DecodeCase{"Gb18030ThatIsValidUtf8ReadsAsUtf8", "Save Path=\xCD\xBC\xC6\xAC", TTextEncoding::Utf8,
                               "Save Path=\xCD\xBC\xC6\xAC"},
                    DecodeCase{"Gb18030RoadIsAMiddleDot", "\xC2\xB7", TTextEncoding::Utf8, "·"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(TextCodec, EncodesGb18030AndRoundTrips)
{
    EXPECT_EQ(platform::EncodeGB18030("DataType1=双字"), "DataType1=" + kGbDoubleWord);
    EXPECT_EQ(platform::EncodeGB18030("锁定"), kGbLocked);
    // Characters outside GBK survive through GB18030's four-byte forms.
    const std::string wide = "€ 😀 ￥ 𠀀";
    EXPECT_EQ(platform::DecodeGB18030(platform::EncodeGB18030(wide)), wide);
    EXPECT_EQ(platform::EncodeGB18030("a\xFF" "b"), "a?b");
}

// What the program writes reads back as written: GB18030 where that holds, else UTF-8
// with a byte order mark ("图片" and "路" in GB18030 are valid UTF-8).
TEST(TextCodec, WrittenTextReadsBackAsWritten)
{
    for (const std::string text : {"DataType1=双字", "Save Path=/home/user/图片/", "Save Path=/home/user/路/", "·",
                                   "——", "caf\xC3\xA9", "a\xFF\xFE" "b=锁定", "鈥擜", ""}) {
        const std::string bytes = platform::EncodeText(text);
        EXPECT_EQ(platform::DecodeText(bytes), text) << text;
    }
    EXPECT_EQ(platform::EncodeText("DataType1=双字"), "DataType1=" + kGbDoubleWord);
    EXPECT_EQ(platform::EncodeText("Save Path=图片"), "\xEF\xBB\xBF" "Save Path=图片");
    EXPECT_EQ(platform::EncodeText("a\xFF"), "\xEF\xBB\xBF" "a\xFF");
}

TEST(TextCodec, ValidUtf8)
{
    EXPECT_TRUE(platform::IsValidUtf8("普通 text"));
    EXPECT_FALSE(platform::IsValidUtf8(kGbDoubleWord));
    EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));        // surrogate
    EXPECT_FALSE(platform::IsValidUtf8("\xF4\x90\x80\x80"));    // above U+10FFFF
    EXPECT_FALSE(platform::IsValidUtf8("\xE5\x8F"));            // cut off
}

// Text from other programs (window captions) is made valid: each byte that starts no
// well-formed sequence becomes U+FFFD, and what follows it is kept.
TEST(TextCodec, ValidUtf8ReplacesEachBadByte)
{
    const std::string r = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> cases[] = {
        {"勇者 Hero", "勇者 Hero"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC0\xAF", r + r},                    // overlong '/'
        {"\xED\xA0\x80", r + r + r},            // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},   // above U+10FFFF
        {"x\xE5\x8F", "x" + r + r},              // cut off at the end
        {"\xE5\x8F" "勇", r + r + "勇"},          // cut off before a whole character
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::ValidUtf8(in), out) << in;
    EXPECT_EQ(platform::Latin1ToUtf8("Caf\xE9 \xFF"), "Caf\xC3\xA9 \xC3\xBF");
}

}  // namespace

namespace {

// zarn-cli's output: bytes that are no text become \xHH, text (tab and line feed
// included) stays.
TEST(TextCodec, EscapeNonTextWritesEachOddByteAsHex)
{
    const std::pair<std::string, std::string> cases[] = {
        {"勇者 Hero\tgold\n", "勇者 Hero\tgold\n"},
        {std::string("1\0" "2", 3), "1\\x002"},
        {"a\rb\x1B[0m\x7F", "a\\x0Db\\x1B[0m\\x7F"},
        {"\xC0\xAF", "\\xC0\\xAF"},              // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},     // surrogate
        {"x\xE5\x8F" "勇", "x\\xE5\\x8F勇"},       // cut off before a whole character
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(platform::EscapeNonText(in), out) << out;
}

}  // namespace
