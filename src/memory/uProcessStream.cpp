#include "memory/uProcessStream.h"

#include "platform/Files.h"
#include "platform/ProcessMemory.h"
#include "core/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {
constexpr int64_t kSnapshotChunk = 1 << 20;  // regions are copied in bounded pieces
}

bool IsWritableRegion(const TMemoryBasicInformation& info)
{
    constexpr uint32_t writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & writable) != 0;
}

bool IsSnapshotRegion(const TMemoryBasicInformation& info, uint32_t requiredState)
{
    const uint32_t protect = info.Protect & ~PAGE_NOCACHE;
    return info.State == requiredState && (protect == 0x04 || protect == 0x0C);
}

TProcessStream::TProcessStream()
{
    const platform::SystemInfo info = platform::GetSystemInfo();
    PageSize = info.PageSize;
    MinAddress = info.MinAddress;
    MaxAddress = info.MaxAddress;
    FSize = static_cast<int64_t>(MaxAddress);
}

void TProcessStream::SetProcessID(int pid)
{
    FProcessID = pid;
    FMemory.Reset();
    FMemoryMaps.Forget();
    FGrant = platform::TMemoryGrant::NotNeeded;
    if (pid > 0 && platform::DirectAccessRefused(pid)) {
        int fd = -1;
        FGrant = platform::RequestMemoryDescriptor(platform::MemoryHelperPath(), pid, fd);
        FMemory.Reset(fd);
    }
}

void TProcessStream::AttachDescriptor(int pid, platform::TMemoryDescriptor memory)
{
    FProcessID = pid;
    FMemory = std::move(memory);
    FMemoryMaps.Forget();
    FGrant = platform::TMemoryGrant::Granted;
}

bool TProcessStream::CanReadProcess() const
{
    if (FMemory.Valid()) return platform::DescriptorAlive(FMemory.Get());
    return !AccessRefused() && platform::ProcessExists(FProcessID);
}

ssize_t TProcessStream::ReadMemory(uint64_t address, void* buffer, size_t count) const
{
    if (FMemory.Valid()) return platform::ReadMemoryDescriptor(FMemory.Get(), FMemoryMaps, FProcessID, address, buffer, count);
    if (AccessRefused()) return -1;
    return platform::ReadProcessMemory(FProcessID, address, buffer, count);
}

int64_t TProcessStream::Read(void* buffer, int64_t count)
{
    const int64_t got = ReadAt(FPosition, buffer, count);
    FPosition += static_cast<uint64_t>(got);
    return got;
}

int64_t TProcessStream::ReadAt(uint64_t address, void* buffer, int64_t count) const
{
    auto* out = static_cast<uint8_t*>(buffer);
    if (count <= 0 || FProcessID <= 0) return 0;
    // One call for the whole request; only when it fails, piece by piece, each piece
    // ending at a page boundary, so that the readable bytes in front of the first
    // unreadable page all arrive wherever the request starts.
    if (ReadMemory(address, out, static_cast<size_t>(count)) == count) return count;
    int64_t done = 0;
    while (done < count) {
        const uint64_t at = address + static_cast<uint64_t>(done);
        const auto piece = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(count - done), PageSize - at % PageSize));
        if (piece == count) break;  // the whole request lies in one page and failed above
        if (ReadMemory(at, out + done, static_cast<size_t>(piece)) != piece) break;
        done += piece;
    }
    return done;
}

void TProcessStream::ReadPieces(const uint64_t* positions, int64_t count, int64_t length, uint8_t* out, int64_t* got)
{
    if (count <= 0) return;
    if (FProcessID <= 0 || length <= 0) {
        std::fill(got, got + count, 0);
        return;
    }
    if (FMemory.Valid())
        platform::ReadDescriptorPieces(FMemory.Get(), FMemoryMaps, FProcessID, positions, static_cast<size_t>(count),
                                       static_cast<size_t>(length), out, got);
    else if (AccessRefused())
        std::fill(got, got + count, 0);
    else
        platform::ReadProcessPieces(FProcessID, positions, static_cast<size_t>(count), static_cast<size_t>(length), out, got);
    // A piece that crosses into an unreadable page still delivers the bytes in front of it.
    for (int64_t i = 0; i < count; ++i)
        if (got[i] < length && positions[i] % PageSize + static_cast<uint64_t>(length) > PageSize)
            got[i] = ReadAt(positions[i], out + i * length, length);
}

size_t TProcessStream::ReadRanges(const uint64_t* positions, const uint64_t* lengths, size_t count, uint8_t* out,
                                  int64_t* got) const
{
    if (FMemory.Valid() || AccessRefused() || FProcessID <= 0) return TStream::ReadRanges(positions, lengths, count, out, got);
    return platform::ReadProcessRanges(FProcessID, positions, lengths, count, out, got);
}

TReadable TProcessStream::NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const
{
    if (FProcessID <= 0) return TReadable::Nothing;
    switch (platform::NextReadableMapping(FProcessID, position, start, end)) {
    case platform::TMappingQuery::TAnswer::Found: return TReadable::Range;
    case platform::TMappingQuery::TAnswer::None: return TReadable::Nothing;
    case platform::TMappingQuery::TAnswer::Unanswered: break;
    }
    return TReadable::Unknown;
}

