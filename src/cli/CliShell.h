#pragma once
// The commands of zarn-cli over the engine: eight search tasks, the modify table with
// its lock pass in a background thread, and the table files.

#include "memory/PointerPath.h"
#include "search/ProgressThrottle.h"
#include "session/GameTable.h"
#include "session/SearchSession.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace cli {

inline constexpr int TaskCount = 8;
inline constexpr std::chrono::milliseconds LockInterval{100};

class TCliShell {
public:
    // Output lines go to `out`; search progress goes to `progress` when it is given.
    explicit TCliShell(std::ostream& out, std::ostream* progress = nullptr);
    // Stops the lock pass.
    ~TCliShell();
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
    // Takes the lock pass to the current task's process; locks made for another process
    // are released.
    void FollowProcess();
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
    void PointerRescan(const Args& args);
    void PointerList(uint64_t count);
    void PointerSave(const Args& args);
    void PointerLoad(const Args& args);
    // The attached program's gam/<program>.ptr.
    [[nodiscard]] std::string DefaultPointerFile();

    void TableLoad(const std::string& fileName);
    void TableSave(const std::string& fileName);
    void TableAdd(const std::string& rest);
    void TableList();
    // The attached program's table file: the one a save writes, or the one a load reads.
    [[nodiscard]] std::string DefaultTableFile(bool forSaving);

    void LockLoop();

    std::ostream& FOut;
    std::ostream* FProgress;
    TProgressThrottle FProgressThrottle;
    bool FProgressShown = false;
    bool FQuit = false;

    std::array<std::unique_ptr<TSearchSession>, TaskCount> FTasks;
    int FCurrent = 0;
    // The stored pointer paths of each task; they stay across attach, so that a rescan
    // in the game's next run works.
    std::array<std::vector<TPointerPath>, TaskCount> FPointerPaths;

    // Shared with the lock thread.
    std::mutex FTableMutex;
    TGameTable FTable;
    int FLockPid = 0;
    bool FStopLocks = false;
    std::condition_variable FLockWake;
    std::thread FLockThread;
};

}  // namespace cli
