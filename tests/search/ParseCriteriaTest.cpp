/*
 * Checks what TStreamSearcher makes of a criteria text: the normalized text and number of its
 * items, their kinds, and the exact message when an item is refused. Table rows run through
 * parameterized tests, each with a fresh searcher over an empty stream. The data type is set
 * before parsing because it decides how a number is read and how large it may be. The last test
 * goes through Search, to show that a refused text leaves earlier results in place.
 */
#include "search/MemoryStream.h"
#include "search/uSearch.h"

#include <gtest/gtest.h>

namespace {

struct ParseCase {
    const char* text;
    TValueType type;
    // Signs and "?" carry the number 0 just like a real zero, so only the text tells them apart.
    std::vector<std::pair<std::string, double>> items;
};

class ParseCriteriaItems : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCriteriaItems, NormalizesEachItem)
{
    TMemoryStream stream;
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(GetParam().type);
    searcher.ParseCriteria(GetParam().text);
    // Ends the test on a size mismatch, since the loop would otherwise index past the expected
    // items.
    ASSERT_EQ(searcher.Criteria().size(), GetParam().items.size()) << GetParam().text;
    for (size_t i = 0; i < searcher.Criteria().size(); ++i) {
        EXPECT_EQ(searcher.Criteria()[i].Text, GetParam().items[i].first) << GetParam().text;
        EXPECT_DOUBLE_EQ(searcher.Criteria()[i].Value, GetParam().items[i].second) << GetParam().text;
    }
}

// Hexadecimal comes back as signed decimal text with an unsigned number: as vtDWord, $FFFFFFFF
// gives "-1" and 2^32 - 1 = 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCriteriaItems,
    ::testing::Values(ParseCase{"   7   8  ", vtDWord, {{"7", 7}, {"8", 8}}},
                      ParseCase{"+", vtDWord, {{"+", 0}}},
                      ParseCase{"0", vtDWord, {{"0", 0}}},
                      ParseCase{"$0", vtDWord, {{"0", 0}}},
                      ParseCase{"0x0", vtDWord, {{"0", 0}}},
                      ParseCase{"0.0", vtSingle, {{"0", 0}}},
                      ParseCase{"$ff", vtByte, {{"255", 255}}},
                      ParseCase{"-1", vtDWord, {{"-1", 4294967295.0}}},
                      ParseCase{"$FFFFFFFF", vtDWord, {{"-1", 4294967295.0}}},
                      ParseCase{"1.50", vtDouble, {{"1.5", 1.5}}},
                      ParseCase{"3.0e5", vtSingle, {{"300000", 300000}}},
                      ParseCase{"100", vtDouble, {{"100", 100}}},
                      ParseCase{"-5", vtSingle, {{"-5", 4294967291.0}}},
                      ParseCase{"12 ? 14", vtByte, {{"12", 12}, {"?", 0}, {"14", 14}}},
                      ParseCase{"\t5\t", vtWord, {{"5", 5}}},
                      ParseCase{"", vtDWord, {}},
                      ParseCase{"    ", vtDWord, {}},
                      ParseCase{"! = - ?", vtWord, {{"!", 0}, {"=", 0}, {"-", 0}, {"?", 0}}}));

TEST(ParseCriteria, EachItemGetsItsKind)
{
    using K = TSearchItemKind;
    struct KindCase {
        const char* text;
        TValueType type;
        std::vector<K> kinds;
    };
    // Numbers written with a leading "-" or "0" are values or zero, never relations.
    const KindCase cases[] = {
        {"7 0 ? + - = !", vtDWord, {K::Value, K::Zero, K::Any, K::Increased, K::Decreased, K::Unchanged, K::Changed}},
        {"-1 0x0 $0", vtDWord, {K::Value, K::Zero, K::Zero}},
        {"-0.0 0.5 -2.5", vtSingle, {K::Zero, K::Value, K::Value}},
    };
    TMemoryStream stream;
    TStreamSearcher searcher(&stream);
    for (const KindCase& c : cases) {
        searcher.SetDataType(c.type);
        searcher.ParseCriteria(c.text);
        ASSERT_EQ(searcher.Criteria().size(), c.kinds.size()) << c.text;
        for (size_t i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ(searcher.Criteria()[i].Kind, c.kinds[i]) << c.text << " item " << i;
    }
}

struct ErrorCase {
    const char* text;
    TValueType type;
    const char* message;
};

class ParseCriteriaErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseCriteriaErrors, RaisesWithTheExactMessage)
{
    TMemoryStream stream;
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(GetParam().type);
    try {
        searcher.ParseCriteria(GetParam().text);
        // FAIL() returns from the test instead of throwing Exception, so the handler below does
        // not see it.
        FAIL() << GetParam().text;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), GetParam().message);
    }
}

// Limits are probed one past the largest value: 256 for vtByte, 65536 for vtWord. "-1" is refused
// for vtByte because it reads as 4294967295, above 255. "3e5" has no dot, so even vtSingle takes
// it as an integer and fails, while "3.0e5" above parses.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCriteriaErrors,
    ::testing::Values(
        ErrorCase{"1.5", vtWord, "数据格式错误：当前搜索方式为整数，请不要输入小数"},
        ErrorCase{"256", vtByte, "本搜索类型所能搜索的最大值为 255"},
        ErrorCase{"65536", vtWord, "本搜索类型所能搜索的最大值为 65535"},
        ErrorCase{"-1", vtByte, "本搜索类型所能搜索的最大值为 255"},
        ErrorCase{"4294967295", vtDWord, "'4294967295' is not a valid integer value"},
        ErrorCase{"++", vtDWord, "'++' is not a valid integer value"},
        ErrorCase{"3e5", vtSingle, "'3e5' is not a valid integer value"},
        ErrorCase{"1.2.3", vtDouble, "'1.2.3' is not a valid floating point value"},
        ErrorCase{"5 x 7", vtDWord, "'x' is not a valid integer value"}));

TEST(ParseCriteria, ErrorLeavesResultsUntouched)
{
    TMemoryStream stream;
    const uint32_t values[] = {5, 5, 5};
    stream.Write(values, sizeof values);
    TStreamSearcher searcher(&stream);
    searcher.SetDataType(vtDWord);
    searcher.SetRegions({{0, 12}});
    searcher.Search("5");
    ASSERT_EQ(searcher.Count(), 3u);
    // The first item is valid and the second is refused for an integer type, so the error must
    // come before a narrowing pass touches the results at 0, 4 and 8.
    EXPECT_THROW(searcher.Search("5 1.5"), EDataTypeError);
    EXPECT_EQ(searcher.Count(), 3u);
    EXPECT_FALSE(searcher.Searching());
}

}  // namespace
