#pragma once
// The content of a file as an editable stream that never holds the whole file: bytes are
// read from the file when asked for, and only the pages that were written are kept in
// memory. Reads beyond the end deliver nothing; writes beyond the end lengthen the
// content with the gap zero-filled. Saving writes the whole content through the atomic
// write, so a failed save leaves the target as it was.
//
// The unedited bytes come from one source, fixed when the file is opened: a reflink clone
// of the file where the filesystem makes one, else a small file read whole, else the file
// itself. The first two keep the file as it was opened whatever another program does to
// it. The file itself serves only while it is unchanged (same size and modification
// time): once another program changed it in place, its bytes would mix the old and the
// new, so reads of unedited bytes deliver nothing and saves are refused.
//
// Threads: the stream belongs to one owner thread (the editor window). TakeSave, made
// there, is what a save writes: it shares the source and the edited pages as they are at
// that moment (a page the owner writes later is copied first), so one other thread may
// write it out while the owner goes on reading and editing the stream. The save is let go
// on the owner thread, once the other thread is done with it.

#include "core/Stream.h"
#include "platform/FileCopy.h"
#include "platform/Files.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TPagedSource;
using TPage = std::vector<uint8_t>;
using TPageMap = std::map<uint64_t, std::shared_ptr<TPage>>;

// The stream's content at one moment, for a save on any one thread.
class TPagedSave {
public:
    TPagedSave(std::shared_ptr<const TPagedSource> source, uint64_t sourceBytes, int64_t size, TPageMap pages);
    // Writes the content to `fileName` through the atomic write; false with the reason in
    // `error` (kCopyCancelled when `step` stopped it). `report` tells how it was copied.
    bool WriteTo(const std::string& fileName, std::string* error, const platform::TCopyStep& step = {},
                 platform::TCopyReport* report = nullptr) const;
    [[nodiscard]] int64_t Size() const { return FSize; }
    // The message of a failed save: "Cannot create file %s", with the reason when the
    // file changed under the stream.
    [[nodiscard]] static std::string FailureMessage(const std::string& fileName, const std::string& error);
    // Why a save of a stream whose file changed under it fails.
    static const char* const kChangedOutside;

private:
    int64_t ReadAt(uint64_t position, uint8_t* out, uint64_t count) const;

    std::shared_ptr<const TPagedSource> FSource;
    uint64_t FSourceBytes;
    int64_t FSize;
    TPageMap FPages;  // never written: the stream copies a shared page before writing it
};

class TPagedFileStream : public TStream {
public:
    static constexpr int64_t PageSize = 4096;
    // Files up to this size are read whole when no clone can be made.
    static constexpr uint64_t InMemoryLimit = 64u << 20;

    TPagedFileStream();
    ~TPagedFileStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t newSize) override;
    [[nodiscard]] bool CanReadAt() const override { return true; }
    int64_t ReadAt(uint64_t position, void* buffer, int64_t count) const override;
    // The content from `position` to its end.
    [[nodiscard]] TReadable NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const override;

    // Takes the file as the new content without reading it (a small one is read whole
    // where no clone can be made). Raises EFOpenError ("Cannot open file %s: reason")
    // and keeps the old content when it cannot be opened.
    void LoadFromFile(const std::string& fileName, uint64_t inMemoryLimit = InMemoryLimit);
    // Writes the whole content to `fileName`; raises EFCreateError ("Cannot create file
    // %s: reason") and leaves the target as it was when that fails.
    void SaveToFile(const std::string& fileName) const;
    // What a save writes, as the content is now (see the thread rule above).
    [[nodiscard]] std::unique_ptr<TPagedSave> TakeSave() const;

    // Whether `fileName` is no longer the file as it was opened or last saved (another
    // inode, size or modification time, or gone).
    [[nodiscard]] bool FileChanged(const std::string& fileName) const;
    // Takes `fileName` as it is now as the file the content was last saved to, without
    // reading it.
    void RememberFile(const std::string& fileName);
    // False once the unedited bytes can no longer be had as they were opened.
    [[nodiscard]] bool SourceIntact() const;
    // Counts every change of the content.
    [[nodiscard]] uint64_t Generation() const { return FGeneration; }

    // The whole content (for small contents).
    [[nodiscard]] std::vector<uint8_t> Bytes() const;
    // Pages held in memory because they were written.
    [[nodiscard]] size_t EditedPages() const { return FPages.size(); }
    // How the unedited bytes are kept: "clone", "memory", "file" or "none".
    [[nodiscard]] const char* SourceKind() const;

private:
    TPage& EditablePage(uint64_t index);

    std::shared_ptr<const TPagedSource> FSource;
    uint64_t FSourceBytes = 0;  // leading bytes of the content that come from the source
    int64_t FSize = 0;
    int64_t FPosition = 0;
    uint64_t FGeneration = 0;
    platform::TFileIdentity FIdentity;  // of the file as opened or last saved
    TPageMap FPages;  // page index -> the page's bytes
};
