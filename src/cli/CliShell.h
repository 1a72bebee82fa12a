#pragma once
// The commands of zarn-cli: a view of the workspace (eight search tasks, the modify table
// with its lock pass in a background thread, and the table files) as plain text lines.

#include "cli/TextOut.h"
#include "memory/PointerPath.h"
#include "search/ProgressThrottle.h"
#include "session/Workspace.h"

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

inline constexpr int TaskCount = TWorkspace::TaskCount;
inline constexpr std::chrono::milliseconds LockInterval{100};

class TCliShell {
public:
    // Output lines go to `out`, bytes that are no text escaped (TTextOutBuf); search
    // progress goes to `progress` when it is given.
    explicit TCliShell(std::ostream& out, std::ostream* progress = nullptr);
    ~TCliShell() = default;
    TCliShell(const TCliShell&) = delete;
    TCliShell& operator=(const TCliShell&) = delete;

    // Runs one command line. False when it failed; its "error: " line is printed then.
    bool Execute(const std::string& line);
    // "quit" was given.
    [[nodiscard]] bool QuitRequested() const { return FQuit; }

    [[nodiscard]] static const char* HelpText();

private:
    using Args = std::vector<std::string>;

    TSearchSession& Task();
    TSearchSession& AttachedTask();
    // Takes the lock pass to the current task's process and says what that did.
    void FollowProcess();
    void Report(const TFollowReport& report);
    void RunSearch(const std::string& command, const std::string& text);
    void InstallProgress(TSearchSession& session);
    // What an address argument names: an address, or a pointer path resolved now.
    struct TTarget {
        uint64_t Address = 0;
        bool IsPath = false;
        bool Resolved = true;
        TPointerPath Path;
        uint64_t Base = 0;  // the path's base in the process
    };
    // Hexadecimal address text, "name+offset" or a pointer path in the current task's
    // process; a path that does not resolve is refused.
    uint64_t ParseAddress(const std::string& text);
    TTarget ParseTarget(const std::string& text);
    // One line per module that a loaded table names and the process does not have.
    void ReportMissingModules(const std::vector<std::string>& missing);

    void CmdPs();
    void CmdAttach(const Args& args);
    void CmdType(const Args& args);
    void CmdStep(const Args& args);
    void CmdResults(const Args& args);
    void CmdUndo();
    void CmdRead(const Args& args);
    void CmdWrite(const Args& args);
    void CmdLock(const Args& args);
    void CmdUnlock(const Args& args);
    void CmdLocks();
    void CmdTable(const std::string& rest);
    void CmdDump(const Args& args);
    void CmdRegions();
    void CmdTask(const Args& args);
    void CmdSleep(const Args& args);
    void CmdPointers(const Args& args);

    void PointerScan(const Args& args);
    void PointerList(uint64_t count);

    void TableLoad(const std::string& fileName);
    void TableSave(const std::string& fileName);
    void TableAdd(const std::string& rest);
    void TableList();

    TTextOutBuf FOutText;
    std::ostream FOut;  // through FOutText
    std::ostream* FProgress;
    TProgressThrottle FProgressThrottle;
    bool FProgressShown = false;
    bool FQuit = false;

    TWorkspace FWorkspace;
};

}  // namespace cli
