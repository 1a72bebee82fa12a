// The grid's page layout, cell texts and edit rules, without a widget.
#include "hexgrid/StreamPage.h"
#include "hexgrid/TestStreams.h"
#include "search/MemoryStream.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// These tests fix how a page turns an address into rows of hex and character cells and how typed
// text goes back to the stream. FillPage reads the page and may select a cell; TypeText, EraseChar
// and SetEditText then change a cell's text and, where it holds a valid value, write its low byte
// at the cell's address. Row 0 and column 0 hold no data, so data cells start at column 1, row 1.
// Reads and writes must leave the stream position as they found it.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

TEST(StreamPageTest, FillPageShowsThePageHoldingTheAddressAndSelectsIt)
{
    TAddressStream stream;
    stream.SetPosition(0x1234);
    TStreamPage page;
    page.AttachStream(&stream);
    std::vector<uint64_t> selected;
    page.OnSelectCell = [&](int col, int row) {
        selected.push_back(page.CellAddress(col, row));
        return true;
    };
    // Taken after attaching, so reads made by AttachStream do not count against the one allowed
    // for FillPage.
    const int readsBefore = stream.Reads;

    page.FillPage(0x0040A3F7, true);

    // The last hex digit is dropped for the page start and picks the column: 7 gives column 8,
    // because column 0 holds addresses. Row 15 lies 14 * 16 = 0xE0 bytes further, at 0040A4D0.
    EXPECT_EQ(page.PageAddress, 0x0040A3F0u);
    EXPECT_EQ(stream.Reads - readsBefore, 1) << "one Read per page";
    EXPECT_EQ(page.Cell(0, 1), "0040A3F0");
    EXPECT_EQ(page.Cell(0, 15), "0040A4D0");
    EXPECT_EQ(page.Cell(1, 1), "F0");
    EXPECT_EQ(page.Cell(16, 15), "DF");
    EXPECT_EQ(page.Col(), 8);
    EXPECT_EQ(page.Row(), 1);
    EXPECT_EQ(selected, std::vector<uint64_t>{0x0040A3F7u});
    EXPECT_EQ(stream.Position(), 0x1234) << "the grid never moves the stream";
}

TEST(StreamPageTest, BytesNotDeliveredShowQuestionMarks)
{
    TAddressStream stream;
    // Twenty bytes fill row 1 and the first four cells of row 2, so column 5 of row 2 is the first
    // without data.
    stream.Deliver = 20;
    TStreamPage page;
    page.AttachStream(&stream);
    page.FillPage(0x40, false);

    EXPECT_EQ(page.Cell(16, 1), "4F");
    EXPECT_EQ(page.Cell(4, 2), "53");
    EXPECT_EQ(page.Cell(5, 2), "??");
    EXPECT_EQ(page.Cell(16, 15), "??");
    // Missing bytes become dots here, not question marks, so the text keeps its 16 characters.
    EXPECT_EQ(page.Cell(TStreamPage::CharCol, 2), "PQRS" + std::string(12, '.'));
    EXPECT_EQ(page.Cell(TStreamPage::CharCol, 3), std::string(16, '.'));
}

TEST(StreamPageTest, CharacterColumnKeepsRawBytesAboveTheControlRange)
{
    TMemoryStream stream;
    const std::string data = Bytes({0x00, 0x19, 0x1A, 0x41, 0xFF});
    stream.Write(data.data(), static_cast<int64_t>(data.size()));
    TStreamPage page;
    page.AttachStream(&stream);
    page.FillPage(0, true);

    // 0x19 is the last control byte replaced by a dot; 0x1A and above stay raw so that multi-byte
    // characters can still be decoded. The stream ends after five bytes, which leaves 11 dots.
    EXPECT_EQ(page.Cell(TStreamPage::CharCol, 1), Bytes({'.', '.', 0x1A, 'A', 0xFF}) + std::string(11, '.'));
}

class CharColumnDecodeTest : public ::testing::TestWithParam<std::pair<std::string, QString>> {};

TEST_P(CharColumnDecodeTest, DecodesGb18030ForDrawing)
{
    EXPECT_EQ(DecodeCharColumn(GetParam().first), GetParam().second);
}

// Invalid bytes each give one replacement character without swallowing what follows, as 0xFF
// before 'A' shows. 0x1A, which the cell text keeps raw, is drawn as a dot, and so is 0x7F.
INSTANTIATE_TEST_SUITE_P(
    Bytes, CharColumnDecodeTest,
    ::testing::Values(std::make_pair(Bytes({'.', '.', 'A', 'b'}), QString("..Ab")),
                      std::make_pair(Bytes({0xD6, 0xD0, 0xCE, 0xC4}), QString::fromUtf8("中文")),
                      std::make_pair(Bytes({'x', 0xD6}), QString("x") + QChar(0xFFFD)),      // pair cut at row end
                      std::make_pair(Bytes({0xFF, 'A'}), QChar(0xFFFD) + QString("A")),       // no lead byte
                      std::make_pair(Bytes({0x81, 0x30, 0x81, 0x30}), QString(QChar(0x80))),  // four-byte form
                      std::make_pair(Bytes({0x1A, 0x7F, '~'}), QString("..~"))));

