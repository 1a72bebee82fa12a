/*
 * Keeps search results in blocks of up to 4096, coded compactly and moved to a scratch file once
 * they outgrow a memory budget. Add and AddMany fill an open block; when it is full, or on Finish,
 * it is coded, appended to the finished blocks and perhaps spilled. Code does the same coding
 * without a store, and AddCoded appends its blocks in order. Reads by index decode one block at a
 * time into a cache guarded by a mutex. ReadBlock decodes into the caller's vectors and sees
 * finished blocks only, so Finish comes before it.
 */
#include "search/SearchResults.h"

#include "search/CandidateReader.h"
#include "platform/TempFile.h"

#include <algorithm>
#include <cstring>

namespace {

// An upper limit, not the exact size: Finish and AddCoded close shorter blocks, so a result's
// block is looked up in FStarts and cannot be had by dividing its index.
constexpr size_t kBlockResults = 4096;

// Seven bits to a byte, lowest first, with the top bit set on every byte but the last. 300 becomes
// AC 02, and 0 still takes one byte.
uint8_t* PutVarint(uint8_t* out, uint64_t v)
{
    while (v >= 0x80) {
        *out++ = static_cast<uint8_t>(v | 0x80);
        v >>= 7;
    }
    *out++ = static_cast<uint8_t>(v);
    return out;
}

// The same bytes as PutVarint without a branch on the length, which dense results of
// random differences mispredict at every other result; writes 8 bytes at `out`, so the
// buffer needs room for them.
uint8_t* PutVarintWide(uint8_t* out, uint64_t v)
{
    // A value of 57 bits or more needs nine or ten bytes, which the one 8-byte word below cannot
    // hold.
    if (v >> 56) return PutVarint(out, v);
    // Each 7 bits in a byte of their own.
    const uint64_t spread = (v & 0x7F) | (v & 0x7F << 7) << 1 | (v & 0x7F << 14) << 2 | (v & 0x7F << 21) << 3 |
                            (v & uint64_t{0x7F} << 28) << 4 | (v & uint64_t{0x7F} << 35) << 5 |
                            (v & uint64_t{0x7F} << 42) << 6 | (v & uint64_t{0x7F} << 49) << 7;
    // The highest set bit gives the length: for 300 it is bit 8, so 8 / 7 + 1 = 2 bytes; spread is
    // 0x22C and word 0x2AC, stored as AC 02. The `| 1` is there for zero, for which
    // __builtin_clzll has no defined result.
    const int bytes = (63 - __builtin_clzll(v | 1)) / 7 + 1;
    // A continuation bit on every byte but the last.
    const uint64_t word = spread | (0x8080808080808080ull & ((uint64_t{1} << (8 * (bytes - 1))) - 1));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &word, 8);
#else
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(word >> (8 * i));
#endif
    // The bytes written past this point are zeros that the next value overwrites, so values must
    // be written front to back.
    return out + bytes;
}

constexpr size_t kMaxVarint = 10;  // also covers PutVarintWide's 8-byte writes

// Leaves p on the byte after the value, ready for the next one. It stops only at a byte with a
// clear top bit, so p must stand at the start of a complete value.
uint64_t GetVarint(const uint8_t*& p)
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t b = *p++;
        v |= static_cast<uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
}

// Differences may be negative where regions are not in address order.
uint64_t ZigZag(uint64_t delta) { return (delta << 1) ^ (0 - (delta >> 63)); }
// The sign sits in the lowest bit, which keeps small steps short in either direction: 4 is coded
// as 8 and -4 as 7, and 7 gives 3 ^ ~0 = -4 again. Uncoded, -4 would fill ten bytes as a varint.
uint64_t UnZigZag(uint64_t v) { return (v >> 1) ^ (0 - (v & 1)); }

// Index of the first of the results [from, to) whose bytes differ from `ref` (`to` when
// none); the common sizes compare inline, without a call for each result.
template <size_t Len, typename Where>
size_t FirstDifferentFixed(const uint8_t* ref, size_t from, size_t to, Where where)
{
    for (size_t k = from; k < to; ++k)
        if (std::memcmp(where(k), ref, Len) != 0) return k;
    return to;
}

