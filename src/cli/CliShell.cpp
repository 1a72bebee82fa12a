/*
 * Runs a text command shell over several search tasks and one table of addresses. Execute splits a
 * line, hands it to the matching command method and turns an exception from there into an "error:"
 * line. Task() creates the current task on first use. The table is shared with a background thread
 * that keeps writing the locked values, so access to it goes through FTableMutex. FollowProcess
 * ties the table to the current task's process and has to run after a step that may change that
 * process, before the mutex is taken.
 */
#include "cli/CliShell.h"

#include "cli/Interrupt.h"
#include "memory/TaskList.h"
#include "platform/Files.h"
#include "platform/ProcessEnum.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// Control characters count as blanks like the space. The cast matters: with a signed char, bytes
// from 0x80 up, as in the UTF-8 type names, would be negative and pass as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Text made of blanks alone gives an empty string: b runs up to e, and the second loop does not
// start.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        // Trailing blanks leave i at start, so no empty word is added.
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// The text after the first word.
std::string Rest(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    // Blanks inside the remainder stay: "echo a  b" keeps both spaces, which joining the split
    // words again would lose.
    return Trim(s.substr(i));
}

// Only A to Z change, whatever the locale, so the bytes of multi-byte characters pass untouched.
std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A command-line failure of our own (the engine's messages come as its exceptions).
class ECommand : public Exception {
public:
    using Exception::Exception;
};

// Hexadecimal address text: up to sixteen digits, "0x" or "$" in front allowed.
uint64_t ParseHexAddress(const std::string& text)
{
    // The check works on a stripped copy, while the conversion at the end gets the text as typed,
    // prefix included.
    std::string digits = Lower(text);
    if (digits.rfind("0x", 0) == 0) digits.erase(0, 2);
    else if (!digits.empty() && digits[0] == '$') digits.erase(0, 1);
    // A bare "0x" fails as empty, and seventeen digits fail because sixteen fill 64 bits. One
    // prefix is removed, so "0x$10" fails on the "$".
    const bool ok = !digits.empty() && digits.size() <= 16 &&
                    std::all_of(digits.begin(), digits.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                    });
    if (!ok) throw ECommand("'" + text + "' is not a valid address");
    return TextToAddress(text);
}

TValueType ParseType(const std::string& text)
{
    TValueType type;
    if (!ValueTypeFromText(text, type))
        throw ECommand("unknown type '" + text + "' (byte, word, dword, single, double)");
    return type;
}

uint64_t ParseCount(const std::string& text, uint64_t max)
{
    // strtoull reports overflow through errno alone and does not reset it on success, so an older
    // error has to be cleared first.
    errno = 0;
    char* end = nullptr;
    // strtoull accepts a minus sign and wraps the value, turning "-1" into the largest number, so
    // signs are refused below. "12x" fails because the conversion stops before the end of the
    // text, and 18446744073709551616 (2^64) fails through errno.
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno != 0 || n > max)
        throw ECommand("'" + text + "' is not a valid number");
    return n;
}

void NeedArgs(const std::vector<std::string>& args, size_t min, size_t max, const char* usage)
{
    // The limits count the words after the command, not the command itself.
    if (args.size() < min || args.size() > max) throw ECommand(std::string("usage: ") + usage);
}

std::string Hex32(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", v);
    return buffer;
}

// The dash holds the place of an empty cell, so that the columns after it keep their position.
std::string OrDash(const std::string& s) { return s.empty() ? "-" : s; }

// The added last column: " name+offset" for an address inside a module, else nothing.
std::string ModuleColumn(const std::string& text) { return text.empty() ? text : " " + text; }

// The desktop program's settings apply here too: "Save Locked" decides whether saved
// tables keep their lock marks, "Max Results" how many results a search keeps.
bool SaveLockedSetting()
{
    try {
        // The settings are opened anew at each call, so a change applies from the next save on; if
        // they cannot be read, the default holds.
        TSettingsStore settings;
        return settings.ReadBool(zarnkeys::Modify, zarnkeys::SaveLocked, zarnkeys::SaveLockedDefault);
    } catch (const Exception&) {
        return zarnkeys::SaveLockedDefault;
    }
}

// 0 (and anything below) is no limit.
uint32_t MaxResultsSetting()
{
    try {
        return TSettingsStore().ReadMaxResults();
    } catch (const Exception&) {
        return static_cast<uint32_t>(zarnkeys::MaxResultsDefault);
    }
}

}  // namespace

