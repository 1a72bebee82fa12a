#pragma once
// An unnamed scratch file: created in a folder, never visible there, gone when closed.
// Results that do not fit in memory are kept in one.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TTempFile {
public:
    TTempFile() = default;
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // Creates the file in `folder` (the temporary folder when empty); false when the
    // folder does not take one.
    bool Create(const std::string& folder);
    [[nodiscard]] bool IsOpen() const { return FFd >= 0; }
    // Appends the bytes; returns their offset in the file, or -1 when the write failed.
    int64_t Append(const void* data, size_t size);
    // Reads exactly `size` bytes at `offset`; false on a short read.
    bool ReadAt(uint64_t offset, void* data, size_t size) const;
    void Close();

private:
    int FFd = -1;
    uint64_t FSize = 0;
};

}  // namespace platform
