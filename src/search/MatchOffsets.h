/*
 * Manages one owned block of 32-bit values, with the used size kept apart from the capacity.
 * Values arrive singly through push_back or in bulk: Room returns a pointer behind the last value,
 * the caller writes there, and Commit adds what was written to the size. Growing replaces the
 * block, so pointers and iterators taken earlier become invalid. Order is not checked; it is up to
 * whoever fills the list.
 */
#pragma once
// The offsets of a piece's matches, ascending: a list that makes room without filling it,
// so that the scan loops write their matches straight into it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>

class TMatchOffsets {
public:
    using value_type = uint32_t;
    using iterator = uint32_t*;
    using const_iterator = const uint32_t*;

    TMatchOffsets() = default;
    TMatchOffsets(std::initializer_list<uint32_t> offsets)
    {
        for (const uint32_t o : offsets) push_back(o);
    }
    TMatchOffsets(const TMatchOffsets& other) { *this = other; }
    TMatchOffsets& operator=(const TMatchOffsets& other)
    {
        if (this == &other) return *this;
        // With the size at 0 first, a growing Room copies none of the old values, and a block that
        // is large enough is reused.
        FSize = 0;
        std::memcpy(Room(other.FSize), other.data(), other.FSize * sizeof(uint32_t));
        FSize = other.FSize;
        return *this;
    }
    TMatchOffsets(TMatchOffsets&& other) noexcept { *this = std::move(other); }
    TMatchOffsets& operator=(TMatchOffsets&& other) noexcept
    {
        FData = std::move(other.FData);
        FSize = std::exchange(other.FSize, 0);
        // The source's capacity must drop to 0 along with its block, or its next push_back would
        // write through a null pointer.
        FCapacity = std::exchange(other.FCapacity, 0);
        return *this;
    }

    [[nodiscard]] size_t size() const { return FSize; }
    [[nodiscard]] bool empty() const { return FSize == 0; }
    [[nodiscard]] uint32_t* data() { return FData.get(); }
    [[nodiscard]] const uint32_t* data() const { return FData.get(); }
    [[nodiscard]] iterator begin() { return data(); }
    [[nodiscard]] iterator end() { return data() + FSize; }
    [[nodiscard]] const_iterator begin() const { return data(); }
    [[nodiscard]] const_iterator end() const { return data() + FSize; }
    uint32_t& operator[](size_t i) { return FData[i]; }
    uint32_t operator[](size_t i) const { return FData[i]; }

    void reserve(size_t n)
    {
        if (n > FCapacity) Grow(n);
    }
    void push_back(uint32_t offset)
    {
        if (FSize == FCapacity) Grow(FSize + 1);
        FData[FSize++] = offset;
    }
    // Room for `n` more after the last, not filled in; Commit(m) keeps the first m of them.
    uint32_t* Room(size_t n)
    {
        // Subtracting cannot wrap, since FSize never exceeds FCapacity as long as Commit keeps
        // within the room asked for.
        if (FCapacity - FSize < n) Grow(FSize + n);
        return FData.get() + FSize;
    }
    // `m` must not exceed the `n` given to the preceding Room; nothing checks it.
    void Commit(size_t m) { FSize += m; }
    // Keeps the block, so a list used again need not allocate.
    void clear() { FSize = 0; }

    friend bool operator==(const TMatchOffsets& a, const TMatchOffsets& b)
    {
        return a.FSize == b.FSize && std::equal(a.begin(), a.end(), b.begin());
    }
    friend bool operator!=(const TMatchOffsets& a, const TMatchOffsets& b) { return !(a == b); }

private:
    void Grow(size_t least)
    {
        // At least doubling keeps repeated push_back cheap: from capacity 100, a need of 110 gives
        // 200 and a need of 590 gives 590.
        const size_t capacity = std::max(least, FCapacity * 2);
        // Left unfilled on purpose: what is not written is never read.
        std::unique_ptr<uint32_t[]> grown(new uint32_t[capacity]);
        // Only committed values move over; anything written into Room but not yet committed is
        // lost here.
        if (FSize > 0) std::memcpy(grown.get(), FData.get(), FSize * sizeof(uint32_t));
        FData = std::move(grown);
        FCapacity = capacity;
    }

    std::unique_ptr<uint32_t[]> FData;
    size_t FSize = 0;
    size_t FCapacity = 0;
};
