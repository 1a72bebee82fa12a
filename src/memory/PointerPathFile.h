#pragma once
// The pointer paths of a scan as a text file, kept per game in the data folder
// (gam/<program>.ptr) so that a rescan works after the program was closed: UTF-8, one
// path a line in its text form ("[[heapgame+4010]+20]+30"); empty lines and lines that
// start with "#" are passed over.

#include "memory/PointerPath.h"

#include <string>
#include <vector>

// gam/<program>.ptr in the user's data folder, for a Linux or Windows program path.
[[nodiscard]] std::string PointerPathFileName(const std::string& exeName);

// Writes the file atomically (a failed save leaves the old file); false with the
// system's reason in `error`.
bool SavePointerPaths(const std::string& fileName, const std::vector<TPointerPath>& paths, std::string& error);
// Reads the file; a line that is no path fails the load with its number in `error`.
bool LoadPointerPaths(const std::string& fileName, std::vector<TPointerPath>& paths, std::string& error);
