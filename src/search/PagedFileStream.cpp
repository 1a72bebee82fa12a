/*
 * Lets a file's content be edited without touching the file: an unchanging source supplies the
 * original bytes, and a map of edited pages lies over it. Write brings a page into the map before
 * changing it; ReadLayered puts both layers together, with zeros behind the end of the source.
 * TakeSave makes a snapshot that shares source and pages through shared pointers, so the stream
 * copies a shared page before editing it further. Saving writes that snapshot, and fails if a
 * source read from the open file has changed.
 */
#include "search/PagedFileStream.h"

#include "core/Exceptions.h"

#include <algorithm>
#include <cstring>

const char* const TPagedSave::kChangedOutside = "the file was changed by another program while it was open";

namespace {

const char* const kChangedOutside = TPagedSave::kChangedOutside;

}  // namespace

// Where the unedited bytes come from; never changed once made, so several threads may read it.
class TPagedSource {
public:
    // Clone reads a frozen copy and Memory a copy made on loading; File reads the opened file
    // itself, which others may still change, so it alone needs the Intact checks.
    enum class TKind { Clone, Memory, File };

    // Reads exactly `count` bytes at `position` of the file as it was opened.
    bool ReadAt(uint64_t position, uint8_t* out, size_t count) const
    {
        switch (Kind) {
        case TKind::Memory:
            // Tested in two steps because position + count could wrap.
            if (position > Memory.size() || count > Memory.size() - position) return false;
            std::memcpy(out, Memory.data() + position, count);
            return true;
        case TKind::Clone: return Clone.ReadAt(position, out, count) == count;
        // The check before refuses a file already changed; the one after catches a change made
        // during the read, whose bytes could be a mix of old and new.
        case TKind::File: return Intact() && File.ReadAt(position, out, count) == count && Intact();
        }
        return false;
    }
    [[nodiscard]] bool Intact() const
    {
        if (Kind != TKind::File) return true;
        // This looks at the open descriptor and not at the name, so another file put under the
        // same name does not count here. FileChanged notices that case.
        const platform::TFileIdentity now = platform::IdentityOfOpenFile(File.Descriptor());
        return now.Size == Opened.Size && now.ModifiedNs == Opened.ModifiedNs;
    }
    // The file a save copies from; -1 for a file read whole.
    [[nodiscard]] int CopyFrom() const
    {
        return Kind == TKind::Clone ? Clone.Descriptor() : Kind == TKind::File ? File.Descriptor() : -1;
    }

    TKind Kind = TKind::File;
    platform::TReadOnlyFile File;
    platform::TFrozenFile Clone;
    std::vector<uint8_t> Memory;
    platform::TFileIdentity Opened;
};

