#pragma once
// A pointer path: a fixed place (a module place or a plain address) and the offsets of a
// chain of pointers from it, written "[[[heapgame+4010]+20]+130]+30": each bracket reads
// a pointer at the address inside it, then the offset after it is added. A game keeps its
// values on the heap, which moves with every start; the chain from its program's globals
// to them does not.

#include "memory/ModuleMap.h"
#include "search/ModuleAddress.h"
#include "core/Stream.h"

#include <cstdint>
#include <string>
#include <vector>

struct TPointerPath {
    TModuleAddress Base;   // Base.Module empty: the plain address Address
    uint64_t Address = 0;
    std::vector<int64_t> Offsets;  // one per pointer read, from the base outwards

    [[nodiscard]] bool HasModule() const { return !Base.Module.empty(); }
    [[nodiscard]] int Depth() const { return static_cast<int>(Offsets.size()); }
    bool operator==(const TPointerPath& o) const
    {
        return Base.Module == o.Base.Module && Base.Offset == o.Base.Offset && Address == o.Address &&
               Offsets == o.Offsets;
    }
    bool operator!=(const TPointerPath& o) const { return !(*this == o); }
};

// "[[name+4010]+20]-18": offsets in upper-case hexadecimal with their sign; the base as
// "name+offset" or as address text.
[[nodiscard]] std::string PointerPathText(const TPointerPath& path);
// The offsets alone, "4010,20,-18" (the table file's form), and back; an empty list or
// text that is not such a list gives false.
[[nodiscard]] std::string PointerOffsetsText(const std::vector<int64_t>& offsets);
[[nodiscard]] bool ParsePointerOffsets(const std::string& text, std::vector<int64_t>& offsets);
// Reads the text form; at least one bracket. An offset left out after a bracket is 0;
// "0x" is allowed before hexadecimal numbers. False for any other text.
[[nodiscard]] bool ParsePointerPath(const std::string& text, TPointerPath& path);

// The address of the base in a process; false when its module is not there.
[[nodiscard]] bool PointerPathBase(const TPointerPath& path, const TModuleMap& modules, uint64_t& base);
// Follows the chain from `base`: reads a pointer of `pointerSize` bytes (4 or 8) at the
// address, adds the next offset, and so on. False, with `address` untouched, when a link
// cannot be read or holds a null pointer: nothing may be written through a broken chain.
[[nodiscard]] bool FollowPointerPath(const TStream& stream, uint64_t base, const std::vector<int64_t>& offsets,
                                     int pointerSize, uint64_t& address);
// PointerPathBase, then FollowPointerPath.
[[nodiscard]] bool ResolvePointerPath(const TPointerPath& path, const TModuleMap& modules, const TStream& stream,
                                      int pointerSize, uint64_t& address);

// Keeps the paths that lead to `target` now, in their order; returns how many stayed.
size_t KeepPathsTo(std::vector<TPointerPath>& paths, uint64_t target, const TModuleMap& modules,
                   const TStream& stream, int pointerSize);
