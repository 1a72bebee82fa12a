/*
 * Turns the text of /proc/PID/maps into a list of mappings in the order of its lines. ReadMaps
 * takes in the whole file and hands the text to ParseMaps, which first builds the entries line by
 * line and then goes over the finished list, because a file's executable mapping may come after
 * its other ones.
 */
#include "platform/ProcessMaps.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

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
        // The rest of the line, so a path with spaces stays whole; only the padding before it is
        // cut.
        std::getline(fields, e.Path);
        const size_t first = e.Path.find_first_not_of(' ');
        e.Path = first == std::string::npos ? std::string() : e.Path.substr(first);
        if (e.End > e.Start) entries.push_back(std::move(e));
    }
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
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    entries = ParseMaps(text.str());
    return true;
}

}  // namespace platform
