// The program folder, the user's data folder and the lookup of data files in both.

#include "platform/Files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// An empty string becomes "/", the root, which is why XdgDataHome puts in "/tmp" before it calls
// this.
std::string WithSlash(std::string dir)
{
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

// A folder that holds the programs' data itself.
bool HoldsData(const std::string& dir) { return IsDirectory(dir + "skins") || FileExists(dir + "zarn.ini"); }

std::string XdgDataHome()
{
    // A relative value is ignored, as the XDG specification asks; the home folder then comes from
    // HOME or, failing that, from the password database.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return WithSlash(xdg);
    std::string home;
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') home = h;
    else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    return WithSlash(home.empty() ? "/tmp" : home) + ".local/share/";
}

// True just for the first two choices of ProgramFolder; the shared folder and the bare executable
// folder it falls back to both give false.
bool ProgramFolderIsOwn()
{
    if (const char* home = std::getenv("ZARN_HOME"); home && *home) return true;
    return HoldsData(ExecutableFolder());
}

}  // namespace

bool IsDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolders(const std::string& path, uint32_t mode)
{
    // Starting at index 1 skips the root slash: "/a/b" makes "/a", then "/a/b" on the pass where
    // find returns npos.
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    // mkdir also reports EEXIST for a plain file of that name, so this check decides.
    return IsDirectory(path);
}

std::string ExecutableFolder()
{
    char buf[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    std::string dir(buf, static_cast<size_t>(n));
    dir.erase(dir.find_last_of('/') + 1);
    return WithSlash(dir);
}

std::string ProgramFolder()
{
    if (const char* home = std::getenv("ZARN_HOME"); home && *home) return WithSlash(home);
    const std::string exe = ExecutableFolder();
    if (HoldsData(exe)) return exe;
    const std::string shared = exe + "../share/zarn/";
    return IsDirectory(shared) ? shared : exe;
}

std::string UserDataFolder()
{
    const std::string program = ProgramFolder();
    if (ProgramFolderIsOwn() && ::access(program.c_str(), W_OK) == 0) return program;
    const std::string folder = XdgDataHome() + "zarn/";
    // Snapshots and spilled results in it hold a game's memory.
    MakeFolders(folder + "gam", 0700);
    return folder;
}

std::string DataFile(const std::string& relative)
{
    const std::string user = UserDataFolder();
    const std::string program = ProgramFolder();
    if (user != program) {
        const std::string mine = ResolvePathIgnoringCase(user + relative);
        // The lookup hands back its input when nothing matches, so existence is tested before the
        // user's copy wins.
        if (FileExists(mine)) return mine;
    }
    return ResolvePathIgnoringCase(program + relative);
}

}  // namespace platform