const char* TCliShell::HelpText()
{
    return "commands (one per line; addresses are hexadecimal or name+offset, an offset in a\n"
           "program or library of the process, e.g. zarn-demo-game+4010; TYPE is byte, word, dword,\n"
           "single, double or 字节, 字, 双字, 短浮点, 长浮点; the default TYPE is the task's type):\n"
           "  ps                          processes: PID, program (tab-separated)\n"
           "  attach PID                  attach the current task to a process\n"
           "  type TYPE                   search type of the current task (a new type clears results)\n"
           "  step 1|2                    alignment of the full scan\n"
           "  search TEXT                 what Enter in the search box does: x clears; a first\n"
           "                              search starting with ! + - = ? takes a snapshot, the next\n"
           "                              search compares with it; else first search or narrowing\n"
           "  first TEXT, next TEXT       force a first search or a narrowing search\n"
           "  clear                       clear the results\n"
           "  undo                        take back the last narrowing search or snapshot\n"
           "                              comparison (one level)\n"
           "  results [N]                 the first N results (20): index, address, live value,\n"
           "                              and name+offset when the address lies in a module\n"
           "  read ADDRESS [TYPE]         print the value\n"
           "  write ADDRESS VALUE [TYPE]  write the value\n"
           "  lock ADDRESS VALUE [TYPE]   write the value now and every 100 ms (a modify-table row)\n"
           "  unlock ADDRESS, locks       release a lock; list the locks\n"
           "  table                       the modify table: index, address, value, type, lock, name\n"
           "                              (- when empty and a module follows), name+offset\n"
           "  table add ADDRESS [TYPE] [NAME]\n"
           "  table load [FILE], table save [FILE]\n"
           "                              table files; without FILE the attached program's\n"
           "                              table file in gam/ of the user's data folder (read\n"
           "                              from the shipped one until the user saves one)\n"
           "  dump ADDRESS [BYTES]        memory as rows of 16 bytes (?? where unreadable)\n"
           "  regions                     base, size, state, protect, type; * = searched; name+offset\n"
           "  task N                      switch to search task N (1-8)\n"
           "  echo TEXT, sleep MS, help, quit\n"
           "locks belong to the current task's process; they are released when another\n"
           "process becomes current. Output lines go to standard output, errors as \"error: ...\".\n"
           "Ctrl-C stops a running search.\n";
}

TCliShell::TCliShell(std::ostream& out, std::ostream* progress) : FOut(out), FProgress(progress)
{
    Task();
    // The thread starts in the constructor's body, when the mutex, the condition and the table it
    // uses have been constructed.
    FLockThread = std::thread([this] { LockLoop(); });
}

TCliShell::~TCliShell()
{
    {
        // The flag is set under the mutex. Otherwise it could change between the loop's test and
        // its wait, and the notification would be lost until the interval ran out.
        std::lock_guard<std::mutex> lock(FTableMutex);
        FStopLocks = true;
    }
    FLockWake.notify_all();
    // Joined before the members go, since the loop uses the table, the mutex and the condition to
    // its last turn.
    FLockThread.join();
}

void TCliShell::LockLoop()
{
    // The lock pass has its own stream: a stream's position belongs to one thread.
    TProcessStream stream;
    // The mutex is held for the whole pass and given up only while waiting, so a command that
    // edits the table waits for a running pass to finish and never changes rows under it.
    std::unique_lock<std::mutex> lock(FTableMutex);
    while (!FStopLocks) {
        if (FLockPid > 0 && !FTable.Rows.empty()) {
            // The stream is moved to another process only when the pid has changed, not at each
            // tick.
            if (stream.ProcessID() != FLockPid) stream.SetProcessID(FLockPid);
            FTable.ApplyLocks(stream, -1, [&stream] { return !stream.CanReadProcess(); });
        }
        // Waiting releases the mutex, which is when commands get at the table. The predicate ends
        // the wait at once on shutdown and ignores wake-ups without a cause.
        FLockWake.wait_for(lock, LockInterval, [this] { return FStopLocks; });
    }
}

