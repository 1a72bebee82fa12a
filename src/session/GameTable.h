#pragma once
// The modify table: the addresses kept from searches, each with a name, a value text, a
// type and a lock; the lock pass that writes locked values into the game; and the table
// file of a game program (an INI file, see LoadGameTable).

#include "memory/ModuleMap.h"
#include "memory/PointerPath.h"
#include "core/KRTUtils.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TIniFile;

// The lock mark of a locked row, as shown and as stored.
inline constexpr const char* LockMark = "锁定";
// Said when a result added to the table is there already with the same type.
inline constexpr const char* AlreadyInTableMessage = "该地址已在修改表中。";

// One row. Address, type and lock are typed fields, and the table decides on those; text
// is read and made only at the file and the screen (the address text is kept as typed).
class TTableRow {
public:
    std::string Name;
    std::string Value;  // value text: as typed, or as last read with the row's type
    // The module holding the address (empty: none, or not known), so that the row finds
    // its place again when the game runs at another base.
    TModuleAddress Module;

    [[nodiscard]] bool HasModule() const { return !Module.Module.empty(); }

    // A row with a pointer path: the base is Module (or PointerBase when it lies in no
    // module), Pointer the offsets of its links; the caption and Address() are the address
    // the path led to when last resolved.
    std::vector<int64_t> Pointer;
    uint64_t PointerBase = 0;  // the base's address in the current process
    // False when the last resolution met a link that could not be read: the row is then
    // neither read nor written, and shows "??".
    bool Resolved = true;

    [[nodiscard]] bool HasPointer() const { return !Pointer.empty(); }
    [[nodiscard]] TPointerPath Path() const;
    // The path's text for a row with a path, else the caption.
    [[nodiscard]] std::string AddressText() const;
    void SetPath(const TPointerPath& path, uint64_t base);

    // The address text as added from results or as typed: "20" and "00000020" name the
    // same address but are different rows, and the file keeps the text as it was.
    [[nodiscard]] const std::string& Caption() const { return FCaption; }
    // The caption read as hexadecimal (up to sixteen digits; bad text gives 0).
    [[nodiscard]] uint64_t Address() const { return FAddress; }
    void SetCaption(std::string text);
    // The caption becomes the address text of `address`.
    void SetAddress(uint64_t address);

    // None when the type text is none of the five labels: such a row is neither written
    // nor refreshed.
    [[nodiscard]] std::optional<TValueType> Type() const { return FType; }
    void SetType(TValueType type);
    // The type's label; a label this program does not know (a table from elsewhere) is
    // kept as it was, so that saving gives it back.
    [[nodiscard]] std::string TypeText() const;
    void SetTypeText(const std::string& text);

    [[nodiscard]] bool IsLocked() const { return FLocked; }
    void SetLocked(bool locked) { FLocked = locked; }
    // The lock column: LockMark or empty.
    [[nodiscard]] const char* LockText() const { return FLocked ? LockMark : ""; }

private:
    std::string FCaption;
    uint64_t FAddress = 0;
    std::optional<TValueType> FType;
    std::string FOtherType;  // the type text when FType is none
    bool FLocked = false;
};

// What the row editor dialog hands back.
struct TRowEdit {
    std::string Address;
    std::string Name;
    std::string Value;
    std::string TypeText;  // empty when no type is selected
    bool Lock = false;
};

class TGameTable {
public:
    std::vector<TTableRow> Rows;
    // The table has changes that are not saved.
    bool Modified = false;
    // The size of the attached game's pointers (4 or 8), for the rows with a path.
    int PointerSize = 8;

    // Follows the path of every row that has one, reading each link once: the row takes
    // the address it leads to, or becomes unresolved.
    void ResolvePointers(const TStream& stream);

    [[nodiscard]] size_t Count() const { return Rows.size(); }
    // Index of the first row whose caption equals `caption` ignoring letter case, or -1.
    [[nodiscard]] int FindCaption(const std::string& caption) const;

