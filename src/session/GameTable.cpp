/*
 * Keeps a table of addresses in another process and moves its values between the table, that
 * process and an INI file. An edit that changes a row ends in WriteRowValue, which the lock pass
 * uses for locked rows too. Rows with a pointer path need an order: after LoadGameTable,
 * ResolveTableModules places their bases, then ResolvePointers follows the links; ApplyLocks
 * starts with that last step itself. Duplicates are found by caption or path text, not by numeric
 * address.
 */
#include "session/GameTable.h"

#include "platform/Files.h"
#include "settings/IniFile.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

namespace {

// The sizes are compared first, so strncasecmp gets a length valid for both texts and a mere
// prefix is no match: "1a2b" equals "1A2B", but "20" differs from "00000020".
bool SameText(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

void TTableRow::SetCaption(std::string text)
{
    // Parsed before the move below, which may leave `text` empty.
    FAddress = TextToAddress(text);
    FCaption = std::move(text);
}

void TTableRow::SetAddress(uint64_t address)
{
    FCaption = AddressToText(address);
    FAddress = address;
}

TPointerPath TTableRow::Path() const
{
    TPointerPath path;
    if (HasModule()) path.Base = Module;
    else path.Address = PointerBase;
    path.Offsets = Pointer;
    return path;
}

std::string TTableRow::AddressText() const { return HasPointer() ? PointerPathText(Path()) : FCaption; }

void TTableRow::SetPath(const TPointerPath& path, uint64_t base)
{
    // A path without a module clears the row's old one, which would otherwise be taken for the
    // path's base.
    Module = path.HasModule() ? path.Base : TModuleAddress();
    PointerBase = base;
    Pointer = path.Offsets;
    Resolved = false;
}

void TTableRow::SetType(TValueType type)
{
    FType = type;
    FOtherType.clear();
}

std::string TTableRow::TypeText() const
{
    return FType ? std::string(ValueTypeLabels[*FType]) : FOtherType;
}

void TTableRow::SetTypeText(const std::string& text)
{
    // The match is exact, letter case included. A text that matches no label ends up in FOtherType
    // and leaves the row without a type, which keeps it from being read or written.
    for (int i = 0; i < ValueTypeCount; ++i) {
        if (text == ValueTypeLabels[i]) {
            SetType(static_cast<TValueType>(i));
            return;
        }
    }
    FType.reset();
    FOtherType = text;
}

int TGameTable::FindCaption(const std::string& caption) const
{
    for (size_t i = 0; i < Rows.size(); ++i)
        if (SameText(Rows[i].Caption(), caption)) return static_cast<int>(i);
    return -1;
}

TGameTable::TAddOutcome TGameTable::AddResult(uint64_t address, TValueType type, TStream& stream,
                                                 const TModuleMap* modules)
{
    Modified = true;
    const std::string caption = AddressToText(address);
    // The search goes by caption, so a row with a pointer path whose last address has this text
    // counts as the existing row too.
    const int existing = FindCaption(caption);
    if (existing >= 0) {
        TTableRow& row = Rows[static_cast<size_t>(existing)];
        if (row.Type() == type) return TAddOutcome::AlreadyThere;
        row.SetType(type);
        row.Value = StreamReadValueText(stream, static_cast<int64_t>(address), type);
        return TAddOutcome::TypeChanged;
    }
    TTableRow row;
    row.SetCaption(caption);
    // The stream is read into a local row, so a read that throws adds nothing to Rows.
    row.Value = StreamReadValueText(stream, static_cast<int64_t>(address), type);
    row.SetType(type);
    if (modules) modules->Locate(address, row.Module);
    Rows.push_back(std::move(row));
    return TAddOutcome::Added;
}

int TGameTable::FindPath(const TPointerPath& path) const
{
    const std::string text = PointerPathText(path);
    for (size_t i = 0; i < Rows.size(); ++i)
        if (Rows[i].HasPointer() && Rows[i].AddressText() == text) return static_cast<int>(i);
    return -1;
}

TGameTable::TAddOutcome TGameTable::AddPath(const TPointerPath& path, uint64_t base, TValueType type, TStream& stream)
{
    Modified = true;
    const int existing = FindPath(path);
    TTableRow fresh;
    // `row` is either the existing row, changed in place, or the local one, which joins Rows only
    // at the end. Rows must not grow while this reference is in use.
    TTableRow& row = existing >= 0 ? Rows[static_cast<size_t>(existing)] : fresh;
    if (existing >= 0 && row.Type() == type) return TAddOutcome::AlreadyThere;
    if (existing < 0) row.SetPath(path, base);
    uint64_t address = 0;
    row.Resolved = FollowPointerPath(stream, row.PointerBase, row.Pointer, PointerSize, address);
    // Where the path breaks off, the old address stays, which is 0 for a new row; the call still
    // gives that row a caption.
    row.SetAddress(row.Resolved ? address : row.Address());
    row.SetType(type);
    if (row.Resolved) row.Value = StreamReadValueText(stream, static_cast<int64_t>(address), type);
    if (existing >= 0) return TAddOutcome::TypeChanged;
    Rows.push_back(std::move(fresh));
    return TAddOutcome::Added;
}

void TGameTable::ResolvePointers(const TStream& stream)
{
    for (TTableRow& row : Rows) {
        if (!row.HasPointer()) continue;
        uint64_t address = 0;
        row.Resolved = FollowPointerPath(stream, row.PointerBase, row.Pointer, PointerSize, address);
        // An unchanged address is not set again, so the caption keeps its spelling. After a
        // failure caption and address stay as last known, and Resolved alone tells so.
        if (row.Resolved && address != row.Address()) row.SetAddress(address);
    }
}

namespace {

[[noreturn]] void ThrowModuleNotFound(const std::string& module)
{
    char message[512];
    std::snprintf(message, sizeof message, ModuleNotFoundMessage, module.c_str());
    throw Exception(message);
}

}  // namespace

bool TGameTable::EditRow(size_t index, const TRowEdit& edit, TStream& stream, const TModuleMap* modules)
{
    if (index >= Rows.size()) return false;
    TTableRow& row = Rows[index];
    // Module text becomes the address it names now; the row keeps the module.
    std::string address = edit.Address;
    TModuleAddress typed;
    TPointerPath path;
    // Path text is tried first, then module text. What neither parser accepts is kept as typed and
    // read as a number by SetCaption.
    const bool pathText = ParsePointerPath(address, path);
    uint64_t pathBase = 0;
    if (pathText) {
        if (path.HasModule() && (!modules || !modules->Resolve(path.Base, pathBase))) ThrowModuleNotFound(path.Base.Module);
        if (!path.HasModule()) pathBase = path.Address;
    } else if (ParseModuleAddress(address, typed)) {
        uint64_t resolved = 0;
        if (!modules || !modules->Resolve(typed, resolved)) ThrowModuleNotFound(typed.Module);
        // From here on the text is a plain address, so naming the place the row already has is no
        // change: a module at hexadecimal 400000 with offset 10 gives the text of 400010, which is
        // compared with the caption.
        address = AddressToText(resolved);
    }
    bool changed = false;
    if (pathText) {
        if (!row.HasPointer() || row.AddressText() != PointerPathText(path)) {
            row.SetPath(path, pathBase);
            uint64_t resolved = 0;
            row.Resolved = FollowPointerPath(stream, pathBase, row.Pointer, PointerSize, resolved);
            // A path that does not resolve must not leave the address of the row's former place
            // behind, so it becomes 0.
            row.SetAddress(row.Resolved ? resolved : 0);
            changed = true;
        }
    } else if (!SameText(row.Caption(), address)) {
        row.Pointer.clear();
        row.Resolved = true;
        row.SetCaption(address);
        // Cleared before the lookup, so that a null map does not leave the module of the former
        // address.
        row.Module = TModuleAddress();
        if (modules) modules->Locate(row.Address(), row.Module);
        changed = true;
    }
    if (row.Name != edit.Name) {
        row.Name = edit.Name;
        changed = true;
    }
    if (!SameText(row.Value, edit.Value)) {
        row.Value = edit.Value;
        changed = true;
    }
    if (row.TypeText() != edit.TypeText) {
        row.SetTypeText(edit.TypeText);
        changed = true;
    }
    if (edit.Lock != row.IsLocked()) {
        row.SetLocked(edit.Lock);
        changed = true;
    }
    if (!changed) return false;
    // The texts are the table's now, also when the value does not convert below.
    Modified = true;
    WriteRowValue(row, stream);
    return true;
}

bool TGameTable::AddRow(const TRowEdit& edit, TStream& stream, const TModuleMap* modules)
{
    const bool wasModified = Modified;
    Rows.emplace_back();
    const size_t index = Rows.size() - 1;
    // The caption decides: a row given only a name or a value is removed. The catch below passes
    // true, so a row whose value text failed to convert stays with its address, while one whose
    // module was not found has no caption yet and goes.
    auto keep = [&](bool changed) {
        if (changed && !Rows[index].Caption().empty()) return true;
        Rows.pop_back();
        Modified = wasModified;
        return false;
    };
    bool changed = false;
    try {
        changed = EditRow(index, edit, stream, modules);
    } catch (...) {
        keep(true);
        throw;
    }
    return keep(changed);
}

int64_t TGameTable::WriteRowValue(const TTableRow& row, TStream& stream)
{
    const std::optional<TValueType> type = row.Type();
    // 0 says that nothing was written. The address of an unresolved path is only the last one
    // known and may hold something else by now.
    if (!type || (row.HasPointer() && !row.Resolved)) return 0;
    const std::vector<uint8_t> bytes = ValueTextToBytes(*type, row.Value);
    // No cursor: the lock pass may share the stream with a search on another thread.
    return stream.WriteAt(row.Address(), bytes.data(), static_cast<int64_t>(bytes.size()));
}

int TGameTable::ApplyLocks(TStream& stream, int skip, const std::function<bool()>& sourceGone)
{
    ResolvePointers(stream);
    // Values read are gathered here and reach the rows only after sourceGone has been asked, so
    // the table takes all of them or none.
    std::vector<std::pair<size_t, std::string>> read;
    for (size_t i = 0; i < Rows.size(); ++i) {
        if (static_cast<int>(i) == skip) continue;
        TTableRow& row = Rows[i];
        try {
            const std::optional<TValueType> type = row.Type();
            if (!type || (row.HasPointer() && !row.Resolved)) continue;
            if (row.IsLocked()) {
                WriteRowValue(row, stream);
            } else {
                std::string text = StreamReadValueText(stream, static_cast<int64_t>(row.Address()), *type);
                // Given an unlocked row going from "5" to "7", an unlocked one still at "9" and a
                // locked one, only the first lands here, and the pass returns 1.
                if (!SameText(text, row.Value)) read.emplace_back(i, std::move(text));
            }
        } catch (...) {
            // A row that cannot be written this tick is tried again at the next.
        }
    }
    // Reads of a game that ended meanwhile give zeros: the rows keep what they had.
    if (read.empty() || (sourceGone && sourceGone())) return 0;
    for (auto& [index, text] : read) Rows[index].Value = std::move(text);
    return static_cast<int>(read.size());
}

void LoadGameTable(TIniFile& file, TGameTable& table)
{
    table.Rows.clear();
    // One look at the file for the whole load.
    file.BeginUpdate();
    try {
        // Numbers start at 1 and a gap ends the table: with Offset1, Offset2 and Offset4 in the
        // file, two rows are loaded.
        for (int n = 1;; ++n) {
            const std::string number = std::to_string(n);
            if (!file.ValueExists(TableVariableSection, "Offset" + number)) break;
            TTableRow row;
            row.SetCaption(file.ReadString(TableVariableSection, "Offset" + number, ""));
            row.Name = file.ReadString(TableVariableSection, "Var" + number, "");
            row.Value = file.ReadString(TableVariableSection, "Value" + number, "");
            row.SetTypeText(file.ReadString(TableVariableSection, "DataType" + number, ""));
            row.SetLocked(file.ReadString(TableVariableSection, "Locked" + number, "") == LockMark);
            row.Module.Module = file.ReadString(TableVariableSection, "Module" + number, "");
            if (row.HasModule())
                row.Module.Offset = TextToAddress(file.ReadString(TableVariableSection, "ModuleOffset" + number, ""));
            // Only offsets that parse make a pointer row. It starts unresolved because the stored
            // base may belong to an earlier process.
            if (ParsePointerOffsets(file.ReadString(TableVariableSection, "Pointer" + number, ""), row.Pointer)) {
                row.PointerBase = TextToAddress(file.ReadString(TableVariableSection, "PointerBase" + number, ""));
                row.Resolved = false;
            }
            table.Rows.push_back(std::move(row));
        }
    } catch (...) {
        file.CancelUpdate();
        throw;
    }
    file.EndUpdate();
    table.Modified = false;
}

void SaveGameTable(TIniFile& file, const TGameTable& table, bool saveLocked)
{
    // The section is erased and written again, as one update; lines that stay the same
    // keep their bytes.
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < table.Rows.size(); ++i) {
        const TTableRow& row = table.Rows[i];
        // Numbered from 1 without gaps, because LoadGameTable stops at the first missing number.
        const std::string number = std::to_string(i + 1);
        entries.emplace_back("Offset" + number, row.Caption());
        entries.emplace_back("Var" + number, row.Name);
        entries.emplace_back("Value" + number, row.Value);
        entries.emplace_back("DataType" + number, row.TypeText());
        entries.emplace_back("Locked" + number, saveLocked ? row.LockText() : "");
        if (row.HasModule()) {
            entries.emplace_back("Module" + number, row.Module.Module);
            entries.emplace_back("ModuleOffset" + number, AddressToText(row.Module.Offset));
        }
        if (row.HasPointer()) {
            entries.emplace_back("Pointer" + number, PointerOffsetsText(row.Pointer));
            // With a module, the base is worked out anew from module and offset by
            // ResolveTableModules, so the number is left out.
            if (!row.HasModule()) entries.emplace_back("PointerBase" + number, AddressToText(row.PointerBase));
        }
    }
    file.Update([&] { file.WriteSection(TableVariableSection, entries); });
}

std::vector<std::string> ResolveTableModules(TGameTable& table, const TModuleMap& modules)
{
    std::vector<std::string> missing;
    for (TTableRow& row : table.Rows) {
        if (!row.HasModule()) {
            // For a pointer row Address() is where the path leads, not where it starts. A module
            // found from it would be taken for the base's, so such a row stays without one.
            if (!row.HasPointer()) modules.Locate(row.Address(), row.Module);
            continue;
        }
        uint64_t address = 0;
        if (modules.Resolve(row.Module, address)) {
            if (row.HasPointer()) {
                row.PointerBase = address;
                row.Resolved = false;
            } else {
                row.SetAddress(address);
            }
        } else if (std::find(missing.begin(), missing.end(), row.Module.Module) == missing.end()) {
            // Reached once per name: ten rows in one absent module give one entry.
            missing.push_back(row.Module.Module);
        }
    }
    return missing;
}

std::string GameTableSaveName(const std::string& exeName)
{
    return GameTableFileName(exeName, platform::UserDataFolder());
}

std::string GameTableLoadName(const std::string& exeName)
{
    const std::string mine = GameTableSaveName(exeName);
    // The second path is returned without a check, so the caller may get a name that no file has.
    return platform::FileExists(mine) ? mine : GameTableFileName(exeName, platform::ProgramFolder());
}

std::string GameTableFileName(const std::string& exeName, const std::string& programFolder)
{
    // Windows program paths (Wine) use backslashes.
    const size_t slash = exeName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? exeName : exeName.substr(slash + 1);
    // Searched after the folder is cut off, so a dot in a folder name does not count:
    // "/opt/a.b/run" gives "run.gam", and "run.v2.exe" gives "run.v2.gam".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    name += ".gam";
    std::string folder = programFolder;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return platform::ResolvePathIgnoringCase(folder + "gam/" + name);
}