// Returns the current task, created on first use, so task numbers never switched to cost nothing.
// The session stays in its slot, so results and process are still there when the user switches
// back.
TSearchSession& TCliShell::Task()
{
    std::unique_ptr<TSearchSession>& slot = FTasks[static_cast<size_t>(FCurrent)];
    if (!slot) {
        slot = std::make_unique<TSearchSession>(FCurrent);
        // Read once per task: a changed limit reaches tasks created later, not those already in
        // use.
        slot->Searcher().MaxResults = MaxResultsSetting();
        InstallProgress(*slot);
    }
    return *slot;
}

// The gate for commands that need a process: it throws before they have parsed an address or
// touched memory. Commands that also work unattached, such as type or results, call Task()
// instead.
TSearchSession& TCliShell::AttachedTask()
{
    TSearchSession& task = Task();
    if (task.ProcessID() <= 0) throw ECommand("no process attached (attach PID)");
    return task;
}

void TCliShell::InstallProgress(TSearchSession& session)
{
    // Both callbacks draw on a single line, going back to its start with a carriage return, and
    // set FProgressShown so that RunSearch knows there is a line to erase. They share one
    // throttle, so a snapshot and a search do not each draw at full rate.
    session.Searcher().OnProgress = [this](TStreamSearcher& searcher, uint64_t position) {
        // A Ctrl-C that came just before the pass began is honoured here.
        if (Interrupted()) searcher.Stop();
        // Tested after the interrupt, so that Ctrl-C also works when no progress stream was given.
        if (!FProgress) return;
        if (!FProgressThrottle.Due()) return;
        *FProgress << "\rsearching " << AddressToText(position) << "  found " << searcher.Count() << "   "
                   << std::flush;
        FProgressShown = true;
    };
    session.ProcStream().OnProgress = [this](TProcessStream&, uint64_t address) {
        if (!FProgress) return;
        if (!FProgressThrottle.Due()) return;
        *FProgress << "\rsnapshot " << AddressToText(address) << "   " << std::flush;
        FProgressShown = true;
    };
}

// Brings the table in line with the current task's process: old locks are released, the new pid is
// taken over and rows are placed by their modules. It takes FTableMutex itself, so a caller must
// not hold it.
void TCliShell::FollowProcess()
{
    const int pid = Task().ProcessID();
    int released = 0;
    std::vector<std::string> missing;
    {
        std::lock_guard<std::mutex> lock(FTableMutex);
        // With an unchanged process nothing happens, so commands may call this as a precaution.
        if (pid == FLockPid) return;
        // Addresses locked in one process mean nothing in another; locks made while no
        // process was attached (a loaded table) go to the first one attached.
        if (FLockPid > 0) {
            // Only the lock marks go; the rows keep their addresses, values and names.
            for (TTableRow& row : FTable.Rows) {
                if (row.IsLocked()) {
                    row.SetLocked(false);
                    ++released;
                }
            }
        }
        // Set under the same mutex as the release above, so the lock thread never sees the new pid
        // together with the old locks. Without a process the pid is not above 0 and the thread
        // idles.
        FLockPid = pid;
        // Rows that know their module find their place in the new process.
        if (pid > 0) missing = ResolveTableModules(FTable, *Task().Modules());
    }
    // Printed after the mutex is free, so that slow output does not hold up the lock thread.
    if (released > 0) FOut << "locks released " << released << "\n";
    ReportMissingModules(missing);
}

// The result tells whether the line succeeded, not whether to go on: quit returns true as well and
// sets FQuit. A failed line leaves the shell ready for the next one.
bool TCliShell::Execute(const std::string& rawLine)
{
    const std::string line = Trim(rawLine);
    // Empty lines and "#" comment lines succeed without output. After this test the line has at
    // least one word, which words[0] relies on.
    if (line.empty() || line[0] == '#') return true;
    const std::vector<std::string> words = Words(line);
    const std::string command = Lower(words[0]);
    const Args args(words.begin() + 1, words.end());
    // Commands taking free text (search, echo, table) get this unsplit remainder; the others get
    // the word list.
    const std::string rest = Rest(line);
    bool ok = true;
    try {
        if (command == "ps") CmdPs();
        else if (command == "attach") CmdAttach(args);
        else if (command == "type") CmdType(args);
        else if (command == "step") CmdStep(args);
        else if (command == "search" || command == "first" || command == "next") RunSearch(command, rest);
        else if (command == "clear") Task().ClearResults();
        else if (command == "undo") CmdUndo();
        else if (command == "results") CmdResults(args);
        else if (command == "read") CmdRead(args);
        else if (command == "write") CmdWrite(args);
        else if (command == "lock") CmdLock(args);
        else if (command == "unlock") CmdUnlock(args);
        else if (command == "locks") CmdLocks();
        else if (command == "table") CmdTable(rest);
        else if (command == "dump") CmdDump(args);
        else if (command == "regions") CmdRegions();
        else if (command == "task") CmdTask(args);
        else if (command == "echo") FOut << rest << "\n";
        else if (command == "sleep") CmdSleep(args);
        else if (command == "help" || command == "?") FOut << HelpText();
        else if (command == "quit" || command == "exit") FQuit = true;
        else throw ECommand("unknown command '" + words[0] + "' (help lists the commands)");
    } catch (const std::exception& e) {
        FOut << "error: " << e.what() << "\n";
        ok = false;
    }
    // Flushed after each command, so that a program reading through a pipe sees the answer before
    // it sends the next line.
    FOut.flush();
    return ok;
}