    // Adds a found address as a row: caption in address text, empty name, the value read
    // now with `type`, its label, no lock. An address whose text is already a caption
    // (ignoring case) adds no row: that row takes `type` (and the value read with it)
    // when its type differs. Marks the table modified either way.
    enum class TAddOutcome { Added, TypeChanged, AlreadyThere };
    // `modules` (may be null) gives a new row its module.
    TAddOutcome AddResult(uint64_t address, TValueType type, TStream& stream, const TModuleMap* modules = nullptr);
    // The same for a pointer path whose base lies at `base` in the process: the path is
    // resolved now, and a row whose path is the same text is the row already there.
    TAddOutcome AddPath(const TPointerPath& path, uint64_t base, TValueType type, TStream& stream);
    // Index of the first row with this path, or -1.
    [[nodiscard]] int FindPath(const TPointerPath& path) const;

    // Takes the editor's texts into row `index` and, when anything changed, writes the
    // row's value into the game. Returns whether the row changed (which marks the table
    // modified). A float text that does not convert raises EConvertError after the texts
    // have been taken over. A changed address finds its module in `modules` (may be
    // null); "name+offset" address text becomes the address there, and a module that
    // `modules` does not have raises Exception (ModuleNotFoundMessage) before anything
    // is taken over. Pointer path text gives the row that path, resolved at once; the
    // row's plain caption given back keeps its path.
    bool EditRow(size_t index, const TRowEdit& edit, TStream& stream, const TModuleMap* modules = nullptr);
    // A row entered by hand: kept when the editor changed something and left a caption,
    // else removed again with Modified as it was. Returns whether the row was kept.
    bool AddRow(const TRowEdit& edit, TStream& stream, const TModuleMap* modules = nullptr);

    // Writes the row's value text at its address with its type: integers take the low
    // bits of AutoStrToInt, floats the float conversion (EConvertError on bad text). A row
    // without a type, or with a path that did not resolve, writes nothing. Returns the
    // bytes written.
    static int64_t WriteRowValue(const TTableRow& row, TStream& stream);

    // One tick of the lock timer: the paths are resolved (ResolvePointers), locked rows
    // are written, unlocked rows take the value read now when its text differs (ignoring
    // case); rows whose path did not resolve are left alone. Row `skip` (the one open in the
    // editor) is left alone; trouble with one row never stops the others. Returns the
    // number of refreshed rows. When `sourceGone` says after the pass that the stream's
    // source has gone (a game that ended), no row takes what was read.
    int ApplyLocks(TStream& stream, int skip = -1, const std::function<bool()>& sourceGone = {});
};

// Section and key names of the table file.
inline constexpr const char* TableProgramSection = "Program";
inline constexpr const char* TableSearchTypeKey = "SearchType";
inline constexpr const char* TableVariableSection = "Variable";

// Fills the table from section "Variable" (Offset1, Var1, Value1, DataType1, Locked1,
// Offset2 ...) up to the first missing "Offset" key, and clears Modified. Rows that
// also have "Module"n and "ModuleOffset"n (hexadecimal) keep them; the address stays the
// one stored under "Offset"n until ResolveTableModules. "Pointer"n (hexadecimal offsets,
// comma-separated) makes the row's base a pointer path's, with "PointerBase"n as the base
// when it lies in no module; such rows are unresolved until ResolvePointers.
void LoadGameTable(TIniFile& file, TGameTable& table);
// Rewrites section "Variable" from the table in one write; lock marks are kept only when
// `saveLocked`. Rows inside a module also get "Module"n and "ModuleOffset"n, rows with a
// path "Pointer"n (and "PointerBase"n), which readers that do not know them pass over;
// "Offset"n holds the address last resolved. Neither the section "Program" nor Modified is touched.
void SaveGameTable(TIniFile& file, const TGameTable& table, bool saveLocked);

// Moves every row that has a module to its place in `modules` (its caption becomes the
// address there; a row with a path takes it as its base and is unresolved until
// ResolvePointers) and gives rows without one the module that holds their address now.
// Returns the names of the modules not found, each once; those rows keep their address.
std::vector<std::string> ResolveTableModules(TGameTable& table, const TModuleMap& modules);

// The table file of a game program: its file name (a Linux or Windows path) with the
// extension replaced by ".gam", in `programFolder` + "gam/"; an existing file whose name
// differs only in letter case is found.
[[nodiscard]] std::string GameTableFileName(const std::string& exeName, const std::string& programFolder);
// Where a game's table is saved: the user's data folder.
[[nodiscard]] std::string GameTableSaveName(const std::string& exeName);
// Where it is read from: the user's table, else the one shipped in the program folder.
[[nodiscard]] std::string GameTableLoadName(const std::string& exeName);
