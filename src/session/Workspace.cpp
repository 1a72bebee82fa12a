/*
 * Holds a fixed set of search task slots, one of them current, and one game table that the tasks
 * share. Tasks are created when first selected; attaching, module lookups and table or pointer
 * work go through the current one. A background thread repeatedly applies the table's locks
 * through its own process stream. FTableMutex guards the table and FLockPid, the process the locks
 * act on. After a task switch or an attach, FollowProcess must run so that table and locks move to
 * the new process. It takes the mutex itself, so a caller must not hold it.
 */
#include "session/Workspace.h"

#include "memory/PointerPathFile.h"
#include "platform/ExecutableClass.h"
#include "platform/Files.h"
#include "platform/ProcessEnum.h"
#include "core/Exceptions.h"
#include "settings/IniFile.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// 0 (and anything below) is no limit.
uint32_t MaxResultsSetting()
{
    // A settings store that throws Exception must not keep the workspace from being built, so the
    // built-in default stands in.
    try {
        return TSettingsStore().ReadMaxResults();
    } catch (const Exception&) {
        return static_cast<uint32_t>(zarnkeys::MaxResultsDefault);
    }
}

// 1 or 2; anything else reads as 1.
int32_t AlignStepSetting()
{
    try {
        return TSettingsStore().ReadAlignStep();
    } catch (const Exception&) {
        return zarnkeys::AlignStepDefault;
    }
}

}  // namespace

// Both settings are read once here. The lock stream is separate from the tasks' streams, so the
// lock thread can point it at a process without moving a task's own stream.
TWorkspace::TWorkspace(std::string snapshotFolder)
    : FSnapshotFolder(snapshotFolder.empty() ? platform::UserDataFolder() : std::move(snapshotFolder)),
      FResultLimit(MaxResultsSetting()),
      FNewTaskStep(AlignStepSetting()),
      FLockStream(std::make_unique<TProcessStream>())
{
}

TWorkspace::~TWorkspace()
{
    {
        // The flag is set under the mutex that LockLoop holds between testing it and going to
        // sleep. Otherwise the wake-up could fall into that gap and the join would wait out a
        // whole interval.
        std::lock_guard<std::mutex> lock(FTableMutex);
        FStopLocks = true;
    }
    FLockWake.notify_all();
    // The mutex is already released here: the thread needs it to leave its loop, so joining while
    // holding it would never end. The join also has to come before the members the thread uses are
    // destroyed.
    if (FLockThread.joinable()) FLockThread.join();
}

// Gives null both for a slot out of range, such as the -1 that FCurrent holds when nothing is
// selected, and for a slot without a task.
TSearchSession* TWorkspace::Task(int slot) const
{
    return slot >= 0 && slot < TaskCount ? FTasks[static_cast<size_t>(slot)].get() : nullptr;
}

// Selecting an empty slot creates its task; a slot out of range deselects and returns null.
TSearchSession* TWorkspace::SelectTask(int slot)
{
    if (slot < 0 || slot >= TaskCount) {
        FCurrent = -1;
        return nullptr;
    }
    std::unique_ptr<TSearchSession>& task = FTasks[static_cast<size_t>(slot)];
    if (!task) {
        // The task enters its slot only after the limit, the step and the callback are done. If
        // one of them throws, the slot stays empty and FCurrent keeps its old value.
        auto created = std::make_unique<TSearchSession>(slot, FSnapshotFolder);
        created->SetResultLimit(FResultLimit);
        created->SetStep(FNewTaskStep);
        if (OnTaskCreated) OnTaskCreated(*created);
        task = std::move(created);
    }
    FCurrent = slot;
    return task.get();
}

void TWorkspace::FreeTask(int slot)
{
    if (!Task(slot)) return;
    // The task's snapshot file is emptied and closed by the task itself.
    FTasks[static_cast<size_t>(slot)].reset();
    // The paths belong to the slot number, so without this the next task created in the slot would
    // inherit them.
    FPointerPaths[static_cast<size_t>(slot)].clear();
    if (slot == FCurrent) FCurrent = -1;
}

