#pragma once
// Runs the pieces of a scan on worker threads and hands their results to the calling
// thread strictly in piece order, so a parallel scan stores exactly what a sequential
// one would. Workers run at most a few pieces ahead, which bounds the memory held.

#include "search/MatchOffsets.h"
#include "search/SearchResults.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct TPieceResult {
    int64_t got = 0;                // bytes the piece's read delivered
    TMatchOffsets offsets;          // matching positions, ascending
    std::vector<uint8_t> found;     // pattern bytes of each match, as reported
    std::vector<uint8_t> stored;    // bytes kept for each match when they differ from `found`
    // `found` and `stored` hold the piece's bytes, a match's at its offset: dense matches of
    // a long pattern would take many times the piece in copies.
    bool whole = false;
    // `found` holds one copy of the bytes every match holds.
    bool alike = false;
    bool skipped = false;
    // The matches coded for the result store on the worker, where a piece has many.
    TSearchResults::TCoded coded;
};

// `work` (piece index, scratch buffer of the worker, result) may run on any thread;
// `consume` (piece index, result) runs on the calling thread in order and returns false
// to end the run. Exceptions from `consume` end the run and pass to the caller.
void RunPieces(size_t count, int threads, const std::function<void(size_t, std::vector<uint8_t>&, TPieceResult&)>& work,
               const std::function<bool(size_t, TPieceResult&)>& consume);