namespace {

// Fills `out` with the unedited content at [position, position + count); false when the
// source cannot deliver it as it was opened.
bool ReadUnedited(const TPagedSource* source, uint64_t sourceBytes, uint64_t position, uint8_t* out, size_t count)
{
    size_t fromSource = 0;
    if (position < sourceBytes) {
        // With sourceBytes 100, position 96 and count 8, four bytes come from the source and four
        // are zeros. When sourceBytes is 0 the source is not touched, so it may be null.
        fromSource = static_cast<size_t>(std::min<uint64_t>(count, sourceBytes - position));
        if (!source->ReadAt(position, out, fromSource)) return false;
    }
    std::memset(out + fromSource, 0, count - fromSource);
    return true;
}

// Reads [position, end) of a content made of a source and edited pages.
int64_t ReadLayered(const TPagedSource* source, uint64_t sourceBytes, const TPageMap& pages, uint64_t size,
                    uint64_t position, uint8_t* out, uint64_t count)
{
    if (count == 0 || position >= size) return 0;
    // count is limited before it is added, so the sum cannot wrap.
    const uint64_t end = position + std::min(count, size - position);
    uint64_t at = position;
    while (at < end) {
        const uint64_t page = at / TPagedFileStream::PageSize;
        // The map is ordered, so this finds either the page holding `at` or the next edited one,
        // which then limits the read from the source.
        auto it = pages.lower_bound(page);
        if (it != pages.end() && it->first == page) {
            // If pages had 4096 bytes, `at` = 5000 would lie in page 1 at offset 904, with up to
            // 3192 bytes to take.
            const uint64_t take = std::min<uint64_t>(end, (page + 1) * TPagedFileStream::PageSize) - at;
            std::memcpy(out + (at - position), it->second->data() + at % TPagedFileStream::PageSize,
                        static_cast<size_t>(take));
            at += take;
            continue;
        }
        // Up to the next edited page in one read.
        const uint64_t stop =
            it == pages.end() ? end : std::min<uint64_t>(end, it->first * TPagedFileStream::PageSize);
        // A failing stretch counts as not delivered at all; the result covers just what came
        // before it.
        if (!ReadUnedited(source, sourceBytes, at, out + (at - position), static_cast<size_t>(stop - at)))
            return static_cast<int64_t>(at - position);
        at = stop;
    }
    return static_cast<int64_t>(end - position);
}

// The layered copy, refused when the file it copies from changed before the copy ended.
class TCheckedContent : public platform::TFileContent {
public:
    TCheckedContent(const platform::TLayeredContent& content, const TPagedSource* source)
        : FContent(content), FSource(source)
    {
    }
    [[nodiscard]] uint64_t Size() const override { return FContent.Size(); }
    bool WriteTo(int fd, std::string* error) const override
    {
        if (!FContent.WriteTo(fd, error)) return false;
        // Checked after copying, because a base file changed meanwhile may have supplied new
        // bytes. Returning false makes the whole write fail.
        if (FSource && !FSource->Intact()) {
            if (error) *error = kChangedOutside;
            return false;
        }
        return true;
    }

private:
    // Held by reference: the content must outlive this object, as the local one in
    // TPagedSave::WriteTo does.
    const platform::TLayeredContent& FContent;
    const TPagedSource* FSource;
};

}  // namespace

TPagedSave::TPagedSave(std::shared_ptr<const TPagedSource> source, uint64_t sourceBytes, int64_t size, TPageMap pages)
    : FSource(std::move(source)), FSourceBytes(sourceBytes), FSize(size), FPages(std::move(pages))
{
}

int64_t TPagedSave::ReadAt(uint64_t position, uint8_t* out, uint64_t count) const
{
    return ReadLayered(FSource.get(), FSourceBytes, FPages, static_cast<uint64_t>(FSize), position, out, count);
}

bool TPagedSave::WriteTo(const std::string& fileName, std::string* error, const platform::TCopyStep& step,
                         platform::TCopyReport* report) const
{
    // A source already changed is refused before any copying starts.
    if (FSource && !FSource->Intact()) {
        if (error) *error = kChangedOutside;
        return false;
    }
    platform::TLayeredContent content;
    content.ContentSize = static_cast<uint64_t>(FSize);
    content.Step = step;
    content.Read = [this](uint64_t offset, void* buffer, size_t count) {
        // A short read counts as failure, so the target never gets a piece that was only partly
        // filled.
        return ReadAt(offset, static_cast<uint8_t*>(buffer), count) == static_cast<int64_t>(count);
    };
    // Without a descriptor to copy from, as with a source held in memory, no base is set and the
    // content is supplied by Read alone.
    if (FSource && FSourceBytes > 0 && FSource->CopyFrom() >= 0) {
        // The file's own blocks, and the edited pages over them.
        content.BaseFd = FSource->CopyFrom();
        content.BaseBytes = FSourceBytes;
        for (const auto& [index, page] : FPages) {
            const uint64_t begin = index * TPagedFileStream::PageSize;
            const uint64_t end = begin + TPagedFileStream::PageSize;
            // Neighbouring pages merge into one range: edited pages 3, 4 and 7 give two overlays,
            // one over 3 and 4 and one over 7. This relies on the map's ascending order.
            if (!content.Overlays.empty() && content.Overlays.back().second == begin)
                content.Overlays.back().second = end;
            else
                content.Overlays.emplace_back(begin, end);
        }
    }
    const bool ok = platform::WriteFileAtomically(fileName, TCheckedContent(content, FSource.get()), error);
    // The report is handed over after a failed write too.
    if (report) *report = content.Report;
    return ok;
}

TPagedFileStream::TPagedFileStream() = default;
TPagedFileStream::~TPagedFileStream() = default;

