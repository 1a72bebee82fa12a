/*
 * Keeps one page of a byte stream as a grid of text cells, with an address column, hex cells and a
 * character column, and writes edited bytes back. FillPage loads the page and sets PageAddress,
 * from which CellAddress later derives the stream offset of an edit. TypeText and EraseChar build
 * the new cell text, and SetEditText stores it, parses it and writes the byte. FFilling blocks
 * edits while a page loads, and FReplacePending decides whether typing replaces the cell or
 * appends to it.
 */
#include "hexgrid/StreamPage.h"

#include "core/KRTUtils.h"

#include <QStringDecoder>

#include <cstdio>

namespace {

// Marks a cell whose byte could not be read; the editing methods compare against this text and
// leave such cells alone.
constexpr char kUnreadable[] = "??";

// Sets a flag for the lifetime of the object, also when an exception leaves.
class FlagGuard {
public:
    explicit FlagGuard(bool& flag) : FFlag(flag) { FFlag = true; }
    ~FlagGuard() { FFlag = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& FFlag;
};

// Puts the stream back where its user left it, so reading a page or writing a byte does not move
// the caller's position.
class PositionGuard {
public:
    explicit PositionGuard(TStream& s) : FStream(s), FPos(s.Position()) {}
    ~PositionGuard()
    {
        // An exception leaving a destructor would end the program.
        try {
            FStream.SetPosition(FPos);
        } catch (...) {
            // A stream that fails to seek back has already reported the first error.
        }
    }
    PositionGuard(const PositionGuard&) = delete;
    PositionGuard& operator=(const PositionGuard&) = delete;

private:
    TStream& FStream;
    int64_t FPos;
};

std::string HexByte(uint8_t b)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[b >> 4], digits[b & 15]};
}

// Bytes from 0x1A up stay raw, because DecodeCharColumn needs the original high bytes to recognise
// multi-byte characters.
char CharCell(uint8_t b)
{
    return b < 0x1A ? '.' : static_cast<char>(b);
}

bool IsGbTrail2(uint8_t b)
{
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// Decodes one complete multi-byte sequence; false when GB18030 has no character for it.
bool DecodeGb(const char* bytes, int length, QString& out)
{
    // Stateless makes a truncated sequence an error instead of keeping it for a later call.
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    const QString s = decoder.decode(QByteArrayView(bytes, length));
    if (decoder.hasError() || s.isEmpty() || s.contains(QChar::ReplacementCharacter)) return false;
    out += s;
    return true;
}

// Removes a whole character: for E4 B8 AD it drops AD and B8, which are continuation bytes, then
// E4, and stops.
void PopLastUtf8Char(std::string& s)
{
    while (!s.empty()) {
        const auto c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;  // stop after the first byte of the character
    }
}

}  // namespace

// Turns raw row bytes into text, so the result can be shorter than the row: 41 D6 D0 00 gives "A",
// one Chinese character and a dot.
QString DecodeCharColumn(const std::string& raw)
{
    QString out;
    const size_t n = raw.size();
    size_t i = 0;
    while (i < n) {
        const auto b = static_cast<uint8_t>(raw[i]);
        if (b < 0x20 || b == 0x7F) {
            out += QLatin1Char('.');  // control characters have no glyph to draw
            ++i;
        } else if (b < 0x80) {
            out += QLatin1Char(static_cast<char>(b));
            ++i;
        } else {
            const auto at = [&](size_t k) { return static_cast<uint8_t>(raw[k]); };
            // The second byte of a four-byte sequence is 0x30 to 0x39, outside the range of
            // IsGbTrail2, so trying two bytes first cannot split one.
            if (b >= 0x81 && b <= 0xFE && i + 1 < n && IsGbTrail2(at(i + 1)) && DecodeGb(raw.data() + i, 2, out)) {
                i += 2;
            } else if (b >= 0x81 && b <= 0xFE && i + 3 < n && at(i + 1) >= 0x30 && at(i + 1) <= 0x39 &&
                       at(i + 2) >= 0x81 && at(i + 2) <= 0xFE && at(i + 3) >= 0x30 && at(i + 3) <= 0x39 &&
                       DecodeGb(raw.data() + i, 4, out)) {
                i += 4;
            } else {
                // Skipping a single byte lets decoding resume at the next one; a lead byte cut off
                // at the end of the row also lands here.
                out += QChar(QChar::ReplacementCharacter);
                ++i;
            }
        }
    }
    return out;
}

