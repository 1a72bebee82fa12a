#pragma once
// Compact store of search results: one address and the kept pattern bytes per result
// (all results of a pass keep the same number of bytes).

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int MaxResultDataSize = 512;

// One result as callers read it; Data points into the store and stays valid until the
// store changes.
struct TSearchResult {
    uint64_t Address = 0;
    int32_t Size = 0;
    const uint8_t* Data = nullptr;
};

class TSearchResults {
public:
    [[nodiscard]] uint32_t Count() const { return static_cast<uint32_t>(FAddresses.size()); }
    [[nodiscard]] int32_t DataSize() const { return FDataSize; }
    [[nodiscard]] TSearchResult operator[](size_t i) const
    {
        return {FAddresses[i], FDataSize, FData.data() + i * static_cast<size_t>(FDataSize)};
    }
    [[nodiscard]] uint64_t Address(size_t i) const { return FAddresses[i]; }
    [[nodiscard]] const uint8_t* Data(size_t i) const { return FData.data() + i * static_cast<size_t>(FDataSize); }
    [[nodiscard]] uint8_t* MutableData(size_t i) { return FData.data() + i * static_cast<size_t>(FDataSize); }

    // Empties the store and sets the number of bytes each result keeps.
    void Clear(int32_t dataSize = 0);
    void Add(uint64_t address, const uint8_t* data);
    // Keeps the first `count` results.
    void Truncate(size_t count);
    // Copies result `from` onto position `to` (to <= from), for in-place compaction.
    void MoveEntry(size_t from, size_t to);
    // Changes the kept byte count of every result, keeping the first bytes.
    void Restride(int32_t dataSize);
    void Reserve(size_t count);
    // Frees memory beyond what the results use.
    void ShrinkToFit();

private:
    std::vector<uint64_t> FAddresses;
    std::vector<uint8_t> FData;
    int32_t FDataSize = 0;
};
