#pragma once
// An unnamed scratch file: created in a folder, never visible there, gone when closed.
// Results that do not fit in memory are kept in one.

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    // Why the last Create or Append failed, as the system says it ("No space left on device").
    [[nodiscard]] const std::string& Failure() const { return FFailure; }

private:
    int FFd = -1;
    uint64_t FSize = 0;
    std::string FFailure;
};

// A named file made new for writing (mode 0600) beside the file it is made for, removed
// again when the object goes: a download lands in one and is put in place only once
// complete. Its name is known as ours and it stays locked while the object lives, so a
// sweep at a later start removes it only when its process was killed.
class TNamedTempFile {
public:
    TNamedTempFile() = default;
    ~TNamedTempFile();
    TNamedTempFile(const TNamedTempFile&) = delete;
    TNamedTempFile& operator=(const TNamedTempFile&) = delete;

    // Creates the file in the folder of `target`; false when it cannot be made.
    bool Create(const std::string& target);
    // The stream to write to; null once closed.
    [[nodiscard]] std::FILE* Stream() const { return FFile; }
    [[nodiscard]] const std::string& Path() const { return FPath; }
    // Flushes the data to disk and closes the stream; false when any of it did not get
    // there. The file stays, locked, until the object goes.
    bool Close();

private:
    void Remove();

    std::FILE* FFile = nullptr;
    int FLock = -1;
    std::string FPath;
};

}  // namespace platform
