#pragma once
// A stream over a byte array held in memory: reads past the end deliver nothing,
// writes past the end lengthen it with the gap zero-filled.

#include "core/Stream.h"

#include <string>
#include <vector>

class TMemoryStream : public TStream {
public:
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    [[nodiscard]] bool CanReadAt() const override { return true; }
    int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const override;
    // The content from `position` to its end.
    [[nodiscard]] TReadable NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const override;

    // Replaces the content with the whole file; raises EFOpenError when it cannot be read.
    void LoadFromFile(const std::string& fileName);
    // Writes the whole content through a temporary file renamed over the target;
    // raises EFCreateError and leaves the target untouched when that fails.
    void SaveToFile(const std::string& fileName) const;

    [[nodiscard]] const std::vector<uint8_t>& Bytes() const { return FData; }
    [[nodiscard]] uint8_t* Memory() { return FData.data(); }

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};