// An empty range gives `to`, which callers take to mean that no result differs.
template <typename Where>
size_t FirstDifferent(const uint8_t* ref, size_t len, size_t from, size_t to, Where where)
{
    switch (len) {
    case 1: return FirstDifferentFixed<1>(ref, from, to, where);
    case 2: return FirstDifferentFixed<2>(ref, from, to, where);
    case 4: return FirstDifferentFixed<4>(ref, from, to, where);
    case 8: return FirstDifferentFixed<8>(ref, from, to, where);
    default: break;
    }
    for (size_t k = from; k < to; ++k)
        if (std::memcmp(where(k), ref, len) != 0) return k;
    return to;
}

template <size_t Len, typename Where>
void CopyEachFixed(uint8_t* to, size_t from, size_t end, Where where)
{
    for (size_t k = from; k < end; ++k, to += Len) std::memcpy(to, where(k), Len);
}

// The bytes of the results [from, end), one after the other.
template <typename Where>
void CopyEach(uint8_t* to, size_t len, size_t from, size_t end, Where where)
{
    switch (len) {
    case 1: return CopyEachFixed<1>(to, from, end, where);
    case 2: return CopyEachFixed<2>(to, from, end, where);
    case 4: return CopyEachFixed<4>(to, from, end, where);
    case 8: return CopyEachFixed<8>(to, from, end, where);
    default: break;
    }
    for (size_t k = from; k < end; ++k, to += len) std::memcpy(to, where(k), len);
}

// Calls f with the accessor of result k's bytes (k from 0) for a layout; `data` and
// `offsets` start at result 0.
template <typename F>
void WithResultBytes(TResultBytes bytes, const uint8_t* data, const uint32_t* offsets, size_t len, F f)
{
    // The layout is tested once here and f is instantiated for each accessor, so the loops inside
    // f need no test for each result.
    switch (bytes) {
    case TResultBytes::AtOffsets: return f([data, offsets](size_t k) { return data + offsets[k]; });
    case TResultBytes::OneAfterAnother: return f([data, len](size_t k) { return data + k * len; });
    case TResultBytes::AllAlike: break;
    }
    f([data](size_t) { return data; });
}

}  // namespace

// Working memory of the const reads, used under FCacheMutex. `block` names the finished block that
// `addresses` holds, SIZE_MAX for none. `data` goes with it only when the store keeps its own
// bytes; with a source, `one` serves instead.
struct TSearchResults::Cache {
    size_t block = SIZE_MAX;
    std::vector<uint64_t> addresses;
    std::vector<uint8_t> data;
    std::vector<uint8_t> one;  // bytes of one result read from the source
    std::unique_ptr<TCandidateReader> reader;
};

// The mutex sits behind a pointer because a std::mutex can be neither moved nor swapped, and Swap
// exchanges it together with the cache it guards.
TSearchResults::TSearchResults() : FCache(std::make_unique<Cache>()), FCacheMutex(std::make_unique<std::mutex>()) {}

// Defined here because the header only declares Cache and TTempFile, and unique_ptr needs the
// complete types to delete them.
TSearchResults::~TSearchResults() = default;

// Takes no lock, so no other thread may be using either store. FCoded stays behind: it is scratch
// space that CodeAddresses rewrites before reading.
void TSearchResults::Swap(TSearchResults& other) noexcept
{
    std::swap(FBlocks, other.FBlocks);
    std::swap(FStarts, other.FStarts);
    std::swap(FCount, other.FCount);
    std::swap(FFinished, other.FFinished);
    std::swap(FDataSize, other.FDataSize);
    std::swap(FSource, other.FSource);
    std::swap(FOpenAddresses, other.FOpenAddresses);
    std::swap(FOpenData, other.FOpenData);
    std::swap(FOpenAlike, other.FOpenAlike);
    std::swap(FBudget, other.FBudget);
    std::swap(FSpillFolder, other.FSpillFolder);
    std::swap(FMemoryUsed, other.FMemoryUsed);
    std::swap(FSpilled, other.FSpilled);
    std::swap(FSpillFailed, other.FSpillFailed);
    std::swap(FFile, other.FFile);
    std::swap(FCache, other.FCache);
    std::swap(FCacheMutex, other.FCacheMutex);
}

