#pragma once
// The stream editor grid without a widget: which stream bytes one page shows, the text
// of every cell, the current cell and the rules by which typing changes the stream.
// TStreamEditor only draws this and forwards keys and clicks; tests drive it directly.

#include "core/Stream.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TStreamPage {
public:
    static constexpr int ColCount = 18;
    static constexpr int CharCol = 17;      // the row's bytes as characters
    static constexpr int BytesPerRow = 16;
    static constexpr int DefaultRowCount = 16;  // title row + 15 data rows

    // Asked before the current cell moves (by the user or by FillPage); false keeps it.
    using TSelectCellEvent = std::function<bool(int col, int row)>;

    explicit TStreamPage(int rowCount = DefaultRowCount);
    TStreamPage(const TStreamPage&) = delete;
    TStreamPage& operator=(const TStreamPage&) = delete;

    // Rows including the title row; at least 2. Data cells of new rows start empty.
    [[nodiscard]] int RowCount() const { return static_cast<int>(FCells.size()); }
    void SetRowCount(int rowCount);
    [[nodiscard]] int PageBytes() const { return (RowCount() - 1) * BytesPerRow; }

    // The stream shown; not owned. Attaching another one fills the page at its position.
    [[nodiscard]] TStream* Stream() const { return FStream; }
    void AttachStream(TStream* stream);

    // Shows the page that holds `address` (rounded down to 16) with one Read; bytes the
    // stream does not deliver show "??". The stream's position is kept. With `select`
    // the address's cell (always in row 1) becomes current.
    void FillPage(int64_t address, bool select);

    // Report of the cell editor's text (every change). Writes the low byte of valid
    // hexadecimal text at once; ignored while filling, on "??" cells and on the
    // character column. Stream errors here are swallowed: the next fill shows the truth.
    void SetEditText(int col, int row, const std::string& text);

    // Moves the current cell to a data cell if OnSelectCell agrees. Returns the verdict.
    bool SelectCell(int col, int row);
    [[nodiscard]] int Col() const { return FCol; }
    [[nodiscard]] int Row() const { return FRow; }
    // The character column can be entered but never edited.
    [[nodiscard]] bool EditingAllowed() const { return FCol != CharCol; }

    // Typing into the current cell: the first key after entering a cell replaces its
    // text, later keys append; EraseChar removes the last character. Both end in
    // SetEditText with the editor's new text.
    void TypeText(const std::string& chars);
    void EraseChar();
    [[nodiscard]] bool ReplacePending() const { return FReplacePending; }

    // Stream address of a cell's byte (character column: first byte of the next row).
    [[nodiscard]] uint64_t CellAddress(int col, int row) const;

    // Cell texts: column 0 the row address, 1..16 two hex digits or "??", 17 the row's
    // raw bytes (below 1A shown as "."), row 0 the titles (UTF-8).
    [[nodiscard]] const std::string& Cell(int col, int row) const;
    // What a cell draws: the character column decoded as GB18030, others as they are.
    [[nodiscard]] QString DisplayText(int col, int row) const;

    [[nodiscard]] std::vector<std::string> TitleLine() const { return FCells[0]; }
    void SetTitleLine(const std::vector<std::string>& titles);

    // Address column shows the low 32 bits in eight digits (file offsets), or the full
    // 64-bit address in at least eight digits (process memory).
    [[nodiscard]] int AddressBits() const { return FAddressBits; }
    void SetAddressBits(int bits) { FAddressBits = bits == 32 ? 32 : 64; }

    uint64_t PageAddress = 0;
    bool Modified = false;
    [[nodiscard]] bool Filling() const { return FFilling; }

    TSelectCellEvent OnSelectCell;
    // Raised after a typed byte went to the stream (hosts refresh what shows it).
    std::function<void(int col, int row)> OnWrite;
    // Raised after cell texts or the current cell changed (the widget repaints).
    std::function<void()> OnChange;

private:
    void Changed() const;
    [[nodiscard]] std::string AddressText(uint64_t address) const;
    bool MoveTo(int col, int row);

    std::vector<std::vector<std::string>> FCells;  // [row][col]
    TStream* FStream = nullptr;
    bool FFilling = false;
    bool FReplacePending = true;
    int FCol = 1;
    int FRow = 1;
    int FAddressBits = 64;
};

// Decodes up to sixteen raw bytes of the character column as GB18030 for drawing:
// control characters (which have no glyph) draw as ".", multi-byte sequences as one
// character, bytes that start no valid sequence as U+FFFD, so every byte stays visible.
[[nodiscard]] QString DecodeCharColumn(const std::string& raw);

// Parses text of one or more hexadecimal digits (either case) whose value fits 32 bits.
[[nodiscard]] bool ParseHexCell(const std::string& text, uint32_t& value);
