/*
 * Answers, for a Linux process, what kind of memory lies at an address, in the terms of the
 * Windows call of the same name. ReadMaps loads /proc/<pid>/maps, ParseMaps turns its lines into
 * entries, and VirtualQuery searches that list without touching the process again. The answers are
 * therefore as old as the list, which must stay in the ascending, non-overlapping order in which
 * the kernel prints it.
 */
#include "VirtualQuery.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

// "/dev/dri/card0" gives true, "/dev/shm/x" false. The trailing space in "/dev/zero " admits a
// suffix such as " (deleted)" without admitting other names that begin the same way.
bool IsDeviceWithoutMemory(const std::string& path)
{
    if (path == "[vvar]" || path == "[vsyscall]" || path == "[vvar_vclock]") return true;
    if (path.rfind("/dev/", 0) != 0) return false;
    return !(path == "/dev/zero" || path.rfind("/dev/zero ", 0) == 0 || path.rfind("/dev/shm/", 0) == 0);
}

bool IsFile(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Execute outranks write and write outranks read, so "r-xp" gives PAGE_EXECUTE_READ and "-w-p"
// PAGE_READWRITE. The fourth character, private or shared, plays no part.
uint32_t ProtectOf(const std::string& perms)
{
    const bool r = perms.size() > 0 && perms[0] == 'r';
    const bool w = perms.size() > 1 && perms[1] == 'w';
    const bool x = perms.size() > 2 && perms[2] == 'x';
    if (x) return w ? PAGE_EXECUTE_READWRITE : PAGE_EXECUTE_READ;
    if (w) return PAGE_READWRITE;
    return r ? PAGE_READONLY : PAGE_NOACCESS;
}

}  // namespace

std::vector<MapsEntry> ParseMaps(const std::string& text)
{
    std::vector<MapsEntry> entries;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        MapsEntry e;
        char* end = nullptr;
        e.Start = std::strtoull(line.c_str(), &end, 16);
        if (!end || *end != '-') continue;
        e.End = std::strtoull(end + 1, &end, 16);
        std::istringstream fields(end);
        std::string offset, dev, inode;
        if (!(fields >> e.Perms >> offset >> dev >> inode)) continue;
        // The path is the rest of the line because it may contain spaces; only the padding before
        // it is cut.
        std::getline(fields, e.Path);
        const size_t first = e.Path.find_first_not_of(' ');
        e.Path = first == std::string::npos ? std::string() : e.Path.substr(first);
        if (e.End > e.Start) entries.push_back(std::move(e));
    }
    // A second pass is needed because a file's executable mapping may follow its other ones. One
    // such mapping marks every entry of that file as image, its read-only and writable parts
    // included.
    std::set<std::string> executableFiles;
    for (const MapsEntry& e : entries)
        if (IsFile(e.Path) && e.Perms.size() > 2 && e.Perms[2] == 'x') executableFiles.insert(e.Path);
    for (MapsEntry& e : entries) e.ImageFile = executableFiles.count(e.Path) > 0;
    return entries;
}

bool ReadMaps(int pid, std::vector<MapsEntry>& entries)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/maps", pid);
    std::ifstream in(path);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    // Replaced only once the file has opened; on failure the caller's list stays as it was.
    entries = ParseMaps(text.str());
    return true;
}

bool VirtualQuery(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t maxAddress,
                  TMemoryBasicInformation& info)
{
    info = TMemoryBasicInformation{};
    if (address > maxAddress) return false;
    // First mapping that ends above the address.
    const auto it = std::upper_bound(maps.begin(), maps.end(), address,
                                     [](uint64_t a, const MapsEntry& m) { return a < m.End; });
    const size_t i = static_cast<size_t>(it - maps.begin());
    if (i == maps.size() || maps[i].Start > address) {
        // maxAddress is itself a valid address, hence the + 1: with nothing mapped above 0x5000
        // and a maxAddress of 0xFFFF, the free region is 0xB000 bytes long.
        const uint64_t gapEnd = i == maps.size() ? maxAddress + 1 : maps[i].Start;
        info.BaseAddress = address;
        info.RegionSize = gapEnd - address;
        info.State = MEM_FREE;
        info.Protect = PAGE_NOACCESS;
        return true;
    }
    const MapsEntry& m = maps[i];
    info.BaseAddress = address;
    info.AllocationBase = m.Start;
    // The region counts from the address asked for, not from the mapping's start: 0x2000 inside
    // 0x1000-0x3000 gives size 0x1000 and AllocationBase 0x1000.
    info.RegionSize = m.End - address;

    info.Type = !IsFile(m.Path) ? MEM_PRIVATE : m.ImageFile ? MEM_IMAGE : MEM_MAPPED;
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
        info.Protect = ProtectOf(m.Perms);
        info.AllocationProtect = info.Protect;
    }
    return true;
}

}  // namespace platform
