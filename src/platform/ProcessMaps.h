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

// Parses /proc/PID/maps; false when it cannot be read.
bool ReadMaps(int pid, std::vector<MapsEntry>& entries);
// Parses the text of a maps file.
std::vector<MapsEntry> ParseMaps(const std::string& text);

}  // namespace platform
