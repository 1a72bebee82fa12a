#pragma once
// The pointer size of a running program: 8 bytes for a 64-bit process, 4 for a 32-bit
// one. Told from the ELF class of its executable, or, for a Windows program under Wine
// (whose executable is the Wine loader), from the PE header of the program it runs.

#include <string>

namespace platform {

// 4 or 8 for an ELF or PE file with a known class, 0 for anything else or a file that
// cannot be read.
[[nodiscard]] int PointerSizeOfFile(const std::string& path);
// The pointer size of process `pid`; 8 when it cannot be told (the native size).
[[nodiscard]] int ProcessPointerSize(int pid);

}  // namespace platform
