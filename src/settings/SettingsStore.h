#pragma once
// TSettingsStore: the user's settings, one INI file with the sections "modify", "snap",
// "guide" and "mainform". Each page keeps its own store object on the same file; every
// read goes to the file and names its default, so a value written through one store is
// seen by the others at their next read. Writes replace the file atomically.

#include "settings/IniFile.h"
#include "core/Exceptions.h"

#include <cstdint>
#include <string>

// Sections, keys and defaults of the settings file.
namespace zarnkeys {
inline constexpr const char* Modify = "modify";
inline constexpr const char* Snap = "snap";
inline constexpr const char* Guide = "guide";
inline constexpr const char* MainForm = "mainform";

inline constexpr const char* LockInterval = "Lock Interval";      // integer, ms
inline constexpr int32_t LockIntervalDefault = 100;
inline constexpr const char* AlignStep = "Align Step";            // 1 or 2
inline constexpr int32_t AlignStepDefault = 1;
inline constexpr const char* SaveLocked = "Save Locked";          // boolean
inline constexpr bool SaveLockedDefault = false;
inline constexpr const char* ModifyHotKey = "Modify HotKey";      // shortcut code
inline constexpr int32_t ModifyHotKeyDefault = 106;               // keypad multiply
inline constexpr const char* MaxResults = "Max Results";          // results kept per search
inline constexpr int32_t MaxResultsDefault = 0;  // no limit
inline constexpr const char* ModuleAddress = "Module Address";    // boolean: "name+offset" in the lists
inline constexpr bool ModuleAddressDefault = true;

inline constexpr const char* SaveFormat = "Save Format";          // "JPEG" or "BMP"
inline constexpr const char* SaveFormatDefault = "JPEG";
inline constexpr const char* SavePath = "Save Path";              // folder; default below
inline constexpr const char* PopupAtOnce = "Popup At Once";       // boolean
inline constexpr bool PopupAtOnceDefault = true;
inline constexpr const char* SnapHotKey = "Snap HotKey";          // shortcut code
inline constexpr int32_t SnapHotKeyDefault = 191;                 // slash

inline constexpr const char* CheckUpdate = "Check Update";        // boolean
// Off when missing, for the setup page and the guide page alike.
inline constexpr bool CheckUpdateDefault = false;
}  // namespace zarnkeys

// "$XDG_CONFIG_HOME/!vexa/zarn/3.0/settings.ini" (~/.config when the variable is unset).
[[nodiscard]] std::string SettingsFileName();
// Default of "Save Path": the program folder followed by "PIC/".
[[nodiscard]] std::string DefaultSnapSavePath();

class TSettingsStore {
public:
    // Opens the settings file (SettingsFileName() when empty) and creates its folder when
    // missing; a folder that cannot be created shows up as an error at the first write.
    explicit TSettingsStore(std::string fileName = {});

    [[nodiscard]] const std::string& FileName() const { return FFile.FileName(); }

    // Decimal text; text that is not an integer gives the default.
    [[nodiscard]] int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue);
    // Read as an integer with the default 1 or 0; any integer other than 0 is true.
    [[nodiscard]] bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);
    [[nodiscard]] std::string ReadString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue);
    // "Align Step" of "modify": 1 or 2; anything else reads as the default (a huge step
    // would make a scan allocate for positions it never tests).
    [[nodiscard]] int32_t ReadAlignStep();
    // "Max Results" of "modify" for the searcher: 0, and anything below, is no limit.
    [[nodiscard]] uint32_t ReadMaxResults();

    // Raise EFCreateError ("Failed to create key %s") when the file cannot be written.
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    // "1" or "0".
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void WriteString(const std::string& section, const std::string& key, const std::string& value);

    // Several writes that reach the file once, at the end (dropped when `change` raises).
    template <typename F>
    void Update(F&& change)
    {
        Guarded([&] { FFile.Update(change); });
    }

private:
    // A file that cannot be written is reported as the key that could not be created.
    template <typename F>
    void Guarded(F&& write)
    {
        try {
            write();
        } catch (const EFCreateError&) {
            throw EFCreateError("Failed to create key " + FFile.FileName());
        }
    }

    TIniFile FFile;
};
