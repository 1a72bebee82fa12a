#include "SearchResults.h"

#include <algorithm>
#include <cstring>

void TSearchResults::Clear(int32_t dataSize)
{
    FAddresses.clear();
    FData.clear();
    FDataSize = std::clamp(dataSize, 0, MaxResultDataSize);
}

void TSearchResults::Add(uint64_t address, const uint8_t* data)
{
    FAddresses.push_back(address);
    FData.insert(FData.end(), data, data + FDataSize);
}

void TSearchResults::Truncate(size_t count)
{
    if (count >= FAddresses.size()) return;
    FAddresses.resize(count);
    FData.resize(count * static_cast<size_t>(FDataSize));
}

void TSearchResults::MoveEntry(size_t from, size_t to)
{
    if (from == to) return;
    FAddresses[to] = FAddresses[from];
    std::memmove(MutableData(to), Data(from), static_cast<size_t>(FDataSize));
}

void TSearchResults::Restride(int32_t dataSize)
{
    dataSize = std::clamp(dataSize, 0, MaxResultDataSize);
    if (dataSize == FDataSize) return;
    const size_t n = FAddresses.size();
    std::vector<uint8_t> data(n * static_cast<size_t>(dataSize), 0);
    const size_t keep = static_cast<size_t>(std::min(dataSize, FDataSize));
    for (size_t i = 0; i < n; ++i)
        std::memcpy(data.data() + i * static_cast<size_t>(dataSize), Data(i), keep);
    FData.swap(data);
    FDataSize = dataSize;
}

void TSearchResults::Reserve(size_t count)
{
    FAddresses.reserve(count);
    FData.reserve(count * static_cast<size_t>(FDataSize));
}

void TSearchResults::ShrinkToFit()
{
    FAddresses.shrink_to_fit();
    FData.shrink_to_fit();
}
