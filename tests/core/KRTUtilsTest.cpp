/*
 * Pins down the exact results of the text, number and memory conversions with tables of input and
 * expected output. Integer parsing has a strict form, which throws EConvertError with the rejected
 * text in its message, and a lenient one, which gives 0 instead. Later tests cover typed values as
 * little-endian bytes and typed stream access, which must leave the stream position where it was.
 * The last test ties the checked and everyday value conversions together: text the first accepts
 * must give equal bytes in both.
 */
#include "core/KRTUtils.h"
#include "search/MemoryStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct IntCase {
    const char* text;
    int64_t expected;
};

class AutoStrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(AutoStrToIntTest, Converts)
{
    EXPECT_EQ(AutoStrToInt(GetParam().text), GetParam().expected) << GetParam().text;
}

// Decimal is tried before hex: "10" is 10, not 16, while "1A" only works as hex and gives 26.
// Results are signed 32-bit, so FFFFFFFF becomes -1. 4294967295 is too large as decimal and has
// ten digits as hex, so it gives 0. The bytes E3 80 80 are a full-width space in UTF-8 and are
// trimmed like plain ones.
INSTANTIATE_TEST_SUITE_P(Texts, AutoStrToIntTest,
                         ::testing::Values(IntCase{"10", 10}, IntCase{"1A", 26}, IntCase{"$1A", 26},
                                           IntCase{"0x1a", 26}, IntCase{"1,000", 1000}, IntCase{"FFFFFFFF", -1},
                                           IntCase{"4294967295", 0}, IntCase{"", 0}, IntCase{"   ", 0},
                                           IntCase{"0x", 0}, IntCase{"12$", 0}, IntCase{"abc", 2748},
                                           IntCase{"xyz", 0}, IntCase{"-5", -5}, IntCase{"2147483647", 2147483647},
                                           IntCase{"\xE3\x80\x80 42 \xE3\x80\x80", 42}, IntCase{"$123456789", 0}));

TEST(StrToInt, RejectsWithTheConversionMessage)
{
    // 2147483648 is one above the largest int32_t, and $123456789 has nine hex digits where 32
    // bits hold eight. Text without digits raises as well, unlike in AutoStrToInt, where it gives
    // 0.
    for (const char* bad : {"", "+", "3e5", "++", "$", "12a", "2147483648", "$123456789", "1 2"}) {
        try {
            (void)StrToInt(bad);
            // Reached only when no exception came, so a text that is wrongly accepted still fails
            // the test.
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
        }
    }
    EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<int32_t>::min());
    // Hex covers all 32 bits and wraps to a negative number, while decimal stops at 2147483647.
    EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
    EXPECT_EQ(StrToInt("$ff"), 255);
}

TEST(StrToFloat, AcceptsDecimalTextOnly)
{
    EXPECT_DOUBLE_EQ(StrToFloat("3.0e5"), 300000.0);
    EXPECT_DOUBLE_EQ(StrToFloat("-1.25"), -1.25);
    EXPECT_DOUBLE_EQ(StrToFloat(".5"), 0.5);
    // The C library's strtod accepts inf, nan and 0x1p3, so a parser that relied on it alone would
    // let them through.
    for (const char* bad : {"inf", "nan", "0x1p3", "1.2.3", "e5", "1e", "", "1,5"}) {
        try {
            (void)StrToFloat(bad);
            ADD_FAILURE() << bad;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid floating point value");
        }
    }
}

struct FloatCase {
    double value;
    const char* text;
};

class FloatToStrTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatToStrTest, GeneralFormatWith15Digits)
{
    EXPECT_EQ(FloatToStr(GetParam().value), GetParam().text);
}

// Values are rounded to 15 significant digits: 1234567890123456 has 16 and becomes
// 1.23456789012346E15. Small numbers stay in plain notation down to 0.00001 and switch to an
// exponent at 1E-6. A float widened to double shows its own rounding, so 1.1f gives
// 1.10000002384186.
INSTANTIATE_TEST_SUITE_P(Values, FloatToStrTest,
                         ::testing::Values(FloatCase{0, "0"}, FloatCase{1.5, "1.5"}, FloatCase{100, "100"},
                                           FloatCase{-2.25, "-2.25"}, FloatCase{0.1, "0.1"},
                                           FloatCase{1e-5, "0.00001"}, FloatCase{1e-6, "1E-6"},
                                           FloatCase{123456789012345.0, "123456789012345"},
                                           FloatCase{1234567890123456.0, "1.23456789012346E15"},
                                           FloatCase{1.0 / 3, "0.333333333333333"},
                                           FloatCase{static_cast<double>(1.1f), "1.10000002384186"},
                                           FloatCase{-1.5e20, "-1.5E20"}));

