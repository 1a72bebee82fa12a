#pragma once
// A process's mappings as Linux lists them in /proc/PID/maps: the native region record of
// the platform layer. The Windows-shaped region record lives in memory/RegionInfo.h.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct MapsEntry {
    uint64_t Start = 0;
    uint64_t End = 0;
    std::string Perms;  // "rw-p"
    std::string Path;   // file, "[heap]", "[stack]" ... or empty
    bool ImageFile = false;  // the file also has an executable mapping

    [[nodiscard]] bool Readable() const { return Perms.size() > 0 && Perms[0] == 'r'; }
    [[nodiscard]] bool Writable() const { return Perms.size() > 1 && Perms[1] == 'w'; }
    [[nodiscard]] bool Executable() const { return Perms.size() > 2 && Perms[2] == 'x'; }
    // Backed by a file (not anonymous memory, "[heap]", "[stack]" ...).
    [[nodiscard]] bool IsFile() const { return !Path.empty() && Path[0] == '/'; }
};

// /proc/PID/maps held open for the kernel's questions about single mappings
// (PROCMAP_QUERY, Linux 6.11): microseconds each, where reading the whole file of a game
// with thousands of mappings takes milliseconds.
class TMappingQuery {
public:
    // Flags a mapping must have (Ask) and has (flags of the answer).
    static constexpr uint64_t Readable = 0x01;
    static constexpr uint64_t Writable = 0x02;
    enum class TAnswer {
        Found,       // start, end and flags describe the mapping
        None,        // no such mapping (or the process has no memory any more)
        Unanswered   // the kernel does not answer such questions, or the file cannot be opened
    };

    explicit TMappingQuery(int pid);
    ~TMappingQuery();
    TMappingQuery(const TMappingQuery&) = delete;
    TMappingQuery& operator=(const TMappingQuery&) = delete;

    // The mapping holding `address` that has all of `flags`; with `orNext` the first such
    // mapping that ends after `address`.
    TAnswer Ask(uint64_t address, uint64_t flags, bool orNext, uint64_t& start, uint64_t& end,
                uint64_t* mappingFlags = nullptr) const;
    // The process (its /proc entry) is gone.
    [[nodiscard]] bool ProcessGone() const { return FGone; }

private:
    int FFd = -1;
    bool FGone = false;
};

// The first readable mapping of `pid` that ends after `address`, merged with the readable
// mappings right behind it: asked of the kernel, else read from the maps file. None when
// nothing from `address` on is readable (also when the process is gone); Unanswered when
// neither can tell.
TMappingQuery::TAnswer NextReadableMapping(int pid, uint64_t address, uint64_t& start, uint64_t& end);

// The same answer from mappings read before (Found or None).
TMappingQuery::TAnswer NextReadableMapping(const std::vector<MapsEntry>& maps, uint64_t address, uint64_t& start,
                                           uint64_t& end);

// Parses /proc/PID/maps; false when it cannot be read.
bool ReadMaps(int pid, std::vector<MapsEntry>& entries);
// Parses the text of a maps file.
std::vector<MapsEntry> ParseMaps(const std::string& text);

}  // namespace platform
