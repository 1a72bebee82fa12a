#pragma once
// The running processes, read from the numeric entries of /proc.

#include <cstdint>
#include <string>
#include <vector>
#include <sys/types.h>

namespace platform {

struct ProcessEntry {
    uint32_t ProcessID = 0;
    // Path of the program the process runs; for a Wine process the Windows program it
    // runs (so a Windows game's table file keeps its name); in a container, see
    // ContainedProgramPath; empty when it cannot be read.
    std::string ExePath;
    // The id the process knows itself by when it lives in a pid namespace below ours (a
    // container); 0 when it lives in ours.
    uint32_t InnerProcessID = 0;
};

// Every process visible in /proc, in ascending pid order. False only when /proc itself
// cannot be listed (the list is then empty).
bool ListProcesses(std::vector<ProcessEntry>& list);

// The program path of one process as ListProcesses reports it.
[[nodiscard]] std::string ProcessProgramPath(pid_t pid);

// True when `exePath` names a Wine loader (wine, wine64, wine-preloader, ...), the
// executable that every Windows program under Wine shows as its own.
[[nodiscard]] bool IsWineLoader(const std::string& exePath);

// The program path to report for a process whose executable is `exePath` and whose
// command line is `args`: `exePath` itself, except for Wine loaders, where it is the
// program named on the command line after any loader arguments (Wine puts the Windows
// path there). Falls back to `exePath` when the command line names nothing.
[[nodiscard]] std::string ProgramPathFrom(const std::string& exePath,
                                          const std::vector<std::string>& args);

// The program path to report for a process whose executable `exePath` lies in another
// mount namespace (a container), where the path means nothing here but its name does:
// the Wine rule above for Wine loaders; else `exePath` when `comm` (the kernel's copy of
// the program name, cut to 15 characters) starts its file name; else `comm`, the name
// of a program started through a loader such as the dynamic linker. So a game keeps the
// name of its table file whichever container it runs in.
[[nodiscard]] std::string ContainedProgramPath(const std::string& exePath, const std::vector<std::string>& args,
                                               const std::string& comm);

// This process's id.
[[nodiscard]] uint32_t CurrentProcessId();

// True when process `pid` runs as this process's user (its /proc entry is the user's);
// false when it is another user's or gone.
[[nodiscard]] bool IsOwnProcess(uint32_t pid);

// The parent of process `pid`; 0 when it cannot be read.
[[nodiscard]] uint32_t ParentProcess(uint32_t pid);

// True when `ancestor` is found up the parent chain of `pid` (a process is not its own
// ancestor); false when either is 0 or a link of the chain cannot be read.
[[nodiscard]] bool IsDescendantOf(uint32_t pid, uint32_t ancestor);

// The fields of /proc/PID/stat that tell sessions and terminals apart.
struct ProcessStat {
    uint32_t ProcessID = 0;
    uint32_t ParentID = 0;
    uint32_t Session = 0;
    uint32_t TerminalDevice = 0;   // tty_nr: the controlling terminal, 0 when none
    int32_t ForegroundGroup = -1;  // tpgid: the terminal's foreground process group
    uint32_t ProcessGroup = 0;
};

// The stat fields of every process visible in /proc.
[[nodiscard]] std::vector<ProcessStat> ReadProcessStats();

// True when `device` (a tty_nr) is a pseudo-terminal's terminal side.
[[nodiscard]] bool IsPseudoTerminal(uint32_t device);

// A terminal emulator's window stands for the game started in it: the foreground process
// of the pseudo-terminal that `terminal` runs a session on. A terminal with sessions on
// several pseudo-terminals (tabs, several windows) gives the one session where a program
// other than its shell is in front, if there is exactly one. 0 when `terminal` is no
// terminal emulator, or when the session cannot be told.
[[nodiscard]] uint32_t TerminalForegroundProcess(uint32_t terminal, const std::vector<ProcessStat>& stats);

}  // namespace platform
