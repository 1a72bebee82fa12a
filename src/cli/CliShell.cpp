/*
 * Runs a memory-search session from text lines: each line is trimmed, split into words and sent to
 * the handler for its first word. The handlers do their work through the workspace's current task
 * and its table, and write their answers to one output stream. A handler reports failure by
 * throwing, and the dispatcher turns that into an "error:" line and a false result, so one bad
 * line does not end the session. Addresses pass through a shared parser that takes hexadecimal,
 * name+offset and pointer paths. Progress goes to a separate, optional stream, and must be wiped
 * there before a result or an error is printed.
 */
#include "cli/CliShell.h"

#include "cli/Interrupt.h"
#include "memory/TaskList.h"
#include "platform/Files.h"
#include "platform/ProcessEnum.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// The cast matters where char is signed: bytes of UTF-8 text above 0x7F would be negative there
// and count as blank, which would tear the Chinese type names apart. Control characters and NUL do
// count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// When the text is all blanks, b runs up to e, the second loop has nothing to do and the result is
// empty.
std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Splits at runs of blanks. There is no quoting, so a command that must keep blanks inside its
// text uses Rest() instead.
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && IsBlank(s[i])) ++i;
        const size_t start = i;
        while (i < s.size() && !IsBlank(s[i])) ++i;
        // Trailing blanks bring the loop here with i equal to start; without the test they would
        // add an empty last word.
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

// The text after the first word.
std::string Rest(const std::string& s)
{
    // Skips leading blanks and one word; blanks inside the remainder survive. "table  add 10 Big
    // sword" gives "add 10 Big  sword".
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i])) ++i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    return Trim(s.substr(i));
}

// Changes ASCII letters only, so the bytes of UTF-8 characters pass through unharmed and the
// result does not depend on the locale.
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
    // The checks run on a lowered copy without its prefix, while the conversion at the end gets
    // the text as typed.
    std::string digits = Lower(text);
    if (digits.rfind("0x", 0) == 0) digits.erase(0, 2);
    else if (!digits.empty() && digits[0] == '$') digits.erase(0, 1);
    // A prefix alone, such as "0x", leaves no digits and is refused. Sixteen digits are the 64
    // bits of an address, so longer text is refused here even if its leading digits are zeros.
    const bool ok = !digits.empty() && digits.size() <= 16 &&
                    std::all_of(digits.begin(), digits.end(), [](char c) {
                        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                    });
    if (!ok) throw ECommand("'" + text + "' is not a valid address");
    return TextToAddress(text);
}

TValueType ParseType(const std::string& text)
{
    // Has no starting value: it may be used only after ValueTypeFromText has answered true.
    TValueType type;
    if (!ValueTypeFromText(text, type))
        throw ECommand("unknown type '" + text + "' (byte, word, dword, single, double)");
    return type;
}

// Reads a decimal number from 0 to max, max included. Everything else throws, so callers need to
// check only a lower limit of their own.
uint64_t ParseCount(const std::string& text, uint64_t max)
{
    // strtoull reports overflow through errno alone and does not clear it on success, so a value
    // left from an earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // The signs are tested by hand because strtoull accepts them and wraps "-1" round to the
    // largest value. The test on *end refuses text with a tail, such as "12x".
    if (text.empty() || text[0] == '-' || text[0] == '+' || *end != '\0' || errno != 0 || n > max)
        throw ECommand("'" + text + "' is not a valid number");
    return n;
}

// The command word itself is not counted in args, and both limits are inclusive.
void NeedArgs(const std::vector<std::string>& args, size_t min, size_t max, const char* usage)
{
    if (args.size() < min || args.size() > max) throw ECommand(std::string("usage: ") + usage);
}

std::string Hex32(uint32_t v)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", v);
    return buffer;
}

// Keeps a column in place: an empty field in a blank-separated line would shift the fields after
// it for whoever splits that line.
std::string OrDash(const std::string& s) { return s.empty() ? "-" : s; }

// The added last column: " name+offset" for an address inside a module, else nothing.
std::string ModuleColumn(const std::string& text) { return text.empty() ? text : " " + text; }

}  // namespace

