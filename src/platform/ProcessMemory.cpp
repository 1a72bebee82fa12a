#include "platform/ProcessMemory.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sys/uio.h>
#include <unistd.h>

namespace platform {

SystemInfo GetSystemInfo()
{
    SystemInfo info;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) info.PageSize = static_cast<uint32_t>(page);
    std::ifstream in("/proc/sys/vm/mmap_min_addr");
    uint64_t minAddr = 0;
    // An unreadable file or a value of 0 leaves the default of 65536.
    if (in >> minAddr && minAddr > 0) info.MinAddress = minAddr;
    return info;
}

bool ProcessExists(pid_t pid)
{
    if (pid <= 0) return false;
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d", static_cast<int>(pid));
    if (::access(path, F_OK) != 0) return false;
    // Address 0 is never mapped: EFAULT means the read itself was permitted.
    char byte;
    iovec local{&byte, 1};
    iovec remote{nullptr, 1};
    if (::process_vm_readv(pid, &local, 1, &remote, 1, 0) >= 0) return true;
    return errno == EFAULT;
}

ssize_t ReadProcessMemory(pid_t pid, uint64_t address, void* buffer, size_t count)
{
    if (pid <= 0 || count == 0) return -1;
    iovec local{buffer, count};
    iovec remote{reinterpret_cast<void*>(address), count};
    const ssize_t r = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    // A range that runs into an unreadable page can give a short count, which becomes -1; the
    // buffer may then already hold its front part.
    return r == static_cast<ssize_t>(count) ? r : -1;
}

ssize_t WriteProcessMemory(pid_t pid, uint64_t address, const void* buffer, size_t count)
{
    if (pid <= 0 || count == 0) return -1;
    iovec local{const_cast<void*>(buffer), count};
    iovec remote{reinterpret_cast<void*>(address), count};
    return ::process_vm_writev(pid, &local, 1, &remote, 1, 0);
}

void ReadProcessPieces(pid_t pid, const uint64_t* addresses, size_t count, size_t length,
                       uint8_t* out, int64_t* got)
{
    constexpr size_t kMaxPieces = 1024;  // IOV_MAX
    iovec local[kMaxPieces];
    iovec remote[kMaxPieces];
    size_t i = 0;
    while (i < count) {
        const size_t n = count - i < kMaxPieces ? count - i : kMaxPieces;
        for (size_t k = 0; k < n; ++k) {
            local[k] = {out + (i + k) * length, length};
            remote[k] = {reinterpret_cast<void*>(addresses[i + k]), length};
        }
        // A pid or length of 0 makes no batch call: r is -1, the division below is skipped, and
        // each piece ends with got 0.
        const ssize_t r = pid > 0 && length > 0 ? ::process_vm_readv(pid, local, n, remote, n, 0) : -1;
        // The call stops at the first piece it cannot read completely: the pieces
        // before it are whole, that one is read alone, and the batch goes on after it.
        const size_t whole = r > 0 ? static_cast<size_t>(r) / length : 0;
        // With length 8 and r = 80, whole is 10: pieces 0 to 9 get 8, piece 10 is read alone and
        // the next batch starts at piece 11.
        for (size_t k = 0; k < whole; ++k) got[i + k] = static_cast<int64_t>(length);
        i += whole;
        if (whole < n && i < count) {
            const ssize_t one = ReadProcessMemory(pid, addresses[i], out + i * length, length);
            got[i] = one > 0 ? one : 0;
            ++i;
        }
    }
}

size_t ReadProcessRanges(pid_t pid, const uint64_t* addresses, const uint64_t* lengths, size_t count, uint8_t* out,
                         int64_t* got)
{
    constexpr size_t kMaxRanges = 1024;  // IOV_MAX
    iovec local[kMaxRanges];
    iovec remote[kMaxRanges];
    size_t i = 0;
    while (i < count) {
        const size_t n = count - i < kMaxRanges ? count - i : kMaxRanges;
        size_t bytes = 0;
        for (size_t k = 0; k < n; ++k) {
            local[k] = {out, lengths[i + k]};
            remote[k] = {reinterpret_cast<void*>(addresses[i + k]), lengths[i + k]};
            out += lengths[i + k];
            bytes += lengths[i + k];
        }
        const ssize_t r = pid > 0 ? ::process_vm_readv(pid, local, n, remote, n, 0) : -1;
        if (r == static_cast<ssize_t>(bytes)) {
            for (size_t k = 0; k < n; ++k) got[i + k] = static_cast<int64_t>(lengths[i + k]);
            i += n;
            continue;
        }
        // The call stops at the first page it cannot read: the ranges before it are whole,
        // that one is delivered up to the page, and the rest is left to the caller.
        auto left = static_cast<uint64_t>(r > 0 ? r : 0);
        for (size_t k = 0; k < n; ++k) {
            if (left < lengths[i + k]) {
                got[i + k] = static_cast<int64_t>(left);
                return i + k + 1;
            }
            got[i + k] = static_cast<int64_t>(lengths[i + k]);
            left -= lengths[i + k];
        }
        return i + n;  // the call read less without saying where: end here
    }
    return count;
}

}  // namespace platform
