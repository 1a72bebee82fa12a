/*
 * Works out where the user's settings live and passes typed reads and writes to one TIniFile. The
 * constructor settles the path and makes its folder before a write needs it. The align step and
 * the result limit get range checks on reading, and writes run inside Guarded, so a failed save
 * names the settings file.
 */
#include "settings/SettingsStore.h"

#include "platform/Files.h"
#include "core/Exceptions.h"

#include <cstdlib>

namespace {

// "a/b.ini" gives "a"; "b.ini" gives an empty string, for which the constructor creates no folder.
std::string FolderOf(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

}  // namespace

std::string SettingsFileName()
{
    std::string base;
    // A variable that is set but empty counts as unset; this also keeps base non-empty for back()
    // below.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : ".") + "/.config";
    }
    if (base.back() == '/') base.pop_back();
    return base + "/!vexa/zarn/3.0/settings.ini";
}

std::string DefaultSnapSavePath() { return platform::UserDataFolder() + "PIC/"; }

TSettingsStore::TSettingsStore(std::string fileName)
    : FFile(fileName.empty() ? SettingsFileName() : std::move(fileName))
{
    // Taken from FFile, not from the parameter, which may have been empty and has been moved from.
    const std::string folder = FolderOf(FFile.FileName());
    if (!folder.empty()) platform::MakeFolders(folder, 0700);
}

int32_t TSettingsStore::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue)
{
    return FFile.ReadInteger(section, key, defaultValue);
}

bool TSettingsStore::ReadBool(const std::string& section, const std::string& key, bool defaultValue)
{
    return FFile.ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::string TSettingsStore::ReadString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue)
{
    return FFile.ReadString(section, key, defaultValue);
}

int32_t TSettingsStore::ReadAlignStep()
{
    const int32_t step = FFile.ReadInteger(zarnkeys::Modify, zarnkeys::AlignStep, zarnkeys::AlignStepDefault);
    return step == 1 || step == 2 ? step : zarnkeys::AlignStepDefault;
}

uint32_t TSettingsStore::ReadMaxResults()
{
    const int32_t limit = FFile.ReadInteger(zarnkeys::Modify, zarnkeys::MaxResults, zarnkeys::MaxResultsDefault);
    // The test must come before the cast: -1 would otherwise turn into a limit of 4294967295.
    return limit > 0 ? static_cast<uint32_t>(limit) : 0;
}

void TSettingsStore::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    Guarded([&] { FFile.WriteInteger(section, key, value); });
}

void TSettingsStore::WriteBool(const std::string& section, const std::string& key, bool value)
{
    Guarded([&] { FFile.WriteBool(section, key, value); });
}

void TSettingsStore::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Guarded([&] { FFile.WriteString(section, key, value); });
}