int TWorkspace::TasksInUse() const
{
    return static_cast<int>(std::count_if(FTasks.begin(), FTasks.end(), [](const auto& task) { return task != nullptr; }));
}

// The lowest empty slot, or -1 when all are taken. Nothing is reserved: the slot counts as used
// only once SelectTask has filled it.
int TWorkspace::FreeSlot() const
{
    for (int slot = 0; slot < TaskCount; ++slot)
        if (!FTasks[static_cast<size_t>(slot)]) return slot;
    return -1;
}

void TWorkspace::SetResultLimit(uint32_t limit)
{
    // Kept for tasks created later; the loop below brings the existing ones to the same limit.
    FResultLimit = limit;
    for (const auto& task : FTasks)
        if (task) task->SetResultLimit(limit);
}

// Changes the task only. The table and the locks stay with FLockPid until FollowProcess runs. The
// task's Attach may throw although the process is attached but unreadable, and the exception
// passes through to the caller.
void TWorkspace::Attach(int pid)
{
    TSearchSession* task = Current();
    if (!task) throw Exception("no search task");
    task->Attach(pid);
}

int TWorkspace::ProcessID() const
{
    const TSearchSession* task = Current();
    return task ? task->ProcessID() : 0;
}

std::string TWorkspace::ProgramPath() const
{
    const int pid = ProcessID();
    return pid > 0 ? platform::ProcessProgramPath(pid) : std::string();
}

// Works on the table it is given without taking FTableMutex, so that table must be private to the
// caller or already guarded. The load methods pass a local table that no other thread can see.
std::vector<std::string> TWorkspace::ResolveModules(TGameTable& table)
{
    TSearchSession* task = Current();
    if (!task || task->ProcessID() <= 0) return {};
    // Libraries loaded since the attach count too.
    task->RefreshModules();
    // Holding the shared pointer keeps this module list alive even if another refresh replaces the
    // task's list meanwhile.
    const std::shared_ptr<const TModuleMap> modules = task->Modules();
    // Without modules (a process that may not be read) the rows stay as stored.
    if (modules->Empty()) return {};
    return ResolveTableModules(table, *modules);
}

TFollowReport TWorkspace::FollowProcess()
{
    const int pid = ProcessID();
    TFollowReport report;
    std::lock_guard<std::mutex> lock(FTableMutex);
    // The same process means nothing to move, so the locks stay and the report is empty.
    if (pid == FLockPid) return report;
    // Locks are released only when leaving a real process. Going from 100 to 200 unlocks and
    // counts every locked row, while going from 0 to 200 keeps them, so a table loaded before the
    // attach keeps its locks.
    if (FLockPid > 0) {
        for (TTableRow& row : FTable.Rows) {
            if (row.IsLocked()) {
                row.SetLocked(false);
                ++report.ReleasedLocks;
            }
        }
    }
    // Changed under the same mutex hold that released the old locks, so a lock tick can never
    // apply the former process's locks to the new one.
    FLockPid = pid;
    if (pid > 0) {
        FTable.PointerSize = PointerSize();
        report.MissingModules = ResolveTableModules(FTable, *Current()->Modules());
        FTable.ResolvePointers(Current()->ProcStream());
    }
    return report;
}