// Keystrokes typed into one byte cell and the bytes each keystroke writes.
struct TypingCase {
    const char* name;
    std::vector<std::string> keys;
    // Needs one entry for each key, since both lists are read with the same index.
    std::vector<int> writes;  // byte written after each key, -1: nothing written
    // The text stays as typed, without padding or a change of case.
    std::string cellText;
};

class StreamPageTypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(StreamPageTypingTest, EveryValidKeystrokeWritesTheLowByteAtOnce)
{
    const TypingCase& tc = GetParam();
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    page.FillPage(0x104F, true);  // byte 4F, the current cell
    // Guards the start state: the cell shows the byte that was read, and the first key must
    // replace that text instead of extending it.
    ASSERT_EQ(page.Cell(page.Col(), page.Row()), "4F");

    for (size_t k = 0; k < tc.keys.size(); ++k) {
        // Cleared before each key so that a write left over from the previous key cannot pass for
        // a new one.
        stream.Written.clear();
        page.TypeText(tc.keys[k]);
        if (tc.writes[k] < 0) {
            EXPECT_TRUE(stream.Written.empty()) << "key " << k;
        } else {
            ASSERT_EQ(stream.Written.size(), 1u) << "key " << k;
            EXPECT_EQ(stream.Written.begin()->first, 0x104Fu);
            EXPECT_EQ(stream.Written.begin()->second, tc.writes[k]) << "key " << k;
        }
    }
    EXPECT_EQ(page.Cell(page.Col(), page.Row()), tc.cellText);
    EXPECT_EQ(stream.Position(), 0) << "position restored after writing";
}

