/*
 * Fallback bodies for the positioned calls of TStream. ReadFrom chooses between the cursor-free
 * ReadAt and a seek followed by Read, and ReadPieces goes through it; ReadRanges relies on ReadAt
 * alone. Where the cursor is moved, a scope guard restores it.
 */
#include "core/Stream.h"

namespace {

// Puts a stream's position back however the access leaves.
class TPositionKeeper {
public:
    explicit TPositionKeeper(TStream& stream) : FStream(stream), FPosition(stream.Position()) {}
    ~TPositionKeeper() { FStream.SetPosition(FPosition); }
    TPositionKeeper(const TPositionKeeper&) = delete;
    TPositionKeeper& operator=(const TPositionKeeper&) = delete;

private:
    TStream& FStream;
    int64_t FPosition;
};

}  // namespace

void TStream::ReadPieces(const uint64_t* positions, int64_t count, int64_t length,
                         uint8_t* out, int64_t* got)
{
    // Slots are `length` apart even after a short read, and later pieces are still tried.
    for (int64_t i = 0; i < count; ++i) got[i] = ReadFrom(positions[i], out + i * length, length);
}

size_t TStream::ReadRanges(const uint64_t* positions, const uint64_t* lengths, size_t count, uint8_t* out,
                           int64_t* got) const
{
    for (size_t i = 0; i < count; ++i) {
        got[i] = ReadAt(positions[i], out, static_cast<int64_t>(lengths[i]));
        out += lengths[i];
        // Lengths 4, 8, 4 with 5 bytes delivered for the second return 2; got[2] stays unwritten.
        if (got[i] < static_cast<int64_t>(lengths[i])) return i + 1;
    }
    return count;
}

TReadable TStream::NextReadable(uint64_t, uint64_t&, uint64_t&) const
{
    return TReadable::Unknown;
}

int64_t TStream::ReadAt(uint64_t, void*, int64_t) const
{
    return 0;
}

int64_t TStream::WriteAt(uint64_t position, const void* buffer, int64_t count)
{
    // Must precede SetPosition, since it records the position to restore.
    TPositionKeeper keep(*this);
    SetPosition(static_cast<int64_t>(position));
    return Write(buffer, count);
}

int64_t TStream::ReadFrom(uint64_t position, void* buffer, int64_t count)
{
    if (CanReadAt()) return ReadAt(position, buffer, count);
    TPositionKeeper keep(*this);
    SetPosition(static_cast<int64_t>(position));
    return Read(buffer, count);
}