// One tick of the locks, run by the lock thread but callable from elsewhere, since the mutex
// covers the whole tick. Without a process it returns an empty tick.
TLockTick TWorkspace::ApplyLocks(int skip)
{
    TLockTick tick;
    std::lock_guard<std::mutex> lock(FTableMutex);
    const int pid = FLockPid;
    if (pid <= 0) return tick;
    TProcessStream& stream = *FLockStream;
    // The lock stream catches up here, at the first tick after FLockPid has changed, so
    // FollowProcess need not touch it.
    if (stream.ProcessID() != pid) stream.SetProcessID(pid);
    const auto gone = [&stream] { return !stream.CanReadProcess(); };
    if (!gone()) {
        // Remembers that this process could be read at least once. Without it, a process that was
        // never readable would be taken for one that has ended.
        FReadablePid = pid;
        if (!FTable.Rows.empty()) tick.Refreshed = FTable.ApplyLocks(stream, skip, gone);
        // The process may end during the pass, so it is tested again. If it is gone, the refresh
        // count is dropped and the tick goes on to report the end.
        if (!gone()) return tick;
        tick.Refreshed = 0;
    }
    // A game that could be read and no longer can has ended: said once; the rows keep
    // their last values (a save stores those, not the zeros of a gone process).
    tick.GameGone = pid == FReadablePid;
    // GameGone is set at each such tick, GameEnded only at the first one for a process. If 300 is
    // read at tick 1 and gone from tick 2, tick 2 sets both and tick 3 sets GameGone alone.
    if (tick.GameGone && pid != FEndedPid) {
        FEndedPid = pid;
        tick.GameEnded = true;
    }
    return tick;
}

void TWorkspace::StartLockThread(std::chrono::milliseconds interval)
{
    // A second call does nothing: the running thread keeps the interval it was started with.
    if (FLockThread.joinable()) return;
    FLockThread = std::thread([this, interval] { LockLoop(interval); });
}

void TWorkspace::LockLoop(std::chrono::milliseconds interval)
{
    std::unique_lock<std::mutex> lock(FTableMutex);
    while (!FStopLocks) {
        // ApplyLocks takes the same mutex, which is not recursive, so the loop has to let go of it
        // first.
        lock.unlock();
        ApplyLocks();
        lock.lock();
        // Waiting releases the mutex, so the table can be used between ticks. The predicate
        // ignores stray wake-ups and ends the wait early on a stop. The interval runs from the end
        // of a tick, not from its start.
        FLockWake.wait_for(lock, interval, [this] { return FStopLocks; });
    }
}

// AlreadyThere also covers having no current task and an index past the results, so it does not
// prove that a row exists.
TGameTable::TAddOutcome TWorkspace::AddResult(uint32_t index)
{
    TSearchSession* task = Current();
    if (!task || index >= task->ResultCount()) return TGameTable::TAddOutcome::AlreadyThere;
    const uint64_t address = task->ResultAddress(index);
    const TValueType type = task->DataType();
    TProcessStream& stream = task->ProcStream();
    std::lock_guard<std::mutex> lock(FTableMutex);
    // The duplicate test looks at the found address only; a search for N values adds the
    // N values behind it, each at its own address.
    if (FTable.FindCaption(AddressToText(address)) >= 0) return FTable.AddResult(address, type, stream);
    const std::shared_ptr<const TModuleMap> modules = task->Modules();
    // Addresses advance by the size of the type: three values of a 4-byte type found at 1000
    // hexadecimal give rows at 1000, 1004 and 1008.
    for (size_t i = 0; i < task->ValuesPerResult(); ++i)
        FTable.AddResult(address + i * static_cast<uint64_t>(ValueSizes[type]), type, stream, modules.get());
    return TGameTable::TAddOutcome::Added;
}

TGameTable::TAddOutcome TWorkspace::AddAddress(uint64_t address, TValueType type, size_t* row)
{
    TSearchSession* task = Current();
    if (!task) throw Exception("no search task");
    std::lock_guard<std::mutex> lock(FTableMutex);
    // Looked up before the add, because afterwards a new row would be found as well. When nothing
    // was there, the row reported is the table's last one.
    const int existing = FTable.FindCaption(AddressToText(address));
    const TGameTable::TAddOutcome outcome = FTable.AddResult(address, type, task->ProcStream(), task->Modules().get());
    if (row) *row = existing >= 0 ? static_cast<size_t>(existing) : FTable.Rows.size() - 1;
    return outcome;
}