// The figures in this text are typed by hand. The list length of 20, the eight tasks, the pointer
// depth and offset and the lock interval must be changed here together with the constants and
// defaults the commands use.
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
           "                              ADDRESS may be a pointer path here and everywhere:\n"
           "                              [[[game+4010]+20]+130]+30 reads a pointer at game+4010,\n"
           "                              adds 20, reads a pointer there ...; a path whose link\n"
           "                              cannot be read reads ?? and is never written\n"
           "  pointers ADDRESS [DEPTH [MAXOFFSET]]\n"
           "                              pointer scan (depth 4, at most 7; offset 1000 hex):\n"
           "                              found N paths, then the first 20 as: K PATH\n"
           "  pointers [N]                the first N stored paths (20; N decimal, under 8 digits)\n"
           "  pointers rescan ADDRESS     keep the stored paths that lead to ADDRESS now\n"
           "  pointers save [FILE], pointers load [FILE]\n"
           "                              the stored paths; without FILE gam/<program>.ptr\n"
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
           "Ctrl-C stops a running search or pointer scan (the scan keeps what it found).\n";
}

// Sets up the workspace in a fixed order. The callback captures this, so the shell must stay at
// its address as long as the workspace can call it.
TCliShell::TCliShell(std::ostream& out, std::ostream* progress)
    : FOutText(out), FOut(&FOutText), FProgress(progress)
{
    // Set before the first SelectTask, so that a session created by that call already gets its
    // progress handler.
    FWorkspace.OnTaskCreated = [this](TSearchSession& session) { InstallProgress(session); };
    FWorkspace.SelectTask(0);
    // Started last, once the callback is in place and a task has been selected.
    FWorkspace.StartLockThread(LockInterval);
}

// Dereferences the current task without a check; the constructor's SelectTask(0) comes before any
// command. The session may have no process, which is enough for commands such as type, step and
// clear.
TSearchSession& TCliShell::Task()
{
    return *FWorkspace.Current();
}

// The gate for commands that need a process. It throws before the handler touches any memory, and
// some callers use it for that check alone.
TSearchSession& TCliShell::AttachedTask()
{
    TSearchSession& task = Task();
    if (task.ProcessID() <= 0) throw ECommand("no process attached (attach PID)");
    return task;
}

// Gives a session the handler that both draws its progress and tells it whether to go on. Only the
// searching stage can answer false, so this handler does not stop a snapshot.
void TCliShell::InstallProgress(TSearchSession& session)
{
    session.SetPassEvents([this](TPassStage stage, uint64_t position, uint32_t found) {
        // A Ctrl-C that came just before the pass began is honoured here.
        const bool goOn = stage != TPassStage::Searching || !Interrupted();
        // The answer is worked out before these two early returns, so a Ctrl-C counts even with no
        // progress stream or between two throttled updates.
        if (!FProgress) return goOn;
        if (!FProgressThrottle.Due()) return goOn;
        if (stage == TPassStage::Searching)
            *FProgress << "\rsearching " << AddressToText(position) << "  found " << found << "   " << std::flush;
        else
            *FProgress << "\rsnapshot " << AddressToText(position) << "   " << std::flush;
        // Tells the command that a progress line is on the terminal and has to be erased. It is
        // set only when FProgress is not null, so code that finds it true may use the stream.
        FProgressShown = true;
        return goOn;
    });
}

// Called after an attach or a change of task, and before a lock or a new row goes into the table,
// so that what changed with the process is reported first.
void TCliShell::FollowProcess()
{
    Report(FWorkspace.FollowProcess());
}

// Prints nothing when no lock was released and no module is missing. Loading a table reports
// through here as well.
void TCliShell::Report(const TFollowReport& report)
{
    if (report.ReleasedLocks > 0) FOut << "locks released " << report.ReleasedLocks << "\n";
    ReportMissingModules(report.MissingModules);
}

