#pragma once
// The region record of the designed region list and of the snapshot file: the 64-bit
// layout of the Windows region description, made from the platform's native mappings
// (platform/ProcessMaps.h) one address at a time.

#include "platform/ProcessMaps.h"

#include <cstdint>
#include <vector>

inline constexpr uint32_t MEM_COMMIT = 0x1000;
inline constexpr uint32_t MEM_RESERVE = 0x2000;
inline constexpr uint32_t MEM_FREE = 0x10000;
inline constexpr uint32_t MEM_PRIVATE = 0x20000;
inline constexpr uint32_t MEM_MAPPED = 0x40000;
inline constexpr uint32_t MEM_IMAGE = 0x1000000;

inline constexpr uint32_t PAGE_NOACCESS = 0x01;
inline constexpr uint32_t PAGE_READONLY = 0x02;
inline constexpr uint32_t PAGE_READWRITE = 0x04;
inline constexpr uint32_t PAGE_WRITECOPY = 0x08;
inline constexpr uint32_t PAGE_EXECUTE_READ = 0x20;
inline constexpr uint32_t PAGE_EXECUTE_READWRITE = 0x40;
inline constexpr uint32_t PAGE_EXECUTE_WRITECOPY = 0x80;
inline constexpr uint32_t PAGE_GUARD = 0x100;
inline constexpr uint32_t PAGE_NOCACHE = 0x200;

#pragma pack(push, 1)
// 48 bytes, little-endian, as stored in snapshot files.
struct TMemoryBasicInformation {
    uint64_t BaseAddress = 0;
    uint64_t AllocationBase = 0;
    uint32_t AllocationProtect = 0;
    uint32_t Alignment1 = 0;
    uint64_t RegionSize = 0;
    uint32_t State = 0;
    uint32_t Protect = 0;
    uint32_t Type = 0;
    uint32_t Alignment2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(TMemoryBasicInformation) == 48, "region record layout");

// Fills `info` for the region holding `address` (a free gap, a mapping, or the free
// space after the last mapping up to `maxAddress`); false when the address lies above it.
bool VirtualQuery(const std::vector<platform::MapsEntry>& maps, uint64_t address, uint64_t maxAddress,
                  TMemoryBasicInformation& info);