// Swapping with empty vectors gives their memory back, which clear() would not. The cache must go
// too, or its block number could match a block of the next results. The budget and spill folder
// stay as set. A dataSize of 600 becomes 512, a negative one 0.
void TSearchResults::Clear(int32_t dataSize, std::shared_ptr<TStream> source)
{
    std::lock_guard<std::mutex> lock(*FCacheMutex);
    std::vector<Block>().swap(FBlocks);
    std::vector<uint64_t>().swap(FStarts);
    FCount = FFinished = 0;
    FDataSize = std::clamp(dataSize, 0, MaxResultDataSize);
    FSource = std::move(source);
    std::vector<uint64_t>().swap(FOpenAddresses);
    std::vector<uint8_t>().swap(FOpenData);
    FOpenAlike = true;
    std::vector<uint8_t>().swap(FCoded);
    FMemoryUsed = 0;
    FSpilled = FSpillFailed = false;
    FFile.reset();
    *FCache = Cache{};
}

// Moves nothing by itself: the budget is next compared when a block is added, and the folder
// matters only until the scratch file is created.
void TSearchResults::SetMemoryBudget(size_t budget, const std::string& spillFolder)
{
    FBudget = budget;
    FSpillFolder = spillFolder;
}

// Adds the bytes of `take` results to an open block that already held `open`. While FOpenAlike is
// true, FOpenData holds exactly one copy; afterwards it holds one entry for each result, in order.
// Nothing is written for results that match the one copy.
template <typename Where>
void TSearchResults::AppendData(size_t open, size_t take, Where where)
{
    const auto n = static_cast<size_t>(FDataSize);
    size_t k = 0;
    if (open == 0) {
        FOpenData.assign(where(0), where(0) + n);
        FOpenAlike = true;
        k = 1;
    }
    if (FOpenAlike) {
        k = FirstDifferent(FOpenData.data(), n, k, take, where);
        if (k == take) return;
        // The first difference: the results before it all held the first bytes.
        FOpenAlike = false;
        // With 3 results open and the first difference at k = 2, five results share the old bytes,
        // so the one copy is repeated to five before the differing ones follow.
        const size_t alike = open + k;
        FOpenData.resize(alike * n);
        for (size_t j = 1; j < alike; ++j) std::memcpy(FOpenData.data() + j * n, FOpenData.data(), n);
    }
    const size_t at = FOpenData.size();
    FOpenData.resize(at + (take - k) * n);
    CopyEach(FOpenData.data() + at, n, k, take, where);
}

void TSearchResults::Add(uint64_t address, const uint8_t* data)
{
    // Taken before the push, as AppendData needs the number of results already there, 0 telling it
    // to start FOpenData afresh. Where the store keeps no bytes, data is not read.
    const size_t open = FOpenAddresses.size();
    FOpenAddresses.push_back(address);
    if (KeepsData()) AppendData(open, 1, [data](size_t) { return data; });
    ++FCount;
    if (FOpenAddresses.size() >= kBlockResults) CloseBlock();
}

