/*
 * Walks each region from its start, one span at a time, and reads fit - 1 bytes past each span, so
 * a match lying across two pieces is found once, by the piece that owns its first byte.
 */
#include "search/ScanPieces.h"

#include <algorithm>

std::vector<TScanPiece> SplitScanPieces(const TSearchRgns& regions, uint64_t pieceBytes, uint64_t fit, uint64_t step)
{
    std::vector<TScanPiece> pieces;
    const bool aligned = pieceBytes >= PageTableSpan;
    const uint64_t whole = std::max(pieceBytes, step) / step * step;
    for (size_t r = 0; r < regions.size(); ++r) {
        const TSearchRgn& rg = regions[r];
        if (rg.Size < fit) continue;
        const uint64_t end = rg.Address + rg.Size;
        for (uint64_t start = rg.Address; start + fit <= end && start >= rg.Address;) {
            uint64_t span = whole;
            if (aligned) {
                // For a region at 0x100000 with 2 MiB pieces and step 4, boundary is 0x200000 and
                // the first span 0x100000.
                const uint64_t boundary = (start + pieceBytes) / PageTableSpan * PageTableSpan;
                span = (boundary - rg.Address + step - 1) / step * step - (start - rg.Address);
            }
            span = std::min(span, end - start);
            pieces.push_back({r, start, span, std::min(span + fit - 1, end - start)});
            if (end - start <= span) break;
            start += span;
        }
    }
    return pieces;
}

uint64_t MaxPieceRead(uint64_t pieceBytes, uint64_t fit, uint64_t step)
{
    return pieceBytes + step + fit;
}
