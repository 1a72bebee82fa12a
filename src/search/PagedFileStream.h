#pragma once
// The content of a file as an editable stream that never holds the whole file: bytes are
// read from the file when asked for, and only the pages that were written are kept in
// memory. Reads beyond the end deliver nothing; writes beyond the end lengthen the
// content with the gap zero-filled. Saving writes the whole content through the atomic
// write, so a failed save leaves the target as it was.

#include "core/Stream.h"
#include "platform/Files.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TPagedFileStream : public TStream {
public:
    static constexpr int64_t PageSize = 4096;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    [[nodiscard]] bool CanReadAt() const override { return true; }
    int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const override;

    // Takes the file as the new content without reading it. Raises EFOpenError
    // ("Cannot open file %s: reason") and keeps the old content when it cannot be opened.
    void LoadFromFile(const std::string& fileName);
    // Writes the whole content to `fileName`; raises EFCreateError ("Cannot create file
    // %s: reason") and leaves the target as it was when that fails.
    void SaveToFile(const std::string& fileName) const;

    // The whole content (for small contents).
    [[nodiscard]] std::vector<uint8_t> Bytes() const;
    // Pages held in memory because they were written.
    [[nodiscard]] size_t EditedPages() const { return FPages.size(); }

private:
    // Fills `out` with the unedited content at [position, position + count); false when
    // the file delivered less than it had when it was opened.
    bool ReadUnedited(uint64_t position, uint8_t* out, size_t count) const;
    std::vector<uint8_t>& EditablePage(uint64_t index);

    platform::TReadOnlyFile FFile;
    uint64_t FFileBytes = 0;  // leading bytes of the content that come from the file
    int64_t FSize = 0;
    int64_t FPosition = 0;
    std::map<uint64_t, std::vector<uint8_t>> FPages;  // page index -> the page's bytes
};