void TSearchResults::AddMany(uint64_t base, const uint32_t* offsets, size_t count, const uint8_t* data,
                             TResultBytes bytes)
{
    const auto n = static_cast<size_t>(FDataSize);
    for (size_t done = 0; done < count;) {
        const size_t open = FOpenAddresses.size();
        // A full block is closed at once, so there is room here and take is at least 1. With 4000
        // results open and 200 to add, the first round takes 96 and the second 104.
        const size_t take = std::min(count - done, kBlockResults - open);
        const uint32_t* from = offsets + done;
        FOpenAddresses.resize(open + take);
        uint64_t* to = FOpenAddresses.data() + open;
        for (size_t k = 0; k < take; ++k) to[k] = base + from[k];
        if (KeepsData()) {
            if (bytes == TResultBytes::AllAlike && FOpenAlike && (open == 0 || std::memcmp(FOpenData.data(), data, n) == 0)) {
                // The open block's one copy stands for these too.
                if (open == 0) FOpenData.assign(data, data + n);
            } else {
                // Only this layout moves data forward. For AtOffsets the advance is already in
                // `from`, whose offsets count from the unmoved data.
                const uint8_t* first = bytes == TResultBytes::OneAfterAnother ? data + done * n : data;
                WithResultBytes(bytes, first, from, n, [&](auto where) { AppendData(open, take, where); });
            }
        }
        FCount += take;
        done += take;
        if (FOpenAddresses.size() >= kBlockResults) CloseBlock();
    }
}

void TSearchResults::AddMany(const uint64_t* addresses, size_t count, const uint8_t* data)
{
    const auto n = static_cast<size_t>(FDataSize);
    for (size_t done = 0; done < count;) {
        const size_t open = FOpenAddresses.size();
        const size_t take = std::min(count - done, kBlockResults - open);
        FOpenAddresses.insert(FOpenAddresses.end(), addresses + done, addresses + done + take);
        if (KeepsData()) AppendData(open, take, [data, n, done](size_t k) { return data + (done + k) * n; });
        FCount += take;
        done += take;
        if (FOpenAddresses.size() >= kBlockResults) CloseBlock();
    }
}

void TSearchResults::Finish()
{
    // An empty block must not be made: CodeAddresses and DecodeBlock use the first address
    // unchecked, and FindBlock counts on each block starting at a new index.
    if (!FOpenAddresses.empty()) CloseBlock();
}

template <typename AddressAt>
uint8_t* TSearchResults::CodeAddresses(Block& block, size_t n, AddressAt address, size_t dataBytes,
                                       std::vector<uint8_t>& scratch)
{
    block.count = static_cast<uint32_t>(n);
    block.first = address(0);
    // Differences wrap modulo 2^64, so evenly falling addresses make a stride as well, and the
    // additions in DecodeBlock wrap back to the right values.
    block.stride = n > 1 ? address(1) - address(0) : 0;
    bool strided = true;
    for (size_t k = 2; k < n && strided; ++k) strided = address(k) - address(k - 1) == block.stride;
    uint64_t spread = 0;  // the bits of every difference
    // The OR has the same highest bit as the largest difference, so one comparison bounds them
    // all. 0x1000, 0x1004, 0x1010 differ by 4 and 0xC; the OR is 0xC and one byte each will do. A
    // falling address gives a huge difference and so takes the varint form.
    if (!strided)
        for (size_t k = 1; k < n; ++k) spread |= address(k) - address(k - 1);
    // addressBytes stays 0, and DecodeBlock knows a stride by that. The other forms need at least
    // three results, so their addressBytes cannot be 0.
    if (strided) {
        block.bytes.resize(dataBytes);
    } else if (spread < 0x10000) {
        // Ascending and less than 64 KiB apart, as dense results are: each difference in
        // one or two bytes, with nothing to code.
        const uint32_t width = spread < 0x100 ? 1 : 2;
        block.width = static_cast<uint8_t>(width);
        block.addressBytes = static_cast<uint32_t>((n - 1) * width);
        block.bytes.resize(block.addressBytes + dataBytes);
        uint8_t* out = block.bytes.data();
        if (width == 1) {
            for (size_t k = 1; k < n; ++k) out[k - 1] = static_cast<uint8_t>(address(k) - address(k - 1));
        } else {
            for (size_t k = 1; k < n; ++k) {
                const auto d = static_cast<uint16_t>(address(k) - address(k - 1));
                std::memcpy(out + 2 * (k - 1), &d, 2);
            }
        }
    } else {
        // Coded in one go into a buffer for the worst case, then kept in one exact copy.
        scratch.resize((n - 1) * kMaxVarint);
        uint8_t* out = scratch.data();
        for (size_t k = 1; k < n; ++k) out = PutVarintWide(out, ZigZag(address(k) - address(k - 1)));
        block.addressBytes = static_cast<uint32_t>(out - scratch.data());
        block.bytes.resize(block.addressBytes + dataBytes);
        std::memcpy(block.bytes.data(), scratch.data(), block.addressBytes);
    }
    // Kept apart from the vector because BlockBytes needs the length after a spill has emptied it.
    block.size = static_cast<uint32_t>(block.bytes.size());
    return block.bytes.data() + block.addressBytes;
}

