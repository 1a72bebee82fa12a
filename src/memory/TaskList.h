#pragma once
// Process and window discovery: the running processes joined with their top-level
// windows, from which the user picks a game. The window side (X11) is in TaskWindows.h.

#include "platform/ProcessEnum.h"

#include <cstdint>
#include <string>
#include <vector>

// One running process. Strings are UTF-8, at most kTaskTextMax bytes.
struct TTaskInfo {
    uint32_t ProcessID = 0;
    std::string ExeName;   // program path; empty when it could not be read
    uint32_t Wnd = 0;      // a listed top-level window of the process, 0 when none
    std::string Caption;   // that window's caption
    uint32_t InnerProcessID = 0;  // its id inside its container (pid namespace), 0 when it runs in ours
};

using TTaskList = std::vector<TTaskInfo>;

// The longest ExeName and Caption kept, in bytes (cut on a character boundary).
constexpr size_t kTaskTextMax = 260;

// (program path, process id) of one process.
struct TProcessItem {
    std::string ExeName;
    uint32_t ProcessID = 0;
    uint32_t InnerProcessID = 0;  // as TTaskInfo's
};

// (caption, window) of one listed window, with the process that owns it (0 if unknown).
struct TWindowItem {
    std::string Caption;
    uint32_t Wnd = 0;
    uint32_t ProcessID = 0;
};

// Clears `list` and fills it with every process. False only when the processes cannot be
// listed at all.
bool GetProcessList(std::vector<TProcessItem>& list);

// One entry per process, in process order; each window in list order sets Wnd and Caption
// of its owner's entry, so the lowest qualifying window of a process is the one kept;
// windows of unlisted processes are ignored. An empty process list leaves `tasks` as it was.
void JoinTaskList(const std::vector<TProcessItem>& processes, const std::vector<TWindowItem>& windows,
                  TTaskList& tasks);

// The process a window owned by `owner` stands for: the foreground process of the
// terminal when `owner` is a terminal emulator, else `owner` itself.
[[nodiscard]] uint32_t WindowGameProcess(uint32_t owner);
// The same over stats read once for many windows.
[[nodiscard]] uint32_t WindowGameProcess(uint32_t owner, const std::vector<platform::ProcessStat>& stats);

// Index of the first entry with that process id, or -1.
[[nodiscard]] int FindTask(const TTaskList& tasks, uint32_t processID);

// The longest prefix of `text` of at most `maxBytes` bytes that does not split a UTF-8
// character.
[[nodiscard]] std::string CutUtf8(const std::string& text, size_t maxBytes);

// zarn-cli's line of a process: id, a tab and the program path, then for a process in a
// container the id it knows itself by, "2275\tC:\\game\\hunter.exe (ns pid 1)", so that a
// script tells it from the machine's own process of that id.
[[nodiscard]] std::string ProcessLineText(const TTaskInfo& task);

// The process list's item text: the caption ("无标题" when empty) padded with spaces to 12
// code page bytes (a Chinese character counts two; a longer caption is not cut), then the
// program's file name in brackets.
[[nodiscard]] std::string TaskItemText(const TTaskInfo& task);