int64_t TProcessStream::Write(const void* buffer, int64_t count)
{
    const int64_t written = WriteAt(FPosition, buffer, count);
    FPosition += static_cast<uint64_t>(written);
    return written;
}

int64_t TProcessStream::WriteAt(uint64_t address, const void* buffer, int64_t count)
{
    if (count <= 0 || FProcessID <= 0) return 0;
    // The check and the write are made at the one address given here.
    if (!MayWriteWhole(address, count)) return 0;
    // Writes through the descriptor would ignore page protection: it checks the regions.
    const ssize_t written =
        FMemory.Valid() ? platform::WriteMemoryDescriptor(FMemory.Get(), FProcessID, address, buffer, static_cast<size_t>(count))
        : AccessRefused() ? -1
                          : platform::WriteProcessMemory(FProcessID, address, buffer, static_cast<size_t>(count));
    return written <= 0 ? 0 : written;
}

bool TProcessStream::MayWriteWhole(uint64_t address, int64_t count) const
{
    // Protection is per page: a write inside one page changes all of it or nothing.
    // One that crosses a page boundary would stop at the first page it may not change,
    // after changing the pages in front, so it goes ahead only when all of them may be.
    if (address % PageSize + static_cast<uint64_t>(count) <= PageSize) return true;
    return platform::WritableLengthNow(FProcessID, address, static_cast<uint64_t>(count)) == static_cast<uint64_t>(count);
}

int64_t TProcessStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = static_cast<uint64_t>(offset); break;
    case TSeekOrigin::soCurrent: FPosition += static_cast<uint64_t>(offset); break;
    case TSeekOrigin::soEnd: FPosition = static_cast<uint64_t>(FSize + offset); break;
    }
    return static_cast<int64_t>(FPosition);
}

TSearchRgns TProcessStream::WritableRegions() const
{
    TVMInfos infos;
    QueryRegions(infos);
    TSearchRgns regions;
    for (const TMemoryBasicInformation& info : infos)
        if (IsWritableRegion(info)) regions.push_back({info.BaseAddress, info.RegionSize});
    return regions;
}

bool TProcessStream::QueryRegions(TVMInfos& infos) const
{
    infos.clear();
    std::vector<platform::MapsEntry> maps;
    const bool haveMaps = FProcessID > 0 && platform::ReadMaps(FProcessID, maps);
    uint64_t address = MinAddress;
    bool goOn = true;
    while (goOn) {
        infos.emplace_back();
        TMemoryBasicInformation& info = infos.back();
        const bool ok = haveMaps && VirtualQuery(maps, address, MaxAddress, info);
        goOn = ok && address <= MaxAddress && info.RegionSize > 0;
        address = info.BaseAddress + info.RegionSize;
    }
    return true;
}

void TProcessStream::SaveSnapshot(TStream& dest, uint32_t requiredState, uint32_t* savedRegions, uint64_t* savedBytes)
{
    TVMInfos infos;
    QueryRegions(infos);
    if (savedRegions) *savedRegions = 0;
    if (savedBytes) *savedBytes = 0;
    if (infos.empty()) return;
    const auto n = static_cast<int64_t>(infos.size());
    dest.SetPosition(4 + n * static_cast<int64_t>(sizeof(TVMSaveInfo)));

    TVMSaveInfos directory;
    std::unique_ptr<uint8_t[]> block;
    uint64_t total = 0;
    bool aborted = false;
    // A failed write of the file says why (a full disk) where the stream is a file.
    int writeError = 0;
    const auto writeFailure = [&writeError] {
        return Exception(WithReason("无法写入快照文件", writeError != 0 ? platform::SystemErrorText(writeError) : ""));
    };
    for (const TMemoryBasicInformation& info : infos) {
        bool writeFailed = false;
        try {
            if (OnProgress) OnProgress(*this, info.BaseAddress);
            if (!IsSnapshotRegion(info, requiredState)) continue;
            TVMSaveInfo record;
            record.Info = info;
            record.FileOffset = static_cast<uint64_t>(dest.Position());
            directory.push_back(record);
            if (!block) block.reset(new uint8_t[kSnapshotChunk]);
            uint64_t done = 0;
            while (done < info.RegionSize) {
                const int64_t want = static_cast<int64_t>(std::min<uint64_t>(kSnapshotChunk, info.RegionSize - done));
                // No shared position: the window reads the process while a snapshot is saved.
                const int64_t got = ReadAt(info.BaseAddress + done, block.get(), want);
                if (got <= 0) break;
                errno = 0;
                if (dest.Write(block.get(), got) != got) {
                    writeError = errno;
                    writeFailed = true;
                    break;
                }
                done += static_cast<uint64_t>(got);
                directory.back().Length = done;
                if (got < want) break;  // the rest of the region lies behind an unreadable page
            }
            total += done;
        } catch (const EAbort&) {
            aborted = true;  // a stop: the file is still finished with the regions so far
        } catch (const std::exception&) {
            // One region's trouble never stops the snapshot.
        }
        if (writeFailed) throw writeFailure();
        if (aborted) break;
    }
    dest.SetSize(dest.Position());
    dest.SetPosition(0);
    const auto count = static_cast<uint32_t>(directory.size());
    uint8_t countBytes[4];
    std::memcpy(countBytes, &count, 4);
    errno = 0;
    bool ok = dest.Write(countBytes, 4) == 4;
    if (!directory.empty()) {
        const auto dirBytes = static_cast<int64_t>(directory.size() * sizeof(TVMSaveInfo));
        ok = ok && dest.Write(directory.data(), dirBytes) == dirBytes;
    }
    writeError = errno;
    if (!ok) throw writeFailure();
    dest.SetPosition(0);
    if (savedRegions) *savedRegions = count;
    if (savedBytes) *savedBytes = total;
    if (aborted) throw EAbort();
}