bool TWorkspace::AddRow(const TRowEdit& edit)
{
    TSearchSession* task = Current();
    if (!task) return false;
    // The process's modules as they are now, for the typed address.
    task->RefreshModules();
    std::lock_guard<std::mutex> lock(FTableMutex);
    return FTable.AddRow(edit, task->ProcStream(), task->Modules().get());
}

bool TWorkspace::EditRow(size_t index, const TRowEdit& edit)
{
    TSearchSession* task = Current();
    if (!task) return false;
    task->RefreshModules();
    std::lock_guard<std::mutex> lock(FTableMutex);
    return FTable.EditRow(index, edit, task->ProcStream(), task->Modules().get());
}

// Reading and writing may use different names for one program, so the caller says which it needs.
// Without a process, or with an unknown program path, there is no name to build and it throws.
std::string TWorkspace::TableFileName(bool forSaving) const
{
    const int pid = ProcessID();
    if (pid <= 0) throw Exception("no process attached (attach PID)");
    const std::string program = platform::ProcessProgramPath(pid);
    if (program.empty()) throw Exception("the program of process " + std::to_string(pid) + " is unknown");
    return forSaving ? GameTableSaveName(program) : GameTableLoadName(program);
}

TFollowReport TWorkspace::LoadTable(const std::string& fileName)
{
    const bool named = !fileName.empty();
    const std::string file = named ? fileName : TableFileName(false);
    // A table file named on purpose must exist; the program's own may not exist yet.
    if (named && !platform::FileExists(file)) throw CannotOpenFile(file, platform::SystemErrorText(ENOENT));
    TIniFile ini(file);
    // Filled apart from FTable, so a file that fails to load throws before the current rows are
    // touched.
    TGameTable loaded;
    LoadGameTable(ini, loaded);
    // Must run before the new rows go in. It releases the locks of the old rows and sets FLockPid;
    // run afterwards, a change of process would strip the locks just loaded.
    TFollowReport report = FollowProcess();
    // Without a process the rows stay where they were stored until one is attached.
    for (std::string& name : ResolveModules(loaded)) report.MissingModules.push_back(std::move(name));
    loaded.PointerSize = PointerSize();
    if (ProcessID() > 0) loaded.ResolvePointers(Current()->ProcStream());
    // Modules and pointers were resolved on the private table, so the mutex is held only for the
    // swap.
    std::lock_guard<std::mutex> lock(FTableMutex);
    FTable = std::move(loaded);
    return report;
}

void TWorkspace::SaveTable(const std::string& fileName, bool saveLocked)
{
    std::string file = fileName;
    if (file.empty()) {
        file = TableFileName(true);
        platform::MakeFolders(platform::UserDataFolder() + "gam", 0700);
    }
    // The file is written from a copy, so slow disk work does not hold up the lock thread. The
    // table's Modified mark is left as it is, unlike in SaveGameTable.
    TGameTable copy;
    {
        std::lock_guard<std::mutex> lock(FTableMutex);
        copy = FTable;
    }
    // The save below needs its leading colons: the plain name would find this class's member
    // SaveGameTable instead of the free function.
    TIniFile ini(file);
    ::SaveGameTable(ini, copy, saveLocked);
}

TGameTableOpen TWorkspace::OpenGameTable()
{
    TGameTableOpen open;
    // The rows so far belong to the previous game: when this game's table file cannot be
    // read, none of them, and above all none of their locks, may act on this game.
    {
        std::lock_guard<std::mutex> lock(FTableMutex);
        FTable = TGameTable{};
        // Set directly instead of through FollowProcess, as the emptied table has no locks to
        // release. A later FollowProcess for the same process then returns early and leaves the
        // loaded locks alone.
        FLockPid = ProcessID();
    }
    const std::string program = ProgramPath();
    // Kept open as a member because SaveGameTable writes through it later. It gets both names,
    // since the file to read may differ from the one to write.
    FGameTable = std::make_unique<TIniFile>(GameTableSaveName(program), GameTableLoadName(program));
    open.SearchType = FGameTable->ReadString(TableProgramSection, TableSearchTypeKey, ValueTypeLabels[vtDWord]);
    TGameTable loaded;
    LoadGameTable(*FGameTable, loaded);
    open.MissingModules = ResolveModules(loaded);
    loaded.PointerSize = PointerSize();
    if (ProcessID() > 0) loaded.ResolvePointers(Current()->ProcStream());
    std::lock_guard<std::mutex> lock(FTableMutex);
    FTable = std::move(loaded);
    return open;
}