uint64_t TCliShell::ParseAddress(const std::string& text)
{
    TModuleAddress where;
    // Text without the module form is read as plain hexadecimal and needs no process.
    // "zarn-demo-game+4010" does need one, because the module's base is known only there.
    if (!ParseModuleAddress(text, where)) return ParseHexAddress(text);
    TSearchSession& task = AttachedTask();
    try {
        return task.ResolveAddressText(text);
    } catch (const Exception&) {
        // The engine's own message is replaced by one naming the module and the process that was
        // searched.
        throw ECommand("no module '" + where.Module + "' in process " + std::to_string(task.ProcessID()));
    }
}

void TCliShell::ReportMissingModules(const std::vector<std::string>& missing)
{
    for (const std::string& name : missing)
        FOut << "module " << name << " not found: its rows keep their stored addresses\n";
}

void TCliShell::CmdPs()
{
    // Headless: processes only, no display's windows.
    std::vector<TProcessItem> processes;
    GetProcessList(processes);
    TTaskList tasks;
    JoinTaskList(processes, {}, tasks);
    for (const TTaskInfo& t : tasks) FOut << t.ProcessID << "\t" << t.ExeName << "\n";
}

void TCliShell::CmdAttach(const Args& args)
{
    NeedArgs(args, 1, 1, "attach PID");
    // The upper limit keeps the cast to int from overflowing. A 0 passes as a number and is
    // refused on the next line.
    const auto pid = static_cast<int>(ParseCount(args[0], 0x7FFFFFFF));
    if (pid <= 0) throw ECommand("'" + args[0] + "' is not a process id");
    TSearchSession& task = Task();
    try {
        task.Attach(pid);
    } catch (...) {
        // The table follows whatever pid the failed attempt left in the task, before the error
        // goes on to Execute; otherwise the lock thread could stay on a process the task has left.
        FollowProcess();
        throw;
    }
    FollowProcess();
    const std::string program = platform::ProcessProgramPath(pid);
    FOut << "attached " << pid << (program.empty() ? "" : " ") << program << "\n";
}

void TCliShell::CmdType(const Args& args)
{
    NeedArgs(args, 1, 1, "type byte|word|dword|single|double");
    Task().SetDataType(ParseType(args[0]));
}

void TCliShell::CmdStep(const Args& args)
{
    NeedArgs(args, 1, 1, "step 1|2");
    // The text itself is compared, so "01" is refused too.
    if (args[0] != "1" && args[0] != "2") throw ECommand("usage: step 1|2");
    Task().Searcher().Step = args[0] == "1" ? 1 : 2;
}

