#pragma once
// File services of the operating system: whole-file reads, atomic replacement,
// truncation, the program folder and the user's configuration folder.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Text files the program reads whole (settings, tables, skins, guides) are small; a
// larger file is refused instead of taking all memory.
constexpr uint64_t kMaxTextFileSize = 16u << 20;

// The system's text for an errno value ("No space left on device"); safe from any thread.
[[nodiscard]] std::string SystemErrorText(int error);

// Why ReadWholeFile refuses a file by its kind or size (other failures give errno's text).
inline constexpr const char* kNotARegularFile = "not a regular file";
inline constexpr const char* kFileTooLarge = "file too large";

// Reads the whole of a regular file of at most `maxSize` bytes; false (with a reason in
// `error`) when it cannot be read, is no regular file (a fifo never blocks the caller,
// a device is never read) or is larger.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& data, std::string* error = nullptr,
                   uint64_t maxSize = kMaxTextFileSize);

// Supplies `count` bytes of the new content starting at `offset`; false when it cannot.
// Calls come in increasing order of offset, each range once.
using ContentReader = std::function<bool(uint64_t offset, void* buffer, size_t count)>;

// What a replace writes: it fills a new, empty file (open for reading and writing) with
// the content; false with a reason in `error` when it cannot.
class TFileContent {
public:
    virtual ~TFileContent() = default;
    [[nodiscard]] virtual uint64_t Size() const = 0;
    virtual bool WriteTo(int fd, std::string* error) const = 0;
};

// Replaces the content of `path` so that a failed write never leaves a truncated file,
// and does nothing a plain write could not:
// - a target the caller may not write, or that is no regular file, is refused untouched;
// - the new bytes go to a temporary file in the target's folder that takes the target's
//   owner, group, mode, ACL and extended attributes, is flushed to disk and renamed over
//   the target; it is named and locked as ours (platform/Leftovers), and what a killed
//   save of the same target left is removed first;
// - a new file gets the mode the umask (and the folder's default ACL) allows;
// - where a rename would change what the target is (a hard link, a folder the caller may
//   not write, an owner, ACL or attribute the caller cannot give) the file is written in
//   place after its space is reserved; a symbolic link is followed and the file it names
//   is replaced.
// False with a reason in `error` when the content could not be written.
bool WriteFileAtomically(const std::string& path, const TFileContent& content, std::string* error = nullptr);
bool WriteFileAtomically(const std::string& path, uint64_t size, const ContentReader& read,
                         std::string* error = nullptr);
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr);

// A regular file open for positioned reads; reads from several threads are safe.
class TReadOnlyFile {
public:
    TReadOnlyFile() = default;
    ~TReadOnlyFile();
    TReadOnlyFile(const TReadOnlyFile&) = delete;
    TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;
    TReadOnlyFile(TReadOnlyFile&& other) noexcept;
    TReadOnlyFile& operator=(TReadOnlyFile&& other) noexcept;

    // Opens `path`; false (with a reason in `error`) when it cannot be read or is no
    // regular file (opening a fifo never waits).
    bool Open(const std::string& path, std::string* error = nullptr);
    [[nodiscard]] bool IsOpen() const { return FFd >= 0; }
    // The size when it was opened.
    [[nodiscard]] uint64_t Size() const { return FSize; }
    // For positioned calls only (pread, a clone), never for moving a position.
    [[nodiscard]] int Descriptor() const { return FFd; }
    // Reads up to `count` bytes at `offset`; returns the number delivered.
    size_t ReadAt(uint64_t offset, void* buffer, size_t count) const;

private:
    int FFd = -1;
    uint64_t FSize = 0;
};

enum class TLockedOpen { Opened, Held, Failed };

// Opens (creating it when missing, never truncating) `path` for reading and writing as a
// binary stream and takes an exclusive lock on it that lasts until the stream is closed.
// The file is private (mode 0600 whatever the umask, an older one of the caller's
// narrowed to it): what goes in is a game's memory.
// Held: another process has the lock, and `file` stays null. Failed: errno says why.
TLockedOpen OpenLockedFile(const std::string& path, std::FILE*& file);

// Sets the length of an open file.
bool TruncateFile(std::FILE* file, int64_t size);
// Moves a stream with 64-bit offsets (`whence` as for fseek) unless it is asked only
// where it is; returns the position afterwards (where it was when the move failed).
int64_t SeekFile(std::FILE* file, int64_t offset, int whence);
// Reads up to `count` bytes at `offset` of the stream's file without moving the stream
// (write what it buffers first); returns the number delivered.
size_t ReadFileAt(std::FILE* file, uint64_t offset, void* buffer, size_t count);
// The length of the stream's file as the system has it now (-1 when it cannot tell).
int64_t FileLengthNow(std::FILE* file);

// The folder of the running executable; ends with "/".
std::string ExecutableFolder();

// The folder of the shipped data (skins/, gam/, zarn.ini, backgnd.jpg); ends with "/":
// $ZARN_HOME when set, else the executable's folder when it holds the data (the build
// tree, an unpacked copy), else ../share/zarn beside it (an installed copy).
std::string ProgramFolder();

// Where files the programs create go (tables, snapshots, downloaded guides, pictures);
// ends with "/". The program folder itself when it is a folder of its own (not an
// installed share/zarn) and writable; otherwise $XDG_DATA_HOME/zarn (default
// ~/.local/share/zarn), created with its gam/ folder on first use.
std::string UserDataFolder();

// A data file by its path under the program folder ("gam/zarngam.idx"): the user's copy
// when the user data folder has one, else the shipped one; letter case ignored.
std::string DataFile(const std::string& relative);

// Looks `path` up as it is and, when missing, with every part matched ignoring letter
// case (files named on Windows ignore case). Returns the existing path or `path`.
std::string ResolvePathIgnoringCase(const std::string& path);

bool FileExists(const std::string& path);
// Removes a file (not a folder); false when it could not (it may not have existed).
bool RemoveFile(const std::string& path);
[[nodiscard]] bool IsDirectory(const std::string& path);

// Creates `path` and the folders above it that are missing (with `mode`, less the umask);
// existing folders are fine. True when `path` is a folder afterwards. Folders that will
// hold a game's memory (snapshots, results) or pictures of it are made with 0700.
bool MakeFolders(const std::string& path, uint32_t mode);

// What tells one state of a file from another: a file replaced, rewritten or touched has
// another identity. Equal identities of a missing file compare equal.
struct TFileIdentity {
    bool Exists = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;
    int64_t ChangedNs = 0;
    bool operator==(const TFileIdentity& o) const
    {
        return Exists == o.Exists && Device == o.Device && Inode == o.Inode && Size == o.Size &&
               ModifiedNs == o.ModifiedNs && ChangedNs == o.ChangedNs;
    }
    bool operator!=(const TFileIdentity& o) const { return !(*this == o); }
};
[[nodiscard]] TFileIdentity FileIdentityOf(const std::string& path);

}  // namespace platform
