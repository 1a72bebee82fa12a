#pragma once
// File services of the operating system: whole-file reads, atomic replacement,
// truncation, the program folder and the user's configuration folder.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform {

// Reads the whole file; false (with errno text in `error`) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string* error = nullptr);

// Writes `size` bytes to a temporary file in the target's folder, flushes it to disk and
// renames it over `path`, so a failed write never leaves a truncated target behind.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr);

// Sets the length of an open file.
bool TruncateFile(std::FILE* file, int64_t size);

// The folder of the running executable, or $ZARN_HOME when set; ends with "/".
std::string ProgramFolder();

// Looks `path` up as it is and, when missing, with every part matched ignoring letter
// case (files named on Windows ignore case). Returns the existing path or `path`.
std::string ResolvePathIgnoringCase(const std::string& path);

bool FileExists(const std::string& path);

}  // namespace platform
