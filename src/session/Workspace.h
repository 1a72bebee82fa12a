#pragma once
// TWorkspace: what a front end works on, without the front end. The eight search tasks
// (one of them current), the modify table with its lock pass, following the current
// task's process (its end included), the table file of the game's program and the rules
// for loading and saving tables. The window and zarn-cli are views of it: they show what
// it holds and ask it to act; neither holds a stream or a searcher.
//
// Threads: the tasks and the table's files belong to the front end's thread; a task's
// pass may run on a worker (TSearchSession). The table is shared with the lock pass,
// which may run on a thread of its own (StartLockThread) with a process stream of its
// own: hold a TTableAccess while reading or changing the table.

#include "memory/PointerScanner.h"
#include "session/GameTable.h"
#include "session/SearchSession.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TIniFile;

// The table, locked against the lock pass for as long as this lives.
class TTableAccess {
public:
    TTableAccess(std::mutex& mutex, TGameTable& table) : FLock(mutex), FTable(table) {}
    TGameTable& operator*() const { return FTable; }
    TGameTable* operator->() const { return &FTable; }

private:
    std::unique_lock<std::mutex> FLock;
    TGameTable& FTable;
};

// What one lock pass did.
struct TLockTick {
    int Refreshed = 0;       // unlocked rows that took a new value
    bool GameEnded = false;  // the game that was read has ended: said once per process
    bool GameGone = false;   // the game that was read has ended: every pass while it stays so
};

// What following another process did to the table.
struct TFollowReport {
    int ReleasedLocks = 0;                     // locks made for the process before
    std::vector<std::string> MissingModules;   // modules the table names and the process has not
};

// What opening a game's table file found.
struct TGameTableOpen {
    std::string SearchType;                    // the type label stored with the table
    std::vector<std::string> MissingModules;
};

class TWorkspace {
public:
    static constexpr int TaskCount = 8;

    // `snapshotFolder` holds the tasks' snapshot files (the user data folder when empty).
    // New tasks take the "Max Results" setting as their result limit and "Align Step" as
    // their step.
    explicit TWorkspace(std::string snapshotFolder = {});
    // Stops the lock thread; the tasks end their passes and empty their snapshot files.
    ~TWorkspace();
    TWorkspace(const TWorkspace&) = delete;
    TWorkspace& operator=(const TWorkspace&) = delete;

    // --- tasks
    // Makes slot `slot` current, creating its task on first use; -1: no task is current.
    TSearchSession* SelectTask(int slot);
    [[nodiscard]] int CurrentSlot() const { return FCurrent; }
    // The current task, or null.
    [[nodiscard]] TSearchSession* Current() const { return Task(FCurrent); }
    [[nodiscard]] TSearchSession* Task(int slot) const;
    // Ends the task of `slot` (its pass is stopped and waited for by the front end first);
    // when it was current, no task is current.
    void FreeTask(int slot);
    [[nodiscard]] int TasksInUse() const;
    // The first slot without a task, or -1.
    [[nodiscard]] int FreeSlot() const;
    // Run on every new task, for the front end's pass events.
    std::function<void(TSearchSession&)> OnTaskCreated;
    // The result limit of every task, now and later; 0: no limit.
    void SetResultLimit(uint32_t limit);
    [[nodiscard]] uint32_t ResultLimit() const { return FResultLimit; }
    // The step new tasks start with.
    void SetNewTaskStep(int32_t step) { FNewTaskStep = step; }

    // --- the process
    // Attaches the current task to `pid`: its results go. A process whose memory may not
    // be read stays attached, and Exception says so (CannotReadProcessText).
    void Attach(int pid);
    // The current task's process, 0 without one.
    [[nodiscard]] int ProcessID() const;
    // The program path of the current task's process ("" when unknown).
    [[nodiscard]] std::string ProgramPath() const;
    // The lock pass goes to the current task's process. Locks made for another process are
    // released (addresses locked in one process mean nothing in another); locks made while
    // no process was attached (a loaded table) go to the first one attached. Rows that know
    // their module find their place in the new process.
    TFollowReport FollowProcess();

    // --- the table
    [[nodiscard]] TTableAccess Table() { return TTableAccess(FTableMutex, FTable); }
    // One lock pass over the current process (see TGameTable::ApplyLocks); row `skip` is
    // left alone. Runs on any thread, with the pass's own stream.
    TLockTick ApplyLocks(int skip = -1);
    // Runs the lock pass every `interval` on a thread of its own until the workspace goes.
    void StartLockThread(std::chrono::milliseconds interval);
    // Adds result `index` of the current task: the values of one result (one per item of
    // the search text) each at its own address, with the task's type. A result whose
    // address is a row already takes the type there (AlreadyThere: it had it). Null modules
    // nowhere: new rows know their module.
    TGameTable::TAddOutcome AddResult(uint32_t index);
    // The row editor's texts as a new row, or into row `index`, written into the game (see
    // TGameTable::AddRow and EditRow); typed "name+offset" addresses are read against the
    // process's modules as they are now.
    bool AddRow(const TRowEdit& edit);
    bool EditRow(size_t index, const TRowEdit& edit);