void TWorkspace::CloseGameTable()
{
    // From here SaveGameTable does nothing until the next OpenGameTable, so a save has to come
    // before the close.
    FGameTable.reset();
    std::lock_guard<std::mutex> lock(FTableMutex);
    FTable = TGameTable{};
}

void TWorkspace::SaveGameTable(bool saveLocked, bool withSearchType)
{
    if (!FGameTable) return;
    if (withSearchType && Current()) FGameTable->WriteString(TableProgramSection, TableSearchTypeKey, ValueTypeLabels[Current()->DataType()]);
    // Held through the write and the clearing of the mark. A row changed by another thread in
    // between would otherwise lose its Modified mark without being saved.
    std::lock_guard<std::mutex> lock(FTableMutex);
    ::SaveGameTable(*FGameTable, FTable, saveLocked);
    // Only a save that went through clears the mark: a failed one throws past this.
    FTable.Modified = false;
}

bool TWorkspace::SaveLockedSetting()
{
    try {
        TSettingsStore settings;
        return settings.ReadBool(zarnkeys::Modify, zarnkeys::SaveLocked, zarnkeys::SaveLockedDefault);
    } catch (const Exception&) {
        return zarnkeys::SaveLockedDefault;
    }
}

namespace {
// A path whose base module the process lacks.
[[noreturn]] void ThrowModuleNotFound(const TPointerPath& path)
{
    char message[512];
    // A very long module name is cut to fit the buffer, as snprintf writes at most 511 characters
    // and the closing zero.
    std::snprintf(message, sizeof message, ModuleNotFoundMessage, path.Base.Module.c_str());
    throw Exception(message);
}
}  // namespace

TGameTable::TAddOutcome TWorkspace::AddPath(const TPointerPath& path, TValueType type, size_t* row)
{
    uint64_t base = 0, address = 0;
    bool resolved = false;
    // Only a missing base module stops the add. A path that cannot be followed right now is still
    // added, as the resolved flag is not looked at. ResolvePath also throws without a process, so
    // a current task is certain below.
    if (!ResolvePath(path, base, address, resolved)) ThrowModuleNotFound(path);
    std::lock_guard<std::mutex> lock(FTableMutex);
    const int existing = FTable.FindPath(path);
    FTable.PointerSize = PointerSize();
    const TGameTable::TAddOutcome outcome = FTable.AddPath(path, base, type, Current()->ProcStream());
    if (row) *row = existing >= 0 ? static_cast<size_t>(existing) : FTable.Rows.size() - 1;
    return outcome;
}

// Assumes 8 bytes while no process is attached, so a table loaded early still gets a usable size;
// FollowProcess sets the real one later.
int TWorkspace::PointerSize() const
{
    const int pid = ProcessID();
    return pid > 0 ? platform::ProcessPointerSize(pid) : 8;
}

// Has three outcomes: it throws without a process, returns false when the base module is not
// found, and otherwise returns true with `resolved` telling whether the links could be followed.
// Use `address` only when `resolved` is true.
bool TWorkspace::ResolvePath(const TPointerPath& path, uint64_t& base, uint64_t& address, bool& resolved) const
{
    TSearchSession* task = Current();
    if (!task || task->ProcessID() <= 0) throw Exception("no process attached");
    task->RefreshModules();
    if (!PointerPathBase(path, *task->Modules(), base)) return false;
    resolved = FollowPointerPath(task->ProcStream(), base, path.Offsets, PointerSize(), address);
    return true;
}