// Runs the three search commands alike: search, erase the progress line, then report. The order
// matters because the report goes on a line the progress may still occupy.
void TCliShell::RunSearch(const std::string& command, const std::string& text)
{
    TSearchSession& task = AttachedTask();
    TSearchKind kind = TSearchKind::None;
    bool stopped = false;
    {
        // Ctrl-C is tied to this searcher for the length of the block; the scope has ended when
        // the results are printed.
        TInterruptScope scope(task.Searcher());
        FProgressThrottle.Restart();
        try {
            if (command == "search") kind = task.SearchText(text);
            else if (command == "first") kind = task.FirstSearch(text);
            else kind = task.NextSearch(text);
        } catch (const EAbort&) {
            // Stopping is not an error: the count reached so far is still printed and the command
            // succeeds. The kind stays None because the assignment never took place, so no
            // snapshot line appears.
            stopped = true;
        } catch (...) {
            // Erased before the exception goes on, or Execute's error message would be appended to
            // the half-drawn progress line. "\r" goes to the line's start and "\033[K" clears to
            // its end.
            if (FProgressShown) *FProgress << "\r\033[K" << std::flush;
            FProgressShown = false;
            throw;
        }
    }
    if (FProgressShown) *FProgress << "\r\033[K" << std::flush;
    FProgressShown = false;
    if (stopped) FOut << "stopped\n";
    if (kind == TSearchKind::Snapshot)
        FOut << "snapshot " << task.SnapshotRegions() << " regions " << task.SnapshotBytes() << " bytes\n";
    FOut << "found " << task.Searcher().Count() << "\n";
    if (task.Searcher().LimitReached()) FOut << LimitReachedMessage(task.Searcher().Count()) << "\n";
}

void TCliShell::CmdUndo()
{
    TSearchSession& task = Task();
    // The running search is tested first, so that no undo is tried during one. When there is
    // nothing to take back, the same message appears.
    if (task.Searcher().Searching() || task.UndoLastSearch() == TUndoKind::None)
        throw ECommand("nothing to undo");
    FOut << "undone, found " << task.Searcher().Count() << "\n";
}

void TCliShell::CmdResults(const Args& args)
{
    NeedArgs(args, 0, 1, "results [N]");
    const uint64_t wanted = args.empty() ? 20 : ParseCount(args[0], UINT64_MAX);
    TSearchSession& task = Task();
    TStreamSearcher& searcher = task.Searcher();
    // Asking for more than was found is no error: "results 50" with 3 results prints 3 lines, and
    // without results it prints none.
    const uint64_t n = std::min<uint64_t>(wanted, searcher.Count());
    // Holding the shared pointer keeps one module map alive for the whole listing.
    const std::shared_ptr<const TModuleMap> modules = task.Modules();
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t address = searcher.Results.Address(i);
        // Numbering starts at 1. The value is read from the process now, so it can differ from
        // what the search matched.
        FOut << i + 1 << " " << AddressToText(address) << " "
             << StreamReadValueText(task.ProcStream(), static_cast<int64_t>(address), searcher.DataType())
             << ModuleColumn(modules->Text(address)) << "\n";
    }
}

void TCliShell::CmdRead(const Args& args)
{
    NeedArgs(args, 1, 2, "read ADDRESS [TYPE]");
    TSearchSession& task = AttachedTask();
    const uint64_t address = ParseAddress(args[0]);
    // A type given on the line applies to this read alone; the task's own type is not changed.
    const TValueType type = args.size() > 1 ? ParseType(args[1]) : task.Searcher().DataType();
    // Eight bytes hold the widest type, a double.
    uint8_t bytes[8] = {};
    TProcessStream& stream = task.ProcStream();
    stream.SetPosition(static_cast<int64_t>(address));
    // A short read counts as a failure, so no value is printed from partly filled bytes.
    if (stream.Read(bytes, ValueSizes[type]) != ValueSizes[type])
        throw ECommand("cannot read memory at " + AddressToText(address));
    FOut << ValueToText(type, bytes) << "\n";
}

void TCliShell::CmdWrite(const Args& args)
{
    NeedArgs(args, 2, 3, "write ADDRESS VALUE [TYPE]");
    TSearchSession& task = AttachedTask();
    const uint64_t address = ParseAddress(args[0]);
    const TValueType type = args.size() > 2 ? ParseType(args[2]) : task.Searcher().DataType();
    // The text is converted before the stream is touched, so a value that does not fit the type
    // writes nothing.
    const std::vector<uint8_t> bytes = CheckedValueTextToBytes(type, args[1]);
    TProcessStream& stream = task.ProcStream();
    stream.SetPosition(static_cast<int64_t>(address));
    if (stream.Write(bytes.data(), static_cast<int64_t>(bytes.size())) != ValueSizes[type])
        throw ECommand("cannot write memory at " + AddressToText(address));
}