void TSearchResults::AppendBlock(Block&& block)
{
    // Counts the capacity, since that is what the block occupies, and the block's own record,
    // which stays in memory even after a spill.
    FMemoryUsed += block.bytes.capacity() + sizeof(Block);
    const size_t n = block.count;
    // Growing FBlocks may move blocks that a reader on another thread is decoding, so this waits
    // for the reader.
    std::lock_guard<std::mutex> lock(*FCacheMutex);
    FStarts.push_back(FFinished);
    FBlocks.push_back(std::move(block));
    FFinished += n;
}

void TSearchResults::CloseBlock()
{
    Block block;
    const uint64_t* a = FOpenAddresses.data();
    const bool keepData = KeepsData();
    const size_t dataBytes = keepData ? FOpenData.size() : 0;
    uint8_t* data = CodeAddresses(block, FOpenAddresses.size(), [a](size_t k) { return a[k]; }, dataBytes, FCoded);
    if (keepData) {
        block.alike = FOpenAlike;
        if (dataBytes > 0) std::memcpy(data, FOpenData.data(), dataBytes);
    }
    AppendBlock(std::move(block));
    // The open block is emptied before the spill, which may throw. The results are then already in
    // FBlocks, and a later Add starts a new block without storing them twice.
    FOpenAddresses.clear();
    FOpenData.clear();
    FOpenAlike = true;
    if (FMemoryUsed > FBudget) SpillBlocks();
}

void TSearchResults::Code(const TCoding& coding, uint64_t base, const uint32_t* offsets, size_t count,
                          const uint8_t* data, TResultBytes bytes, TCoded& into)
{
    const size_t len = coding.KeepData ? static_cast<size_t>(coding.DataSize) : 0;
    std::vector<uint8_t> scratch;
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, kBlockResults);
        const uint32_t* from = offsets + done;
        const uint8_t* first = bytes == TResultBytes::OneAfterAnother ? data + done * len : data;
        Block block;
        WithResultBytes(bytes, first, from, len, [&](auto where) {
            // With len 0 `where` is never called, so data is not touched. A single result compares
            // as alike, the range from 1 to 1 being empty.
            const bool alike = bytes == TResultBytes::AllAlike || (len > 0 && FirstDifferent(where(0), len, 1, n, where) == n);
            const size_t dataBytes = len == 0 ? 0 : alike ? len : n * len;
            uint8_t* at = CodeAddresses(block, n, [base, from](size_t k) { return base + from[k]; }, dataBytes, scratch);
            if (len == 0) return;
            block.alike = alike;
            if (alike) std::memcpy(at, where(0), len);
            else CopyEach(at, len, 0, n, where);
        });
        into.FBlocks.push_back(std::move(block));
        into.FCount += n;
        done += n;
    }
}

void TSearchResults::AddCoded(TCoded&& coded)
{
    if (coded.FBlocks.empty()) return;
    // They come after the results of the open block.
    if (!FOpenAddresses.empty()) CloseBlock();
    // Taken out first so that `coded` is left empty with a count of 0, even if a spill throws. In
    // that case the blocks not yet appended are dropped, and FCount covers just those that were.
    std::vector<Block> blocks = std::move(coded.FBlocks);
    coded = TCoded{};
    for (Block& block : blocks) {
        FCount += block.count;
        AppendBlock(std::move(block));
        if (FMemoryUsed > FBudget) SpillBlocks();
    }
}

