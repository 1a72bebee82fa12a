// One stream shared by a lock pass and narrowing passes on two threads, as a window's
// lock timer shares its task's stream with the search worker: every write must land on
// a locked row, whatever the two threads do in between.

#include "session/GameTable.h"

#include "search/uSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kBase = 0x10000;
constexpr uint64_t kPage = 0x1000;
constexpr uint64_t kPages = 32;
constexpr uint64_t kHole = kBase + 8 * kPage;  // a page that cannot be read

// Game memory with one unreadable page and a log of every write, read and written the way
// a process is: positioned calls for anyone, a cursor for its owner. It notes every
// thread that moves the cursor: the cursor must never have two.
class TLoggedMemory : public TStream {
public:
    TLoggedMemory() : FBytes(kPages * kPage) {}

    int64_t Read(void* buffer, int64_t count) override
    {
        NoteCursorUser();
        const int64_t got = ReadAt(FPosition, buffer, count);
        FPosition += static_cast<uint64_t>(got);
        return got;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        NoteCursorUser();
        const int64_t written = WriteAt(FPosition, buffer, count);
        FPosition += static_cast<uint64_t>(written);
        return written;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        NoteCursorUser();
        if (origin == TSeekOrigin::soBeginning) FPosition = static_cast<uint64_t>(offset);
        else if (origin == TSeekOrigin::soCurrent) FPosition += static_cast<uint64_t>(offset);
        else FPosition = kBase + FBytes.size() + static_cast<uint64_t>(offset);
        return static_cast<int64_t>(FPosition);
    }
    void SetSize(int64_t) override {}
    [[nodiscard]] bool CanReadAt() const override { return true; }
    int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        int64_t got = 0;
        for (; got < count; ++got) {
            const uint64_t at = position + static_cast<uint64_t>(got);
            if (at < kBase || at >= kBase + FBytes.size() || (at >= kHole && at < kHole + kPage)) break;
            static_cast<uint8_t*>(buffer)[got] = FBytes[at - kBase];
        }
        return got;
    }
    int64_t WriteAt(uint64_t position, const void* buffer, int64_t count) override
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FWrites.emplace_back(position, count);
        if (position < kBase || position + static_cast<uint64_t>(count) > kBase + FBytes.size()) return 0;
        std::memcpy(FBytes.data() + (position - kBase), buffer, static_cast<size_t>(count));
        return count;
    }

    void Put(uint64_t address, uint32_t value) { std::memcpy(FBytes.data() + (address - kBase), &value, 4); }
    [[nodiscard]] std::vector<std::pair<uint64_t, int64_t>> Writes() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FWrites;
    }
    [[nodiscard]] size_t CursorUsers() const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FCursorUsers.size();
    }

private:
    void NoteCursorUser()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FCursorUsers.insert(std::this_thread::get_id());
    }

    mutable std::mutex FMutex;
    std::vector<uint8_t> FBytes;
    uint64_t FPosition = 0;  // the owner's cursor
    std::vector<std::pair<uint64_t, int64_t>> FWrites;
    std::set<std::thread::id> FCursorUsers;
};

TEST(SharedStream, LockPassesDuringNarrowingWriteOnlyTheLockedRows)
{
    TLoggedMemory memory;
    // Candidates far apart, so that each is read on its own (ReadPieces), and some just
    // behind the unreadable page.
    std::vector<uint64_t> candidates;
    for (uint64_t at = kBase + 0x100; at < kBase + kPages * kPage; at += 0x900)
        if (at < kHole || at >= kHole + kPage) candidates.push_back(at);
    candidates.push_back(kHole + kPage);
    candidates.push_back(kHole + kPage + 4);
    for (const uint64_t at : candidates) memory.Put(at, 4242);
    const uint64_t locked[] = {kBase + 0x40, kBase + 20 * kPage + 0x80};

    TGameTable table;
    for (const uint64_t at : locked) {
        TTableRow row;
        row.SetAddress(at);
        row.Value = "77";
        row.SetType(vtDWord);
        row.SetLocked(true);
        table.Rows.push_back(row);
    }
    TTableRow watched;  // an unlocked row: the pass reads it
    watched.SetAddress(candidates.front());
    watched.SetType(vtDWord);
    table.Rows.push_back(watched);

    TStreamSearcher searcher(&memory);
    searcher.SetDataType(vtDWord);
    searcher.SetRegions({{kBase, kHole - kBase}, {kHole + kPage, kBase + kPages * kPage - kHole - kPage}});
    searcher.Search("4242");
    ASSERT_EQ(searcher.Count(), candidates.size());

    // Each side goes on until the other has done many passes meanwhile.
    std::atomic<bool> done{false};
    std::atomic<int> lockPasses{0};
    std::thread locks([&] {
        while (!done) {
            table.ApplyLocks(memory);
            ++lockPasses;
        }
    });
    for (int pass = 0; pass < 300 || lockPasses < 300; ++pass) searcher.Search("4242");
    done = true;
    locks.join();

    EXPECT_EQ(searcher.Count(), candidates.size());
    EXPECT_LE(memory.CursorUsers(), 1u);
    const std::vector<std::pair<uint64_t, int64_t>> writes = memory.Writes();
    EXPECT_FALSE(writes.empty());
    for (const auto& [address, size] : writes) {
        EXPECT_TRUE(address == locked[0] || address == locked[1]) << std::hex << address;
        EXPECT_EQ(size, 4);
    }
}

}  // namespace