// The row is built and tried out on its own first and enters the table last, so a failure on the
// way leaves the table as it was. From then on the lock thread writes it.
void TCliShell::CmdLock(const Args& args)
{
    NeedArgs(args, 2, 3, "lock ADDRESS VALUE [TYPE]");
    TSearchSession& task = AttachedTask();
    const uint64_t address = ParseAddress(args[0]);
    const TValueType type = args.size() > 2 ? ParseType(args[2]) : task.Searcher().DataType();
    TTableRow wanted;
    wanted.SetAddress(address);
    wanted.Value = args[1];
    wanted.SetType(type);
    wanted.SetLocked(true);
    // Text that does not convert is refused before anything is written or locked; what
    // passes converts to the same bytes at every lock tick.
    (void)CheckedValueTextToBytes(type, wanted.Value);
    // The module place is stored with the row, so that it can be found again when the module lies
    // elsewhere in another process.
    task.Modules()->Locate(address, wanted.Module);
    // Written once now, so that a value that cannot be written is never locked.
    if (TGameTable::WriteRowValue(wanted, task.ProcStream()) != ValueSizes[type])
        throw ECommand("cannot write memory at " + wanted.Caption());
    // Called before the mutex is taken, because it locks the same one and would block forever. It
    // also has to come before the row is added: a change of process releases the locks and would
    // clear this one.
    FollowProcess();
    std::lock_guard<std::mutex> lock(FTableMutex);
    // The address alone identifies the row. Locking it a second time changes the value and type in
    // place, keeping the row's name, instead of adding a row that would write against the first.
    auto it = std::find_if(FTable.Rows.begin(), FTable.Rows.end(),
                           [&](const TTableRow& row) { return row.Address() == address; });
    if (it == FTable.Rows.end()) {
        FTable.Rows.push_back(wanted);
    } else {
        it->Value = wanted.Value;
        it->SetType(type);
        it->SetLocked(true);
        it->Module = wanted.Module;
    }
    FTable.Modified = true;
}

void TCliShell::CmdUnlock(const Args& args)
{
    NeedArgs(args, 1, 1, "unlock ADDRESS");
    const uint64_t address = ParseAddress(args[0]);
    std::lock_guard<std::mutex> lock(FTableMutex);
    bool found = false;
    // The loop goes on after a match, so that several locked rows with the same address are
    // released together; one left over would keep writing. The rows stay in the table.
    for (TTableRow& row : FTable.Rows) {
        if (row.Address() == address && row.IsLocked()) {
            row.SetLocked(false);
            found = true;
        }
    }
    if (!found) throw ECommand(AddressToText(address) + " is not locked");
    FTable.Modified = true;
}

void TCliShell::CmdLocks()
{
    std::lock_guard<std::mutex> lock(FTableMutex);
    for (const TTableRow& row : FTable.Rows)
        if (row.IsLocked())
            FOut << AddressToText(row.Address()) << " " << OrDash(row.Value) << " " << OrDash(row.TypeText()) << "\n";
}

void TCliShell::CmdTable(const std::string& rest)
{
    const std::string sub = Lower(Words(rest).empty() ? std::string() : Words(rest)[0]);
    // Taken as text, not as words, so a file name with blanks stays whole: "load my table" gives
    // "my table".
    const std::string argument = Rest(rest);
    if (sub.empty()) TableList();
    else if (sub == "load") TableLoad(argument);
    else if (sub == "save") TableSave(argument);
    else if (sub == "add") TableAdd(argument);
    else throw ECommand("usage: table [load [FILE] | save [FILE] | add ADDRESS [TYPE] [NAME]]");
}

void TCliShell::TableList()
{
    // Held while printing, so that the rows do not change halfway through the list.
    std::lock_guard<std::mutex> lock(FTableMutex);
    for (size_t i = 0; i < FTable.Rows.size(); ++i) {
        const TTableRow& row = FTable.Rows[i];
        FOut << i + 1 << " " << OrDash(row.Caption()) << " " << OrDash(row.Value) << " " << OrDash(row.TypeText()) << " "
             << OrDash(row.LockText());
        // The module place comes last; the name before it is "-" when empty, so that it
        // is never taken for the name.
        if (row.HasModule()) FOut << " " << OrDash(row.Name) << ModuleColumn(ModuleAddressText(row.Module));
        else if (!row.Name.empty()) FOut << " " << row.Name;
        FOut << "\n";
    }
}

// The file name comes from the attached program's path, so a process is needed. Loading and saving
// use different lookups, because reading may fall back to the shipped table while writing goes to
// the user's folder.
std::string TCliShell::DefaultTableFile(bool forSaving)
{
    TSearchSession& task = AttachedTask();
    const std::string program = platform::ProcessProgramPath(task.ProcessID());
    if (program.empty()) throw ECommand("the program of process " + std::to_string(task.ProcessID()) + " is unknown");
    return forSaving ? GameTableSaveName(program) : GameTableLoadName(program);
}

