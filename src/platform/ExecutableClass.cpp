/*
 * Finds a pointer size by reading the first bytes of an executable, as ELF first and then as PE.
 * For a process, the target of its /proc exe link decides which file is read: a Wine loader leads
 * to the Windows image found among the process's mappings, anything else to the link itself. Zero
 * means "unknown" throughout the helpers, and only the process query turns it into 8.
 */
#include "platform/ExecutableClass.h"

#include "platform/OwnedFd.h"
#include "platform/ProcessEnum.h"
#include "platform/ProcessMaps.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

namespace platform {

namespace {

bool ReadBytes(int fd, uint64_t offset, void* buffer, size_t count)
{
    return ::pread(fd, buffer, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

// The top byte is cast first because shifting it as an int could reach the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int ElfPointerSize(const uint8_t* header)
{
    if (std::memcmp(header, "\x7f" "ELF", 4) != 0) return 0;
    return header[4] == 1 ? 4 : header[4] == 2 ? 8 : 0;
}

// The optional header's magic says PE32 (0x10B) or PE32+ (0x20B).
int PePointerSize(int fd, const uint8_t* header)
{
    if (header[0] != 'M' || header[1] != 'Z') return 0;
    const uint32_t peOffset = Le32(header + 0x3C);
    // Holds the 4-byte signature, the 20-byte COFF header and the 2-byte magic at offset 24.
    uint8_t pe[26];
    if (!ReadBytes(fd, peOffset, pe, sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0) return 0;
    const uint16_t magic = Le16(pe + 24);
    return magic == 0x10B ? 4 : magic == 0x20B ? 8 : 0;
}

bool EndsWithIgnoringCase(const std::string& s, const char* suffix)
{
    const size_t n = std::strlen(suffix);
    return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// The Windows program a Wine process runs: the mapped file that the program path names
// (Wine maps the program's image from its Unix path).
std::string WineProgramImage(int pid)
{
    std::string program = ProcessProgramPath(pid);
    const size_t slash = program.find_last_of("\\/");
    // Both separators count: "C:\Games\Foo.exe" leaves "Foo.exe", which also matches a mapped
    // "/mnt/games/foo.exe".
    if (slash != std::string::npos) program.erase(0, slash + 1);
    std::vector<MapsEntry> maps;
    if (program.empty() || !ReadMaps(pid, maps)) return {};
    for (const MapsEntry& m : maps) {
        const size_t s = m.Path.find_last_of('/');
        const std::string name = s == std::string::npos ? m.Path : m.Path.substr(s + 1);
        if (::strcasecmp(name.c_str(), program.c_str()) == 0) return m.Path;
    }
    // With no mapping of that name, the first mapped .exe is taken.
    for (const MapsEntry& m : maps)
        if (EndsWithIgnoringCase(m.Path, ".exe")) return m.Path;
    return {};
}

}  // namespace

int PointerSizeOfFile(const std::string& path)
{
    const Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    uint8_t header[64];
    // A file shorter than 64 bytes gives 0, since ReadBytes accepts full reads only.
    if (file.fd < 0 || !ReadBytes(file.fd, 0, header, sizeof header)) return 0;
    if (const int elf = ElfPointerSize(header)) return elf;
    return PePointerSize(file.fd, header);
}

int ProcessPointerSize(int pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    char exe[4096];
    const ssize_t n = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
    if (n > 0 && IsWineLoader(std::string(exe, static_cast<size_t>(n)))) {
        const std::string image = WineProgramImage(pid);
        // An unknown size falls through to the loader's own class.
        if (const int size = image.empty() ? 0 : PointerSizeOfFile(image)) return size;
    }
    const int size = PointerSizeOfFile(proc + "/exe");
    return size ? size : 8;
}

}  // namespace platform
