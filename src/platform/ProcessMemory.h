#pragma once
// Reading and writing another process's memory (process_vm_readv / process_vm_writev)
// and the bounds of the application address space.

#include <cstdint>
#include <sys/types.h>

namespace platform {

struct SystemInfo {
    uint32_t PageSize = 4096;
    uint64_t MinAddress = 65536;
    uint64_t MaxAddress = 0x7FFFFFFFFFFFull;
};
[[nodiscard]] SystemInfo GetSystemInfo();

// True when /proc/PID exists and a one-byte read of its memory is permitted.
[[nodiscard]] bool ProcessExists(pid_t pid);

// Copies `count` bytes: all of them (returns count) or, when any byte cannot be read,
// none that count (returns -1), like one call of the Windows service it stands for.
ssize_t ReadProcessMemory(pid_t pid, uint64_t address, void* buffer, size_t count);
// Returns the bytes written (a write stops at the first page it may not change), -1 on failure.
ssize_t WriteProcessMemory(pid_t pid, uint64_t address, const void* buffer, size_t count);

// Reads `count` pieces of `length` bytes in as few calls as possible (up to 1024 pieces
// a call); got[i] receives the bytes delivered for piece i.
void ReadProcessPieces(pid_t pid, const uint64_t* addresses, size_t count, size_t length,
                       uint8_t* out, int64_t* got);

// Reads the ranges (addresses[i], lengths[i]) into `out` one after another, as many a
// call as it takes, until one of them cannot be read whole; returns how many were read,
// that one included. got[i] receives the bytes of range i delivered in front of the first
// page that could not be read.
size_t ReadProcessRanges(pid_t pid, const uint64_t* addresses, const uint64_t* lengths, size_t count, uint8_t* out,
                         int64_t* got);

}  // namespace platform