int64_t TPagedFileStream::ReadAt(uint64_t position, void* buffer, int64_t count) const
{
    // Must come before the cast below, which would turn a negative count into a huge one.
    if (count <= 0) return 0;
    return ReadLayered(FSource.get(), FSourceBytes, FPages, static_cast<uint64_t>(FSize), position,
                       static_cast<uint8_t*>(buffer), static_cast<uint64_t>(count));
}

int64_t TPagedFileStream::Read(void* buffer, int64_t count)
{
    if (FPosition < 0) return 0;
    const int64_t n = ReadAt(static_cast<uint64_t>(FPosition), buffer, count);
    FPosition += n;
    return n;
}

// Returns the page at `index` ready to be changed, adding it to the map from the unedited content
// if needed. Any change to page bytes has to go through here, or a snapshot sharing the page would
// change with it.
TPage& TPagedFileStream::EditablePage(uint64_t index)
{
    auto it = FPages.find(index);
    if (it != FPages.end()) {
        // A save in progress reads this page: it keeps the old one.
        if (it->second.use_count() > 1) it->second = std::make_shared<TPage>(*it->second);
        return *it->second;
    }
    auto page = std::make_shared<TPage>(PageSize, 0);
    const uint64_t start = index * PageSize;
    if (start < static_cast<uint64_t>(FSize)) {
        // Only bytes within the current size are fetched. The rest of the page stays zero, so
        // content that grows later reads as zero there.
        const auto valid = static_cast<size_t>(std::min<uint64_t>(PageSize, static_cast<uint64_t>(FSize) - start));
        if (!ReadUnedited(FSource.get(), FSourceBytes, start, page->data(), valid))
            throw Exception("Stream read error");
    }
    // The page enters the map only after its read succeeded; a throw above leaves no half-filled
    // page behind.
    return *FPages.emplace(index, std::move(page)).first->second;
}

int64_t TPagedFileStream::Write(const void* buffer, int64_t count)
{
    if (count <= 0 || FPosition < 0) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    const auto start = static_cast<uint64_t>(FPosition);
    const uint64_t end = start + static_cast<uint64_t>(count);
    for (uint64_t at = start; at < end;) {
        TPage& page = EditablePage(at / PageSize);
        const uint64_t take = std::min<uint64_t>(end, (at / PageSize + 1) * PageSize) - at;
        std::memcpy(page.data() + at % PageSize, in + (at - start), static_cast<size_t>(take));
        at += take;
        // Counted for each page, so edits already made show in the generation even if a later page
        // throws. Size and position change only after the last page.
        ++FGeneration;
    }
    // Writing past the end needs no pages for the gap: it lies behind the source's bytes and reads
    // as zero.
    FSize = std::max<int64_t>(FSize, static_cast<int64_t>(end));
    FPosition = static_cast<int64_t>(end);
    return count;
}

int64_t TPagedFileStream::Seek(int64_t offset, TSeekOrigin origin)
{
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    case TSeekOrigin::soCurrent: FPosition += offset; break;
    case TSeekOrigin::soEnd: FPosition = FSize + offset; break;
    }
    return FPosition;
}

void TPagedFileStream::SetSize(int64_t newSize)
{
    newSize = std::max<int64_t>(newSize, 0);
    if (newSize < FSize) {
        // What is cut off reads as zero when the content grows again.
        const auto cut = static_cast<uint64_t>(newSize);
        // The limit is not raised when the content grows again: a source of 1000 bytes cut to 300
        // and grown back to 1000 reads as zeros from 300 on.
        FSourceBytes = std::min(FSourceBytes, cut);
        // Rounding up finds the first page wholly behind the cut. With pages of 4096 bytes, a cut
        // at 5000 erases from page 2 on and leaves page 1 to be zeroed from offset 904; a cut at
        // 4096 erases page 1 as well.
        FPages.erase(FPages.lower_bound((cut + PageSize - 1) / PageSize), FPages.end());
        if (FPages.count(cut / PageSize) != 0) {
            // Goes through EditablePage so that a snapshot sharing this page keeps its old tail.
            TPage& page = EditablePage(cut / PageSize);
            std::fill(page.begin() + static_cast<int64_t>(cut % PageSize), page.end(), 0);
        }
    }
    if (newSize != FSize) ++FGeneration;
    FSize = newSize;
    if (FPosition > newSize) FPosition = newSize;
}

