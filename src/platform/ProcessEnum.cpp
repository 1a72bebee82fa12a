/*
 * Lists the processes in /proc with the program each one runs, and answers questions about parents
 * and terminals. ProcessProgramPath starts from the exe link and turns to the command line or the
 * short name where the link names a Wine loader or belongs to another mount namespace. The stat
 * readers serve the rest: IsDescendantOf climbs the parent chain with fresh reads, while
 * TerminalForegroundProcess works on a snapshot such as ReadProcessStats returns. Processes can
 * vanish between two reads, so an unreadable one yields an empty, zero or false result and does
 * not stop a scan.
 */
#include "platform/ProcessEnum.h"

#include "platform/PidNamespace.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ParsePid(const char* name, uint32_t& pid) {
    if (*name == '\0') return false;
    uint64_t value = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        // Tested after each digit, so value stays below about 4.3e10 and even a very long name
        // cannot overflow 64 bits.
        if (value > 0xFFFFFFFFull) return false;
    }
    pid = static_cast<uint32_t>(value);
    return pid != 0;
}

std::string ReadExeLink(pid_t pid) {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = readlink(link.c_str(), target.data(), target.size());
        if (n < 0) return {};
        // readlink neither terminates its result nor reports truncation. A completely filled
        // buffer may therefore hold a cut path, and the read is repeated with twice the size, 256
        // then 512 and so on.
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    // A program rebuilt while it runs still is the same game.
    static const std::string deleted = " (deleted)";
    // "/opt/game (deleted)" becomes "/opt/game"; the kernel adds this suffix once the file has
    // been unlinked.
    if (target.size() > deleted.size() &&
        target.compare(target.size() - deleted.size(), deleted.size(), deleted) == 0)
        target.resize(target.size() - deleted.size());
    return target;
}

