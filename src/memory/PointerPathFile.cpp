/*
 * Stores pointer paths as lines of text and reads them back, using the text form of
 * PointerPathText and ParsePointerPath. Loading gathers the paths in a local list and replaces the
 * caller's only after the last line, so a bad line leaves the old list in place.
 */
#include "memory/PointerPathFile.h"

#include "platform/Files.h"

namespace {

const char* const Header = "# ZarnIII pointer paths\n";
// A scan keeps at most a few hundred thousand paths of a few dozen bytes.
constexpr uint64_t MaxFileSize = uint64_t{256} << 20;

}  // namespace

std::string PointerPathFileName(const std::string& exeName)
{
    const size_t slash = exeName.find_last_of("/\\");
    std::string name = slash == std::string::npos ? exeName : exeName.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot is part of the name and stays: "C:\Games\game.exe" becomes "game", but ".game"
    // is kept whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return platform::ResolvePathIgnoringCase(platform::UserDataFolder() + "gam/" + name + ".ptr");
}

bool SavePointerPaths(const std::string& fileName, const std::vector<TPointerPath>& paths, std::string& error)
{
    std::string text = Header;
    for (const TPointerPath& path : paths) text += PointerPathText(path) + "\n";
    return platform::WriteFileAtomically(fileName, text.data(), text.size(), &error);
}

bool LoadPointerPaths(const std::string& fileName, std::vector<TPointerPath>& paths, std::string& error)
{
    std::vector<uint8_t> data;
    if (!platform::ReadWholeFile(fileName, data, &error, MaxFileSize)) return false;
    std::vector<TPointerPath> loaded;
    size_t start = 0;
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // file.
    for (size_t number = 1; start < data.size(); ++number) {
        size_t end = start;
        while (end < data.size() && data[end] != '\n') ++end;
        std::string line(data.begin() + static_cast<long>(start), data.begin() + static_cast<long>(end));
        // A last line without a line break puts the start past the end of the data, which ends the
        // loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
        TPointerPath path;
        if (!ParsePointerPath(line, path)) {
            error = "line " + std::to_string(number) + ": not a pointer path";
            return false;
        }
        loaded.push_back(std::move(path));
    }
    paths = std::move(loaded);
    return true;
}
