/*
 * Keeps the whole content in one vector. Read, Write and Seek share FPosition, while ReadAt and
 * NextReadable leave it alone. Seek stores the position unchecked, so it may be negative or past
 * the end, and Read and Write test for that themselves.
 */
#include "search/MemoryStream.h"

#include "core/Exceptions.h"
#include "platform/Files.h"

#include <algorithm>
#include <cstring>

int64_t TMemoryStream::Read(void* buffer, int64_t count)
{
    const auto size = static_cast<int64_t>(FData.size());
    if (count <= 0 || FPosition < 0 || FPosition >= size) return 0;
    // With 10 bytes held and the position at 7, a request for 5 delivers 3.
    const int64_t n = count < size - FPosition ? count : size - FPosition;
    std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::ReadAt(uint64_t position, void* buffer, int64_t count) const
{
    const auto size = static_cast<uint64_t>(FData.size());
    if (count <= 0 || position >= size) return 0;
    // Comparing with what is left avoids position + count, which could wrap for a huge position.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), size - position);
    std::memcpy(buffer, FData.data() + position, static_cast<size_t>(n));
    return static_cast<int64_t>(n);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0 || FPosition < 0) return 0;
    const int64_t end = FPosition + count;
    // With 4 bytes held and the position at 6, writing 2 lengthens the content to 8 and leaves
    // bytes 4 and 5 zero.
    if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end), 0);
    std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    // An offset of -4 from the end stands four bytes before it.
    case TSeekOrigin::soEnd: FPosition = static_cast<int64_t>(FData.size()) + offset; break;
    }
    return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize)
{
    FData.resize(static_cast<size_t>(newSize < 0 ? 0 : newSize), 0);
    if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::LoadFromFile(const std::string& fileName)
{
    std::vector<uint8_t> data;
    std::string error;
    if (!platform::ReadWholeFile(fileName, data, &error)) throw CannotOpenFile(fileName, error);
    // The file is read into a local vector first, so a failed load leaves content and position as
    // they were.
    FData.swap(data);
    FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const
{
    std::string error;
    if (!platform::WriteFileAtomically(fileName, FData.data(), FData.size(), &error))
        throw CannotCreateFile(fileName, error);
}

TReadable TMemoryStream::NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const
{
    const auto size = static_cast<uint64_t>(FData.size());
    if (position >= size) return TReadable::Nothing;
    start = position;
    end = size;
    return TReadable::Range;
}