void TCliShell::TableLoad(const std::string& fileName)
{
    const bool named = !fileName.empty();
    const std::string file = named ? fileName : DefaultTableFile(false);
    // A table file named on purpose must exist; the program's own may not exist yet.
    if (named && !platform::FileExists(file)) throw EFOpenError("Cannot open file " + file);
    TIniFile ini(file);
    // Filled apart from FTable, so that a failed load leaves the current table as it was and the
    // lock thread never sees a half-read one.
    TGameTable loaded;
    LoadGameTable(ini, loaded);
    // Has to come before the swap below: if the change of process were noticed only afterwards,
    // the lock marks just loaded would be released.
    FollowProcess();
    // Without a process the rows stay where they were stored until one is attached.
    std::vector<std::string> missing;
    TSearchSession& task = Task();
    if (task.ProcessID() > 0) {
        // The module list is read again, so that libraries the process loaded since attaching are
        // found too.
        task.RefreshModules();
        missing = ResolveTableModules(loaded, *task.Modules());
    }
    {
        std::lock_guard<std::mutex> lock(FTableMutex);
        // Swapped in under the mutex with its addresses already resolved. Rows marked as locked
        // are written from the lock thread's next pass on.
        FTable = std::move(loaded);
    }
    ReportMissingModules(missing);
}

void TCliShell::TableSave(const std::string& fileName)
{
    std::string file = fileName;
    if (file.empty()) {
        file = DefaultTableFile(true);
        // Made for the default place only, with access for the owner alone (0700); the folder of a
        // file named by the user is not created.
        platform::MakeFolders(platform::UserDataFolder() + "gam", 0700);
    }
    const bool saveLocked = SaveLockedSetting();
    TGameTable copy;
    {
        std::lock_guard<std::mutex> lock(FTableMutex);
        // The table is copied under the mutex and written afterwards, so that a slow disk does not
        // delay the locks.
        copy = FTable;
    }
    TIniFile ini(file);
    SaveGameTable(ini, copy, saveLocked);
}

void TCliShell::TableAdd(const std::string& rest)
{
    const std::vector<std::string> words = Words(rest);
    if (words.empty()) throw ECommand("usage: table add ADDRESS [TYPE] [NAME]");
    TSearchSession& task = AttachedTask();
    const uint64_t address = ParseAddress(words[0]);
    std::string name = Rest(rest);
    TValueType type = task.Searcher().DataType();
    // The second word is a type if it reads as one, else the name begins there: "4010 dword gold
    // coins" and "4010 gold coins" both give the name "gold coins". A name that begins with a type
    // word therefore needs the type in front of it.
    if (words.size() > 1 && ValueTypeFromText(words[1], type)) name = Rest(name);
    FollowProcess();
    std::lock_guard<std::mutex> lock(FTableMutex);
    // Looked up before AddResult: afterwards a new row would be found as well, and the two cases
    // could not be told apart.
    const int existing = FTable.FindCaption(AddressToText(address));
    const TGameTable::TAddOutcome outcome = FTable.AddResult(address, type, task.ProcStream(), task.Modules().get());
    TTableRow& row = existing >= 0 ? FTable.Rows[static_cast<size_t>(existing)] : FTable.Rows.back();
    // A row already there takes the type and the name given now.
    bool changed = outcome == TGameTable::TAddOutcome::TypeChanged;
    // Without a name on the line the row keeps the one it has.
    if (!name.empty() && row.Name != name) {
        row.Name = name;
        changed = true;
    }
    // A new row is added silently; output is for a row that was already there.
    if (existing < 0) return;
    const std::string number = std::to_string(existing + 1);
    if (changed) FOut << "row " << number << " updated\n";
    else FOut << AddressToText(address) << " already in the table (row " << number << ")\n";
}

