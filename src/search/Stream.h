#pragma once
// The one seekable byte stream interface used by the engine, the grid and the editors.
// Positions and sizes are signed 64-bit.

#include <cstdint>

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
public:
    virtual ~TStream() = default;

    // Returns the number of bytes delivered (0 when nothing could be read).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Returns the number of bytes written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Returns the new position.
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual void SetSize(int64_t newSize) = 0;

    [[nodiscard]] int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
    [[nodiscard]] int64_t Size() {
        const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
        const int64_t size = Seek(0, TSeekOrigin::soEnd);
        Seek(pos, TSeekOrigin::soBeginning);
        return size;
    }

    // Reads `count` pieces of `length` bytes at the given positions into `out`
    // (piece i at out + i * length) and stores each piece's delivered byte count in
    // `got`. Streams that can fetch many pieces in one call override this.
    virtual void ReadPieces(const uint64_t* positions, int64_t count, int64_t length,
                            uint8_t* out, int64_t* got);

    // Streams whose reads do not depend on the stream position can be read by several
    // threads at once through ReadAt (the parallel full scan uses this).
    [[nodiscard]] virtual bool CanReadAt() const { return false; }
    virtual int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const;
};