TProcessSavedStream::TProcessSavedStream(TStream& file) : FFile(file)
{
    FFileSize = FFile.Size();
    FFile.SetPosition(0);
    uint32_t count = 0;
    uint8_t countBytes[4] = {};
    if (FFile.Read(countBytes, 4) != 4) throw Exception("快照文件已损坏");
    std::memcpy(&count, countBytes, 4);
    const uint64_t dirBytes = static_cast<uint64_t>(count) * sizeof(TVMSaveInfo);
    if (4 + dirBytes > static_cast<uint64_t>(FFileSize)) throw Exception("快照文件已损坏");
    FDirectory.resize(count);
    if (count > 0 && FFile.Read(FDirectory.data(), static_cast<int64_t>(dirBytes)) != static_cast<int64_t>(dirBytes))
        throw Exception("快照文件已损坏");
}

int64_t TProcessSavedStream::Seek(int64_t offset, TSeekOrigin origin)
{
    // Positions are process addresses; the end is the end of the highest saved region.
    uint64_t address = static_cast<uint64_t>(offset);
    if (origin == TSeekOrigin::soCurrent) {
        address += FPosition;
    } else if (origin == TSeekOrigin::soEnd) {
        uint64_t end = 0;
        for (const TVMSaveInfo& r : FDirectory) end = std::max(end, r.Info.BaseAddress + r.Info.RegionSize);
        address += end;
    }
    FPosition = address;
    return static_cast<int64_t>(address);
}

int64_t TProcessSavedStream::FindRecord(uint64_t address) const
{
    for (size_t i = 0; i < FDirectory.size(); ++i) {
        const TVMSaveInfo& r = FDirectory[i];
        if (r.Info.BaseAddress <= address && address - r.Info.BaseAddress < r.Info.RegionSize)
            return static_cast<int64_t>(i);
    }
    return -1;
}

int64_t TProcessSavedStream::ReadAt(uint64_t position, void* buffer, int64_t count) const
{
    const int64_t index = FindRecord(position);
    if (index < 0 || count <= 0) return 0;
    const TVMSaveInfo& r = FDirectory[static_cast<size_t>(index)];
    const uint64_t within = position - r.Info.BaseAddress;
    if (r.Length <= within) return 0;
    const int64_t want = static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(count), r.Length - within));
    const uint64_t at = r.FileOffset + within;
    if (FFile.CanReadAt()) return FFile.ReadAt(at, buffer, want);
    // A file that reads only at its position: then nobody reads this stream from two
    // threads (CanReadAt says no), so moving that position is safe.
    FFile.SetPosition(static_cast<int64_t>(at));
    return FFile.Read(buffer, want);
}

TReadable TProcessSavedStream::NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const
{
    // Reads stop at the end of a record's saved bytes: each record is a range of its own.
    bool found = false;
    for (const TVMSaveInfo& r : FDirectory) {
        const uint64_t base = r.Info.BaseAddress;
        const uint64_t saved = std::min<uint64_t>(r.Length, r.Info.RegionSize);
        if (saved == 0 || base + saved <= position) continue;
        if (!found || base < start) {
            start = base;
            end = base + saved;
            found = true;
        }
    }
    return found ? TReadable::Range : TReadable::Nothing;
}

int64_t TProcessSavedStream::Read(void* buffer, int64_t count)
{
    const int64_t got = std::max<int64_t>(0, ReadAt(FPosition, buffer, count));
    FPosition += static_cast<uint64_t>(got);
    return got;
}

int64_t TProcessSavedStream::Write(const void* buffer, int64_t count)
{
    return FFile.Write(buffer, count);
}

TSearchRgns TProcessSavedStream::SearchRegions() const
{
    TSearchRgns regions(FDirectory.size());
    for (size_t i = 0; i < FDirectory.size(); ++i)
        if (IsSnapshotRegion(FDirectory[i].Info))
            regions[i] = {FDirectory[i].Info.BaseAddress, FDirectory[i].Info.RegionSize};
    return regions;
}