std::vector<std::string> ReadCommandLine(pid_t pid) {
    std::vector<std::string> args;
    const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return args;
    std::string data;
    std::array<char, 4096> chunk{};
    // The program name is at the front; a very long argument list adds nothing to it.
    while (data.size() < 65536) {
        // The limit is tested before the read, so data can pass 65536 by almost one chunk.
        const ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n <= 0) break;
        data.append(chunk.data(), static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    while (start < data.size()) {
        // Arguments are separated by zero bytes. Empty ones are kept as empty strings, and a last
        // one without its zero still counts.
        size_t end = data.find('\0', start);
        if (end == std::string::npos) end = data.size();
        args.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string ReadComm(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/comm";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::array<char, 64> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    close(fd);
    std::string comm(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm;
}

// The link's text holds the namespace kind and its inode number, so equal texts mean the same
// namespace. Empty means it could not be read.
std::string NamespaceLink(const std::string& pid, const char* kind) {
    const std::string link = "/proc/" + pid + "/ns/" + kind;
    std::array<char, 64> target{};
    const ssize_t n = readlink(link.c_str(), target.data(), target.size());
    return n > 0 ? std::string(target.data(), static_cast<size_t>(n)) : std::string();
}

// False only when both mount namespaces can be read and differ.
bool SameMountNamespace(pid_t pid) {
    const std::string theirs = NamespaceLink(std::to_string(pid), "mnt");
    const std::string ours = NamespaceLink("self", "mnt");
    // An unreadable link counts as the same namespace, and ProcessProgramPath then goes by the exe
    // link as usual.
    return theirs.empty() || ours.empty() || theirs == ours;
}

// Wine may show the whole Windows command line as one string: keep the program part.
std::string ProgramPart(std::string arg) {
    if (!arg.empty() && arg.front() == '"') {
        const size_t close = arg.find('"', 1);
        // The text starts at index 1, so its length is close - 1. Without a closing quote the rest
        // of the string is taken.
        return arg.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    // The lowercase copy serves only the search; the result keeps its original case.
    std::string lower = arg;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const size_t exe = lower.find(".exe ");
    // The match includes the blank after the extension, and + 4 keeps just ".exe": "C:\My
    // Game\Run.EXE -w" becomes "C:\My Game\Run.EXE". Blanks inside the path do no harm.
    if (exe != std::string::npos) arg.resize(exe + 4);
    return arg;
}

}  // namespace

bool IsWineLoader(const std::string& exePath) {
    static const char* const loaders[] = {"wine",           "wine64",           "wine32",
                                          "wine-preloader", "wine64-preloader", "wine32-preloader"};
    const std::string name = BaseName(exePath);
    return std::any_of(std::begin(loaders), std::end(loaders),
                       [&](const char* loader) { return name == loader; });
}

std::string ProgramPathFrom(const std::string& exePath, const std::vector<std::string>& args) {
    if (!IsWineLoader(exePath)) return exePath;
    for (const std::string& arg : args) {
        // The loader may appear again among its own arguments. The first one that is neither empty
        // nor a loader decides, and later ones are not tried.
        if (arg.empty() || IsWineLoader(arg)) continue;
        std::string program = ProgramPart(arg);
        return program.empty() ? exePath : program;
    }
    return exePath;
}

std::string ContainedProgramPath(const std::string& exePath, const std::vector<std::string>& args,
                                 const std::string& comm) {
    if (IsWineLoader(exePath)) {
        std::string program = ProgramPathFrom(exePath, args);
        // ProgramPathFrom hands exePath back when it finds no program, so a different result is
        // the sign of success; otherwise the short name gets its turn.
        if (program != exePath) return program;
    }
    // The kernel cuts comm to 15 characters, hence the prefix comparison: "averylonggamena" still
    // matches an executable named "averylonggamename". When the names differ, the result is the
    // bare short name, not a path.
    if (comm.empty() || BaseName(exePath).compare(0, comm.size(), comm) == 0) return exePath;
    return comm;
}

std::string ProcessProgramPath(pid_t pid) {
    const std::string exe = ReadExeLink(pid);
    // Kernel threads have no exe link, and other processes may refuse to show theirs.
    // ListProcesses still lists them, with an empty path.
    if (exe.empty()) return exe;
    // The namespace test comes before the loader test because ContainedProgramPath handles loaders
    // as well and can also fall back on the short name.
    if (!SameMountNamespace(pid)) return ContainedProgramPath(exe, ReadCommandLine(pid), ReadComm(pid));
    if (!IsWineLoader(exe)) return exe;
    return ProgramPathFrom(exe, ReadCommandLine(pid));
}

bool ListProcesses(std::vector<ProcessEntry>& list) {
    list.clear();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) return false;
    std::vector<uint32_t> pids;
    while (const dirent* entry = readdir(dir.get())) {
        uint32_t pid = 0;
        if (ParsePid(entry->d_name, pid)) pids.push_back(pid);
    }
    // readdir promises no order; sorting makes the list ascend by pid.
    std::sort(pids.begin(), pids.end());
    list.reserve(pids.size());
    for (const uint32_t pid : pids)
        list.push_back({pid, ProcessProgramPath(static_cast<pid_t>(pid)), InnerProcessId(pid)});
    return true;
}

namespace {

bool ReadStat(uint32_t pid, ProcessStat& stat) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Only the leading fields are needed, so it does not matter if the end of the line is cut off.
    std::array<char, 1024> buffer{};
    const ssize_t n = read(fd, buffer.data(), buffer.size() - 1);
    close(fd);
    if (n <= 0) return false;
    // "pid (name) state ppid pgrp session tty_nr tpgid ...": the name may hold spaces and
    // parentheses, so the fields start after the last ')'.
    const std::string text(buffer.data(), static_cast<size_t>(n));
    // In "12 (a) b) S 1 12 12 0 -1" the last ')' leaves " S 1 12 12 0 -1", from which the state
    // and five numbers are read.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return false;
    char state = 0;
    long long ppid = 0, pgrp = 0, session = 0, tty = 0, tpgid = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %lld %lld %lld %lld %lld", &state, &ppid, &pgrp, &session, &tty,
                    &tpgid) != 6)
        return false;
    stat.ProcessID = pid;
    stat.ParentID = static_cast<uint32_t>(ppid);
    stat.ProcessGroup = static_cast<uint32_t>(pgrp);
    stat.Session = static_cast<uint32_t>(session);
    stat.TerminalDevice = static_cast<uint32_t>(tty);
    // Stays signed because the kernel writes -1 for a process without a terminal;
    // TerminalForegroundProcess filters that out with its > 0 test.
    stat.ForegroundGroup = static_cast<int32_t>(tpgid);
    return true;
}

}  // namespace

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool IsOwnProcess(uint32_t pid) {
    struct stat st {};
    // The /proc directory belongs to the process's effective user, or to root when the process is
    // not dumpable. Such a process therefore does not count as an ordinary user's own.
    return pid != 0 && ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == getuid();
}