uint64_t TWorkspace::ResolveAddressText(const std::string& text) const
{
    TPointerPath path;
    // Pointer path text is tried first and needs an attached process. Other text goes to the task,
    // which knows module names, or without a task is converted as a plain address.
    if (ParsePointerPath(text, path)) {
        uint64_t base = 0, address = 0;
        bool resolved = false;
        if (!ResolvePath(path, base, address, resolved)) ThrowModuleNotFound(path);
        if (!resolved) throw Exception(PointerPathText(path) + " leads nowhere now: a link cannot be read");
        return address;
    }
    TSearchSession* task = Current();
    return task ? task->ResolveAddressText(text) : TextToAddress(text);
}

TPointerScanEnd TWorkspace::ScanPointers(TPointerScanner& scanner)
{
    TSearchSession* task = Current();
    if (!task || task->ProcessID() <= 0) throw Exception("no process attached");
    scanner.Options.PointerSize = PointerSize();
    scanner.Options.IncludeSystemModules = PointerSystemModulesSetting();
    scanner.Options.SpillFolder = FSnapshotFolder;
    task->RefreshModules();
    // Held for the whole scan, so a module refresh elsewhere cannot free the list while the
    // scanner uses it.
    const std::shared_ptr<const TModuleMap> modules = task->Modules();
    TProcessStream& stream = task->ProcStream();
    const TPointerScanEnd end = scanner.Scan(stream, stream.WritableRegions(), *modules);
    // Replaces the slot's earlier paths whatever end the scan reports. If Scan throws, this line
    // is not reached and the earlier paths stay.
    FPointerPaths[static_cast<size_t>(FCurrent)] = scanner.TakePaths();
    return end;
}

// Starts from the paths that the last scan, rescan or load left in the current slot, with modules
// read afresh because they may sit elsewhere since then.
size_t TWorkspace::RescanPointers(uint64_t target)
{
    TSearchSession* task = Current();
    if (!task || task->ProcessID() <= 0) throw Exception("no process attached");
    task->RefreshModules();
    return KeepPathsTo(FPointerPaths[static_cast<size_t>(FCurrent)], target, *task->Modules(), task->ProcStream(),
                       PointerSize());
}

std::string TWorkspace::PointerFileName() const
{
    if (ProcessID() <= 0) throw Exception("no process attached");
    const std::string program = ProgramPath();
    if (program.empty()) throw Exception("the program of process " + std::to_string(ProcessID()) + " is unknown");
    return PointerPathFileName(program);
}

void TWorkspace::SavePointers(const std::string& fileName)
{
    std::string file = fileName;
    if (file.empty()) {
        file = PointerFileName();
        platform::MakeFolders(platform::UserDataFolder() + "gam", 0700);
    }
    std::string error;
    if (!SavePointerPaths(file, FPointerPaths[static_cast<size_t>(FCurrent)], error))
        throw CannotCreateFile(file, error);
}

size_t TWorkspace::LoadPointers(const std::string& fileName)
{
    const std::string file = fileName.empty() ? PointerFileName() : fileName;
    // Read into a local list first, so a file that cannot be loaded throws and leaves the slot's
    // paths as they were.
    std::vector<TPointerPath> paths;
    std::string error;
    if (!LoadPointerPaths(file, paths, error)) throw CannotOpenFile(file, error);
    FPointerPaths[static_cast<size_t>(FCurrent)] = std::move(paths);
    return FPointerPaths[static_cast<size_t>(FCurrent)].size();
}

// Read again for each scan, so a changed setting counts from the next one. Unset or unreadable
// means false, which leaves the option for system modules off.
bool TWorkspace::PointerSystemModulesSetting()
{
    try {
        return TSettingsStore().ReadBool(zarnkeys::Modify, "PointerScanSystemModules", false);
    } catch (const Exception&) {
        return false;
    }
}
