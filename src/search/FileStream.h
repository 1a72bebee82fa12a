#pragma once
// A stream over a file on disk, buffered by the C library.

#include "core/Stream.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

enum class TFileMode {
    fmCreate,        // create or replace, read and write
    fmOpenRead,      // existing file, read only
    fmOpenReadWrite  // existing file, read and write
};

class TFileStream : public TStream {
public:
    // Raises EFCreateError ("Cannot create file %s") or EFOpenError ("Cannot open file %s"),
    // each followed by the system's reason.
    TFileStream(const std::string& fileName, TFileMode mode);

    // A file of this process alone: opened without truncating, locked against other
    // processes, then emptied. Null when another process holds the lock; raises
    // EFCreateError when the file cannot be created. The lock ends with the stream.
    static std::unique_ptr<TFileStream> CreateLocked(const std::string& fileName);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    // Positionless reads straight from the file (pending writes are flushed first).
    [[nodiscard]] bool CanReadAt() const override { return true; }
    int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const override;
    // The file's bytes from `position` to its end.
    [[nodiscard]] TReadable NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const override;

    [[nodiscard]] const std::string& FileName() const { return FFileName; }

private:
    TFileStream(std::FILE* file, std::string fileName);
    void UseBuffer();

    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> FFile;
    std::string FFileName;
    std::unique_ptr<char[]> FBuffer;
    mutable std::atomic<bool> FDirty{false};
};
