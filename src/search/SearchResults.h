#pragma once
// Store of search results without a count limit, in bounded memory. Results go into
// blocks of a few thousand: addresses as one stride or as coded differences, pattern
// bytes kept once where a block's results all hold the same bytes. Blocks beyond a memory
// budget move to an unnamed scratch file. A store may instead take each result's bytes
// from a stream at the result's address (the snapshot that a snapshot pass compared
// with), where they already are.

#include "core/Exceptions.h"
#include "core/Stream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCandidateReader;
namespace platform {
class TTempFile;
}

inline constexpr int MaxResultDataSize = 512;
inline constexpr size_t DefaultResultMemoryBudget = size_t{64} << 20;

// Results beyond the memory budget that the scratch file cannot take (a full disk, a file
// size limit, a quota): raised once by the Add or Finish that found it, so the pass ends
// there instead of the store growing in memory.
class EResultSpillError : public Exception {
public:
    using Exception::Exception;
};

// Where the bytes of results being added lie.
enum class TResultBytes {
    AtOffsets,        // result k's at data + offsets[k] (a piece's bytes)
    OneAfterAnother,  // result k's at data + k * DataSize()
    AllAlike,         // every result's at data
};

// One result as callers read it; Data points into the store and stays valid until the
// next read of the store or until it changes.
struct TSearchResult {
    uint64_t Address = 0;
    int32_t Size = 0;
    const uint8_t* Data = nullptr;
};

class TSearchResults {
    struct Block {
        uint64_t first = 0;
        uint64_t stride = 0;
        uint64_t fileOffset = 0;
        uint32_t count = 0;
        uint32_t addressBytes = 0;  // differences before the data; 0: one stride
        uint32_t size = 0;          // bytes of the coded block
        uint8_t width = 0;          // each difference in 1 or 2 bytes; 0: coded by size
        bool alike = false;         // one copy of the data for all results
        bool inFile = false;
        std::vector<uint8_t> bytes;
    };

public:
    // Results coded into blocks away from the store, on a scan's worker thread while its
    // piece is at hand, which the store then takes as they are (AddCoded).
    class TCoded {
    public:
        [[nodiscard]] size_t Count() const { return FCount; }

    private:
        friend class TSearchResults;
        std::vector<Block> FBlocks;
        size_t FCount = 0;
    };
    // What a store keeps of each result, for coding away from it.
    struct TCoding {
        int32_t DataSize = 0;
        bool KeepData = false;
    };

    TSearchResults();
    ~TSearchResults();
    TSearchResults(const TSearchResults&) = delete;
    TSearchResults& operator=(const TSearchResults&) = delete;
    void Swap(TSearchResults& other) noexcept;

    [[nodiscard]] uint32_t Count() const { return static_cast<uint32_t>(FCount); }
    [[nodiscard]] int32_t DataSize() const { return FDataSize; }
    // Random access decodes the block holding result i (read from the scratch file when
    // it was moved there); reading neighbours after it costs nothing more.
    [[nodiscard]] TSearchResult operator[](size_t i) const;
    [[nodiscard]] uint64_t Address(size_t i) const;
    [[nodiscard]] const uint8_t* Data(size_t i) const;

    // Empties the store; every result keeps `dataSize` bytes, taken from `source` at its
    // address when a source is given (Add's bytes are then not kept).
    void Clear(int32_t dataSize = 0, std::shared_ptr<TStream> source = {});
    // Raises EResultSpillError (once) when the results pass the memory budget and the
    // scratch file cannot take them; the store keeps what it holds then, and later calls
    // keep it in memory beside the budget by at most a block.
    void Add(uint64_t address, const uint8_t* data);
    // Adds the results base + offsets[k] (k < count) as Add one by one would, block by
    // block, their bytes where `bytes` says. A spill error ends it where Add would have.
    void AddMany(uint64_t base, const uint32_t* offsets, size_t count, const uint8_t* data, TResultBytes bytes);
    // The same for absolute addresses, result k's bytes at data + k * DataSize().
    void AddMany(const uint64_t* addresses, size_t count, const uint8_t* data);
    [[nodiscard]] TCoding Coding() const { return {FDataSize, KeepsData()}; }
    // Codes the results base + offsets[k] (offsets ascending) with their bytes as AddMany
    // would keep them, appending to `into`; touches no store, so any thread may run it.
    static void Code(const TCoding& coding, uint64_t base, const uint32_t* offsets, size_t count, const uint8_t* data,
                     TResultBytes bytes, TCoded& into);
    // Takes coded results (of a store with this one's coding) after those added so far. A
    // spill error ends it where adding them one by one would have.
    void AddCoded(TCoded&& coded);
    // Closes the block being filled; the sequential reads below see every result then.
    // May raise EResultSpillError as Add does.
    void Finish();
    // Where blocks go beyond `budget` bytes of memory (the temporary folder when empty).
    void SetMemoryBudget(size_t budget, const std::string& spillFolder);
    // Moves every block to the scratch file (a kept store that is seldom read); false when
    // the file would not take them (they stay where they were).
    bool SpillAll();
    [[nodiscard]] size_t MemoryUsed() const { return FMemoryUsed; }
    [[nodiscard]] bool Spilled() const { return FSpilled; }

    // Sequential reading of a finished store, block by block: the addresses of block b
    // and, when `data` is given, their bytes (DataSize each, zero where a source could
    // not deliver them).
    [[nodiscard]] size_t BlockCount() const { return FBlocks.size(); }
    void ReadBlock(size_t b, std::vector<uint64_t>& addresses, std::vector<uint8_t>* data) const;

private:
    struct Cache;
    template <typename Where>
    void AppendData(size_t open, size_t take, Where where);
    // Results keep bytes of their own (not read from a source at their address).
    [[nodiscard]] bool KeepsData() const { return !FSource && FDataSize > 0; }
    void CloseBlock();
    // Codes n addresses (address(k), k < n) into a new block with room for `dataBytes`
    // after them; returns where the data goes.
    template <typename AddressAt>
    static uint8_t* CodeAddresses(Block& block, size_t n, AddressAt address, size_t dataBytes,
                                  std::vector<uint8_t>& scratch);
    void AppendBlock(Block&& block);
    void SpillBlocks();
    [[nodiscard]] std::vector<uint8_t> BlockBytes(const Block& block) const;
    void DecodeBlock(const Block& block, std::vector<uint64_t>& addresses, std::vector<uint8_t>* data) const;
    // Block index of result i (finished blocks only).
    [[nodiscard]] size_t FindBlock(size_t i) const;
    const uint8_t* CachedData(size_t i) const;
    uint64_t CachedAddress(size_t i) const;

    std::vector<Block> FBlocks;
    std::vector<uint64_t> FStarts;  // index of each block's first result
    size_t FCount = 0;
    size_t FFinished = 0;  // results in finished blocks
    int32_t FDataSize = 0;
    std::shared_ptr<TStream> FSource;
    // The block being filled.
    std::vector<uint64_t> FOpenAddresses;
    std::vector<uint8_t> FOpenData;
    bool FOpenAlike = true;  // every result of the open block holds the same bytes
    std::vector<uint8_t> FCoded;  // where a closing block is coded before its one copy

    size_t FBudget = DefaultResultMemoryBudget;
    std::string FSpillFolder;
    size_t FMemoryUsed = 0;
    bool FSpilled = false;
    bool FSpillFailed = false;
    std::unique_ptr<platform::TTempFile> FFile;

    std::unique_ptr<Cache> FCache;
    std::unique_ptr<std::mutex> FCacheMutex;
};