// Runs one line and answers false only when the command threw. Blank lines and lines starting with
// '#' count as success.
bool TCliShell::Execute(const std::string& rawLine)
{
    const std::string line = Trim(rawLine);
    if (line.empty() || line[0] == '#') return true;
    // The line is trimmed and not empty, so there is at least one word and words[0] exists.
    const std::vector<std::string> words = Words(line);
    const std::string command = Lower(words[0]);
    const Args args(words.begin() + 1, words.end());
    // Handed to the commands whose text may contain blanks (searches, table, echo); the others get
    // args, already split.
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
        else if (command == "pointers") CmdPointers(args);
        else if (command == "help" || command == "?") FOut << HelpText();
        else if (command == "quit" || command == "exit") FQuit = true;
        else throw ECommand("unknown command '" + words[0] + "' (help lists the commands)");
    } catch (const Exception& e) {
        FOut << "error: " << e.Message() << "\n";  // whole, NUL bytes included
        ok = false;
    } catch (const std::exception& e) {
        FOut << "error: " << e.what() << "\n";
        ok = false;
    }
    // Flushed after each command, so that a program reading the output through a pipe gets the
    // whole answer before it sends the next line.
    FOut.flush();
    return ok;
}

TCliShell::TTarget TCliShell::ParseTarget(const std::string& text)
{
    TTarget target;
    if (!ParsePointerPath(text, target.Path)) {
        target.Address = ParseAddress(text);
        return target;
    }
    target.IsPath = true;
    AttachedTask();
    // A false answer is reported as a missing module; an unreadable link shows only in
    // target.Resolved.
    if (!FWorkspace.ResolvePath(target.Path, target.Base, target.Address, target.Resolved))
        throw ECommand("no module '" + target.Path.Base.Module + "' in process " + std::to_string(FWorkspace.ProcessID()));
    return target;
}

