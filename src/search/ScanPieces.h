#pragma once
// How a full scan or a snapshot pass cuts its regions into the pieces its threads read.

#include "search/uSearch.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One piece: positions start + k * step below start + span, read with enough bytes after
// it for the last pattern to fit.
struct TScanPiece {
    size_t region;
    uint64_t start;
    uint64_t span;     // bytes of positions this piece owns
    uint64_t readLen;  // bytes read
};

// The game's kernel maps 2 MiB of memory with one page table and locks the table for
// every page it hands to a read: two threads reading in one table wait for each other.
inline constexpr uint64_t PageTableSpan = uint64_t{2} << 20;

// Cuts the regions into pieces of `pieceBytes` rounded down to the step, each starting a
// multiple of `step` from its region's start. Pieces of a page table's span or more end
// at the end of a page table instead (rounded up to the step), so that threads reading
// neighbouring pieces never share a table. `fit`: the pattern size.
[[nodiscard]] std::vector<TScanPiece> SplitScanPieces(const TSearchRgns& regions, uint64_t pieceBytes, uint64_t fit,
                                                      uint64_t step);
// The bytes a piece's reads may need: its span and the pattern after it.
[[nodiscard]] uint64_t MaxPieceRead(uint64_t pieceBytes, uint64_t fit, uint64_t step);
