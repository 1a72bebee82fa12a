/*
 * Drives one search task on an attached process: the Begin methods turn a search text into a step,
 * RunPass carries the step out, and Finish joins the two for callers that want both at once. A
 * first text that starts with a relation character saves a snapshot of memory to a file; the next
 * search compares against it, and later ones narrow the results. FSnapshotMode marks the time
 * between snapshot and comparison. Results may read from the snapshot file, so the searcher is
 * reset before that file is emptied or rewritten.
 */
#include "session/SearchSession.h"

#include "platform/Files.h"
#include "platform/MemoryHelper.h"
#include "core/Exceptions.h"

#include <algorithm>
#include <cstdio>

namespace {

bool IsRelationChar(char c) { return c == '!' || c == '+' || c == '-' || c == '=' || c == '?'; }

}  // namespace

std::string LimitReachedMessage(uint32_t kept)
{
    return "结果已达上限 " + std::to_string(kept) + " 个，另有更多结果未保存";
}

std::string CannotReadProcessText(platform::TMemoryGrant grant)
{
    using platform::TMemoryGrant;
    const std::string lead = "无法读取该进程的内存：";
    const std::string helper = "内存助手程序（zarn-mem-helper）";
    const std::string install = "请安装 zarn 软件包（它为" + helper +
                                "设置 cap_sys_ptrace 权限，供 zarn 组的成员使用），再执行 sudo usermod -aG zarn $USER "
                                "并重新登录；也可以用 root 权限运行本程序。";
    switch (grant) {
    case TMemoryGrant::HelperMissing:
        return lead + "系统只允许读取本程序启动的进程，而没有找到" + helper + "。" + install;
    case TMemoryGrant::OpenRefused:
        return lead + "系统只允许读取本程序启动的进程，而" + helper + "没有 cap_sys_ptrace 权限。" + install;
    case TMemoryGrant::NotPermitted: {
        const std::string group = platform::MemoryHelperGroup(platform::MemoryHelperPath());
        return lead + "系统只允许读取本程序启动的进程，而" + helper + "只供 " + group +
               " 组的成员使用。请执行 sudo usermod -aG " + group + " $USER 加入该组，然后重新登录。";
    }
    case TMemoryGrant::Confined:
        return lead + "本程序运行在沙箱或用户命名空间中（如容器、unshare），" + helper +
               "在其中无法读取其他进程。请在沙箱之外运行本程序。";
    case TMemoryGrant::OtherUser:
        return lead + "该进程属于其他用户（或用户组）。请以运行游戏的用户身份运行本程序。";
    case TMemoryGrant::NotDumpable:
        return lead + "该进程禁止其他程序读取它的内存（不可转储）。只有 root 权限可以读取。";
    case TMemoryGrant::Privileged:
        return lead + "该进程拥有特权（capabilities）。只有 root 权限可以读取。";
    case TMemoryGrant::Restricted:
        return lead + "系统管理员禁止读取其他进程（kernel.yama.ptrace_scope 为 2 或 3）。请以 root 权限运行本程序，"
                      "或请管理员将其设为 1。";
    case TMemoryGrant::BadArgument:
    case TMemoryGrant::BadCaller:
    case TMemoryGrant::HelperFailed:
        return lead + helper + "未能打开该进程。请重新安装 zarn 软件包，或以 root 权限运行本程序。";
    default:
        return CannotReadProcessMessage;
    }
}

// FSearcher is given a raw pointer to the stream. Members are initialised in the order of their
// declaration, so FProcStream has to be declared before it.
TSearchSession::TSearchSession(int taskIndex, std::string programFolder)
    : FTaskIndex(taskIndex),
      FProgramFolder(programFolder.empty() ? platform::UserDataFolder() : std::move(programFolder)),
      FProcStream(std::make_unique<TProcessStream>()),
      FSearcher(std::make_unique<TStreamSearcher>(FProcStream.get()))
{
    if (FProgramFolder.back() != '/') FProgramFolder += '/';
    FSearcher->SetDataType(vtDWord);
    // Results beyond the memory budget go beside the snapshot files.
    FSearcher->SetSpillFolder(FProgramFolder);
}

