#pragma once
// Several files replaced as one (a guide update's pages and, last, its index): each new
// content is staged beside its target, and only once every one is staged are they renamed
// into place, in the order staged. When one cannot be, those already in place get their
// old files back, so the targets end either all new or all as they were.

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

class TFileSet {
public:
    TFileSet() = default;
    // Removes what was staged and not installed.
    ~TFileSet();
    TFileSet(const TFileSet&) = delete;
    TFileSet& operator=(const TFileSet&) = delete;

    // Stages `size` bytes for `path`. The target is refused untouched, as by an atomic save,
    // when the caller may not write it or it is no regular file; as a rename must stand in
    // for every write, also when it has other names (hard links) or an owner, ACL or
    // attributes its replacement cannot take. A symbolic link is followed. False with the
    // reason in `error` when it cannot be staged.
    bool Stage(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
    // Puts every staged file in place; false with the reason when one could not be, and
    // then every target is as it was before.
    bool Install(std::string* error = nullptr);

private:
    struct TStaged {
        std::string Target;
        std::string Temp;
        int Lock = -1;  // the staged file, open: its lock keeps it from a sweep
        bool Existed = false;
        std::string Backup;  // the old file's second name while the set goes in
    };
    bool KeepOldFile(TStaged& file);
    void RestoreOldFile(TStaged& file);
    void Discard();

    std::vector<TStaged> FFiles;
};

}  // namespace platform