// Text longer than two digits still writes its low byte: 1FF is 0x1FF and writes 0xFF. A ninth
// digit exceeds 32 bits, so the text grows but nothing is written.
INSTANTIATE_TEST_SUITE_P(
    Keys, StreamPageTypingTest,
    ::testing::Values(TypingCase{"NotHex", {"g"}, {-1}, "g"},
                      TypingCase{"TwoDigits", {"0", "A"}, {0x00, 0x0A}, "0A"},
                      TypingCase{"OvertypeOneDigit", {"7"}, {0x07}, "7"},
                      TypingCase{"LongTextWritesLowByte", {"1", "F", "F"}, {0x01, 0x1F, 0xFF}, "1FF"},
                      TypingCase{"LowerCase", {"a", "b"}, {0x0A, 0xAB}, "ab"},
                      TypingCase{"Beyond32Bits", {"FFFFFFFF", "0"}, {0xFF, -1}, "FFFFFFFF0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamPageTest, EraseRemovesTheLastCharacterAndEmptyTextWritesNothing)
{
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    page.FillPage(0x20, true);
    page.TypeText("1");
    page.TypeText("2");
    stream.Written.clear();
    // "12" shrinks to "1", which is written as 0x01; the next erase leaves no digits and so no
    // value to write.
    page.EraseChar();
    EXPECT_EQ(stream.Written.at(0x20), 0x01);
    stream.Written.clear();
    page.EraseChar();
    EXPECT_TRUE(stream.Written.empty());
    EXPECT_EQ(page.Cell(1, 1), "");
}

TEST(StreamPageTest, UnreadableCellsAndTheCharacterColumnIgnoreTyping)
{
    TAddressStream stream;
    stream.Deliver = 20;
    TStreamPage page;
    page.AttachStream(&stream);
    page.FillPage(0, true);

    // Row 2 starts at offset 16 and column 5 adds 4. The cell can be selected, but there is no
    // byte behind it to edit.
    ASSERT_TRUE(page.SelectCell(5, 2));  // offset 20, not delivered
    page.TypeText("1");
    EXPECT_EQ(page.Cell(5, 2), "??");

    ASSERT_TRUE(page.SelectCell(TStreamPage::CharCol, 1));
    EXPECT_FALSE(page.EditingAllowed());
    const std::string chars = page.Cell(TStreamPage::CharCol, 1);
    page.TypeText("A");
    // SetEditText is tried as well because it takes its cell directly instead of using the current
    // one.
    page.SetEditText(TStreamPage::CharCol, 1, "41");
    EXPECT_EQ(page.Cell(TStreamPage::CharCol, 1), chars);

    EXPECT_TRUE(stream.Written.empty());
    EXPECT_FALSE(page.Modified);
}

TEST(StreamPageTest, EditAfterAPageFurtherDownWritesAtThatPage)
{
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    page.FillPage(0, true);
    // Moves the page without selecting, so the edit below must take its address from the page now
    // shown, 0x2F0, and not from the one filled first.
    page.FillPage(0x2F0, false);
    page.SetEditText(1, 1, "AB");

    ASSERT_EQ(stream.Written.size(), 1u);
    EXPECT_EQ(stream.Written.begin()->first, 0x2F0u);
    EXPECT_EQ(stream.Written.begin()->second, 0xAB);
    // The character column follows the edit without another FillPage.
    EXPECT_EQ(page.Cell(TStreamPage::CharCol, 1)[0], '\xAB');
    EXPECT_TRUE(page.Modified);
}

TEST(StreamPageTest, AttachingTheSameStreamDoesNotRefillAndNoneEmptiesTheDataCells)
{
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    const int reads = stream.Reads;
    page.AttachStream(&stream);
    EXPECT_EQ(stream.Reads, reads);

    // Detaching clears the hex and character cells down to the last row.
    page.AttachStream(nullptr);
    EXPECT_EQ(page.Cell(0, 1), "00000000") << "the address column keeps what it showed";
    EXPECT_EQ(page.Cell(1, 1), "");
    EXPECT_EQ(page.Cell(TStreamPage::CharCol, 15), "");

    page.SetEditText(1, 1, "12");  // no stream: only the text changes
    EXPECT_EQ(page.Cell(1, 1), "12");
    EXPECT_FALSE(page.Modified);
}

TEST(StreamPageTest, RefreshWithoutSelectKeepsTheCurrentCell)
{
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    page.FillPage(0x100, true);
    ASSERT_TRUE(page.SelectCell(9, 4));
    int events = 0;
    // The comma expression counts the call and returns true, so the handler never refuses a cell.
    page.OnSelectCell = [&](int, int) { return ++events, true; };

    page.FillPage(0x100, false);
    EXPECT_EQ(page.Col(), 9);
    EXPECT_EQ(page.Row(), 4);
    EXPECT_EQ(events, 0);
}

TEST(StreamPageTest, HostCanRefuseACellAndFillingIgnoresEditReports)
{
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    page.OnSelectCell = [&](int col, int row) {
        // Runs inside FillPage. If the edit were accepted here, FF would overwrite a byte the user
        // never touched.
        page.SetEditText(col, row, "FF");  // the editor's stale text during a refill
        return col != 3;
    };
    // 0x42 belongs to column 3, the one the handler refuses, so the current cell stays at column
    // 1.
    page.FillPage(0x42, true);
    EXPECT_EQ(page.Col(), 1) << "refused";
    EXPECT_TRUE(stream.Written.empty());
    EXPECT_FALSE(page.Modified);
}

TEST(StreamPageTest, StreamErrorsWhileTypingAreSwallowed)
{
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    stream.ThrowOnWrite = true;
    EXPECT_NO_THROW(page.TypeText("5"));
    // Modified reports bytes that reached the stream, so a failed write must not set it.
    EXPECT_FALSE(page.Modified);
}

TEST(StreamPageTest, StreamErrorsWhileFillingReachTheCallerWithStateRestored)
{
    TAddressStream stream;
    TStreamPage page;
    page.AttachStream(&stream);
    stream.SetPosition(77);
    stream.ThrowOnRead = true;
    EXPECT_THROW(page.FillPage(0x500, true), Exception);
    // The flag has to drop even when the read throws, since edits are ignored while a fill runs.
    EXPECT_FALSE(page.Filling());
    EXPECT_EQ(stream.Position(), 77);
}

TEST(StreamPageTest, AddressColumnShowsFileOffsetsOrProcessAddresses)
{
    TAddressStream stream;
    TStreamPage page(20);
    page.AttachStream(&stream);

    // -288 is 18 rows of 16 bytes below zero, so row 19 of this taller page shows address 0. With
    // 32 address bits the upper half of the negative address is cut off.
    page.FillPage(-288, true);
    EXPECT_EQ(page.Cell(0, 1), "FFFFFFFFFFFFFEE0");
    page.SetAddressBits(32);
    page.FillPage(-288, true);
    EXPECT_EQ(page.Cell(0, 1), "FFFFFEE0");
    EXPECT_EQ(page.Cell(0, 19), "00000000");

    page.SetAddressBits(64);
    page.FillPage(0x7FFF12345678, true);
    // Addresses above 32 bits take as many digits as they need, here 12, and are not padded to 16.
    EXPECT_EQ(page.Cell(0, 1), "7FFF12345670");
    EXPECT_EQ(page.Col(), 9);
}

}  // namespace
