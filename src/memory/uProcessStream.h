#pragma once
// TProcessStream: another process's address space as one seekable stream (position =
// address), its region list and its snapshot; TProcessSavedStream reads a snapshot back
// by process address.
//
// Threads: ReadAt, WriteAt, ReadPieces, QueryRegions, WritableRegions and SaveSnapshot
// keep no cursor and may run on several threads at once (a search pass on its worker, a
// lock pass, a window's timer). Read, Write and Seek move the one position, which
// belongs to a single owner (the memory page's grid); the search worker never touches
// it. Attaching (SetProcessID, AttachDescriptor) happens while nobody else uses the
// stream.

#include "platform/MemoryHelper.h"
#include "platform/ProcessMemoryFd.h"
#include "memory/RegionInfo.h"
#include "core/Stream.h"
#include "search/uSearch.h"

#include <cstdint>
#include <functional>
#include <vector>

using TVMInfos = std::vector<TMemoryBasicInformation>;

// True for committed regions with a writable protection (guard and no-cache bits ignored).
[[nodiscard]] bool IsWritableRegion(const TMemoryBasicInformation& info);

#pragma pack(push, 1)
// One snapshot directory record: 64 bytes.
struct TVMSaveInfo {
    uint64_t FileOffset = 0;
    uint64_t Length = 0;
    TMemoryBasicInformation Info;
};
#pragma pack(pop)
static_assert(sizeof(TVMSaveInfo) == 64, "snapshot directory record layout");
using TVMSaveInfos = std::vector<TVMSaveInfo>;

class TProcessStream;
using TProcessProgressEvent = std::function<void(TProcessStream& sender, uint64_t address)>;

class TProcessStream : public TStream {
public:
    TProcessStream();

    // Points the stream at a process; 0 detaches. Nothing is checked here: memory
    // that cannot be read simply delivers nothing. Where the kernel refuses direct
    // access, the memory helper is asked for the process's memory descriptor.
    void SetProcessID(int pid);
    [[nodiscard]] int ProcessID() const { return FProcessID; }
    // True when the attached process exists and its memory may be read.
    [[nodiscard]] bool CanReadProcess() const;
    // Points the stream at a process whose memory is reached through `memory`, an open
    // /proc/PID/mem of it (as the helper hands it out).
    void AttachDescriptor(int pid, platform::TMemoryDescriptor memory);
    // NotNeeded with direct access, Granted through the helper, else why access failed.
    [[nodiscard]] platform::TMemoryGrant MemoryGrant() const { return FGrant; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t) override {}
    void ReadPieces(const uint64_t* positions, int64_t count, int64_t length, uint8_t* out,
                    int64_t* got) override;
    [[nodiscard]] bool CanReadAt() const override { return true; }
    // The bytes from `position` on up to the first page that cannot be read; Read is this
    // at the stream position.
    int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const override;
    // Many ranges a call where the process is read directly.
    size_t ReadRanges(const uint64_t* positions, const uint64_t* lengths, size_t count, uint8_t* out,
                      int64_t* got) const override;
    // The readable mapping holding `position` or the first one after it (with those right
    // behind it), as the process has them now; Nothing once the process is gone.
    [[nodiscard]] TReadable NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const override;
    // Writes all `count` bytes at `address` or, when a page of the range may not be
    // changed, nothing; Write is this at the stream position.
    int64_t WriteAt(uint64_t address, const void* buffer, int64_t count) override;

    // Lists the address space from MinAddress up; always ends with one record that
    // describes no usable region.
    bool QueryRegions(TVMInfos& infos) const;
    // The regions a first search scans: the writable ones (IsWritableRegion).
    [[nodiscard]] TSearchRgns WritableRegions() const;

    // Writes the committed read-write regions to `dest` in the snapshot file layout.
    // Trouble in one region skips that region; EAbort from OnProgress ends the snapshot
    // with a complete file of the regions so far and is passed on.
    // Returns the number of regions saved and the bytes saved through the out-params.
    void SaveSnapshot(TStream& dest, uint32_t requiredState, uint32_t* savedRegions = nullptr,
                      uint64_t* savedBytes = nullptr);

    TProcessProgressEvent OnProgress;
    uint32_t PageSize;
    uint64_t MinAddress;
    uint64_t MaxAddress;

private:
    // False when a write of `count` bytes at `address` would stop halfway.
    [[nodiscard]] bool MayWriteWhole(uint64_t address, int64_t count) const;
    // One read of the whole range (count bytes or -1), directly or through the descriptor.
    ssize_t ReadMemory(uint64_t address, void* buffer, size_t count) const;
    [[nodiscard]] bool AccessRefused() const
    {
        return FGrant != platform::TMemoryGrant::NotNeeded && FGrant != platform::TMemoryGrant::Granted;
    }

    int FProcessID = 0;
    uint64_t FPosition = 0;
    int64_t FSize;
    platform::TMemoryDescriptor FMemory;  // /proc/PID/mem from the helper
    mutable platform::TMapsCache FMemoryMaps;  // its process's mappings, for reads
    platform::TMemoryGrant FGrant = platform::TMemoryGrant::NotNeeded;
};

// True for the regions a snapshot keeps: committed, read-write (no-cache bit ignored).
[[nodiscard]] bool IsSnapshotRegion(const TMemoryBasicInformation& info, uint32_t requiredState = MEM_COMMIT);

class TProcessSavedStream : public TStream {
public:
    // Reads the directory of an open snapshot file (kept, not owned). A directory that
    // does not fit in the file raises Exception.
    explicit TProcessSavedStream(TStream& file);

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t) override {}
    [[nodiscard]] bool CanReadAt() const override { return FFile.CanReadAt(); }
    // The saved bytes at a process address, up to the end of that region's saved bytes;
    // Read is this at the stream position.
    int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const override;
    // The saved bytes of the region holding `position`, or of the first region after it.
    [[nodiscard]] TReadable NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const override;

    [[nodiscard]] const TVMSaveInfos& Directory() const { return FDirectory; }
    // The searcher's regions for a snapshot pass: (BaseAddress, RegionSize) of every
    // snapshot region, (0, 0) for the others.
    [[nodiscard]] TSearchRgns SearchRegions() const;

private:
    // Index of the record holding `address`, or -1.
    [[nodiscard]] int64_t FindRecord(uint64_t address) const;

    TStream& FFile;
    TVMSaveInfos FDirectory;
    uint64_t FPosition = 0;  // process address
    int64_t FFileSize = 0;
};