bool ParseHexCell(const std::string& text, uint32_t& value)
{
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else return false;
        v = (v << 4) | static_cast<uint64_t>(d);
        // Checked after each digit, so v cannot overflow 64 bits however long the text is; value
        // stays untouched on failure.
        if (v > 0xFFFFFFFFull) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

TStreamPage::TStreamPage(int rowCount)
{
    SetRowCount(rowCount);
}

void TStreamPage::SetRowCount(int rowCount)
{
    // Row 0 holds the titles, so two rows are the least that leave a data row for the selection.
    if (rowCount < 2) rowCount = 2;
    FCells.resize(static_cast<size_t>(rowCount), std::vector<std::string>(ColCount));
    if (FRow >= rowCount) FRow = rowCount - 1;
    Changed();
}

void TStreamPage::AttachStream(TStream* stream)
{
    if (stream == FStream) return;
    FStream = stream;
    FillPage(FStream ? FStream->Position() : 0, true);
}

std::string TStreamPage::AddressText(uint64_t address) const
{
    if (FAddressBits == 32) {
        char buf[12];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(address & 0xFFFFFFFFu));
        return buf;
    }
    return AddressToText(address);
}

void TStreamPage::FillPage(int64_t address, bool select)
{
    // Declared before the flag guard and therefore destroyed after it: OnChange runs on each way
    // out, with FFilling already cleared.
    struct NotifyOnExit {
        const TStreamPage& page;
        ~NotifyOnExit() { page.Changed(); }
    } notify{*this};
    FlagGuard filling(FFilling);

    const int rows = RowCount();
    if (!FStream) {
        for (int r = 1; r < rows; ++r)
            for (int c = 1; c < ColCount; ++c) FCells[r][c].clear();
        return;
    }

    std::vector<uint8_t> buffer(static_cast<size_t>(PageBytes()));
    int64_t got = 0;
    uint64_t start = 0;
    {
        PositionGuard keep(*FStream);
        // Rows start at multiples of 16: address 0x1237 loads the page from 0x1230.
        start = static_cast<uint64_t>(FStream->Seek(address & ~int64_t{15}, TSeekOrigin::soBeginning));
        PageAddress = start;
        got = FStream->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
    }
    if (got < 0) got = 0;

    for (int r = 1; r < rows; ++r) {
        const uint64_t base = start + static_cast<uint64_t>(r - 1) * BytesPerRow;
        auto& row = FCells[r];
        row[0] = AddressText(base);
        std::string chars(BytesPerRow, '.');
        for (int c = 1; c <= BytesPerRow; ++c) {
            const int64_t i = static_cast<int64_t>(r - 1) * BytesPerRow + (c - 1);
            if (i < got) {
                const uint8_t b = buffer[static_cast<size_t>(i)];
                row[c] = HexByte(b);
                chars[static_cast<size_t>(c - 1)] = CharCell(b);
            } else {
                row[c] = kUnreadable;
            }
        }
        row[CharCol] = chars;
    }

    if (select) {
        // An address below start wraps to a huge unsigned offset and fails the range check. For
        // 0x1237 on a page at 0x1230 the offset is 7, which selects column 8 of row 1.
        const uint64_t offset = static_cast<uint64_t>(address) - start;
        if (offset < static_cast<uint64_t>(PageBytes())) {
            if (MoveTo(static_cast<int>(offset % BytesPerRow) + 1, static_cast<int>(offset / BytesPerRow) + 1))
                FReplacePending = true;
        }
    }
}

