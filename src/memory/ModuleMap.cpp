/*
 * Turns the mappings of a process into modules and the address spans they occupy, and translates
 * between absolute addresses and a file name plus offset. The constructor fills both lists from
 * the map entries; Load replaces the whole object with a newly built one, or with an empty one on
 * failure. Lookups by address go through SpanOf, while Resolve searches the modules by name. Spans
 * refer to modules by index, so the module list must keep its order once spans exist.
 */
#include "memory/ModuleMap.h"

#include "core/KRTUtils.h"

#include <algorithm>
#include <map>
#include <strings.h>

namespace {

const char* const DeletedSuffix = " (deleted)";

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A file that holds a program, a library or data, as opposed to a device or shared memory.
bool IsModuleFile(const std::string& path)
{
    return !path.empty() && path[0] == '/' && !StartsWith(path, "/dev/") && !StartsWith(path, "/memfd:") &&
           !StartsWith(path, "/SYSV");
}

// The " (deleted)" ending goes first, so a program whose file was replaced while it runs keeps its
// plain name: "/opt/a/game (deleted)" gives "game".
std::string FileNameOf(std::string path)
{
    const std::string deleted = DeletedSuffix;
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.erase(path.size() - deleted.size());
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsPrivateWritable(const std::string& perms)
{
    return perms.size() >= 4 && perms[0] == 'r' && perms[1] == 'w' && perms[3] == 'p';
}

}  // namespace

TModuleMap::TModuleMap(const std::vector<platform::MapsEntry>& maps)
{
    std::map<std::string, size_t> byPath;
    // The module whose last mapping ended where the next mapping starts.
    size_t lastModule = SIZE_MAX;
    uint64_t lastEnd = 0;
    for (const platform::MapsEntry& m : maps) {
        if (IsModuleFile(m.Path)) {
            auto found = byPath.find(m.Path);
            if (found == byPath.end()) {
                found = byPath.emplace(m.Path, FModules.size()).first;
                // The first entry met for a path sets the base, so offsets count from the file's
                // lowest mapping as long as the entries come in ascending order.
                FModules.push_back({FileNameOf(m.Path), m.Path, m.Start});
            }
            FSpans.push_back({m.Start, m.End, found->second});
            lastModule = found->second;
            lastEnd = m.End;
            continue;
        }
        // With a file mapping that ends at 0x3000, a "rw-p" mapping without a path at 0x3000 joins
        // the module. The reset below then keeps a second such mapping out, even if it follows
        // without a gap.
        if (m.Path.empty() && lastModule != SIZE_MAX && m.Start == lastEnd && IsPrivateWritable(m.Perms))
            FSpans.push_back({m.Start, m.End, lastModule});
        lastModule = SIZE_MAX;
    }
    std::sort(FSpans.begin(), FSpans.end(), [](const Span& a, const Span& b) { return a.Start < b.Start; });
}

bool TModuleMap::Load(int pid)
{
    std::vector<platform::MapsEntry> maps;
    if (pid <= 0 || !platform::ReadMaps(pid, maps)) {
        *this = TModuleMap();
        return false;
    }
    *this = TModuleMap(maps);
    return true;
}

const TModuleMap::Span* TModuleMap::SpanOf(uint64_t address) const
{
    // This finds the first span that starts above the address, so the one before it is the only
    // candidate. With spans 0x1000-0x2000 and 0x5000-0x6000, address 0x2000 picks the first and
    // fails its exclusive end.
    const auto it = std::upper_bound(FSpans.begin(), FSpans.end(), address,
                                     [](uint64_t a, const Span& s) { return a < s.Start; });
    if (it == FSpans.begin()) return nullptr;
    const Span& span = *(it - 1);
    return address < span.End ? &span : nullptr;
}

bool TModuleMap::Locate(uint64_t address, TModuleAddress& where) const
{
    const Span* span = SpanOf(address);
    if (!span) return false;
    const Module& module = FModules[span->Module];
    where.Module = module.Name;
    where.Offset = address - module.Base;
    return true;
}

std::string TModuleMap::PathOf(uint64_t address) const
{
    const Span* span = SpanOf(address);
    return span ? FModules[span->Module].Path : std::string();
}

bool TModuleMap::Resolve(const TModuleAddress& where, uint64_t& address) const
{
    const Module* found = nullptr;
    for (const Module& m : FModules) {
        if (m.Name == where.Module) {
            found = &m;
            break;
        }
        if (!found && m.Name.size() == where.Module.size() &&
            ::strncasecmp(m.Name.data(), where.Module.data(), m.Name.size()) == 0)
            found = &m;
    }
    if (!found) return false;
    address = found->Base + where.Offset;
    return true;
}

std::string TModuleMap::Text(uint64_t address) const
{
    TModuleAddress where;
    return Locate(address, where) ? ModuleAddressText(where) : std::string();
}
