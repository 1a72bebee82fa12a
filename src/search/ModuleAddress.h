#pragma once
// Address text of the form "name+offset": a place inside a file mapped into a process
// (its program or a library), which stays right when the process starts again at
// another base.

#include <cstdint>
#include <string>

// A place inside a module: "ninvaders+1A2B0".
struct TModuleAddress {
    std::string Module;   // file name, without its folder
    uint64_t Offset = 0;  // from the start of the module's first mapping
};

// "name+1A2B0": upper-case hexadecimal offset without leading zeros.
[[nodiscard]] std::string ModuleAddressText(const TModuleAddress& where);
// Splits "name+offset" at its last "+" (library names may hold "+", as libstdc++ does);
// the offset is hexadecimal ("0x" or "$" allowed). False for any other text, plain
// addresses included.
[[nodiscard]] bool ParseModuleAddress(const std::string& text, TModuleAddress& where);
