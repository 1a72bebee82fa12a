#pragma once
// Streams for the grid tests: one that answers at any address (each byte is the low
// byte of its address) and counts its calls, with knobs for short reads and failures.

#include "core/Exceptions.h"
#include "core/Stream.h"

#include <cstdint>
#include <map>
#include <stdexcept>

class TAddressStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override
    {
        ++Reads;
        if (ThrowOnRead) throw Exception("read failed");
        if (count > Deliver) count = Deliver;
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t i = 0; i < count; ++i) {
            const uint64_t a = static_cast<uint64_t>(FPos + i);
            const auto it = Written.find(a);
            out[i] = it != Written.end() ? it->second : static_cast<uint8_t>(a);
        }
        FPos += count;
        return count;
    }
    int64_t Write(const void* buffer, int64_t count) override
    {
        if (ThrowOnWrite) throw Exception("write failed");
        const auto* in = static_cast<const uint8_t*>(buffer);
        for (int64_t i = 0; i < count; ++i) {
            Written[static_cast<uint64_t>(FPos + i)] = in[i];
            ++WriteCount;
        }
        FPos += count;
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        if (origin == TSeekOrigin::soCurrent) offset += FPos;
        if (origin == TSeekOrigin::soEnd) throw std::logic_error("no end");
        return FPos = offset;
    }
    void SetSize(int64_t) override {}

    int64_t Deliver = INT64_MAX;  // bytes one Read delivers at most
    bool ThrowOnRead = false;
    bool ThrowOnWrite = false;
    int Reads = 0;
    int WriteCount = 0;
    std::map<uint64_t, uint8_t> Written;

private:
    int64_t FPos = 0;
};