    // --- table files
    // The table file of the current program: where a save goes, or where a load reads
    // (the user's table, else the shipped one). Exception when no process is attached or
    // its program is unknown.
    [[nodiscard]] std::string TableFileName(bool forSaving) const;
    // Replaces the table with `fileName`'s (empty: the program's own, TableFileName) after
    // following the process (FollowProcess); its rows move to where their modules lie in
    // the current process (with no modules known, they stay as stored). The report holds
    // the follow's and then the loaded rows' missing modules. A file named on purpose must
    // exist (EFOpenError); the program's own may not exist yet (an empty table).
    TFollowReport LoadTable(const std::string& fileName = {});
    // Writes the table's rows to `fileName` (empty: the program's own, its folder made
    // when missing); lock marks only when `saveLocked`.
    void SaveTable(const std::string& fileName, bool saveLocked);
    // Adds `address` with `type` as TGameTable::AddResult does; `row` gets the row's index.
    TGameTable::TAddOutcome AddAddress(uint64_t address, TValueType type, size_t* row = nullptr);
    // Adds a pointer path as TGameTable::AddPath does, also when it leads nowhere now (the
    // game may not have made its objects yet); Exception when its module is not there.
    TGameTable::TAddOutcome AddPath(const TPointerPath& path, TValueType type, size_t* row = nullptr);
    // The game's own table file, kept open while the game is the current one: opened for
    // the current program (an empty table without a process), its rows loaded as
    // LoadTable does, the lock pass following the process.
    TGameTableOpen OpenGameTable();
    // Forgets the game's table file and empties the table.
    void CloseGameTable();
    [[nodiscard]] bool HasGameTable() const { return FGameTable != nullptr; }
    // Saves the table to the game's table file (nothing without one), with the current
    // task's type label as the stored search type when `withSearchType`. Clears Modified.
    void SaveGameTable(bool saveLocked, bool withSearchType = false);
    // "Save Locked": whether saved tables keep their lock marks (its default when the
    // settings cannot be read).
    [[nodiscard]] static bool SaveLockedSetting();

    // --- pointer paths
    // The size of the current process's pointers (8 without a process).
    [[nodiscard]] int PointerSize() const;
    // Resolves a path in the current process: its base (false when its module is not
    // there) and, when every link can be read, the address it leads to (`resolved`).
    bool ResolvePath(const TPointerPath& path, uint64_t& base, uint64_t& address, bool& resolved) const;
    // Typed address text: a pointer path resolved now (Exception when its module is not
    // there or a link cannot be read: a broken chain gives no address), else as the
    // current task reads address text (hexadecimal or "name+offset").
    [[nodiscard]] uint64_t ResolveAddressText(const std::string& text) const;
    // The stored paths of task `slot`: they stay with the task across attach, so that a
    // rescan in the game's next run works; they go with the task.
    [[nodiscard]] std::vector<TPointerPath>& PointerPaths(int slot) { return FPointerPaths[static_cast<size_t>(slot)]; }
    // Scans the current process with `scanner` (its pointer size and the setting for
    // system libraries are set here; Stop may come from any thread); the current task's
    // stored paths become the paths found, also when the scan was stopped.
    TPointerScanEnd ScanPointers(TPointerScanner& scanner);
    // Keeps the current task's stored paths that lead to `target` now; returns how many.
    size_t RescanPointers(uint64_t target);
    // The current program's gam/<program>.ptr (Exception without a process or program).
    [[nodiscard]] std::string PointerFileName() const;
    // Saves or loads the current task's stored paths (empty name: PointerFileName);
    // EFCreateError / EFOpenError with the system's reason.
    void SavePointers(const std::string& fileName);
    size_t LoadPointers(const std::string& fileName);
    // "PointerScanSystemModules" in "modify": bases in the loader, the C and C++ runtime
    // and Wine count too (false when the settings cannot be read).
    [[nodiscard]] static bool PointerSystemModulesSetting();

private:
    std::vector<std::string> ResolveModules(TGameTable& table);
    void LockLoop(std::chrono::milliseconds interval);

    std::string FSnapshotFolder;
    std::array<std::unique_ptr<TSearchSession>, TaskCount> FTasks;
    int FCurrent = -1;
    uint32_t FResultLimit;
    int32_t FNewTaskStep = 1;
    std::unique_ptr<TIniFile> FGameTable;
    std::array<std::vector<TPointerPath>, TaskCount> FPointerPaths;

    // Shared with the lock pass.
    std::mutex FTableMutex;
    TGameTable FTable;
    int FLockPid = 0;
    std::unique_ptr<TProcessStream> FLockStream;  // the lock pass's own
    int FReadablePid = 0;  // the game was read at a lock pass
    int FEndedPid = 0;     // its end was said
    bool FStopLocks = false;
    std::condition_variable FLockWake;
    std::thread FLockThread;
};
