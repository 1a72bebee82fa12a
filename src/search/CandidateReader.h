#pragma once
// Reads the candidates of a narrowing pass: candidates that lie close together form a run
// read as one range, and many runs go in one call where the stream can do that. Every
// candidate gets exactly the bytes a read of its own would deliver. Where a run comes
// short, the stream is asked where it can be read again (NextReadable): the candidates in
// between are dropped at once instead of being tried one by one (memory the game freed),
// and that stretch is remembered as unreadable. Only positioned calls: the stream may be
// shared with a lock pass or a window on another thread.

#include "core/Stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TCandidateReader {
public:
    // Reads `len` bytes at each of the `n` addresses into out + i * len; got[i] is what
    // candidate i's own read would deliver. A reader serves one pass (or one unchanging
    // stream): memory it found unreadable stays unreadable for it.
    void Read(TStream& stream, const uint64_t* addresses, size_t n, size_t len, uint8_t* out, int64_t* got);

private:
    // Candidates [first, last) read as the range [start, end).
    struct TRun {
        uint64_t start;
        uint64_t end;
        size_t first;
        size_t last;
    };
    // Hands out the `delivered` bytes of a run read into `bytes`; what lies behind them is
    // read again where the stream says it can be, else dropped.
    void Settle(TStream& stream, TRun run, const uint8_t* bytes, int64_t delivered);
    // Candidates [first, last) read one by one: where the stream cannot tell more.
    void ReadAlone(TStream& stream, size_t first, size_t last);
    [[nodiscard]] bool Unreadable(uint64_t address) const { return address >= FHoleStart && address < FHoleEnd; }

    static constexpr uint64_t kGap = 2048;           // bytes worth reading to save a call
    static constexpr uint64_t kMaxSpan = 256 * 1024;
    static constexpr uint64_t kCallBytes = 1 << 20;  // bytes of runs one call reads
    // The batch being read.
    const uint64_t* FAddresses = nullptr;
    size_t FLen = 0;
    uint8_t* FOut = nullptr;
    int64_t* FGot = nullptr;
    // Memory found unreadable.
    uint64_t FHoleStart = 0;
    uint64_t FHoleEnd = 0;
    std::vector<TRun> FRuns;
    std::vector<uint64_t> FStarts;
    std::vector<uint64_t> FLengths;
    std::vector<int64_t> FDelivered;
    std::vector<uint8_t> FBuffer;
    std::vector<uint8_t> FAgain;
    std::vector<uint64_t> FAloneAddresses;
    std::vector<uint8_t> FAloneBytes;
    std::vector<int64_t> FAloneGot;
};