void TCliShell::CmdDump(const Args& args)
{
    NeedArgs(args, 1, 2, "dump ADDRESS [BYTES]");
    TSearchSession& task = AttachedTask();
    const uint64_t start = ParseAddress(args[0]);
    // The default is 256 bytes, the limit 2^40. In the cap below, 0 - start is unsigned and gives
    // the distance to the top: 16 for FFFFFFFFFFFFFFF0. A start of 0 is left out because it would
    // give 0 and an empty dump.
    uint64_t bytes = args.size() > 1 ? ParseCount(args[1], uint64_t(1) << 40) : 256;
    // The dump ends at the top of the address space instead of going on from 0.
    if (start != 0) bytes = std::min<uint64_t>(bytes, 0 - start);
    TProcessStream& stream = task.ProcStream();
    const uint64_t page = stream.PageSize;
    for (uint64_t offset = 0; offset < bytes; offset += 16) {
        const uint64_t row = start + offset;
        // The last row may be shorter: 20 bytes give rows of 16 and 4.
        const uint64_t width = std::min<uint64_t>(16, bytes - offset);
        uint8_t data[16] = {};
        // One mark per byte, because a readable byte of 0 looks the same as one never filled.
        bool readable[16] = {};
        // Page by page, so that the readable part of a row shows beside an unreadable one.
        for (uint64_t at = 0; at < width;) {
            const uint64_t address = row + at;
            // The piece ends at the row's end or the page's, whichever is nearer. With 4096-byte
            // pages a row at 1FF8 is read as 8 bytes up to 2000 and 8 bytes after it.
            const uint64_t piece = std::min<uint64_t>(width - at, page - address % page);
            stream.SetPosition(static_cast<int64_t>(address));
            // A short read leaves the whole piece marked unreadable, even if some bytes arrived.
            if (stream.Read(data + at, static_cast<int64_t>(piece)) == static_cast<int64_t>(piece))
                std::fill(readable + at, readable + at + piece, true);
            // Moves on after a failed read as well, or the loop would never end.
            at += piece;
        }
        std::string text = AddressToText(row);
        std::string chars;
        for (uint64_t i = 0; i < 16; ++i) {
            if (i >= width) {
                // Three blanks stand for a missing cell, so the character column of a short last
                // row lines up with the rows above.
                text += "   ";
                continue;
            }
            // Room for a blank, two digits and the terminator.
            char cell[4];
            if (readable[i]) std::snprintf(cell, sizeof cell, " %02X", data[i]);
            else std::snprintf(cell, sizeof cell, " ??");
            text += cell;
            // Bytes from 20 to 7E hexadecimal appear as characters and other readable ones as a
            // dot, while a blank marks an unreadable one, so a dot always means that something was
            // read.
            chars += readable[i] ? (data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.') : ' ';
        }
        FOut << text << " " << chars << "\n";
    }
}

void TCliShell::CmdRegions()
{
    TSearchSession& task = AttachedTask();
    TVMInfos infos;
    task.ProcStream().QueryRegions(infos);
    // Refreshed before the map is fetched, so that the names fit the regions just queried.
    task.RefreshModules();
    const std::shared_ptr<const TModuleMap> modules = task.Modules();
    for (const TMemoryBasicInformation& info : infos) {
        // The star marks the regions IsWritableRegion accepts. Free regions get no module name.
        FOut << AddressToText(info.BaseAddress) << " " << AddressToText(info.RegionSize) << " " << Hex32(info.State)
             << " " << Hex32(info.Protect) << " " << Hex32(info.Type) << (IsWritableRegion(info) ? " *" : "")
             << ModuleColumn(info.State == MEM_FREE ? std::string() : modules->Text(info.BaseAddress)) << "\n";
    }
}

void TCliShell::CmdTask(const Args& args)
{
    NeedArgs(args, 1, 1, "task N (1-8)");
    // The upper limit keeps the slot index within FTasks.
    const uint64_t n = ParseCount(args[0], TaskCount);
    if (n < 1) throw ECommand("usage: task N (1-8)");
    // Users count from 1, the slots from 0: task 1 is slot 0.
    FCurrent = static_cast<int>(n - 1);
    // Tasks can be attached to different processes, so switching may release the locks, also when
    // the new task has no process. Switching between tasks on the same process keeps them.
    FollowProcess();
    FOut << "task " << n << " pid " << Task().ProcessID() << "\n";
}

void TCliShell::CmdSleep(const Args& args)
{
    NeedArgs(args, 1, 1, "sleep MS");
    // At most 86400000 ms, which is 24 hours. The table mutex is not held, so locked values are
    // still written during the sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(ParseCount(args[0], 86400000)));
}

}  // namespace cli
