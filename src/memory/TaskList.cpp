/*
 * Turns the platform's process list into the entries a user picks a game from, and formats them as
 * text. GetProcessList supplies the processes, and JoinTaskList makes one entry for each and
 * attaches windows by process id. WindowGameProcess maps a window's owner to the process it stands
 * for, so a caller wanting that mapping applies it before the join, which matches ids as given.
 */
#include "memory/TaskList.h"

#include "platform/ProcessEnum.h"
#include "platform/TextCodec.h"

namespace {

// True for the bytes 0x80 to 0xBF, which in UTF-8 never begin a character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Wine programs carry Windows paths, so both separators end a folder name.
std::string FileNamePart(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

std::string CutUtf8(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte left out; while it continues a character, the cut moves back.
    // "无标题" cut to 4 bytes steps back to 3 and keeps "无".
    size_t end = maxBytes;
    while (end > 0 && IsContinuation(text[end])) --end;
    return text.substr(0, end);
}

bool GetProcessList(std::vector<TProcessItem>& list) {
    list.clear();
    std::vector<platform::ProcessEntry> processes;
    const bool ok = platform::ListProcesses(processes);
    list.reserve(processes.size());
    // Entries gathered are passed on even when the listing reports failure; the path is moved out
    // of `p`, the ids are copied.
    for (platform::ProcessEntry& p : processes) list.push_back({std::move(p.ExePath), p.ProcessID, p.InnerProcessID});
    return ok;
}

uint32_t WindowGameProcess(uint32_t owner, const std::vector<platform::ProcessStat>& stats) {
    // A result of 0 is taken as no foreground process, and the owner then stands for itself.
    const uint32_t foreground = platform::TerminalForegroundProcess(owner, stats);
    return foreground != 0 ? foreground : owner;
}

uint32_t WindowGameProcess(uint32_t owner) {
    // An unknown owner is answered without reading the process stats.
    if (owner == 0) return 0;
    return WindowGameProcess(owner, platform::ReadProcessStats());
}

void JoinTaskList(const std::vector<TProcessItem>& processes, const std::vector<TWindowItem>& windows,
                  TTaskList& tasks) {
    if (processes.empty()) return;
    tasks.assign(processes.size(), TTaskInfo{});
    for (size_t i = 0; i < processes.size(); ++i) {
        tasks[i].ProcessID = processes[i].ProcessID;
        tasks[i].ExeName = CutUtf8(processes[i].ExeName, kTaskTextMax);
        tasks[i].InnerProcessID = processes[i].InnerProcessID;
    }
    for (const TWindowItem& w : windows) {
        // Id 0 means an unknown owner and is not looked up, so it cannot match an entry whose own
        // id is 0.
        const int index = w.ProcessID == 0 ? -1 : FindTask(tasks, w.ProcessID);
        if (index < 0) continue;
        tasks[static_cast<size_t>(index)].Wnd = w.Wnd;
        tasks[static_cast<size_t>(index)].Caption = CutUtf8(w.Caption, kTaskTextMax);
    }
}

int FindTask(const TTaskList& tasks, uint32_t processID) {
    for (size_t i = 0; i < tasks.size(); ++i)
        if (tasks[i].ProcessID == processID) return static_cast<int>(i);
    return -1;
}

std::string ProcessLineText(const TTaskInfo& task) {
    std::string line = std::to_string(task.ProcessID) + "\t" + task.ExeName;
    if (task.InnerProcessID != 0) line += " (ns pid " + std::to_string(task.InnerProcessID) + ")";
    return line;
}

std::string TaskItemText(const TTaskInfo& task) {
    std::string text = task.Caption.empty() ? std::string("无标题") : task.Caption;
    // The width counts as the code page counts it: a Chinese character is two bytes, and
    // two columns on the screen.
    const size_t width = platform::EncodeGB18030(text).size();
    // "无标题" is 6 bytes in GB18030 and gets 6 spaces. The encoded form serves only for measuring;
    // the returned text stays UTF-8.
    if (width < 12) text.append(12 - width, ' ');
    return text + "[" + FileNamePart(task.ExeName) + "]";
}