void TSearchResults::SpillBlocks()
{
    // Said once: the pass that met it ends, and the store stays as it is.
    if (FSpillFailed) return;
    const auto fail = [this](const std::string& reason) {
        // Set before the throw, so that later calls return at the top and the error is raised
        // once.
        FSpillFailed = true;
        throw EResultSpillError("搜索结果超出内存上限，临时文件无法写入，搜索已停止: " + reason);
    };
    if (!FFile) {
        FFile = std::make_unique<platform::TTempFile>();
        // Beside the snapshots where that folder takes a file, else the temporary folder.
        const bool made = FFile->Create(FSpillFolder) || (!FSpillFolder.empty() && FFile->Create({}));
        if (!made) {
            const std::string reason = FFile->Failure();
            FFile.reset();
            fail(reason);
        }
    }
    std::unique_lock<std::mutex> lock(*FCacheMutex);
    for (Block& block : FBlocks) {
        // Already moved, or nothing to move: a strided block without data is described fully by
        // its record.
        if (block.inFile || block.bytes.empty()) continue;
        const int64_t at = FFile->Append(block.bytes.data(), block.bytes.size());
        if (at < 0) {
            lock.unlock();
            fail(FFile->Failure());
        }
        // Takes back what AppendBlock added for the bytes; moving a vector keeps its capacity, so
        // the two amounts agree. Blocks appended before a failure stay in the file, while the
        // failing one and those after it keep their bytes in memory.
        FMemoryUsed -= block.bytes.capacity();
        block.fileOffset = static_cast<uint64_t>(at);
        block.inFile = true;
        std::vector<uint8_t>().swap(block.bytes);
        FSpilled = true;
    }
}

bool TSearchResults::SpillAll()
{
    const size_t budget = FBudget;
    // With a budget of 0 the block that Finish closes is spilled at once, along with the earlier
    // ones. The real budget is put back on both ways out.
    FBudget = 0;
    try {
        Finish();
        SpillBlocks();
    } catch (const EResultSpillError&) {
        FBudget = budget;
        return false;
    }
    FBudget = budget;
    // After an earlier failure SpillBlocks returns without throwing, so the flag has to be asked
    // here.
    return !FSpillFailed;
}

std::vector<uint8_t> TSearchResults::BlockBytes(const Block& block) const
{
    if (!block.inFile) return block.bytes;
    std::vector<uint8_t> bytes(block.size);
    // A scratch file that cannot be read back is a broken disk; the results read as zero.
    if (!FFile || !FFile->ReadAt(block.fileOffset, bytes.data(), bytes.size())) std::fill(bytes.begin(), bytes.end(), 0);
    return bytes;
}

// Rebuilds the addresses by adding up differences from block.first, then fills in the bytes if
// asked. Callers hold FCacheMutex, as the reader in FCache is shared. When a spilled block could
// not be read, its zeros count as differences of 0: a strided block keeps its addresses, any other
// repeats block.first.
void TSearchResults::DecodeBlock(const Block& block, std::vector<uint64_t>& addresses, std::vector<uint8_t>* data) const
{
    const size_t n = block.count;
    addresses.resize(n);
    std::vector<uint8_t> spilled;
    const std::vector<uint8_t>* bytes = &block.bytes;
    if (block.inFile) {
        spilled = BlockBytes(block);
        bytes = &spilled;
    }
    const uint8_t* p = bytes->data();
    addresses[0] = block.first;
    if (block.addressBytes == 0) {
        for (size_t k = 1; k < n; ++k) addresses[k] = addresses[k - 1] + block.stride;
    } else if (block.width == 1) {
        for (size_t k = 1; k < n; ++k) addresses[k] = addresses[k - 1] + p[k - 1];
        p += block.addressBytes;
    } else if (block.width == 2) {
        for (size_t k = 1; k < n; ++k) {
            uint16_t d;
            std::memcpy(&d, p + 2 * (k - 1), 2);
            addresses[k] = addresses[k - 1] + d;
        }
        p += block.addressBytes;
    } else {
        const uint8_t* end = p + block.addressBytes;
        for (size_t k = 1; k < n && p < end; ++k) addresses[k] = addresses[k - 1] + UnZigZag(GetVarint(p));
        // The data begins right after the coded differences, however many the loop took.
        p = end;
    }
    if (!data) return;
    const auto size = static_cast<size_t>(FDataSize);
    data->resize(n * size);
    if (size == 0) return;
    if (FSource) {
        if (!FCache->reader) FCache->reader = std::make_unique<TCandidateReader>();
        // Bytes delivered for each result. Anything short of size is cleared below, and a negative
        // count clears the whole result.
        std::vector<int64_t> got(n);
        FCache->reader->Read(*FSource, addresses.data(), n, size, data->data(), got.data());
        for (size_t k = 0; k < n; ++k)
            if (got[k] < static_cast<int64_t>(size))
                std::memset(data->data() + k * size + std::max<int64_t>(got[k], 0), 0,
                            size - static_cast<size_t>(std::max<int64_t>(got[k], 0)));
    } else if (block.alike) {
        for (size_t k = 0; k < n; ++k) std::memcpy(data->data() + k * size, p, size);
    } else {
        std::memcpy(data->data(), p, n * size);
    }
}