TEST(IsValidFloat, ExponentAllOnesIsInvalid)
{
    float inf;
    // All eight exponent bits set and a zero mantissa: infinity in single precision.
    const uint32_t infBits = 0x7F800000;
    std::memcpy(&inf, &infBits, 4);
    EXPECT_FALSE(IsValidFloat(inf));
    EXPECT_FALSE(IsValidFloat(std::nan("")));
    EXPECT_FALSE(IsValidFloat(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(IsValidFloat(std::numeric_limits<float>::max()));
    EXPECT_TRUE(IsValidFloat(std::numeric_limits<double>::denorm_min()));
}

TEST(TextHelpers, SplitAndTrim)
{
    std::vector<std::string> list;
    // Neighbouring separators enclose an empty piece, and empty text still gives one piece. The
    // same list goes into all three calls, yet each result holds only that call's pieces.
    EXPECT_EQ(SplitString("1  2", " ", list), (std::vector<std::string>{"1", "", "2"}));
    EXPECT_EQ(SplitString("", " ", list), (std::vector<std::string>{""}));
    // Each character of the second argument separates on its own; ",;" is not matched as a pair.
    EXPECT_EQ(SplitString("a,b;", ",;", list), (std::vector<std::string>{"a", "b", ""}));

    const std::string fw = "\xE3\x80\x80";
    // Plain and full-width spaces may alternate at the ends; the full-width one between a and b
    // stays.
    EXPECT_EQ(TrimFullWidth("  " + fw + " a" + fw + "b " + fw + "  "), "a" + fw + "b");
    EXPECT_EQ(TrimFullWidth(fw), "");
    EXPECT_EQ(TrimFullWidth("\t x \n"), "x");
}

TEST(AddressText, AtLeastEightDigitsAndHexInput)
{
    EXPECT_EQ(AddressToText(0x40A3F0), "0040A3F0");
    EXPECT_EQ(AddressToText(0x7FFDE0012345ull), "7FFDE0012345");
    EXPECT_EQ(TextToAddress("0040a3f0"), 0x40A3F0u);
    EXPECT_EQ(TextToAddress("10"), 0x10u);
    EXPECT_EQ(TextToAddress("0x7ffde0012345"), 0x7FFDE0012345ull);
    EXPECT_EQ(TextToAddress("FFFFFFFFFFFFFFFF"), ~0ull);
    // Seventeen hex digits exceed 64 bits and give 0 rather than the low 64 bits.
    EXPECT_EQ(TextToAddress("1FFFFFFFFFFFFFFFF"), 0u);
    EXPECT_EQ(TextToAddress("xyz"), 0u);
}

TEST(ValueText, UnsignedIntegersAndFloats)
{
    const uint8_t ff[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_EQ(ValueToText(vtDWord, ff), "4294967295");
    EXPECT_EQ(ValueToText(vtWord, ff), "65535");
    EXPECT_EQ(ValueToText(vtByte, ff), "255");
    // 1234 is 0x04D2, stored low byte first.
    EXPECT_EQ(ValueTextToBytes(vtWord, "1234"), (std::vector<uint8_t>{0xD2, 0x04}));
    // 0x1FF does not fit a byte, so only its low eight bits are kept.
    EXPECT_EQ(ValueTextToBytes(vtByte, "$1FF"), (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(ValueTextToBytes(vtDWord, "-1"), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ValueTextToBytes(vtSingle, "10.5"), (std::vector<uint8_t>{0x00, 0x00, 0x28, 0x41}));
    EXPECT_THROW((void)ValueTextToBytes(vtDouble, "abc"), EConvertError);
    TValueType t;
    ASSERT_TRUE(ValueTypeFromText("双字", t));
    EXPECT_EQ(t, vtDWord);
    ASSERT_TRUE(ValueTypeFromText("Single", t));
    EXPECT_EQ(t, vtSingle);
    EXPECT_FALSE(ValueTypeFromText("qword", t));
}

// A stream read through its position that raises on every read, to show typed access
// restores the position anyway.
class ThrowingStream : public TMemoryStream {
public:
    // Refusing positioned reads forces typed access to move the position, call Read and move back,
    // which is the path where an exception could leave the position changed.
    [[nodiscard]] bool CanReadAt() const override { return false; }
    int64_t Read(void*, int64_t) override { throw Exception("boom"); }
};

TEST(TypedAccess, RestoresPositionAndZeroFillsShortReads)
{
    TMemoryStream s;
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12};
    s.Write(bytes, sizeof bytes);
    s.SetPosition(3);
    EXPECT_EQ(StreamReadDWord(s, 0), 4294967295u);
    // The stream ends after 34 12, so the dword is 34 12 00 00, or 0x1234.
    EXPECT_EQ(StreamReadDWord(s, 4), 0x1234u);  // two bytes past the end read as zero
    EXPECT_EQ(StreamReadWord(s, 100), 0u);
    EXPECT_EQ(s.Position(), 3);
    StreamWriteDouble(s, 8, 2.5);
    EXPECT_EQ(s.Position(), 3);
    EXPECT_DOUBLE_EQ(StreamReadDouble(s, 8), 2.5);
    EXPECT_EQ(StreamReadByte(s, 6), 0u);  // the gap before the write is zero-filled

    ThrowingStream t;
    t.Write(bytes, sizeof bytes);
    t.SetPosition(2);
    EXPECT_THROW((void)StreamReadDWord(t, 0), Exception);
    EXPECT_EQ(t.Position(), 2);
}

// Text a checked conversion accepts writes the same bytes through the everyday one, which
// the lock pass uses for the same text at every tick.
TEST(ValueText, CheckedAndEverydayConversionsAgreeOnWhatIsAccepted)
{
    struct Case {
        TValueType type;
        const char* text;
        uint64_t bits;
    };
    for (const Case& c : {Case{vtDWord, "3000000000", 3000000000u}, Case{vtDWord, "-1", 0xFFFFFFFFu},
                          Case{vtDWord, "-2147483648", 0x80000000u}, Case{vtByte, "$FF", 0xFF},
                          Case{vtWord, "0x1F4", 500}, Case{vtWord, " 65535 ", 65535},
                          Case{vtSingle, "1.5", 0x3FC00000u}, Case{vtDouble, "-2", 0xC000000000000000u}}) {
        const std::vector<uint8_t> checked = CheckedValueTextToBytes(c.type, c.text);
        EXPECT_EQ(checked, ValueTextToBytes(c.type, c.text)) << c.text;
        // Cleared first because a byte or word fills only the low end; the widest type, a double,
        // fills all eight bytes.
        uint64_t bits = 0;
        std::memcpy(&bits, checked.data(), checked.size());
        EXPECT_EQ(bits, c.bits) << c.text;
    }
}

}  // namespace
