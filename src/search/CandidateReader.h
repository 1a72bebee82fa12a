#pragma once
// Reads the candidates of a narrowing pass: candidates that lie close together are read
// with one read of the span they share, the others many at a time through ReadPieces.
// Every candidate gets exactly the bytes a read of its own would deliver. Only positioned
// calls: the stream may be shared with a lock pass or a window on another thread.

#include "core/Stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TCandidateReader {
public:
    // Reads `len` bytes at each of the `n` addresses into out + i * len; got[i] is what
    // candidate i's own read would deliver.
    void Read(TStream& stream, const uint64_t* addresses, size_t n, size_t len, uint8_t* out, int64_t* got);

private:
    static constexpr uint64_t kGap = 2048;           // bytes worth reading to save a call
    static constexpr uint64_t kMaxSpan = 256 * 1024;
    std::vector<uint8_t> FSpan;
    std::vector<size_t> FLoose;
    std::vector<uint64_t> FAddresses;
    std::vector<uint8_t> FBytes;
    std::vector<int64_t> FGot;
};
