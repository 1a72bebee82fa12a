#include "platform/ProcessMemoryFd.h"

#include "platform/PositionedIo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace platform {

TMemoryDescriptor& TMemoryDescriptor::operator=(TMemoryDescriptor&& other) noexcept
{
    if (this != &other) {
        Reset(other.FFd);
        other.FFd = -1;
    }
    return *this;
}

void TMemoryDescriptor::Reset(int fd)
{
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
}

namespace {

// File offsets are signed: addresses from 2^63 up do not exist as offsets.
bool InRange(uint64_t address, size_t count)
{
    return address <= static_cast<uint64_t>(LLONG_MAX) && count <= static_cast<uint64_t>(LLONG_MAX) - address;
}

// The length of the front of the range covered by mappings with `perm` at `index` of
// their permissions ("rw-p").
uint64_t PermittedLength(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t count, size_t index, char perm)
{
    uint64_t covered = 0;
    uint64_t at = address;
    for (const MapsEntry& e : maps) {
        if (covered >= count) break;
        if (e.End <= at) continue;
        if (e.Start > at || e.Perms.size() <= index || e.Perms[index] != perm) break;
        covered += std::min<uint64_t>(e.End - at, count - covered);
        at = e.End;
    }
    return covered;
}

// How many bytes from `address` on (at most `count`) lie in contiguous mappings with
// `flag`, through the kernel's query; false where the kernel does not answer.
bool QueryPermittedLength(pid_t pid, uint64_t address, uint64_t count, uint64_t flag, uint64_t& covered)
{
    const TMappingQuery query(pid);
    covered = 0;
    uint64_t at = address;
    while (covered < count) {
        uint64_t start = 0, end = 0, flags = 0;
        const TMappingQuery::TAnswer answer = query.Ask(at, 0, false, start, end, &flags);
        if (answer == TMappingQuery::TAnswer::Unanswered) return false;
        if (answer == TMappingQuery::TAnswer::None || start > at || (flags & flag) == 0) break;
        covered += std::min<uint64_t>(end - at, count - covered);
        at = end;
    }
    return true;
}

bool ValidRange(int fd, uint64_t address, size_t count)
{
    return fd >= 0 && count > 0 && InRange(address, count);
}

}  // namespace

uint64_t WritableLength(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t count)
{
    return PermittedLength(maps, address, count, 1, 'w');
}

uint64_t ReadableLength(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t count)
{
    return PermittedLength(maps, address, count, 0, 'r');
}

uint64_t WritableLengthNow(pid_t pid, uint64_t address, uint64_t count)
{
    uint64_t covered = 0;
    if (QueryPermittedLength(pid, address, count, TMappingQuery::Writable, covered)) return covered;
    std::vector<MapsEntry> maps;
    return ReadMaps(pid, maps) ? WritableLength(maps, address, count) : 0;
}

bool MappingQueriesAnswered(pid_t pid)
{
    uint64_t covered = 0;
    return QueryPermittedLength(pid, 0, 1, TMappingQuery::Readable, covered);
}

void TMapsCache::LoadLocked(pid_t pid)
{
    FLoaded = ReadMaps(pid, FMaps);
    if (!FLoaded) FMaps.clear();
}

void TMapsCache::Load(pid_t pid)
{
    std::lock_guard<std::mutex> hold(FLock);
    LoadLocked(pid);
}

uint64_t TMapsCache::ReadableLength(pid_t pid, uint64_t address, uint64_t count)
{
    uint64_t now = 0;
    if (QueryPermittedLength(pid, address, count, TMappingQuery::Readable, now)) return now;
    std::lock_guard<std::mutex> hold(FLock);
    if (FLoaded && platform::ReadableLength(FMaps, address, count) == count) return count;
    LoadLocked(pid);
    return platform::ReadableLength(FMaps, address, count);
}

uint64_t TMapsCache::KeptReadableLength(uint64_t address, uint64_t count)
{
    std::lock_guard<std::mutex> hold(FLock);
    return platform::ReadableLength(FMaps, address, count);
}

void TMapsCache::Forget()
{
    std::lock_guard<std::mutex> hold(FLock);
    FLoaded = false;
}

ssize_t ReadMemoryDescriptor(int fd, TMapsCache& maps, pid_t pid, uint64_t address, void* buffer, size_t count)
{
    if (!ValidRange(fd, address, count) || maps.ReadableLength(pid, address, count) < count) return -1;
    if (ReadAllAt(fd, buffer, count, address) == count) return static_cast<ssize_t>(count);
    maps.Forget();  // the mappings changed under the cache
    return -1;
}

ssize_t WriteMemoryDescriptor(int fd, pid_t pid, uint64_t address, const void* buffer, size_t count)
{
    if (!ValidRange(fd, address, count)) return -1;
    const auto allowed = static_cast<size_t>(WritableLengthNow(pid, address, count));
    if (allowed == 0) return -1;
    const size_t done = WriteAllAt(fd, buffer, allowed, address);
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

void ReadDescriptorPieces(int fd, TMapsCache& maps, pid_t pid, const uint64_t* addresses, size_t count, size_t length,
                          uint8_t* out, int64_t* got)
{
    // One reading of the mappings for the whole batch: pieces in freed memory would
    // otherwise read them again one by one.
    maps.Load(pid);
    for (size_t i = 0; i < count; ++i) {
        const bool ok = ValidRange(fd, addresses[i], length) &&
                        maps.KeptReadableLength(addresses[i], length) == length &&
                        ReadAllAt(fd, out + i * length, length, addresses[i]) == length;
        got[i] = ok ? static_cast<int64_t>(length) : 0;
    }
}

bool DescriptorAlive(int fd)
{
    // Offset 0 is never mapped: EIO while the memory is there, end of file once it is gone.
    char byte;
    return ReadAllAt(fd, &byte, 1, 0) == 1 || errno == EIO;
}

}  // namespace platform
