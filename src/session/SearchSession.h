#pragma once
// One search task without its window: the task's process stream, its searcher and its
// snapshot file, and the search commands as the search box runs them: their rules live
// here only, and the searcher's pass state changes only through them. The window (or
// zarn-cli) shows what happens through the stream's and the searcher's events and asks
// the first-search question through the commands' callback; nothing here prints or shows.

#include "memory/ModuleMap.h"
#include "memory/uProcessStream.h"
#include "search/FileStream.h"
#include "search/uSearch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// The message for a process whose memory may not be read.
inline constexpr const char* CannotReadProcessMessage = "无法读取该进程的内存，请以足够的权限运行本程序。";
// CannotReadProcessMessage, or, where the memory helper was asked, what stopped it and
// what the user can do.
[[nodiscard]] std::string CannotReadProcessText(platform::TMemoryGrant grant);
// The message for a search with nothing typed.
inline constexpr const char* EmptySearchTextMessage = "请先在搜索框中输入要搜索的内容!";
// Text of blanks only gives no search item: it counts as empty.
[[nodiscard]] inline bool IsEmptySearchText(const std::string& text) { return TrimWhiteSpace(text).empty(); }
// The question of a narrowing search before any first search.
inline constexpr const char* FirstSearchQuestion = "尚未进行首次搜索，或首次搜索未成功，是否进行首次搜索？";

// What the window and zarn-cli say when a search stopped at the "Max Results" limit.
[[nodiscard]] std::string LimitReachedMessage(uint32_t kept);

// What a search command did.
enum class TSearchKind {
    None,          // nothing ran (a question answered No)
    Cleared,       // "x": the results were cleared
    Snapshot,      // a relation first search saved a snapshot
    FirstScan,     // a full scan
    Narrowing,     // a narrowing pass over the kept results
    SnapshotPass   // live memory compared with the snapshot
};

// The part of a search command that comes before its pass, as Begin... decided it.
enum class TSearchStep {
    None,        // nothing follows: the question was answered No
    Cleared,     // nothing follows: "x" cleared the results
    EmptyFirst,  // nothing follows: no first search, nothing typed (the results are cleared)
    EmptyNext,   // nothing follows: no narrowing search, nothing typed
    First,       // the first search's pass follows (the results are cleared)
    Next         // the narrowing search's pass follows
};

// Which part of a pass a progress report comes from.
enum class TPassStage { Searching, Snapshot };
// Raised on the pass's thread at every block of the pass; false stops the pass (it ends
// with EAbort).
using TPassProgressEvent = std::function<bool(TPassStage stage, uint64_t position, uint32_t found)>;
// Raised on the pass's thread at every match stored, with the count before it, until it
// returns false in a pass (later counts come with the progress).
using TPassFoundEvent = std::function<bool(uint32_t found)>;

class TSearchSession {
public:
    // `taskIndex` (0 ... 7) names the snapshot file "zarn%.4d.sav" in `programFolder`
    // (the user data folder when empty); while another running copy holds that file,
    // "zarn%.4d-N.sav" with the first free N. The searcher starts on the double word type.
    explicit TSearchSession(int taskIndex, std::string programFolder = {});
    // Empties the snapshot file (it stays on disk under its designed name; another name
    // is removed) and closes it.
    ~TSearchSession();
    TSearchSession(const TSearchSession&) = delete;
    TSearchSession& operator=(const TSearchSession&) = delete;

    [[nodiscard]] TProcessStream& ProcStream() { return *FProcStream; }
    [[nodiscard]] TStreamSearcher& Searcher() { return *FSearcher; }
    [[nodiscard]] const TStreamSearcher& Searcher() const { return *FSearcher; }
    [[nodiscard]] int ProcessID() const { return FProcStream->ProcessID(); }

    // What a front end shows and sets without holding the stream or the searcher.
    // The results belong to a running pass until it ends: read them between passes.
    [[nodiscard]] TValueType DataType() const { return FSearcher->DataType(); }
    [[nodiscard]] int32_t Step() const;
    // The alignment of the full scan: 1 or 2.
    void SetStep(int32_t step);
    // The result limit of every pass; 0: no limit.
    [[nodiscard]] uint32_t ResultLimit() const;
    void SetResultLimit(uint32_t limit);
    [[nodiscard]] uint32_t ResultCount() const { return FSearcher->Count(); }
    [[nodiscard]] uint64_t ResultAddress(uint32_t index) const;
    [[nodiscard]] bool LimitReached() const { return FSearcher->LimitReached(); }
    [[nodiscard]] bool Searching() const { return FSearcher->Searching(); }
    // How many values one result stands for: the items of the last search text (at least 1).
    [[nodiscard]] size_t ValuesPerResult() const;
    // The regions the next pass goes over, for its progress: the searcher's regions after a
    // narrowing search, else the writable ones.
    [[nodiscard]] TSearchRgns PassRegions(bool firstScan) const;
    // The value at `address` as text, with the task's type or `type`, read now.
    [[nodiscard]] std::string ValueText(uint64_t address) const { return ValueText(address, DataType()); }
    [[nodiscard]] std::string ValueText(uint64_t address, TValueType type) const;
    // Bytes of the process at `address`, positioned (no cursor): what was read or written.
    int64_t ReadMemory(uint64_t address, void* buffer, int64_t count) const;
    int64_t WriteMemory(uint64_t address, const void* buffer, int64_t count);
    [[nodiscard]] uint32_t PageSize() const { return FProcStream->PageSize; }
    // The process's address space as regions (see TProcessStream::QueryRegions).
    [[nodiscard]] TVMInfos Regions() const;
    // Asks the running pass to end; safe from any thread.
    void Stop() { FSearcher->Stop(); }
    // The pass's progress and finds (see TPassProgressEvent).
    void SetPassEvents(TPassProgressEvent progress, TPassFoundEvent found = {});

