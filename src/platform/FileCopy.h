#pragma once
// Copying a file's content into a new file cheaply: a reflink clone (FICLONE) where the
// filesystem shares blocks between files, else a copy of the data only, so that holes
// stay holes (SEEK_DATA/SEEK_HOLE). A save of a large file with a few edited pages then
// writes only those pages.

#include "platform/Files.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Told after every step of a copy (at the start too) how many of `total` bytes of work
// are done; returning false stops the copy, which then fails with kCopyCancelled. Called
// on the thread that copies.
using TCopyStep = std::function<bool(uint64_t done, uint64_t total)>;
inline constexpr const char* kCopyCancelled = "cancelled";

// What a copy did, for the caller's report.
struct TCopyReport {
    bool Cloned = false;        // the base came as a reflink clone
    uint64_t BytesWritten = 0;  // bytes written by the copy itself
};

// A content made of the leading `BaseBytes` bytes of the file `BaseFd` (none when -1),
// zeros up to `Size`, and the `Overlays` ranges (ascending, apart) read through `Read`
// on top. With no base, `Read` supplies every block; all-zero blocks stay holes.
struct TLayeredContent : TFileContent {
    int BaseFd = -1;
    uint64_t BaseBytes = 0;
    uint64_t ContentSize = 0;
    std::vector<std::pair<uint64_t, uint64_t>> Overlays;  // [begin, end)
    ContentReader Read;
    TCopyStep Step;
    mutable TCopyReport Report;

    [[nodiscard]] uint64_t Size() const override { return ContentSize; }
    bool WriteTo(int fd, std::string* error) const override;
};

// An unnamed reflink clone of an open file, beside it: the file's content as it was when
// the clone was made, whatever happens to the file later, at no cost of space until the
// two differ. Reads from several threads are safe.
class TFrozenFile {
public:
    TFrozenFile() = default;
    ~TFrozenFile();
    TFrozenFile(const TFrozenFile&) = delete;
    TFrozenFile& operator=(const TFrozenFile&) = delete;

    // Clones `from` (open on `path`) into an unnamed file in the folder of `path`; false
    // where the filesystem has no reflinks or the folder takes no file.
    bool Create(int from, const std::string& path);
    [[nodiscard]] bool IsOpen() const { return FFd >= 0; }
    [[nodiscard]] int Descriptor() const { return FFd; }
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) const;

private:
    int FFd = -1;
};

// The identity of an open file, as FileIdentityOf gives it for its path.
[[nodiscard]] TFileIdentity IdentityOfOpenFile(int fd);

}  // namespace platform