uint32_t ParentProcess(uint32_t pid) {
    ProcessStat stat;
    // 0 stands for a failed read as well as for a process whose parent is 0, such as process 1.
    // Both end the climb in IsDescendantOf.
    return pid != 0 && ReadStat(pid, stat) ? stat.ParentID : 0;
}

bool IsDescendantOf(uint32_t pid, uint32_t ancestor) {
    if (pid == 0 || ancestor == 0) return false;
    // A chain longer than this is no terminal's child.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        // The parent is read before the first comparison, so a process does not count as its own
        // descendant.
        pid = ParentProcess(pid);
        if (pid == 0) return false;
        if (pid == ancestor) return true;
    }
    return false;
}

std::vector<ProcessStat> ReadProcessStats() {
    std::vector<ProcessStat> stats;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
    if (!dir) return stats;
    while (const dirent* entry = readdir(dir.get())) {
        uint32_t pid = 0;
        ProcessStat stat;
        // A process that ended after readdir returned its entry fails in ReadStat and is left out.
        if (ParsePid(entry->d_name, pid) && ReadStat(pid, stat)) stats.push_back(stat);
    }
    std::sort(stats.begin(), stats.end(),
              [](const ProcessStat& a, const ProcessStat& b) { return a.ProcessID < b.ProcessID; });
    return stats;
}

bool IsPseudoTerminal(uint32_t device) {
    // Linux's major numbers 136 to 143 are the terminal sides of pseudo-terminals.
    const uint32_t major = (device >> 8) & 0xFFF;
    // The major number sits in bits 8 to 19: device 0x8801 gives 0x88, which is 136, and so a
    // pseudo-terminal. Device 0, meaning no terminal, gives false.
    return major >= 136 && major <= 143;
}

// Finds what runs in the foreground of a terminal emulator, given its pid and a snapshot of all
// processes. It returns 0 when nothing fits or when several sessions are equally likely, so a
// caller gets no guess.
uint32_t TerminalForegroundProcess(uint32_t terminal, const std::vector<ProcessStat>& stats) {
    if (terminal == 0) return 0;
    // Stays 0 when the terminal has no controlling terminal itself, and then excludes no session.
    uint32_t ownTerminal = 0;
    for (const ProcessStat& s : stats)
        if (s.ProcessID == terminal) ownTerminal = s.TerminalDevice;
    // The sessions the terminal started: children that lead a session on a pseudo-terminal
    // other than the one the terminal itself may run on.
    struct Session {
        uint32_t Leader;
        uint32_t Foreground;
    };
    std::vector<Session> sessions;
    for (const ProcessStat& s : stats)
        if (s.ParentID == terminal && s.Session == s.ProcessID && IsPseudoTerminal(s.TerminalDevice) &&
            s.TerminalDevice != ownTerminal && s.ForegroundGroup > 0)
            sessions.push_back({s.ProcessID, static_cast<uint32_t>(s.ForegroundGroup)});
    const Session* chosen = nullptr;
    // A lone session is taken even when only its shell is in the foreground, and the shell is then
    // the result. Among several, idle shells are passed over: of leader 100 with foreground 100
    // and leader 200 with foreground 230, the second is chosen. Two busy sessions give 0.
    if (sessions.size() == 1) {
        chosen = &sessions.front();
    } else {
        for (const Session& s : sessions) {
            if (s.Foreground == s.Leader) continue;  // only the shell: nothing started in it
            if (chosen != nullptr) return 0;
            chosen = &s;
        }
    }
    if (chosen == nullptr) return 0;
    // The group's leader, or when it has gone (the head of a pipeline ended) its first member.
    uint32_t member = 0;
    for (const ProcessStat& s : stats) {
        // The leader wins even if another member of its group came earlier in the list, which is
        // why the member is only remembered until the loop ends.
        if (s.ProcessID == chosen->Foreground) return s.ProcessID;
        if (member == 0 && s.ProcessGroup == chosen->Foreground && s.Session == chosen->Leader) member = s.ProcessID;
    }
    return member;
}

}  // namespace platform
