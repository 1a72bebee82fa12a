/*
 * Converts between a module name with an offset and its text form. Parsing trims the whole text
 * and then both halves, so blanks around the "+" are accepted.
 */
#include "search/ModuleAddress.h"

#include "core/KRTUtils.h"

#include <algorithm>
#include <cstdio>

std::string ModuleAddressText(const TModuleAddress& where)
{
    // A 64-bit offset takes at most 16 hexadecimal digits plus the terminator.
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(where.Offset));
    return where.Module + "+" + hex;
}

bool ParseModuleAddress(const std::string& text, TModuleAddress& where)
{
    const std::string trimmed = TrimFullWidth(text);
    const size_t plus = trimmed.find_last_of('+');
    if (plus == std::string::npos) return false;
    const std::string name = TrimFullWidth(trimmed.substr(0, plus));
    std::string offset = TrimFullWidth(trimmed.substr(plus + 1));
    if (name.empty()) return false;
    if (offset.size() > 2 && offset[0] == '0' && (offset[1] == 'x' || offset[1] == 'X')) offset.erase(0, 2);
    else if (offset.size() > 1 && offset[0] == '$') offset.erase(0, 1);
    // More than 16 digits would not fit 64 bits. A text refused here or earlier leaves `where`
    // untouched.
    if (offset.empty() || offset.size() > 16 || !std::all_of(offset.begin(), offset.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }))
        return false;
    where.Module = name;
    where.Offset = TextToAddress(offset);
    return true;
}
