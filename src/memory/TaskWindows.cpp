/*
 * Lists the display's top-level windows with the process each stands for, and joins them with the
 * process list into tasks.
 */
#include "memory/TaskWindows.h"

#include "platform/ProcessEnum.h"
#include "platform/X11Windows.h"

std::vector<TWindowItem>& GetWindowList(std::vector<TWindowItem>& list) {
    list.clear();
    std::vector<platform::X11WindowRecord> windows = platform::ListTopLevelWindows();
    if (windows.empty()) return list;
    // Read once for all windows, and only when there are any.
    const std::vector<platform::ProcessStat> stats = platform::ReadProcessStats();
    for (platform::X11WindowRecord& w : windows)
        list.push_back({std::move(w.Caption), w.Window, WindowGameProcess(w.ProcessID, stats)});
    return list;
}

void GetTaskList(TTaskList& tasks) {
    std::vector<TProcessItem> processes;
    std::vector<TWindowItem> windows;
    // The result is not needed: an empty process list makes JoinTaskList keep the old tasks.
    GetProcessList(processes);
    GetWindowList(windows);
    JoinTaskList(processes, windows, tasks);
}

