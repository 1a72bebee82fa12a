#pragma once
// The files mapped into a process (its program and its libraries) as modules. An address
// inside one is remembered as the module's file name plus the offset from the module's
// first mapping: the program and its libraries move with every start (address space
// randomisation), the offsets inside them do not.

#include "platform/ProcessMaps.h"
#include "search/ModuleAddress.h"

#include <cstdint>
#include <string>
#include <vector>

// The message for "name+offset" text whose module the process does not have (%s: name).
inline constexpr const char* ModuleNotFoundMessage = "当前进程中没有模块“%s”。";

class TModuleMap {
public:
    TModuleMap() = default;
    // Every mapping of a file is part of that file's module, and so is a private writable
    // mapping without a file that starts where the module's last mapping ends (where the
    // zero-initialised globals of a program or library live). Device files, memfd and
    // System V shared memory are not modules.
    explicit TModuleMap(const std::vector<platform::MapsEntry>& maps);
    // The modules of a running process; false (and no modules) when its maps cannot be read.
    bool Load(int pid);

    [[nodiscard]] bool Empty() const { return FModules.empty(); }
    // The module holding `address`; false for addresses in no module (heap, stack, gaps).
    bool Locate(uint64_t address, TModuleAddress& where) const;
    // The address of a module place; false when no module has that name (an exact name
    // first, then one that differs only in letter case).
    [[nodiscard]] bool Resolve(const TModuleAddress& where, uint64_t& address) const;
    // "name+offset" for an address inside a module, else "".
    [[nodiscard]] std::string Text(uint64_t address) const;
    // The full path of the module's file for an address inside a module, else "".
    [[nodiscard]] std::string PathOf(uint64_t address) const;

private:
    struct Module {
        std::string Name;
        std::string Path;
        uint64_t Base = 0;
    };
    struct Span {
        uint64_t Start = 0;
        uint64_t End = 0;
        size_t Module = 0;
    };
    std::vector<Module> FModules;
    std::vector<Span> FSpans;  // sorted by Start, not overlapping

    [[nodiscard]] const Span* SpanOf(uint64_t address) const;
};
