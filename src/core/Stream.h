#pragma once
// The one seekable byte stream interface used by the engine, the grid and the editors.
// Positions and sizes are signed 64-bit.
//
// Thread rule: the position (Read, Write, Seek and what is built on them) belongs to the
// one owner of the stream: a grid, an editor, a snapshot being written. A stream that
// several threads use (a task's process stream: the search worker, the window's timers)
// is used there through the positioned calls only (ReadAt, WriteAt, ReadPieces), which
// take the address and keep no cursor between calls, so that no caller ever reads or
// writes at the place another one chose.

#include <cstddef>
#include <cstdint>

enum class TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// What a stream can tell about where reads deliver bytes (NextReadable).
enum class TReadable {
    Unknown,  // the stream cannot tell: read and see
    Nothing,  // no byte from the position on can be read
    Range     // the range given holds readable bytes
};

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
    // `got`. Through ReadAt where the stream has it, so that the position is left alone;
    // streams that can fetch many pieces in one call override this.
    virtual void ReadPieces(const uint64_t* positions, int64_t count, int64_t length,
                            uint8_t* out, int64_t* got);

    // Streams whose reads do not depend on the stream position can be read by several
    // threads at once through ReadAt (the parallel full scan uses this).
    [[nodiscard]] virtual bool CanReadAt() const { return false; }
    virtual int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const;
    // For streams that CanReadAt: reads the ranges (positions[i], lengths[i]) one after
    // another, each as ReadAt reads it, range i at `out` plus the lengths before it, until
    // one delivers less than its length; returns how many ranges were read, that short one
    // included, with their delivered bytes in `got`. Streams that fetch many ranges in one
    // call override this.
    virtual size_t ReadRanges(const uint64_t* positions, const uint64_t* lengths, size_t count, uint8_t* out,
                              int64_t* got) const;
    // Where reads from `position` on can deliver bytes now: Range with [start, end), the
    // readable bytes that hold `position` (start <= position) or else the first ones after
    // it, so that nothing in [position, start) can be read. A reader that found unreadable
    // bytes skips what lies before `start` instead of trying every piece of it. Unknown
    // where the stream cannot tell (here).
    [[nodiscard]] virtual TReadable NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const;
    // Writes at `position`; returns the bytes written. Here through the position, which
    // is put back (the stream's owner alone may call it); streams that several threads
    // use write at the address without a cursor.
    virtual int64_t WriteAt(uint64_t position, const void* buffer, int64_t count);
    // Reads at `position` whatever the stream: ReadAt where it can, else through the
    // position, which is put back.
    int64_t ReadFrom(uint64_t position, void* buffer, int64_t count);
};
