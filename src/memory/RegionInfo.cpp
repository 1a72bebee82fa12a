/*
 * Turns a sorted list of native mappings into one Windows-style region record per call.
 * VirtualQuery finds the mapping by binary search, so the list must be in address order without
 * overlaps, then reports either a gap or a mapping, whose state and protection come from the two
 * helpers. Nothing is kept between calls: a caller walks the space by asking next for BaseAddress
 * + RegionSize.
 */
#include "memory/RegionInfo.h"

#include <algorithm>

namespace {

bool IsDeviceWithoutMemory(const std::string& path)
{
    if (path == "[vvar]" || path == "[vsyscall]" || path == "[vvar_vclock]") return true;
    if (path.rfind("/dev/", 0) != 0) return false;
    // The trailing space admits names with a suffix, such as "/dev/zero (deleted)".
    return !(path == "/dev/zero" || path.rfind("/dev/zero ", 0) == 0 || path.rfind("/dev/shm/", 0) == 0);
}

uint32_t ProtectOf(const platform::MapsEntry& m)
{
    if (m.Executable()) return m.Writable() ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
    if (m.Writable()) return PAGE_READWRITE;
    return m.Readable() ? PAGE_READONLY : PAGE_NOACCESS;
}

}  // namespace

bool VirtualQuery(const std::vector<platform::MapsEntry>& maps, uint64_t address, uint64_t maxAddress,
                  TMemoryBasicInformation& info)
{
    info = TMemoryBasicInformation{};
    if (address > maxAddress) return false;
    // First mapping that ends above the address.
    const auto it = std::upper_bound(maps.begin(), maps.end(), address,
                                     [](uint64_t a, const platform::MapsEntry& m) { return a < m.End; });
    const size_t i = static_cast<size_t>(it - maps.begin());
    if (i == maps.size() || maps[i].Start > address) {
        // maxAddress is inclusive, hence the + 1. With mappings 0x1000-0x2000 and 0x5000-0x6000,
        // address 0x2000 gives a gap of 0x3000 bytes.
        const uint64_t gapEnd = i == maps.size() ? maxAddress + 1 : maps[i].Start;
        info.BaseAddress = address;
        info.RegionSize = gapEnd - address;
        info.State = MEM_FREE;
        info.Protect = PAGE_NOACCESS;
        return true;
    }
    const platform::MapsEntry& m = maps[i];
    info.BaseAddress = address;
    info.AllocationBase = m.Start;
    // Counted from the address asked for, not from the mapping's start.
    info.RegionSize = m.End - address;

    info.Type = !m.IsFile() ? MEM_PRIVATE : m.ImageFile ? MEM_IMAGE : MEM_MAPPED;
    // Tested before the permissions, since a readable device mapping would otherwise be reported
    // as committed.
    if (IsDeviceWithoutMemory(m.Path)) {
        info.State = MEM_RESERVE;
        info.Protect = PAGE_NOACCESS;
        info.AllocationProtect = PAGE_NOACCESS;
        info.Type = MEM_MAPPED;
    } else if (m.Perms.compare(0, 3, "---") == 0) {
        info.State = MEM_RESERVE;
        info.Protect = PAGE_NOACCESS;
        info.AllocationProtect = PAGE_NOACCESS;
    } else {
        info.State = MEM_COMMIT;
        info.Protect = ProtectOf(m);
        info.AllocationProtect = info.Protect;
    }
    return true;
}

