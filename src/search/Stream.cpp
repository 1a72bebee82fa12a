/*
 * Fallbacks for streams that do not override them: ReadPieces seeks and reads piece by piece,
 * moving the stream position, and ReadAt delivers nothing.
 */
#include "Stream.h"

void TStream::ReadPieces(const uint64_t* positions, int64_t count, int64_t length,
                         uint8_t* out, int64_t* got)
{
    for (int64_t i = 0; i < count; ++i) {
        Seek(static_cast<int64_t>(positions[i]), TSeekOrigin::soBeginning);
        got[i] = Read(out + i * length, length);
    }
}

int64_t TStream::ReadAt(uint64_t, void*, int64_t) const
{
    return 0;
}
