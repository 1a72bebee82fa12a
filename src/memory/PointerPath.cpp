/*
 * Converts pointer paths to and from text and follows them through the memory of a process.
 * Parsing builds a local result and hands it over only when the whole text was accepted, so a
 * failed parse leaves the caller's value alone. Resolving has two steps: PointerPathBase finds the
 * starting address through the module map, then FollowPointerPath reads one pointer per offset.
 * KeepPathsTo repeats that for a list of paths and drops those that end elsewhere.
 */
#include "memory/PointerPath.h"

#include "core/KRTUtils.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && IsSpace(text[b])) ++b;
    while (e > b && IsSpace(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// Hexadecimal of up to sixteen digits, "0x" allowed.
bool ParseHex(std::string text, uint64_t& value)
{
    text = Trimmed(text);
    // "0x" alone is too short to lose its prefix and then fails on the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
    // Sixteen digits are the most that fit 64 bits, so the conversion below cannot overflow.
    if (text.empty() || text.size() > 16 || !std::all_of(text.begin(), text.end(), IsHexDigit)) return false;
    value = TextToAddress(text);
    return true;
}

// "+20", "-18", "20" (plus implied), or empty (0).
bool ParseSignedHex(std::string text, int64_t& value)
{
    text = Trimmed(text);
    if (text.empty()) {
        value = 0;
        return true;
    }
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    uint64_t magnitude = 0;
    // The limit keeps the negation below in range. A sign with nothing after it fails in ParseHex,
    // while "-0x18" gives -24.
    if (!ParseHex(text, magnitude) || magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

std::string SignedHex(int64_t value, bool plusSign)
{
    char text[24];
    // Negating as unsigned is also defined for INT64_MIN, where the signed form would overflow.
    // Sign, 16 digits and the terminator need 18 of the 24 characters.
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    std::snprintf(text, sizeof text, "%s%" PRIX64, value < 0 ? "-" : plusSign ? "+" : "", magnitude);
    return text;
}

}  // namespace

// One opening bracket per offset goes in front, and one closing bracket precedes each offset. A
// path without offsets yields the bare base, which ParsePointerPath refuses.
std::string PointerPathText(const TPointerPath& path)
{
    std::string text(path.Offsets.size(), '[');
    text += path.HasModule() ? ModuleAddressText(path.Base) : AddressToText(path.Address);
    for (const int64_t offset : path.Offsets) text += "]" + SignedHex(offset, true);
    return text;
}

std::string PointerOffsetsText(const std::vector<int64_t>& offsets)
{
    std::string text;
    for (const int64_t offset : offsets) {
        if (!text.empty()) text += ",";
        text += SignedHex(offset, false);
    }
    return text;
}

bool ParsePointerOffsets(const std::string& text, std::vector<int64_t>& offsets)
{
    std::vector<int64_t> parsed;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string item = Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        int64_t value = 0;
        // The empty test is needed because ParseSignedHex reads nothing as 0; with it, "10,,20"
        // and an empty text are refused.
        if (item.empty() || !ParseSignedHex(item, value)) return false;
        parsed.push_back(value);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    offsets = std::move(parsed);
    return true;
}

// For "[[heapgame+4010]+20]-18" the opening brackets give depth 2, the text up to the first "]" is
// the base, and the loop reads 20 and then -18. Spaces between the opening brackets are accepted.
bool ParsePointerPath(const std::string& input, TPointerPath& path)
{
    const std::string text = Trimmed(TrimFullWidth(input));
    size_t pos = 0;
    while (pos < text.size() && (text[pos] == '[' || IsSpace(text[pos]))) ++pos;
    const size_t depth = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(pos), '['));
    const size_t close = text.find(']', pos);
    if (depth == 0 || close == std::string::npos) return false;

    TPointerPath parsed;
    const std::string base = Trimmed(text.substr(pos, close - pos));
    // The module form is tried first, and a plain hexadecimal address only when that fails.
    if (!ParseModuleAddress(base, parsed.Base) && !ParseHex(base, parsed.Address)) return false;
    // After the base: one "]" and an optional signed offset for each bracket.
    pos = close;
    for (size_t i = 0; i < depth; ++i) {
        // Too few closing brackets end here: after the last one the position is the end of the
        // text.
        if (pos >= text.size() || text[pos] != ']') return false;
        const size_t next = text.find(']', pos + 1);
        int64_t offset = 0;
        if (!ParseSignedHex(text.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1), offset))
            return false;
        parsed.Offsets.push_back(offset);
        pos = next == std::string::npos ? text.size() : next;
    }
    // Closing brackets left over show up here: "[game+10]+20]" has depth 1, so the position stops
    // at the second "]".
    if (pos != text.size()) return false;
    path = std::move(parsed);
    return true;
}

bool PointerPathBase(const TPointerPath& path, const TModuleMap& modules, uint64_t& base)
{
    if (!path.HasModule()) {
        base = path.Address;
        return true;
    }
    return modules.Resolve(path.Base, base);
}

// If 0x1000 holds 0x5000 and the offsets are 20 and -18 in hexadecimal, the first step gives
// 0x5020; if that holds 0x7000, the result is 0x6FE8. The last sum is not read, and an empty list
// returns the base itself.
bool FollowPointerPath(const TStream& stream, uint64_t base, const std::vector<int64_t>& offsets, int pointerSize,
                       uint64_t& address)
{
    const int64_t size = pointerSize == 4 ? 4 : 8;
    uint64_t at = base;
    for (const int64_t offset : offsets) {
        uint64_t pointer = 0;  // little-endian: a 4-byte pointer fills the low half
        if (stream.ReadAt(at, &pointer, size) != size || pointer == 0) return false;
        // Unsigned addition wraps, so a negative offset subtracts its magnitude.
        at = pointer + static_cast<uint64_t>(offset);
    }
    address = at;
    return true;
}

bool ResolvePointerPath(const TPointerPath& path, const TModuleMap& modules, const TStream& stream, int pointerSize,
                        uint64_t& address)
{
    uint64_t base = 0;
    return PointerPathBase(path, modules, base) && FollowPointerPath(stream, base, path.Offsets, pointerSize, address);
}

size_t KeepPathsTo(std::vector<TPointerPath>& paths, uint64_t target, const TModuleMap& modules, const TStream& stream,
                   int pointerSize)
{
    const auto gone = std::remove_if(paths.begin(), paths.end(), [&](const TPointerPath& path) {
        uint64_t address = 0;
        // A path that cannot be resolved is dropped like one that leads elsewhere; the address is
        // compared only after success, since it is not set otherwise.
        return !ResolvePointerPath(path, modules, stream, pointerSize, address) || address != target;
    });
    paths.erase(gone, paths.end());
    return paths.size();
}
