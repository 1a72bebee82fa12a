/*
 * Matches process ids across pid namespaces by means of the NSpid line in /proc status files.
 * ReadNamespacePids loads one status text and passes it to ParseNamespacePids;
 * ReadAllNamespacePids repeats this for the numeric entries of /proc and sorts the result, in
 * which ConfirmClaimedPid looks for a unique innermost id. Failures show as an empty list or 0, so
 * a process that exits during a scan just drops out.
 */
#include "platform/PidNamespace.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace platform {
namespace {

std::string ReadStatus(uint32_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    std::array<char, 4096> chunk{};
    for (;;) {
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n <= 0) break;
        text.append(chunk.data(), static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

bool ParseId(const char* name, uint32_t& id) {
    // strtoull would skip leading blanks and accept a sign; requiring a digit first rules both
    // out.
    if (*name < '0' || *name > '9') return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(name, &end, 10);
    if (*end != '\0' || value == 0 || value > 0xFFFFFFFFull) return false;
    id = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

std::vector<uint32_t> ParseNamespacePids(const std::string& status) {
    static const std::string key = "NSpid:";
    // The newline in front ties the key to the start of a line, so the same text inside another
    // field does not match.
    size_t at = status.rfind("\n" + key);
    if (at != std::string::npos) ++at;
    else if (status.compare(0, key.size(), key) == 0) at = 0;
    else return {};
    const size_t end = status.find('\n', at);
    const std::string line = status.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
    std::vector<uint32_t> ids;
    size_t pos = 0;
    while (pos < line.size()) {
        if (line[pos] == ' ' || line[pos] == '\t') {
            ++pos;
            continue;
        }
        // For the last field stop is npos, and substr with npos - pos takes all that remains.
        const size_t stop = line.find_first_of(" \t", pos);
        uint32_t id = 0;
        // One bad field drops the whole list, since a shortened one would present the wrong id as
        // the innermost.
        if (!ParseId(line.substr(pos, stop - pos).c_str(), id)) return {};
        ids.push_back(id);
        pos = stop == std::string::npos ? line.size() : stop;
    }
    return ids;
}

std::vector<uint32_t> ReadNamespacePids(uint32_t pid) {
    return pid == 0 ? std::vector<uint32_t>{} : ParseNamespacePids(ReadStatus(pid));
}

std::vector<TNamespacePids> ReadAllNamespacePids() {
    std::vector<TNamespacePids> all;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) return all;
    while (const dirent* entry = readdir(dir.get())) {
        uint32_t pid = 0;
        if (!ParseId(entry->d_name, pid)) continue;
        std::vector<uint32_t> ids = ReadNamespacePids(pid);
        if (!ids.empty()) all.push_back({pid, std::move(ids)});
    }
    std::sort(all.begin(), all.end(),
              [](const TNamespacePids& a, const TNamespacePids& b) { return a.ProcessID < b.ProcessID; });
    return all;
}

uint32_t InnerProcessId(uint32_t pid) {
    const std::vector<uint32_t> ids = ReadNamespacePids(pid);
    // {4211, 1} gives 1, while {4211} has a single level and gives 0.
    return ids.size() > 1 ? ids.back() : 0;
}

uint32_t ConfirmClaimedPid(uint32_t claimed, const std::vector<TNamespacePids>& processes) {
    if (claimed == 0) return 0;
    uint32_t found = 0;
    for (const TNamespacePids& p : processes) {
        if (p.Ids.empty() || p.Ids.back() != claimed) continue;
        // With {1} and {4211, 1} in the list, a claim of 1 matches twice and gives 0.
        if (found != 0) return 0;
        found = p.ProcessID;
    }
    return found;
}

std::string LocalHostName() {
    std::array<char, 256> name{};
    // The last byte is held back so that a truncated name still ends in a zero.
    if (gethostname(name.data(), name.size() - 1) != 0) return {};
    return name.data();
}

}  // namespace platform