// Turns any of the three address forms into one number, for callers that have no use for an
// unresolved path. The forms are tried in the order path, name+offset, hexadecimal, and only the
// first two need an attached process.
uint64_t TCliShell::ParseAddress(const std::string& text)
{
    TPointerPath path;
    if (ParsePointerPath(text, path)) {
        const TTarget target = ParseTarget(text);
        if (!target.Resolved) throw ECommand("the path " + text + " leads nowhere: a link cannot be read");
        return target.Address;
    }
    TModuleAddress where;
    if (!ParseModuleAddress(text, where)) return ParseHexAddress(text);
    TSearchSession& task = AttachedTask();
    try {
        return task.ResolveAddressText(text);
    } catch (const Exception&) {
        // Replaces the session's own message, so that paths and name+offset report a missing
        // module in the same words.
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
    for (const TTaskInfo& t : tasks) FOut << ProcessLineText(t) << "\n";
}

void TCliShell::CmdAttach(const Args& args)
{
    NeedArgs(args, 1, 1, "attach PID");
    // The limit is the largest int, so the cast cannot overflow; 0 passes ParseCount and is
    // refused on the next line.
    const auto pid = static_cast<int>(ParseCount(args[0], 0x7FFFFFFF));
    if (pid <= 0) throw ECommand("'" + args[0] + "' is not a process id");
    try {
        FWorkspace.Attach(pid);
    } catch (...) {
        // A failed attach may also have something to report, such as released locks. That is
        // printed first, then the error goes on to Execute.
        FollowProcess();
        throw;
    }
    FollowProcess();
    const std::string program = platform::ProcessProgramPath(pid);
    FOut << "attached " << pid << (program.empty() ? "" : " ") << program << "\n";
}

void TCliShell::CmdType(const Args& args)
{
    // Works on the current task with or without a process, so the type can be chosen before
    // attaching.
    NeedArgs(args, 1, 1, "type byte|word|dword|single|double");
    Task().SetDataType(ParseType(args[0]));
}

void TCliShell::CmdStep(const Args& args)
{
    NeedArgs(args, 1, 1, "step 1|2");
    // Compares the text itself, so "01" is refused although it is the number 1.
    if (args[0] != "1" && args[0] != "2") throw ECommand("usage: step 1|2");
    Task().SetStep(args[0] == "1" ? 1 : 2);
}

// Runs the three search commands, which differ only in the session method they call. A stop by the
// user is a normal end and still prints the count; any other exception passes through to Execute
// once the terminal line is clean.
void TCliShell::RunSearch(const std::string& command, const std::string& text)
{
    TSearchSession& task = AttachedTask();
    // Stays None when the search is stopped, because the exception comes before the assignment; no
    // snapshot line is printed then.
    TSearchKind kind = TSearchKind::None;
    bool stopped = false;
    {
        // Lives in a block of its own, so that Ctrl-C is tied to this task only while the search
        // runs and no longer while the results are printed.
        TInterruptScope scope(task);
        FProgressThrottle.Restart();
        try {
            if (command == "search") kind = task.SearchText(text);
            else if (command == "first") kind = task.FirstSearch(text);
            else kind = task.NextSearch(text);
        } catch (const EAbort&) {
            // Swallowed on purpose: falling through to the code below prints "stopped" and then
            // the number of results.
            stopped = true;
        } catch (...) {
            // Goes back to the start of the line and erases it, so that the error message does not
            // land behind leftover progress text.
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
    FOut << "found " << task.ResultCount() << "\n";
    if (task.LimitReached()) FOut << LimitReachedMessage(task.ResultCount()) << "\n";
}

void TCliShell::CmdUndo()
{
    TSearchSession& task = Task();
    // The order of the tests matters: while a search is running, the first one ends the condition
    // and UndoLastSearch is not called.
    if (task.Searching() || task.UndoLastSearch() == TUndoKind::None) throw ECommand("nothing to undo");
    FOut << "undone, found " << task.ResultCount() << "\n";
}

void TCliShell::CmdResults(const Args& args)
{
    NeedArgs(args, 0, 1, "results [N]");
    // Any 64-bit number is accepted, because it is cut to the number of results below; asking for
    // too many is no error.
    const uint64_t wanted = args.empty() ? 20 : ParseCount(args[0], UINT64_MAX);
    TSearchSession& task = Task();
    const uint64_t n = std::min<uint64_t>(wanted, task.ResultCount());
    // Fetched once and held through the loop, so that the whole list is named from the same module
    // map.
    const std::shared_ptr<const TModuleMap> modules = task.Modules();
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t address = task.ResultAddress(static_cast<uint32_t>(i));
        FOut << i + 1 << " " << AddressToText(address) << " " << task.ValueText(address)
             << ModuleColumn(modules->Text(address)) << "\n";
    }
}

void TCliShell::CmdRead(const Args& args)
{
    NeedArgs(args, 1, 2, "read ADDRESS [TYPE]");
    TSearchSession& task = AttachedTask();
    const TTarget target = ParseTarget(args[0]);
    // An unresolved path is an answer here, not a failure: Execute still returns true.
    if (!target.Resolved) {
        FOut << "??\n";
        return;
    }
    const uint64_t address = target.Address;
    const TValueType type = args.size() > 1 ? ParseType(args[1]) : task.DataType();
    // Eight bytes hold the widest type, double. A read that returns fewer bytes than the type
    // needs counts as failed, so a half-filled value is never printed.
    uint8_t bytes[8] = {};
    if (task.ReadMemory(address, bytes, ValueSizes[type]) != ValueSizes[type])
        throw ECommand("cannot read memory at " + AddressToText(address));
    FOut << ValueToText(type, bytes) << "\n";
}

void TCliShell::CmdWrite(const Args& args)
{
    NeedArgs(args, 2, 3, "write ADDRESS VALUE [TYPE]");
    TSearchSession& task = AttachedTask();
    // Throws when a path leads nowhere, so nothing is written in that case.
    const uint64_t address = ParseAddress(args[0]);
    const TValueType type = args.size() > 2 ? ParseType(args[2]) : task.DataType();
    // Converted before the write, so text that does not fit the type is refused while the memory
    // is still untouched.
    const std::vector<uint8_t> bytes = CheckedValueTextToBytes(type, args[1]);
    if (task.WriteMemory(address, bytes.data(), static_cast<int64_t>(bytes.size())) != ValueSizes[type])
        throw ECommand("cannot write memory at " + AddressToText(address));
}

// Builds the wanted row, checks its value, writes it once and only then puts it into the table. A
// failure at any of the earlier steps leaves the table's rows as they were.
void TCliShell::CmdLock(const Args& args)
{
    NeedArgs(args, 2, 3, "lock ADDRESS VALUE [TYPE]");
    TSearchSession& task = AttachedTask();
    const TTarget target = ParseTarget(args[0]);
    if (!target.Resolved) throw ECommand("the path " + args[0] + " leads nowhere: a link cannot be read");
    const uint64_t address = target.Address;
    const TValueType type = args.size() > 2 ? ParseType(args[2]) : task.DataType();
    TTableRow wanted;
    // A path row keeps the path along with the address it leads to now, so that the two kinds of
    // row can be told apart later.
    if (target.IsPath) wanted.SetPath(target.Path, target.Base);
    wanted.Resolved = true;
    wanted.SetAddress(address);
    wanted.Value = args[1];
    wanted.SetType(type);
    wanted.SetLocked(true);
    // Text that does not convert is refused before anything is written or locked; what
    // passes converts to the same bytes at every lock tick.
    const std::vector<uint8_t> bytes = CheckedValueTextToBytes(type, wanted.Value);
    // A plain address remembers the module it lies in, if there is one; a path already names its
    // module.
    if (!target.IsPath) task.Modules()->Locate(address, wanted.Module);
    // Written once now, so that a value that cannot be written is never locked.
    if (task.WriteMemory(address, bytes.data(), static_cast<int64_t>(bytes.size())) != ValueSizes[type])
        throw ECommand("cannot write memory at " + wanted.Caption());
    // Must come before the new row goes in: locks that fall with a change of process are released
    // first, and the new one is not among them.
    FollowProcess();
    const TTableAccess table = FWorkspace.Table();
    // Paths are matched by their text and plain addresses by number. A path that happens to lead
    // to a listed plain address therefore gets a row of its own.
    auto it = std::find_if(table->Rows.begin(), table->Rows.end(), [&](const TTableRow& row) {
        return target.IsPath ? row.HasPointer() && row.AddressText() == wanted.AddressText()
                             : !row.HasPointer() && row.Address() == address;
    });
    if (it == table->Rows.end()) {
        table->Rows.push_back(wanted);
    } else {
        // An existing row is changed in place, which keeps its name and avoids two locks writing
        // different values to one address.
        it->Value = wanted.Value;
        it->SetType(type);
        it->SetLocked(true);
        if (!target.IsPath) it->Module = wanted.Module;
    }
    table->Modified = true;
}

void TCliShell::CmdUnlock(const Args& args)
{
    NeedArgs(args, 1, 1, "unlock ADDRESS");
    TPointerPath path;
    // A path is compared as text and not resolved, so its lock can be released even when a link
    // can no longer be read.
    const bool isPath = ParsePointerPath(args[0], path);
    const uint64_t address = isPath ? 0 : ParseAddress(args[0]);
    const TTableAccess table = FWorkspace.Table();
    bool found = false;
    // Goes through the whole table instead of stopping at the first match, so that duplicate rows
    // are unlocked too.
    for (TTableRow& row : table->Rows) {
        const bool same = isPath ? row.HasPointer() && row.AddressText() == PointerPathText(path)
                                 : !row.HasPointer() && row.Address() == address;
        if (same && row.IsLocked()) {
            row.SetLocked(false);
            found = true;
        }
    }
    // A matching row that is not locked ends here as well, and Modified is left alone.
    if (!found) throw ECommand((isPath ? PointerPathText(path) : AddressToText(address)) + " is not locked");
    table->Modified = true;
}

void TCliShell::CmdLocks()
{
    const TTableAccess table = FWorkspace.Table();
    for (const TTableRow& row : table->Rows)
        if (row.IsLocked())
            FOut << (row.HasPointer() ? row.AddressText() : AddressToText(row.Address())) << " "
                 << (row.Resolved ? OrDash(row.Value) : "??") << " " << OrDash(row.TypeText()) << "\n";
}

void TCliShell::CmdTable(const std::string& rest)
{
    // Only the subcommand is lowered. The argument keeps its case and inner blanks, so "table save
    // My File" passes on "My File".
    const std::string sub = Lower(Words(rest).empty() ? std::string() : Words(rest)[0]);
    const std::string argument = Rest(rest);
    if (sub.empty()) TableList();
    else if (sub == "load") TableLoad(argument);
    else if (sub == "save") TableSave(argument);
    else if (sub == "add") TableAdd(argument);
    else throw ECommand("usage: table [load [FILE] | save [FILE] | add ADDRESS [TYPE] [NAME]]");
}

void TCliShell::TableList()
{
    const TTableAccess table = FWorkspace.Table();
    for (size_t i = 0; i < table->Rows.size(); ++i) {
        const TTableRow& row = table->Rows[i];
        FOut << i + 1 << " " << OrDash(row.AddressText()) << " " << (row.Resolved ? OrDash(row.Value) : "??") << " "
             << OrDash(row.TypeText()) << " " << OrDash(row.LockText());
        // The module place comes last; the name before it is "-" when empty, so that it
        // is never taken for the name. A path names its module itself.
        if (row.HasModule() && !row.HasPointer()) FOut << " " << OrDash(row.Name) << ModuleColumn(ModuleAddressText(row.Module));
        else if (!row.Name.empty()) FOut << " " << row.Name;
        FOut << "\n";
    }
}

void TCliShell::TableLoad(const std::string& fileName)
{
    // An empty name is passed on as it is; it stands for the attached program's own table file.
    Report(FWorkspace.LoadTable(fileName));
}

void TCliShell::TableSave(const std::string& fileName)
{
    FWorkspace.SaveTable(fileName, TWorkspace::SaveLockedSetting());
}

// Adds a row, or updates the one already there. A new row prints nothing; for an existing one the
// answer says whether anything changed.
void TCliShell::TableAdd(const std::string& rest)
{
    const std::vector<std::string> words = Words(rest);
    if (words.empty()) throw ECommand("usage: table add ADDRESS [TYPE] [NAME]");
    TSearchSession& task = AttachedTask();
    const TTarget target = ParseTarget(words[0]);
    const uint64_t address = target.Address;
    std::string name = Rest(rest);
    TValueType type = task.DataType();
    // The second word is a type only if it reads as one. "10 dword Gold coins" gives the type
    // dword and the name "Gold coins"; "10 Gold coins" keeps the task's type and the whole name.
    // This relies on ValueTypeFromText leaving type alone when it answers false.
    if (words.size() > 1 && ValueTypeFromText(words[1], type)) name = Rest(name);
    FollowProcess();
    // A path is added even when it leads nowhere now: the game may not have made its
    // objects yet.
    const int existing = target.IsPath ? FWorkspace.Table()->FindPath(target.Path)
                                       : FWorkspace.Table()->FindCaption(AddressToText(address));
    // The search for an existing row has to come before the add, because afterwards the row is
    // there in either case. Its table access ends with that statement, before the workspace is
    // asked to add.
    size_t index = 0;
    const TGameTable::TAddOutcome outcome = target.IsPath ? FWorkspace.AddPath(target.Path, type, &index)
                                                          : FWorkspace.AddAddress(address, type, &index);
    const TTableAccess table = FWorkspace.Table();
    TTableRow& row = table->Rows[index];
    // A row already there takes the type and the name given now.
    bool changed = outcome == TGameTable::TAddOutcome::TypeChanged;
    // An empty name means that none was given, so it does not wipe the name of an existing row.
    if (!name.empty() && row.Name != name) {
        row.Name = name;
        changed = true;
    }
    // A negative position means that the row was not there before.
    if (existing < 0) return;
    const std::string number = std::to_string(existing + 1);
    if (changed) FOut << "row " << number << " updated\n";
    else FOut << (target.IsPath ? PointerPathText(target.Path) : AddressToText(address)) << " already in the table (row "
              << number << ")\n";
}

void TCliShell::CmdDump(const Args& args)
{
    NeedArgs(args, 1, 2, "dump ADDRESS [BYTES]");
    TSearchSession& task = AttachedTask();
    const uint64_t start = ParseAddress(args[0]);
    // Without a count the dump is 16 rows; the upper limit is 2^40 bytes. The cut below works by
    // unsigned wrap-around: for a start of FFFFFFFFFFFFFFF0, 0 - start is 16, so one row remains.
    // For start 0 the same sum would give 0, hence the test.
    uint64_t bytes = args.size() > 1 ? ParseCount(args[1], uint64_t(1) << 40) : 256;
    // The dump ends at the top of the address space instead of going on from 0.
    if (start != 0) bytes = std::min<uint64_t>(bytes, 0 - start);
    const uint64_t page = task.PageSize();
    for (uint64_t offset = 0; offset < bytes; offset += 16) {
        const uint64_t row = start + offset;
        const uint64_t width = std::min<uint64_t>(16, bytes - offset);
        uint8_t data[16] = {};
        bool readable[16] = {};
        // Page by page, so that the readable part of a row shows beside an unreadable one.
        for (uint64_t at = 0; at < width;) {
            const uint64_t address = row + at;
            // Rows begin at the given address, aligned or not, so one can straddle two pages. With
            // 4096-byte pages, a row at FF8 is read as 8 bytes up to 1000 and 8 bytes after it.
            const uint64_t piece = std::min<uint64_t>(width - at, page - address % page);
            if (task.ReadMemory(address, data + at, static_cast<int64_t>(piece)) == static_cast<int64_t>(piece))
                std::fill(readable + at, readable + at + piece, true);
            at += piece;
        }
        std::string text = AddressToText(row);
        std::string chars;
        for (uint64_t i = 0; i < 16; ++i) {
            // A short last row is padded with the width of one cell, so that its character column
            // lines up with the rows above.
            if (i >= width) {
                text += "   ";
                continue;
            }
            char cell[4];
            if (readable[i]) std::snprintf(cell, sizeof cell, " %02X", data[i]);
            else std::snprintf(cell, sizeof cell, " ??");
            text += cell;
            // An unreadable byte shows as a blank and a readable one outside printable ASCII as a
            // dot, so the two stay distinct in this column too.
            chars += readable[i] ? (data[i] >= 0x20 && data[i] < 0x7F ? static_cast<char>(data[i]) : '.') : ' ';
        }
        FOut << text << " " << chars << "\n";
    }
}

void TCliShell::CmdRegions()
{
    TSearchSession& task = AttachedTask();
    const TVMInfos infos = task.Regions();
    // Refreshed before the map is fetched, so that the names fit the regions just listed and not
    // an older set of modules.
    task.RefreshModules();
    const std::shared_ptr<const TModuleMap> modules = task.Modules();
    for (const TMemoryBasicInformation& info : infos) {
        // A free region gets no name, since nothing is mapped there.
        FOut << AddressToText(info.BaseAddress) << " " << AddressToText(info.RegionSize) << " " << Hex32(info.State)
             << " " << Hex32(info.Protect) << " " << Hex32(info.Type) << (IsWritableRegion(info) ? " *" : "")
             << ModuleColumn(info.State == MEM_FREE ? std::string() : modules->Text(info.BaseAddress)) << "\n";
    }
}

void TCliShell::CmdTask(const Args& args)
{
    NeedArgs(args, 1, 1, "task N (1-8)");
    const uint64_t n = ParseCount(args[0], TaskCount);
    // ParseCount has already refused numbers above TaskCount, so only 0 is left to catch. Users
    // count from 1 and slots from 0: task 1 is slot 0.
    if (n < 1) throw ECommand("usage: task N (1-8)");
    FWorkspace.SelectTask(static_cast<int>(n - 1));
    // The newly selected task may have another process, so locks released by the switch are
    // reported before the task line.
    FollowProcess();
    FOut << "task " << n << " pid " << Task().ProcessID() << "\n";
}

void TCliShell::CmdSleep(const Args& args)
{
    NeedArgs(args, 1, 1, "sleep MS");
    // The limit is 24 hours in milliseconds. Only the thread running the command sleeps; the lock
    // thread goes on with its work.
    std::this_thread::sleep_for(std::chrono::milliseconds(ParseCount(args[0], 86400000)));
}

void TCliShell::CmdPointers(const Args& args)
{
    const std::string sub = args.empty() ? std::string() : Lower(args[0]);
    // A lone word of up to seven decimal digits is a list length, not an address: "pointers 1000"
    // lists paths. To scan for a short address like that, write it as 0x1000 or add a depth, as in
    // "pointers 1000 4".
    const bool count = args.size() == 1 && args[0].size() < 8 &&
                       std::all_of(args[0].begin(), args[0].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (args.empty()) {
        PointerList(20);
    } else if (count) {
        PointerList(ParseCount(args[0], UINT64_MAX));
    } else if (sub == "rescan") {
        NeedArgs(args, 2, 2, "pointers rescan ADDRESS");
        // Checked separately because a plain hexadecimal address parses without any process.
        AttachedTask();
        FOut << "kept " << FWorkspace.RescanPointers(ParseAddress(args[1])) << " paths\n";
    } else if (sub == "save") {
        NeedArgs(args, 1, 2, "pointers save [FILE]");
        FWorkspace.SavePointers(args.size() > 1 ? args[1] : std::string());
    } else if (sub == "load") {
        NeedArgs(args, 1, 2, "pointers load [FILE]");
        FOut << "loaded " << FWorkspace.LoadPointers(args.size() > 1 ? args[1] : std::string()) << " paths\n";
    } else {
        PointerScan(args);
    }
}

void TCliShell::PointerList(uint64_t count)
{
    // Reads the list of the current slot, so each task shows its own stored paths. A count beyond
    // the list is cut to its size.
    const std::vector<TPointerPath>& paths = FWorkspace.PointerPaths(FWorkspace.CurrentSlot());
    const uint64_t n = std::min<uint64_t>(count, paths.size());
    for (uint64_t i = 0; i < n; ++i) FOut << i + 1 << " " << PointerPathText(paths[i]) << "\n";
}

// Scans for paths to an address, stores them with the current task and lists the first 20. A stop
// or a full list is a normal end; only a failed map becomes an error, after the list has been
// printed.
void TCliShell::PointerScan(const Args& args)
{
    NeedArgs(args, 1, 3, "pointers ADDRESS [DEPTH [MAXOFFSET]]");
    AttachedTask();
    TPointerScanner scanner;
    TPointerScanOptions& options = scanner.Options;
    options.Target = ParseAddress(args[0]);
    // The depth is decimal and ParseCount refuses anything above the maximum; the next line
    // catches 0.
    options.MaxDepth = args.size() > 1 ? static_cast<int>(ParseCount(args[1], MaxPointerDepth)) : DefaultPointerDepth;
    if (options.MaxDepth < 1) throw ECommand("the depth is 1 to " + std::to_string(MaxPointerDepth));
    // Read as hexadecimal, unlike the depth: 1000 means 4096 bytes.
    options.MaxOffset = args.size() > 2 ? ParseHexAddress(args[2]) : DefaultPointerOffset;
    scanner.OnProgress = [&](const TPointerScanProgress& p) {
        // Looked at before the throttle, so that Ctrl-C works on every progress call and also
        // without a progress stream.
        if (Interrupted()) scanner.Stop();
        if (!FProgress || !FProgressThrottle.Due()) return;
        if (p.Level == 0) *FProgress << "\rpointer map " << p.Done / 1048576 << " of " << p.Total / 1048576 << " MiB   ";
        else *FProgress << "\rpointer level " << p.Level << "  found " << p.Paths << "   ";
        *FProgress << std::flush;
        FProgressShown = true;
    };
    TPointerScanEnd end;
    {
        // Ends with the block, so that Ctrl-C no longer reaches the scanner while the paths are
        // printed.
        TInterruptScope scope(scanner);
        FProgressThrottle.Restart();
        end = FWorkspace.ScanPointers(scanner);
    }
    if (FProgressShown) *FProgress << "\r\033[K" << std::flush;
    FProgressShown = false;
    FOut << "found " << FWorkspace.PointerPaths(FWorkspace.CurrentSlot()).size() << " paths\n";
    PointerList(20);
    if (end == TPointerScanEnd::Stopped) FOut << "stopped\n";
    if (end == TPointerScanEnd::LimitReached) FOut << "results limit reached\n";
    if (end == TPointerScanEnd::Failed) throw ECommand("the pointer map could not be written to its scratch file");
}

}  // namespace cli