void TStreamPage::SetEditText(int col, int row, const std::string& text)
{
    if (FFilling) return;
    if (row < 1 || row >= RowCount() || col < 1 || col >= ColCount) return;
    if (col == CharCol) return;
    std::string& cell = FCells[row][col];
    if (cell == kUnreadable) return;

    try {
        // The typed text is kept even when it is no hex number; in that case the stream is not
        // touched.
        cell = text;
        uint32_t value = 0;
        if (!FStream || !ParseHexCell(text, value)) {
            Changed();
            return;
        }
        // The low byte counts, so typing 5, A, 3 into a freshly selected cell writes 05, 5A and
        // then A3.
        const auto b = static_cast<uint8_t>(value & 0xFF);
        std::string& chars = FCells[row][CharCol];
        if (chars.size() < BytesPerRow) chars.resize(BytesPerRow, '.');
        chars[static_cast<size_t>(col - 1)] = static_cast<char>(b);
        {
            PositionGuard keep(*FStream);
            FStream->Seek(static_cast<int64_t>(CellAddress(col, row)), TSeekOrigin::soBeginning);
            FStream->Write(&b, 1);
        }
        Modified = true;
    } catch (...) {
        // A failed write shows at the next fill; typing must not raise.
        Changed();
        return;
    }
    Changed();
    if (OnWrite) OnWrite(col, row);
}

// OnSelectCell can veto the move. Notifying is left to the callers, so FillPage reports once for
// page and selection together.
bool TStreamPage::MoveTo(int col, int row)
{
    if (OnSelectCell && !OnSelectCell(col, row)) return false;
    FCol = col;
    FRow = row;
    return true;
}

bool TStreamPage::SelectCell(int col, int row)
{
    if (row < 1 || row >= RowCount() || col < 1 || col >= ColCount) return false;
    // Selecting the current cell again leaves FReplacePending alone, so typing in progress goes on
    // appending.
    if (col == FCol && row == FRow) return true;
    if (!MoveTo(col, row)) return false;
    FReplacePending = true;
    Changed();
    return true;
}

void TStreamPage::TypeText(const std::string& chars)
{
    if (chars.empty() || !EditingAllowed()) return;
    const std::string& cell = Cell(FCol, FRow);
    if (cell == kUnreadable) return;
    // The first input after a selection replaces the old text, later input extends it.
    const std::string text = (FReplacePending ? std::string() : cell) + chars;
    FReplacePending = false;
    SetEditText(FCol, FRow, text);
}

void TStreamPage::EraseChar()
{
    if (!EditingAllowed()) return;
    const std::string& cell = Cell(FCol, FRow);
    if (cell == kUnreadable) return;
    // Right after a selection this empties the whole cell; empty text does not parse, so the byte
    // in the stream stays.
    std::string text = FReplacePending ? std::string() : cell;
    PopLastUtf8Char(text);
    FReplacePending = false;
    SetEditText(FCol, FRow, text);
}

// Inverse of the selection arithmetic in FillPage; column 1 of row 1 is PageAddress itself.
uint64_t TStreamPage::CellAddress(int col, int row) const
{
    return PageAddress + static_cast<uint64_t>(row - 1) * BytesPerRow + static_cast<uint64_t>(col - 1);
}

const std::string& TStreamPage::Cell(int col, int row) const
{
    static const std::string empty;
    if (row < 0 || row >= RowCount() || col < 0 || col >= ColCount) return empty;
    return FCells[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

QString TStreamPage::DisplayText(int col, int row) const
{
    const std::string& text = Cell(col, row);
    // The title in row 0 is UTF-8 like the other cells; below it this column holds raw bytes.
    if (col == CharCol && row > 0) return DecodeCharColumn(text);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void TStreamPage::SetTitleLine(const std::vector<std::string>& titles)
{
    auto& row = FCells[0];
    for (size_t c = 0; c < row.size(); ++c) row[c] = c < titles.size() ? titles[c] : std::string();
    Changed();
}

void TStreamPage::Changed() const
{
    if (OnChange) OnChange();
}