TSearchSession::~TSearchSession()
{
    // Results may read their bytes from the snapshot file: they go first.
    FSearcher->Reset();
    // A file with the designed name is emptied but not deleted. A failure to empty it is
    // swallowed, because an exception must not leave a destructor.
    if (FSnapshotFile) {
        try {
            FSnapshotFile->SetSize(0);
        } catch (...) {
            // An empty snapshot is tidiness, not correctness.
        }
        // A name taken because the designed one was held goes with its owner.
        if (FSnapshotFile->FileName() != DesignedSnapshotFileName()) std::remove(FSnapshotFile->FileName().c_str());
    }
}

// Task 3 gives "zarn0003.sav" for copy 0 and "zarn0003-2.sav" for copy 2. SnapshotNameKind has to
// recognise what is built here, since RemoveLeftovers decides by it what to empty or remove.
std::string TSearchSession::DesignedSnapshotFileName(int copy) const
{
    char name[48];
    if (copy == 0)
        std::snprintf(name, sizeof name, "zarn%.4d.sav", FTaskIndex);
    else
        std::snprintf(name, sizeof name, "zarn%.4d-%d.sav", FTaskIndex, copy);
    return FProgramFolder + name;
}

TSearchSession::TSnapshotName TSearchSession::SnapshotNameKind(const std::string& name)
{
    const auto digits = [&name](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (name[i] < '0' || name[i] > '9') return false;
        return to > from;
    };
    // Where the extension begins: 8 for "zarn0003.sav", so nothing stands between digits and
    // extension, and 10 for "zarn0003-2.sav", which leaves position 9 as the copy number.
    const size_t end = name.size() >= 4 ? name.size() - 4 : 0;
    if (name.size() < 12 || name.compare(0, 4, "zarn") != 0 || !digits(4, 8) || name.compare(end, 4, ".sav") != 0)
        return TSnapshotName::None;
    if (end == 8) return TSnapshotName::Designed;
    // The length test above makes positions 8 and 9 valid. "zarn0003-.sav" is refused because
    // `digits` rejects an empty range, and "zarn0003-02.sav" because of the leading zero, which
    // DesignedSnapshotFileName does not produce.
    return name[8] == '-' && name[9] != '0' && digits(9, end) ? TSnapshotName::Copy : TSnapshotName::None;
}

std::string TSearchSession::SnapshotFileName() const
{
    return FSnapshotFile ? FSnapshotFile->FileName() : DesignedSnapshotFileName();
}

void TSearchSession::OpenSnapshotFile()
{
    // Another running copy on the same folder holds its own files; take the first free one.
    constexpr int kCopies = 64;
    // A null from CreateLocked sends the loop on to the next name: with copy 0 taken it tries
    // "-1", and so on up to "-63". The first file gained ends it.
    for (int copy = 0; copy < kCopies && !FSnapshotFile; ++copy)
        FSnapshotFile = TFileStream::CreateLocked(DesignedSnapshotFileName(copy));
    if (!FSnapshotFile) throw CannotCreateFile(DesignedSnapshotFileName(), "every name is in use by another running copy");
}

void TSearchSession::Attach(int pid)
{
    // The order matters: a running pass is stopped before its stream changes process, and the old
    // results go before the new modules load. The check comes last, so a process that cannot be
    // read still leaves the session reset.
    FSearcher->Stop();
    FProcStream->SetProcessID(pid);
    FSearcher->Reset();
    FSnapshotMode = false;
    RefreshModules();
    if (!FProcStream->CanReadProcess()) throw Exception(CannotReadProcessText(FProcStream->MemoryGrant()));
}

TSearchKind TSearchSession::SearchText(const std::string& text, const std::function<bool()>& askFirstSearch)
{
    return Finish(BeginSearchText(text, askFirstSearch), text);
}

TSearchKind TSearchSession::FirstSearch(const std::string& text)
{
    return Finish(BeginFirstSearch(text), text);
}

TSearchKind TSearchSession::NextSearch(const std::string& text, const std::function<bool()>& askFirstSearch)
{
    return Finish(BeginNextSearch(text, askFirstSearch), text);
}

// Both empty steps become the same exception, and a declined question becomes None without any
// scan.
TSearchKind TSearchSession::Finish(TSearchStep step, const std::string& text)
{
    switch (step) {
    case TSearchStep::Cleared: return TSearchKind::Cleared;
    case TSearchStep::EmptyFirst:
    case TSearchStep::EmptyNext: throw Exception(EmptySearchTextMessage);
    case TSearchStep::First:
    case TSearchStep::Next: return RunPass(step, text);
    default: return TSearchKind::None;
    }
}

