/*
 * Sorts the data folder's snapshot files by name into those to empty, remove or keep, then clears
 * dead temporaries from the data, gam/, settings and picture folders.
 */
#include "session/Leftovers.h"

#include "core/Exceptions.h"
#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "session/SearchSession.h"
#include "settings/SettingsStore.h"

#include <set>

namespace {

std::string FolderOf(const std::string& file)
{
    const size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string WithSlash(std::string folder)
{
    // An empty name stays empty instead of becoming "/", the root folder; the last loop of
    // RemoveLeftovers passes over it.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

void RemoveLeftovers(const std::string& dataFolder)
{
    const std::string data = WithSlash(dataFolder.empty() ? platform::UserDataFolder() : dataFolder);
    platform::SweepUnheldFiles(data, [](const std::string& name) {
        switch (TSearchSession::SnapshotNameKind(name)) {
        case TSearchSession::TSnapshotName::Designed: return platform::TUnheldFile::Empty;
        case TSearchSession::TSnapshotName::Copy: return platform::TUnheldFile::Remove;
        case TSearchSession::TSnapshotName::None: break;
        }
        return platform::TUnheldFile::Keep;
    });

    // A set, so folders that coincide, such as pictures saved in the data folder, are swept once;
    // the closing slash gives equal folders equal texts.
    std::set<std::string> folders{data, data + "gam/", FolderOf(SettingsFileName())};
    try {
        folders.insert(WithSlash(TSettingsStore().ReadString(zarnkeys::Snap, zarnkeys::SavePath, DefaultSnapSavePath())));
    } catch (const Exception&) {
        // Unreadable settings name no picture folder; the default one is still swept.
        folders.insert(WithSlash(DefaultSnapSavePath()));
    }
    for (const std::string& folder : folders)
        if (!folder.empty()) platform::RemoveDeadTemporaries(folder);
}
