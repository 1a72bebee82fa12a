/*
 * Finds out where a process's memory is mapped, either by an ioctl on its open maps file or by
 * parsing that file's whole text. The lookup by pid asks the kernel first and reads the text only
 * when the ioctl gives no answer. Both ways join readable neighbours, so callers get the same kind
 * of range from either. The query object holds one descriptor from constructor to destructor.
 */
#include "platform/ProcessMaps.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

namespace {

// The kernel's question about one mapping of a maps file (PROCMAP_QUERY); the system
// headers of older distributions do not have it.
struct TMapQuery {
    // Tells the kernel which layout the caller uses, so it has to be set before the call.
    uint64_t Size = sizeof(TMapQuery);
    uint64_t QueryFlags = 0;
    uint64_t QueryAddress = 0;
    uint64_t Start = 0;  // the answer: the mapping holding QueryAddress
    uint64_t End = 0;
    uint64_t Flags = 0;
    uint64_t PageSize = 0;
    uint64_t Offset = 0;
    uint64_t Inode = 0;
    uint32_t DevMajor = 0;
    uint32_t DevMinor = 0;
    uint32_t NameSize = 0;  // no name wanted
    uint32_t BuildIdSize = 0;
    uint64_t NameAddress = 0;
    uint64_t BuildIdAddress = 0;
};
// Nine 8-byte fields, four 4-byte ones and two more 8-byte ones: 72 + 16 + 16 = 104. The size is
// also part of the request number that _IOWR builds, so a changed struct would send a different
// request.
static_assert(sizeof(TMapQuery) == 104, "the kernel's layout");
constexpr unsigned long kMapQuery = _IOWR('f', 17, TMapQuery);
constexpr uint64_t kCoveringOrNext = 0x10;

}  // namespace

TMappingQuery::TMappingQuery(int pid)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/maps", pid);
    FFd = pid > 0 ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
    // pid is tested before errno, which no open call has set when pid is not positive. Other
    // failures, such as EACCES, leave FGone false, so Ask reports Unanswered instead of None.
    FGone = FFd < 0 && (pid <= 0 || errno == ENOENT || errno == ESRCH);
}

TMappingQuery::~TMappingQuery()
{
    if (FFd >= 0) ::close(FFd);
}

TMappingQuery::TAnswer TMappingQuery::Ask(uint64_t address, uint64_t flags, bool orNext, uint64_t& start,
                                          uint64_t& end, uint64_t* mappingFlags) const
{
    // Tested before the descriptor, which is -1 for a gone process too: the other order would turn
    // None into Unanswered.
    if (FGone) return TAnswer::None;
    if (FFd < 0) return TAnswer::Unanswered;
    TMapQuery query;
    query.QueryAddress = address;
    query.QueryFlags = flags | (orNext ? kCoveringOrNext : 0);
    if (::ioctl(FFd, kMapQuery, &query) != 0) {
        // ENOENT: no such mapping; ESRCH: the process has no memory any more.
        return errno == ENOENT || errno == ESRCH ? TAnswer::None : TAnswer::Unanswered;
    }
    start = query.Start;
    end = query.End;
    if (mappingFlags) *mappingFlags = query.Flags;
    return TAnswer::Found;
}

TMappingQuery::TAnswer NextReadableMapping(int pid, uint64_t address, uint64_t& start, uint64_t& end)
{
    const TMappingQuery query(pid);
    TMappingQuery::TAnswer answer = query.Ask(address, TMappingQuery::Readable, true, start, end);
    if (answer == TMappingQuery::TAnswer::Found) {
        // Readable mappings that follow without a gap read as one.
        uint64_t nextStart = 0, nextEnd = 0;
        // `end` is exclusive, so it is the first address of a mapping right behind. 1000-3000
        // followed by 3000-5000 becomes 1000-5000; a gap ends the loop.
        while (query.Ask(end, TMappingQuery::Readable, false, nextStart, nextEnd) == TMappingQuery::TAnswer::Found &&
               nextStart == end && nextEnd > end)
            end = nextEnd;
        return answer;
    }
    if (answer == TMappingQuery::TAnswer::None) return answer;
    std::vector<MapsEntry> maps;
    if (!ReadMaps(pid, maps)) return query.ProcessGone() ? TMappingQuery::TAnswer::None : TMappingQuery::TAnswer::Unanswered;
    return NextReadableMapping(maps, address, start, end);
}

TMappingQuery::TAnswer NextReadableMapping(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t& start,
                                           uint64_t& end)
{
    for (size_t i = 0; i < maps.size(); ++i) {
        // Relies on ascending order. A mapping that ends exactly at `address` does not hold it and
        // is skipped, while `start` may lie below `address`.
        if (maps[i].End <= address || !maps[i].Readable()) continue;
        start = maps[i].Start;
        end = maps[i].End;
        for (size_t k = i + 1; k < maps.size() && maps[k].Start == end && maps[k].Readable(); ++k) end = maps[k].End;
        return TMappingQuery::TAnswer::Found;
    }
    return TMappingQuery::TAnswer::None;
}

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
        // Takes the rest of the line, so a path with spaces stays whole; anonymous memory leaves
        // it empty.
        std::getline(fields, e.Path);
        const size_t first = e.Path.find_first_not_of(' ');
        e.Path = first == std::string::npos ? std::string() : e.Path.substr(first);
        if (e.End > e.Start) entries.push_back(std::move(e));
    }
    // Needs a second pass: a file's executable mapping can come after its read-only ones, which
    // must be marked as well.
    std::set<std::string> executableFiles;
    for (const MapsEntry& e : entries)
        if (e.IsFile() && e.Executable()) executableFiles.insert(e.Path);
    for (MapsEntry& e : entries) e.ImageFile = executableFiles.count(e.Path) > 0;
    return entries;
}

bool ReadMaps(int pid, std::vector<MapsEntry>& entries)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/maps", pid);
    std::ifstream in(path);
    // `entries` keeps its old content on this failure.
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    entries = ParseMaps(text.str());
    return true;
}

}  // namespace platform