void TPagedFileStream::LoadFromFile(const std::string& fileName, uint64_t inMemoryLimit)
{
    // Everything that can fail to open works on locals, so a throw leaves the stream's present
    // content in place.
    platform::TReadOnlyFile file;
    std::string error;
    if (!file.Open(fileName, &error))
        throw CannotOpenFile(fileName, error);
    auto source = std::make_shared<TPagedSource>();
    // Taken before the content is cloned or read, so a change during loading shows up as a
    // difference later.
    source->Opened = platform::IdentityOfOpenFile(file.Descriptor());
    uint64_t bytes = file.Size();
    // A clone is tried first; failing that, a file within the limit is read whole, and a larger
    // one is read from the open file when needed.
    if (source->Clone.Create(file.Descriptor(), fileName)) {
        source->Kind = TPagedSource::TKind::Clone;
    } else if (bytes <= inMemoryLimit) {
        source->Kind = TPagedSource::TKind::Memory;
        source->Memory.resize(static_cast<size_t>(bytes));
        bytes = file.ReadAt(0, source->Memory.data(), source->Memory.size());
        // If fewer bytes arrived than the file's size promised, the content is only as long as
        // what was read.
        source->Memory.resize(static_cast<size_t>(bytes));
    }
    source->File = std::move(file);
    // Snapshots taken earlier keep the previous source alive through their own pointer.
    FSource = std::move(source);
    FSourceBytes = bytes;
    FSize = static_cast<int64_t>(bytes);
    FIdentity = FSource->Opened;
    FPosition = 0;
    FPages.clear();
    ++FGeneration;
}

void TPagedFileStream::SaveToFile(const std::string& fileName) const
{
    std::string error;
    if (!TakeSave()->WriteTo(fileName, &error)) throw EFCreateError(TPagedSave::FailureMessage(fileName, error));
}

std::string TPagedSave::FailureMessage(const std::string& fileName, const std::string& error)
{
    return WithReason("Cannot create file " + fileName, error);
}

std::unique_ptr<TPagedSave> TPagedFileStream::TakeSave() const
{
    // Copying the map copies pointers and not page contents, so a snapshot costs little even when
    // the file is large.
    return std::make_unique<TPagedSave>(FSource, FSourceBytes, FSize, FPages);
}

bool TPagedFileStream::FileChanged(const std::string& fileName) const
{
    // With no file on record there is nothing to compare, so the answer is false.
    if (!FIdentity.Exists) return false;
    const platform::TFileIdentity now = platform::FileIdentityOf(fileName);
    // A file that was deleted counts as changed, and so does one replaced by another of equal size
    // and time, since its inode differs.
    return now.Exists != FIdentity.Exists || now.Device != FIdentity.Device || now.Inode != FIdentity.Inode ||
           now.Size != FIdentity.Size || now.ModifiedNs != FIdentity.ModifiedNs;
}

void TPagedFileStream::RememberFile(const std::string& fileName)
{
    // Changes only what FileChanged compares with; the source and its own record of the opened
    // file stay as they are.
    FIdentity = platform::FileIdentityOf(fileName);
}

bool TPagedFileStream::SourceIntact() const
{
    return !FSource || FSource->Intact();
}

const char* TPagedFileStream::SourceKind() const
{
    if (!FSource) return "none";
    switch (FSource->Kind) {
    case TPagedSource::TKind::Clone: return "clone";
    case TPagedSource::TKind::Memory: return "memory";
    case TPagedSource::TKind::File: return "file";
    }
    return "none";
}

std::vector<uint8_t> TPagedFileStream::Bytes() const
{
    std::vector<uint8_t> bytes(static_cast<size_t>(FSize));
    // Shrinks the result to what could be read, so a failing source gives a shorter array and not
    // trailing zeros.
    bytes.resize(static_cast<size_t>(ReadAt(0, bytes.data(), FSize)));
    return bytes;
}

TReadable TPagedFileStream::NextReadable(uint64_t position, uint64_t& start, uint64_t& end) const
{
    const auto size = static_cast<uint64_t>(FSize);
    // The answer rests on the size alone and does not test the source. If a read fails inside this
    // range, TCandidateReader ends up reading the candidates one by one.
    if (position >= size) return TReadable::Nothing;
    start = position;
    end = size;
    return TReadable::Range;
}