// A text starting with x or X clears at once. A fresh snapshot has no results either, so the rule
// for starting afresh asks for FSnapshotMode first; without that the snapshot would be dropped
// before its comparison.
TSearchStep TSearchSession::BeginSearchText(const std::string& text, const std::function<bool()>& askFirstSearch)
{
    if (!text.empty() && (text[0] == 'x' || text[0] == 'X')) {
        ClearResults();
        return TSearchStep::Cleared;
    }
    // After a search that found nothing, start afresh instead of narrowing nothing.
    if (!FSnapshotMode && FSearcher->Count() == 0) FSearcher->Reset();
    if (FSearcher->FirstPass()) return BeginFirstSearch(text);
    return BeginNextSearch(text, askFirstSearch);
}

TSearchStep TSearchSession::BeginFirstSearch(const std::string& text)
{
    FSearcher->Stop();
    // Results go even when the text turns out to be empty, whereas BeginNextSearch keeps them in
    // that case when narrowing.
    ClearResults();
    return IsEmptySearchText(text) ? TSearchStep::EmptyFirst : TSearchStep::First;
}

TSearchStep TSearchSession::BeginNextSearch(const std::string& text, const std::function<bool()>& askFirstSearch)
{
    if (FSearcher->FirstPass()) {
        // Without a callback the first search goes ahead unasked.
        if (askFirstSearch && !askFirstSearch()) return TSearchStep::None;
        return BeginFirstSearch(text);
    }
    return IsEmptySearchText(text) ? TSearchStep::EmptyNext : TSearchStep::Next;
}

TSearchKind TSearchSession::RunPass(TSearchStep step, const std::string& text)
{
    if (step == TSearchStep::First) return RunFirstPass(text);
    if (step == TSearchStep::Next) return RunNextPass(text);
    return TSearchKind::None;
}

TSearchKind TSearchSession::RunFirstPass(const std::string& text)
{
    // Already done by BeginFirstSearch when the call comes through Finish; clearing and checking
    // again lets RunPass be called separately under the same rules.
    ClearResults();
    if (IsEmptySearchText(text)) throw Exception(EmptySearchTextMessage);
    // Libraries loaded since the attach get their names for the results.
    RefreshModules();

    if (IsRelationChar(text[0])) {
        // The snapshot is the base that the next search compares with.
        FSnapshotMode = true;
        // Opened at first need and reused for later snapshots.
        if (!FSnapshotFile) OpenSnapshotFile();
        FProcStream->SaveSnapshot(*FSnapshotFile, MEM_COMMIT, &FSnapshotRegions, &FSnapshotBytes);
        // There are no results yet, but the next text must compare with the snapshot instead of
        // starting over.
        FSearcher->SetFirstPass(false);
        return TSearchKind::Snapshot;
    }

    FSnapshotMode = false;
    FSearcher->SetRegions(FProcStream->WritableRegions());
    FSearcher->Search(text);
    return TSearchKind::FirstScan;
}

TSearchKind TSearchSession::RunNextPass(const std::string& text)
{
    // A pass begun as a narrowing one whose results were reset meanwhile is a first search.
    if (FSearcher->FirstPass()) return RunFirstPass(text);
    if (IsEmptySearchText(text)) throw Exception(EmptySearchTextMessage);

    // With "+" given three times, the first saves the snapshot, the second comes here, and the
    // third finds the mode off and narrows.
    if (FSnapshotMode && FSnapshotFile) {
        // The results read their snapshot bytes from the file instead of keeping copies;
        // the file is rewritten only after the searcher is reset.
        auto saved = std::make_shared<TProcessSavedStream>(*FSnapshotFile);
        FSearcher->Reset();
        FSearcher->SetRegions(saved->SearchRegions());
        FSearcher->SearchSaved(std::static_pointer_cast<TStream>(saved), text);
        // Only a pass that ran to its end uses the snapshot up.
        FSnapshotMode = false;
        return TSearchKind::SnapshotPass;
    }
    FSearcher->SetFirstPass(false);
    FSearcher->Search(text);
    return TSearchKind::Narrowing;
}

void TSearchSession::ClearResults()
{
    // FSnapshotMode is not touched: the reset makes the next search a first pass, which sets it
    // either way.
    FSearcher->Reset();
}

void TSearchSession::SetDataType(TValueType type)
{
    FSearcher->SetDataType(type);
}

