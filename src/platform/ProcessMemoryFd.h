#pragma once
// Reading and writing another process's memory through an open /proc/PID/mem descriptor
// (from the memory helper). Such access ignores page protection (it reads PROT_NONE pages
// and writes read-only ones), so every access is first limited to the pages the process's
// own mappings (read from /proc/PID/maps at that moment) let it read or change, which
// gives the results of process_vm_readv and process_vm_writev.

#include "platform/ProcessMaps.h"

#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <vector>

namespace platform {

// Owns one descriptor.
class TMemoryDescriptor {
public:
    TMemoryDescriptor() = default;
    explicit TMemoryDescriptor(int fd) : FFd(fd) {}
    ~TMemoryDescriptor() { Reset(); }
    TMemoryDescriptor(TMemoryDescriptor&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }
    TMemoryDescriptor& operator=(TMemoryDescriptor&& other) noexcept;
    TMemoryDescriptor(const TMemoryDescriptor&) = delete;
    TMemoryDescriptor& operator=(const TMemoryDescriptor&) = delete;

    void Reset(int fd = -1);
    [[nodiscard]] int Get() const { return FFd; }
    [[nodiscard]] bool Valid() const { return FFd >= 0; }

private:
    int FFd = -1;
};

// The mappings of the process behind a descriptor, for its reads. Where the kernel
// answers questions about single mappings (Linux 6.11), each read asks it about its
// range. Elsewhere the mappings are read once and kept: reading /proc/PID/maps takes
// milliseconds in a game with thousands of mappings, too long for every piece of a scan.
// A read the kept mappings do not show as readable reads them again, and so does the
// first read after one that failed; a page the game made inaccessible since may still
// be read. Writes never use what is kept.
class TMapsCache {
public:
    // Reads the mappings of `pid` now.
    void Load(pid_t pid);
    // How many bytes from `address` on (at most `count`) may be read: asked now, or from
    // the kept mappings (read first when they are missing or show fewer).
    [[nodiscard]] uint64_t ReadableLength(pid_t pid, uint64_t address, uint64_t count);
    // The same from the kept mappings alone, for a batch after Load.
    [[nodiscard]] uint64_t KeptReadableLength(uint64_t address, uint64_t count);
    // The next read reads the mappings again.
    void Forget();

private:
    void LoadLocked(pid_t pid);

    std::mutex FLock;
    std::vector<MapsEntry> FMaps;
    bool FLoaded = false;
};

// All `count` bytes (returns count) or -1, like ReadProcessMemory.
ssize_t ReadMemoryDescriptor(int fd, TMapsCache& maps, pid_t pid, uint64_t address, void* buffer, size_t count);

// Writes the front of the range that lies in writable mappings of `pid` (read from its
// maps now); returns the bytes written, -1 when not even the first byte may be changed.
ssize_t WriteMemoryDescriptor(int fd, pid_t pid, uint64_t address, const void* buffer, size_t count);

// As ReadProcessPieces, one read per piece.
void ReadDescriptorPieces(int fd, TMapsCache& maps, pid_t pid, const uint64_t* addresses, size_t count, size_t length,
                          uint8_t* out, int64_t* got);

// True while the process behind the descriptor still has its memory (it has not ended).
[[nodiscard]] bool DescriptorAlive(int fd);

// How many bytes from `address` on (at most `count`) lie in contiguous writable (readable)
// mappings.
[[nodiscard]] uint64_t WritableLength(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t count);
[[nodiscard]] uint64_t ReadableLength(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t count);
// WritableLength of `pid`'s mappings as they are now. Asks the kernel about the mappings
// in the range only where it answers such questions (Linux 6.11), which costs
// microseconds where reading the whole maps file of a game costs milliseconds.
[[nodiscard]] uint64_t WritableLengthNow(pid_t pid, uint64_t address, uint64_t count);
// True where the kernel answers questions about single mappings of `pid`.
[[nodiscard]] bool MappingQueriesAnswered(pid_t pid);

}  // namespace platform