void TSearchResults::ReadBlock(size_t b, std::vector<uint64_t>& addresses, std::vector<uint8_t>* data) const
{
    std::lock_guard<std::mutex> lock(*FCacheMutex);
    DecodeBlock(FBlocks[b], addresses, data);
}

size_t TSearchResults::FindBlock(size_t i) const
{
    // The last block starting at or before i. With starts 0, 4096 and 5000, i = 4096 gives
    // upper_bound index 2 and so block 1. The first start is 0, so the subtraction cannot go below
    // zero.
    return static_cast<size_t>(std::upper_bound(FStarts.begin(), FStarts.end(), i) - FStarts.begin()) - 1;
}

uint64_t TSearchResults::CachedAddress(size_t i) const
{
    if (i >= FFinished) return FOpenAddresses[i - FFinished];
    const size_t b = FindBlock(i);
    Cache& c = *FCache;
    if (c.block != b) {
        // Marked empty while decoding, so that an exception halfway does not leave the cache
        // claiming a block it holds only in part.
        c.block = SIZE_MAX;
        DecodeBlock(FBlocks[b], c.addresses, FSource ? nullptr : &c.data);
        c.block = b;
    }
    return c.addresses[i - FStarts[b]];
}

const uint8_t* TSearchResults::CachedData(size_t i) const
{
    const auto size = static_cast<size_t>(FDataSize);
    Cache& c = *FCache;
    if (FSource) {
        const uint64_t address = CachedAddress(i);
        // At least one byte, so the returned pointer can be used even when results have no size.
        c.one.assign(std::max<size_t>(size, 1), 0);
        const int64_t got = FSource->ReadAt(address, c.one.data(), static_cast<int64_t>(size));
        if (got < static_cast<int64_t>(size)) std::fill(c.one.begin() + std::max<int64_t>(got, 0), c.one.end(), 0);
        return c.one.data();
    }
    if (i >= FFinished) {
        const size_t k = i - FFinished;
        // An alike block has a single copy, which serves every index.
        return FOpenData.data() + (FOpenAlike ? 0 : k * size);
    }
    // Called for its effect: it loads the block of result i, addresses and data, and sets c.block
    // for the line below.
    CachedAddress(i);
    return c.data.data() + (i - FStarts[c.block]) * size;
}

uint64_t TSearchResults::Address(size_t i) const
{
    std::lock_guard<std::mutex> lock(*FCacheMutex);
    return CachedAddress(i);
}

const uint8_t* TSearchResults::Data(size_t i) const
{
    std::lock_guard<std::mutex> lock(*FCacheMutex);
    return CachedData(i);
}

TSearchResult TSearchResults::operator[](size_t i) const
{
    // One lock covers both reads. The Cached methods are used because Address and Data would lock
    // the same mutex again, which std::mutex does not allow.
    std::lock_guard<std::mutex> lock(*FCacheMutex);
    const uint64_t address = CachedAddress(i);
    return {address, FDataSize, CachedData(i)};
}