std::shared_ptr<const TModuleMap> TSearchSession::Modules() const
{
    // The caller gets its own share of a map that is not changed any more, so it can go on using
    // it after RefreshModules has swapped in a new one.
    std::lock_guard<std::mutex> lock(FModulesMutex);
    return FModules;
}

void TSearchSession::RefreshModules()
{
    auto modules = std::make_shared<TModuleMap>();
    // Loaded before the lock is taken, so readers wait only for the pointer swap.
    modules->Load(ProcessID());
    std::lock_guard<std::mutex> lock(FModulesMutex);
    FModules = std::move(modules);
}

std::string TSearchSession::ModuleText(uint64_t address) const { return Modules()->Text(address); }

uint64_t TSearchSession::ResolveAddressText(const std::string& text)
{
    TModuleAddress where;
    if (!ParseModuleAddress(text, where)) return TextToAddress(text);
    uint64_t address = 0;
    if (Modules()->Resolve(where, address)) return address;
    // The module may have been loaded since the map was made, so one refresh is tried before
    // giving up.
    RefreshModules();
    if (Modules()->Resolve(where, address)) return address;
    char message[512];
    std::snprintf(message, sizeof message, ModuleNotFoundMessage, where.Module.c_str());
    throw Exception(message);
}

TUndoKind TSearchSession::UndoLastSearch()
{
    const TUndoKind kind = FSearcher->Undo();
    // The snapshot is still in the file, as only a first pass rewrites it, so the comparison can
    // be made again with another text.
    if (kind == TUndoKind::SnapshotPass) FSnapshotMode = true;
    return kind;
}

int32_t TSearchSession::Step() const { return FSearcher->Step(); }

void TSearchSession::SetStep(int32_t step) { FSearcher->SetStep(step); }

uint32_t TSearchSession::ResultLimit() const { return FSearcher->MaxResults(); }

void TSearchSession::SetResultLimit(uint32_t limit) { FSearcher->SetMaxResults(limit); }

uint64_t TSearchSession::ResultAddress(uint32_t index) const { return FSearcher->Results().Address(index); }

size_t TSearchSession::ValuesPerResult() const { return std::max<size_t>(1, FSearcher->Criteria().size()); }

TSearchRgns TSearchSession::PassRegions(bool firstScan) const
{
    TSearchRgns regions;
    if (!firstScan) regions = FSearcher->Regions();
    // A narrowing pass whose searcher has no regions falls back on the writable ones, as a first
    // scan does.
    if (regions.empty()) regions = FProcStream->WritableRegions();
    return regions;
}

std::string TSearchSession::ValueText(uint64_t address, TValueType type) const
{
    // A positioned read: a pass may be reading the same stream on its worker.
    uint8_t raw[8] = {};
    // `raw` starts as zeros, so bytes the read does not fill count as 0. Its eight bytes must hold
    // the widest type in ValueSizes.
    ReadMemory(address, raw, ValueSizes[type]);
    return ValueToText(type, raw);
}

void TSearchSession::SetPassEvents(TPassProgressEvent progress, TPassFoundEvent found)
{
    // The stages end differently when `progress` returns false: the searcher is told to stop,
    // while the snapshot is broken off by throwing EAbort, which the caller of RunPass must
    // expect. The callbacks are captured by copy, since they run after this method has returned.
    if (progress) {
        FSearcher->SetOnProgress([progress](TStreamSearcher& sender, uint64_t position) {
            if (!progress(TPassStage::Searching, position, sender.Count())) sender.Stop();
        });
        FProcStream->OnProgress = [progress](TProcessStream&, uint64_t address) {
            if (!progress(TPassStage::Snapshot, address, 0)) throw EAbort();
        };
    } else {
        FSearcher->SetOnProgress(nullptr);
        FProcStream->OnProgress = nullptr;
    }
    if (found)
        FSearcher->SetOnFound(
            [found](TStreamSearcher& sender, uint64_t, const uint8_t*, int) { return found(sender.Count()); });
    else
        FSearcher->SetOnFound(nullptr);
}

int64_t TSearchSession::ReadMemory(uint64_t address, void* buffer, int64_t count) const
{
    return FProcStream->ReadAt(address, buffer, count);
}

int64_t TSearchSession::WriteMemory(uint64_t address, const void* buffer, int64_t count)
{
    return FProcStream->WriteAt(address, buffer, count);
}

TVMInfos TSearchSession::Regions() const
{
    TVMInfos infos;
    FProcStream->QueryRegions(infos);
    return infos;
}
