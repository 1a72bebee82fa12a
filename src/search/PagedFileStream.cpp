#include "search/PagedFileStream.h"

#include "core/Exceptions.h"

#include <algorithm>
#include <cstring>

bool TPagedFileStream::ReadUnedited(uint64_t position, uint8_t* out, size_t count) const
{
    size_t fromFile = 0;
    if (position < FFileBytes) {
        fromFile = static_cast<size_t>(std::min<uint64_t>(count, FFileBytes - position));
        if (FFile.ReadAt(position, out, fromFile) != fromFile) return false;
    }
    std::memset(out + fromFile, 0, count - fromFile);
    return true;
}

int64_t TPagedFileStream::ReadAt(uint64_t position, void* buffer, int64_t count) const
{
    const auto size = static_cast<uint64_t>(FSize);
    if (count <= 0 || position >= size) return 0;
    const uint64_t end = position + std::min<uint64_t>(static_cast<uint64_t>(count), size - position);
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t at = position;
    while (at < end) {
        const uint64_t page = at / PageSize;
        auto it = FPages.lower_bound(page);
        if (it != FPages.end() && it->first == page) {
            const uint64_t take = std::min<uint64_t>(end, (page + 1) * PageSize) - at;
            std::memcpy(out + (at - position), it->second.data() + at % PageSize, static_cast<size_t>(take));
            at += take;
            continue;
        }
        // Up to the next edited page in one read.
        const uint64_t stop = it == FPages.end() ? end : std::min<uint64_t>(end, it->first * PageSize);
        if (!ReadUnedited(at, out + (at - position), static_cast<size_t>(stop - at)))
            return static_cast<int64_t>(at - position);
        at = stop;
    }
    return static_cast<int64_t>(end - position);
}

int64_t TPagedFileStream::Read(void* buffer, int64_t count)
{
    if (FPosition < 0) return 0;
    const int64_t n = ReadAt(static_cast<uint64_t>(FPosition), buffer, count);
    FPosition += n;
    return n;
}

std::vector<uint8_t>& TPagedFileStream::EditablePage(uint64_t index)
{
    auto it = FPages.find(index);
    if (it != FPages.end()) return it->second;
    std::vector<uint8_t> page(PageSize, 0);
    const uint64_t start = index * PageSize;
    if (start < static_cast<uint64_t>(FSize)) {
        const auto valid = static_cast<size_t>(std::min<uint64_t>(PageSize, static_cast<uint64_t>(FSize) - start));
        if (!ReadUnedited(start, page.data(), valid)) throw Exception("Stream read error");
    }
    return FPages.emplace(index, std::move(page)).first->second;
}

int64_t TPagedFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0 || FPosition < 0) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    const auto start = static_cast<uint64_t>(FPosition);
    const uint64_t end = start + static_cast<uint64_t>(count);
    for (uint64_t at = start; at < end;) {
        std::vector<uint8_t>& page = EditablePage(at / PageSize);
        const uint64_t take = std::min<uint64_t>(end, (at / PageSize + 1) * PageSize) - at;
        std::memcpy(page.data() + at % PageSize, in + (at - start), static_cast<size_t>(take));
        at += take;
    }
    FSize = std::max<int64_t>(FSize, static_cast<int64_t>(end));
    FPosition = static_cast<int64_t>(end);
    return count;
}

int64_t TPagedFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TPagedFileStream::SetSize(int64_t newSize)
{
    newSize = std::max<int64_t>(newSize, 0);
    if (newSize < FSize) {
        // What is cut off reads as zero when the content grows again.
        const auto cut = static_cast<uint64_t>(newSize);
        FFileBytes = std::min(FFileBytes, cut);
        FPages.erase(FPages.lower_bound((cut + PageSize - 1) / PageSize), FPages.end());
        if (auto it = FPages.find(cut / PageSize); it != FPages.end())
            std::fill(it->second.begin() + static_cast<int64_t>(cut % PageSize), it->second.end(), 0);
    }
    FSize = newSize;
    if (FPosition > newSize) FPosition = newSize;
}

void TPagedFileStream::LoadFromFile(const std::string& fileName)
{
    platform::TReadOnlyFile file;
    std::string error;
    if (!file.Open(fileName, &error))
        throw CannotOpenFile(fileName, error);
    FFile = std::move(file);
    FFileBytes = FFile.Size();
    FSize = static_cast<int64_t>(FFileBytes);
    FPosition = 0;
    FPages.clear();
}

void TPagedFileStream::SaveToFile(const std::string& fileName) const
{
    std::string error;
    const bool ok = platform::WriteFileAtomically(
        fileName, static_cast<uint64_t>(FSize),
        [this](uint64_t offset, void* buffer, size_t count) {
            return ReadAt(offset, buffer, static_cast<int64_t>(count)) == static_cast<int64_t>(count);
        },
        &error);
    if (!ok) throw CannotCreateFile(fileName, error);
}

std::vector<uint8_t> TPagedFileStream::Bytes() const
{
    std::vector<uint8_t> bytes(static_cast<size_t>(FSize));
    bytes.resize(static_cast<size_t>(ReadAt(0, bytes.data(), FSize)));
    return bytes;
}