    // The last first search was a relation search that saved a snapshot; the next search
    // compares with it.
    [[nodiscard]] bool SnapshotMode() const { return FSnapshotMode; }
    // The file the task's snapshot is in (the designed name until it is opened).
    [[nodiscard]] std::string SnapshotFileName() const;
    enum class TSnapshotName { None, Designed, Copy };
    // What a file name (without folder) is among the snapshot files: a task's designed
    // "zarn0000.sav", a copy's "zarn0000-1.sav" taken while another process held it, or none.
    [[nodiscard]] static TSnapshotName SnapshotNameKind(const std::string& name);
    // Regions and bytes of the last snapshot.
    [[nodiscard]] uint32_t SnapshotRegions() const { return FSnapshotRegions; }
    [[nodiscard]] uint64_t SnapshotBytes() const { return FSnapshotBytes; }

    // Makes `pid` the task's process and resets the searcher. A process whose memory may
    // not be read stays attached (its reads give nothing), and Exception with
    // CannotReadProcessText says so.
    void Attach(int pid);

    // Enter in the search box: "x" clears; after an empty result a fresh first search;
    // otherwise a first search or a narrowing search, as the searcher's state says.
    // `askFirstSearch` answers FirstSearchQuestion (none: yes).
    TSearchKind SearchText(const std::string& text, const std::function<bool()>& askFirstSearch = {});
    // A first search: a snapshot when the text begins with a relation character
    // (! + - = ?), else a full scan of the writable regions. Raises Exception with
    // EmptySearchTextMessage for empty text (after clearing the results).
    TSearchKind FirstSearch(const std::string& text);
    // A narrowing search, or the snapshot pass after a snapshot; before any first search,
    // a first search when `askFirstSearch` agrees.
    TSearchKind NextSearch(const std::string& text, const std::function<bool()>& askFirstSearch = {});

    // The same commands in two halves, for a caller that runs the pass on another thread:
    // Begin... does what comes before the pass (clearing, the question, the check of the
    // text) and says what follows; RunPass(step, text) then runs the pass of a First or
    // Next step, on any thread, while nothing else touches the session.
    TSearchStep BeginSearchText(const std::string& text, const std::function<bool()>& askFirstSearch = {});
    TSearchStep BeginFirstSearch(const std::string& text);
    TSearchStep BeginNextSearch(const std::string& text, const std::function<bool()>& askFirstSearch = {});
    TSearchKind RunPass(TSearchStep step, const std::string& text);

    // Resets the searcher: results gone, the next search is a first search.
    void ClearResults();
    // A new value type resets the searcher; the same type changes nothing.
    void SetDataType(TValueType type);
    // Takes back the last narrowing search or snapshot comparison (one level); after the
    // latter the snapshot waits to be compared again. Returns what was taken back.
    TUndoKind UndoLastSearch();
    // What UndoLastSearch would take back (None: nothing).
    [[nodiscard]] TUndoKind UndoKind() const { return FSearcher->UndoKind(); }

    // The modules of the attached process as they were at the last attach, first search
    // or refresh. Shared, so that a search in another thread may refresh them meanwhile.
    [[nodiscard]] std::shared_ptr<const TModuleMap> Modules() const;
    // Reads the process's modules again (none without a process).
    void RefreshModules();
    // "name+offset" for an address inside a module, else "".
    [[nodiscard]] std::string ModuleText(uint64_t address) const;
    // Typed address text: hexadecimal, or "name+offset" against the process's modules
    // (read again when the name is not among them). Raises Exception with
    // ModuleNotFoundMessage for a module the process does not have.
    [[nodiscard]] uint64_t ResolveAddressText(const std::string& text);

private:
    // What follows a Begin... step without a pass: its result, or the empty-text error.
    TSearchKind Finish(TSearchStep step, const std::string& text);
    TSearchKind RunFirstPass(const std::string& text);
    TSearchKind RunNextPass(const std::string& text);
    [[nodiscard]] std::string DesignedSnapshotFileName(int copy = 0) const;
    // Opens and locks the first snapshot file no other process holds.
    void OpenSnapshotFile();

    int FTaskIndex;
    std::string FProgramFolder;
    std::unique_ptr<TProcessStream> FProcStream;
    std::unique_ptr<TStreamSearcher> FSearcher;
    std::unique_ptr<TFileStream> FSnapshotFile;
    bool FSnapshotMode = false;
    uint32_t FSnapshotRegions = 0;
    uint64_t FSnapshotBytes = 0;
    mutable std::mutex FModulesMutex;
    std::shared_ptr<const TModuleMap> FModules = std::make_shared<TModuleMap>();
};
